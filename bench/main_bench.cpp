// The main screen's own cost, on the real Main scene under a virtual clock: one redraw of
// every balance label (update_zib_display), one fixed step of the screen (the keep-alive
// test and the flags, nothing raised), and the pending list rebuilt from N entries, which
// must grow linearly with N (the benchmark reports the fitted complexity).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "../tests/support/main_world.hpp"

namespace {

using namespace crowns::engine;

// The screen started on its scene, signed in, with nothing of the network reachable and a
// log that keeps nothing.
struct World : main_world::MainWorld {
  World() : MainWorld({.capture_log = false, .reachability = ReachabilityMode::offline}) {
    Data::player.Wallet = "0x52908400098527886E0F7030069857D2E4169EE7";
    Data::player.crowns = 65432.1;
    Data::player.lifetime_crowns = 123456.75;
    Data::player.referral_crowns = 789;
    Data::player.audio = 17;
    Data::player.video = 3;
    Data::currency = "MOXA";
    Data::daily_limit = 1000000;
    Data::daily_pool = 620000;
    Data::pool_warning_displayed = true;
    start();
  }
};

void BM_UpdateZibDisplay(benchmark::State& state) {
  World w;
  MainMenu& screen = w.screen();
  Data::player.withdraw = 12.5;  // with the notice's text
  for (auto _ : state) screen.update_zib_display();
  state.SetLabel("one redraw of every balance label");
}
BENCHMARK(BM_UpdateZibDisplay);

void BM_FixedStep(benchmark::State& state) {
  World w;
  MainMenu& screen = w.screen();
  // Between pings: the keep-alive only reads the clock.
  screen.five_second = std::chrono::time_point_cast<std::chrono::microseconds>(w.utc.now());
  for (auto _ : state) screen.fixed_update();
  state.SetLabel("keep-alive test and flags, nothing raised");
}
BENCHMARK(BM_FixedStep);

void BM_PendingListRebuild(benchmark::State& state) {
  World w;
  MainMenu& screen = w.screen();
  Data::player.logs.clear();
  for (int64_t i = 0; i < state.range(0); ++i)
    Data::player.logs.push_back(std::to_string(i + 1) + "#2024-03-01 10:15:00#" + std::to_string(i % 500) +
                                ".5#pending");
  for (auto _ : state) {
    screen.logs_received();
    w.frame();  // the old rows go at the end of the frame, the layout group places the new
  }
  state.SetComplexityN(state.range(0));
  state.SetLabel("rows rebuilt and placed, one frame");
}
BENCHMARK(BM_PendingListRebuild)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// A frame of the main screen with N pending rows built and nothing changing: what every
// frame costs while the list is open and left alone. It must grow no faster than N.
// `scrolled`: the list moved halfway down first, so that the scrolling view measures its
// content every frame (ten rows fit the view and do not scroll).
void pending_idle_frame(benchmark::State& state, bool scrolled) {
  World w;
  w.config.pending_rows = 100000;  // every row built, past the shipped bound of 200
  MainMenu& screen = w.screen();
  Data::player.logs.clear();
  for (int64_t i = 0; i < state.range(0); ++i)
    Data::player.logs.push_back(std::to_string(i + 1) + "#2024-03-01 10:15:00#" + std::to_string(i % 500) +
                                ".5#pending");
  screen.logs_received();
  for (int i = 0; i < 3; ++i) w.frame();  // built, placed and settled
  auto* content = w.engine->find("PendingZIBContent");
  if (content == nullptr || static_cast<int64_t>(content->children().size()) < state.range(0)) {
    state.SkipWithError("the rows were not built");
    return;
  }
  if (scrolled) {
    auto* view = content->parent() != nullptr ? content->parent()->get<ScrollView>() : nullptr;
    if (view == nullptr) {
      state.SkipWithError("the list has no scrolling view");
      return;
    }
    view->scroll_by(view->max_offset() / 2);
    w.frame();
    if (view->offset <= 0) {
      state.SkipWithError("the list did not scroll");
      return;
    }
  }
  for (auto _ : state) w.frame();
  state.SetComplexityN(state.range(0));
  state.SetLabel(scrolled ? "one frame, N rows present and scrolled, nothing changing"
                          : "one frame, N rows present, nothing changing");
}
void BM_PendingIdleFrame(benchmark::State& state) { pending_idle_frame(state, false); }
void BM_PendingIdleFrameScrolled(benchmark::State& state) { pending_idle_frame(state, true); }
BENCHMARK(BM_PendingIdleFrameScrolled)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PendingIdleFrame)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
