#pragma once
// The main screen on the real Main scene, under a virtual clock and a fixed UTC clock,
// with the platform services the screen uses, for the screen's tests and its benchmark.
// The persistent Library object exists before the scene loads, as it does after a sign-in.
// Nothing here talks to a network: every host is one where nothing listens, so a request
// that leaves the screen fails at once, and the session is never connected, so its
// requests stop at their connect attempt.

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/main/main_menu.hpp"
#include "app_world.hpp"

namespace main_world {

using namespace crowns::engine;

struct Options {
  bool capture_log = true;  // the benchmark's log keeps nothing
  ReachabilityMode reachability = ReachabilityMode::online;
};

struct MainWorld : app_world::Platform {
  explicit MainWorld(Options options = {}) : Platform("dev-device", options.reachability) {
    app_world::quiet_log(options.capture_log);
    app_world::reset_process_state();
    config.api = config.web = config.web2 = app_world::kNowhere;
    engine = open_engine(std::filesystem::path(CROWNS_SOURCE_ROOT) / "assets", time, utc);
    app_world::keep_library(*engine);
  }
  ~MainWorld() {
    engine.reset();
    app_world::reset_process_state();
  }

  // Loads Main and runs its first frame, which starts the screen.
  void start() {
    engine->load_scene_now("Main");
    frame();
  }
  void frame(double seconds = 1.0 / 60.0) {
    time.advance(seconds);
    engine->run_frame();
  }

  MainMenu& screen() { return *engine->find("Main Camera")->get<MainMenu>(); }
  Library& library() { return *Library::libraryInstance; }

  ManualTimeSource time;
  FixedUtcClock utc{std::chrono::sys_days{std::chrono::year{2024} / 3 / 20} + std::chrono::hours(12)};
  std::unique_ptr<Engine> engine;
};

}  // namespace main_world
