// The main screen's own cost, on the real Main scene under a virtual clock: one redraw of
// every balance label (update_zib_display), one fixed step of the screen (the keep-alive
// test and the flags, nothing raised), and the pending list rebuilt from N entries, which
// must grow linearly with N (the benchmark reports the fitted complexity).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/library.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/log.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/app_identity.hpp"
#include "engine/platform/browser.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/reachability.hpp"
#include "engine/preferences.hpp"
#include "engine/settings.hpp"

namespace {

using namespace crowns::engine;
namespace fs = std::filesystem;

// The screen started on its scene, with nothing of the network reachable.
struct World {
  World() {
    LogOptions log;
    log.console = false;
    setup_logging(log);
    config = AppConfig::from(Settings::load(fs::path(CROWNS_SOURCE_ROOT) / "config" / "settings.toml"));
    config.api = config.web = config.web2 = "http://127.0.0.1:9";
    identity = AppIdentity{config.version, config.package};
    crowns::app::register_components(registry);
    engine = std::make_unique<Engine>(EngineConfig{fs::path(CROWNS_SOURCE_ROOT) / "assets", 1.0, 60}, registry, time,
                                      utc);
    http.attach(*engine);
    engine->provide<Preferences>(prefs);
    engine->provide<Browser>(browser);
    engine->provide<Clipboard>(clipboard);
    engine->provide<HttpClient>(http);
    engine->provide<const DeviceIdentity>(device);
    engine->provide<const AndroidBridge>(android);
    engine->provide<const Reachability>(reachability);
    engine->provide<const AppIdentity>(identity);
    crowns::app::install(*engine, config);
    GameObject& holder = engine->create_object("Library");
    holder.add<Library>();
    engine->dont_destroy_on_load(holder);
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
    engine->load_scene_now("Main");
    frame();
  }
  ~World() {
    engine.reset();
    Library::libraryInstance = nullptr;
  }
  void frame() {
    time.advance(1.0 / 60);
    engine->run_frame();
  }
  MainMenu& screen() { return *engine->find("Main Camera")->get<MainMenu>(); }

  ComponentRegistry registry;
  ManualTimeSource time;
  FixedUtcClock utc{std::chrono::sys_days{std::chrono::year{2024} / 3 / 20} + std::chrono::hours(12)};
  AppConfig config;
  MemoryPreferences prefs;
  HttpClient http;
  DeviceIdentity device{"bench-device"};
  AndroidBridge android{"a1b2c3d4e5f60718"};
  AppIdentity identity;
  LoggingBrowser browser;
  MemoryClipboard clipboard;
  Reachability reachability{ReachabilityMode::offline};
  std::unique_ptr<Engine> engine;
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
BENCHMARK(BM_PendingListRebuild)->RangeMultiplier(4)->Range(64, 4096)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
