#pragma once
// The advert stand-ins on an engine of their own, for the tests of the stand-ins: a manual
// clock at 60 frames a second, preferences in memory, the SDK layers, and the stand-ins
// attached to the engine with the settings the test gives.

#include <chrono>
#include <memory>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/overlay.hpp"
#include "engine/preferences.hpp"
#include "sdk/sims.hpp"

namespace test_support {

// The log kept from the console and caught for log_contains, set up once per process.
inline void captured_quiet_log() {
  static const bool done = [] {
    crowns::engine::LogOptions log;
    log.console = false;
    log.capture = true;
    crowns::engine::setup_logging(log);
    return true;
  }();
  (void)done;
}

struct SimsEngine {
  crowns::engine::ManualTimeSource time;
  crowns::engine::FixedUtcClock utc{std::chrono::system_clock::time_point{}};
  crowns::engine::ComponentRegistry registry;
  crowns::engine::MemoryPreferences prefs;
  crowns::engine::Overlays overlays;
  std::unique_ptr<crowns::sdk::Sims> sims;
  std::unique_ptr<crowns::engine::Engine> engine;

  // `captured_log`: the log kept from the console and caught (captured_quiet_log).
  explicit SimsEngine(const crowns::sdk::SimSettings& settings, bool captured_log = false) {
    if (captured_log) captured_quiet_log();
    sims = std::make_unique<crowns::sdk::Sims>(settings, &overlays, &prefs);
    engine = std::make_unique<crowns::engine::Engine>(crowns::engine::EngineConfig{".", 1.0, 60}, registry, time, utc);
    engine->provide<crowns::engine::Overlays>(overlays);
    sims->attach(*engine);
  }
};

}  // namespace test_support
