#pragma once
// The server session as the title scene leaves it, and nothing more: the persistent
// Library (from a scene of that one object) and NetworkingManager on it, with the settings
// and the device services the session reads. No screen, no HTTP, no network until the
// session connects. For the session's tests and the inbound fuzz target.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "app_world.hpp"

namespace crowns::testing {

// The settings the session reads, apart from the shipped file: the game server on
// loopback and the version text the login messages carry.
inline AppConfig session_config() {
  AppConfig c;
  c.game_server = "127.0.0.1";
  c.version = "45";
  return c;
}

struct SessionWorld {
  // The shared state starts over; the caller has set up the log.
  SessionWorld(AppConfig settings, std::string device_id, std::string android_id)
      : config(std::move(settings)), device(std::move(device_id)), android(std::move(android_id)) {
    app_world::reset_process_state();
    app::register_components(registry);
    // A folder of its own each time: one named by the process id alone meets what an
    // earlier run with the same id left behind.
    std::string pattern = (std::filesystem::temp_directory_path() / "crowns-session-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    dir = pattern;
    std::filesystem::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes" / "S.json") << R"({"objects": [{"name": "Library", "components": ["Library"]}]})";
    engine = std::make_unique<engine::Engine>(engine::EngineConfig{dir, 1.0, 50}, registry, time, utc);
    engine->provide<const AppConfig>(config);
    engine->provide<const engine::DeviceIdentity>(device);
    engine->provide<const engine::AndroidBridge>(android);
    engine->load_scene_now("S");
    engine->advance(0.02);
    session = NetworkingManager::Instance(*engine);
  }
  ~SessionWorld() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  SessionWorld(const SessionWorld&) = delete;
  SessionWorld& operator=(const SessionWorld&) = delete;

  AppConfig config;
  engine::DeviceIdentity device;
  engine::AndroidBridge android;
  engine::ComponentRegistry registry;
  engine::ManualTimeSource time;
  engine::FixedUtcClock utc{std::chrono::system_clock::time_point{}};
  std::filesystem::path dir;  // the world's own folder, removed with it
  std::unique_ptr<engine::Engine> engine;
  NetworkingManager* session = nullptr;
};

}  // namespace crowns::testing
