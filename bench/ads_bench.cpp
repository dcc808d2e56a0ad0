// The advert controller's cost: one fixed step with the selection cycle due (both networks
// asked and answering "no advert", the no-advert panel hidden, the log line written to a
// sink that drops it) and one with nothing due; and, with `--idle SECONDS`, the process's
// CPU time while the controller and the three stand-ins run live-like, headless, paced at
// 60 frames per second (the main screen's small test scene: the controller's widgets and
// the Library, no main screen).
//
//   ads_bench                       Google Benchmark figures
//   ads_bench --idle 20             CPU over 20 s of real time, as a share of one core

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "../tests/support/ads_world.hpp"
#include "engine/log.hpp"

namespace {

using namespace crowns::engine;

// The world of the controller's tests, with nothing listening at the hosts: each public-IP
// check fails at once, as on a device offline.
struct World : ads_world::World {
  explicit World(bool real_time)
      : ads_world::World(real_time ? std::unique_ptr<TimeSource>(new SteadyTimeSource)
                                   : std::unique_ptr<TimeSource>(new ManualTimeSource),
                         nullptr) {
    config.web = "http://127.0.0.1:9";
    config.api = "http://127.0.0.1:9";
    engine->load_scene_now("Main");
  }
};

// The first frame: the controller and the stand-in main screen start.
void initialise(World& w) { w.engine->run_frame(); }

void BM_FixedStepWithTheCycleDue(benchmark::State& state) {
  World w(false);
  initialise(w);
  w.sims->audiomob.force_available(false);
  w.sims->odeeo.force_available(false);
  AudioAdHandler::vpn_timer = 1e9f;
  AudioAdHandler& c = *AudioAdHandler::audioHandlerInstance;
  for (auto _ : state) {
    AudioAdHandler::advert_timer = 0;
    c.fixed_update();
  }
}
BENCHMARK(BM_FixedStepWithTheCycleDue);

void BM_FixedStepWithNothingDue(benchmark::State& state) {
  World w(false);
  initialise(w);
  AudioAdHandler::vpn_timer = 1e9f;
  AudioAdHandler::advert_timer = 1e9f;
  AudioAdHandler& c = *AudioAdHandler::audioHandlerInstance;
  for (auto _ : state) c.fixed_update();
}
BENCHMARK(BM_FixedStepWithNothingDue);

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int idle(double seconds) {
  World w(true);
  w.engine->set_target_frame_rate(60);
  initialise(w);
  // The first second holds the start-up and the first public-IP check's retries.
  const auto warm = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < warm) w.engine->run_paced_frame();
  const double cpu0 = cpu_seconds();
  const long long frames0 = w.engine->frame_count();
  const auto t0 = std::chrono::steady_clock::now();
  const auto end = t0 + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) w.engine->run_paced_frame();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  std::printf(
      "idle with the advert controller and its stand-ins: %.1f s, %lld frames (%.1f per second), "
      "CPU %.3f s = %.2f%% of one core (budget 1%%); adverts completed %d\n",
      wall, w.engine->frame_count() - frames0, static_cast<double>(w.engine->frame_count() - frames0) / wall, cpu,
      100 * cpu / wall, Data::player.audio);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  set_log_sinks({std::make_shared<spdlog::sinks::null_sink_mt>()});
  if (argc == 3 && std::strcmp(argv[1], "--idle") == 0) return idle(std::stod(argv[2]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
