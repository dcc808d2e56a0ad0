#pragma once
// The app's engine as tests, benchmarks and fuzz targets build it: the shipped settings,
// the app's components, and a stand-in of this process for every platform service that
// the screens, the advert controller and the session ask the engine for. Each world starts
// from here and adds its own scene, clocks, state and peers (support/main_world.hpp,
// support/ads_world.hpp, support/session_world.hpp, the consent and title harnesses).
//
// Nothing here includes GoogleTest, so that the benchmarks can build the same worlds.

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/ads/audio_ad_handler.hpp"
#include "app/app.hpp"
#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/log.hpp"
#include "engine/overlay.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/app_identity.hpp"
#include "engine/platform/browser.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/reachability.hpp"
#include "engine/preferences.hpp"
#include "engine/settings.hpp"
#include "engine/time.hpp"

namespace app_world {

namespace fs = std::filesystem;
using namespace crowns::engine;

// A host where nothing listens: a request sent there fails at once.
inline constexpr const char* kNowhere = "http://127.0.0.1:9";

inline Settings shipped_settings() { return Settings::load(fs::path(CROWNS_SOURCE_ROOT) / "config" / "settings.toml"); }
inline AppConfig shipped_config() { return AppConfig::from(shipped_settings()); }

// <dir>/settings.toml: the shipped settings file with every dev-server host moved to where
// nothing listens, for the front ends that read a settings file themselves. Returns its path.
inline fs::path unreachable_settings_file(const fs::path& dir) {
  std::ifstream in(fs::path(CROWNS_SOURCE_ROOT) / "config" / "settings.toml");
  std::stringstream text;
  text << in.rdbuf();
  const fs::path file = dir / "settings.toml";
  // The stand-ins decide fills themselves, as no network's server is there either.
  const std::string local = std::regex_replace(text.str(), std::regex(R"(mode = "server")"), R"(mode = "local")");
  std::ofstream(file) << std::regex_replace(local, std::regex(R"(http://127\.0\.0\.1:180\d\d)"), kNowhere);
  return file;
}

// The log without the console; `capture` keeps the lines for the checks that read them.
inline void quiet_log(bool capture) {
  LogOptions log;
  log.console = false;
  log.capture = capture;
  setup_logging(log);
}

// The shared state and the process-wide instances start over, as for each run of the app.
inline void reset_process_state() {
  Data::reset_for_tests();
  Library::libraryInstance = nullptr;
  NetworkingManager::instance = nullptr;
  AudioAdHandler::reset_for_tests();
}

// The platform services one engine of the app is given, wherever the world keeps them.
struct Services {
  Preferences& prefs;
  HttpClient& http;
  Browser& browser;
  Clipboard& clipboard;
  const DeviceIdentity& device;
  const AndroidBridge& android;
  const Reachability& reachability;
  const AppIdentity& identity;
  Overlays* overlays = nullptr;  // where the SDK stand-ins draw their layers, when there are any
};

// An engine over `assets` (60 frames a second, time scale 1) with the app's components
// registered in `registry`, every service of `s` provided and `config` installed. The
// engine reads `config` where it stands, so a change made to it later is seen.
inline std::unique_ptr<Engine> open_app_engine(const fs::path& assets, ComponentRegistry& registry, TimeSource& time,
                                               UtcClock& utc, const Services& s, const AppConfig& config) {
  crowns::app::register_components(registry);
  auto engine = std::make_unique<Engine>(EngineConfig{assets, 1.0, 60}, registry, time, utc);
  s.http.attach(*engine);
  engine->provide<Preferences>(s.prefs);
  engine->provide<HttpClient>(s.http);
  engine->provide<Browser>(s.browser);
  engine->provide<Clipboard>(s.clipboard);
  engine->provide<const DeviceIdentity>(s.device);
  engine->provide<const AndroidBridge>(s.android);
  engine->provide<const Reachability>(s.reachability);
  engine->provide<const AppIdentity>(s.identity);
  if (s.overlays != nullptr) engine->provide<Overlays>(*s.overlays);
  crowns::app::install(*engine, config);
  return engine;
}

// The stand-ins in one place, as a base of a world. The world declares its clocks and its
// engine after this base, so that the engine goes before the services it was given.
struct Platform {
  explicit Platform(std::string device_id, ReachabilityMode mode = ReachabilityMode::online)
      : device(std::move(device_id)), reachability(mode) {}
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // The engine, on `config` as the world has set it by now.
  std::unique_ptr<Engine> open_engine(const fs::path& assets, TimeSource& time, UtcClock& utc) {
    identity = AppIdentity{config.version, config.package};
    return open_app_engine(assets, registry, time, utc,
                           {prefs, http, browser, clipboard, device, android, reachability, identity, &overlays},
                           config);
  }

  ComponentRegistry registry;
  AppConfig config = shipped_config();
  MemoryPreferences prefs;
  HttpClient http;
  LoggingBrowser browser;
  MemoryClipboard clipboard;
  Overlays overlays;
  DeviceIdentity device;
  AndroidBridge android{"a1b2c3d4e5f60718"};
  Reachability reachability;
  AppIdentity identity;
};

// The persistent Library that the title scene creates in a running app; it keeps itself
// across scene loads.
inline Library& keep_library(Engine& engine) { return engine.create_object("Library").add<Library>(); }

// A widget found by its object's name, as the app finds it; an exception names what is missing.
template <class W>
W& find_widget(Engine& engine, const std::string& name) {
  GameObject* obj = engine.find(name);
  if (obj == nullptr) throw std::runtime_error("no object " + name);
  W* w = obj->get<W>();
  if (w == nullptr) throw std::runtime_error(name + " lacks the widget");
  return *w;
}

}  // namespace app_world
