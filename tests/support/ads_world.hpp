#pragma once
// The advert controller's world for tests and benchmarks: an engine over the small main
// scene of tests/fixtures/ads (the controller's widgets, the persistent Library, a stand-in
// main screen on "Main Camera" that initialises the adverts at its start and counts the
// balance redraws), the SDK stand-ins, and the platform services the session and the HTTP
// routines ask for. The process-wide state starts over with each world.

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "app/ads/audio_ad_handler.hpp"
#include "app/app.hpp"
#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/overlay.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/app_identity.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/reachability.hpp"
#include "engine/preferences.hpp"
#include "engine/settings.hpp"
#include "sdk/sims.hpp"

namespace ads_world {

namespace fs = std::filesystem;
using namespace crowns::engine;

// The main screen as far as the controller needs it: its start initialises the adverts on
// the controller it finds by the object's name, and it publishes the balance redraw.
class FixtureMainScreen : public Component {
 public:
  static inline int redraws = 0;
  void start() override {
    if (GameObject* obj = engine().find("AudioAdHandler"))
      if (auto* c = obj->get<AudioAdHandler>()) c->initialiseAudioAds();
  }
  void update_zib_display() { ++redraws; }
  std::span<const Handler> handlers() const override {
    static const Handler table[] = {handler<&FixtureMainScreen::update_zib_display>("update_zib_display")};
    return table;
  }
};

inline void reset_process_state() {
  Data::reset_for_tests();
  Library::libraryInstance = nullptr;
  NetworkingManager::instance = nullptr;
  AudioAdHandler::reset_for_tests();
  FixtureMainScreen::redraws = 0;
}

struct World {
  std::unique_ptr<TimeSource> time;
  FixedUtcClock utc{std::chrono::system_clock::time_point(std::chrono::seconds(1767225600))};
  ComponentRegistry registry;
  MemoryPreferences prefs;
  HttpClient http;
  Overlays overlays;
  AppConfig config;
  std::unique_ptr<crowns::sdk::Sims> sims;
  DeviceIdentity device{"ads-test-device"};
  AndroidBridge android{"a1b2c3d4e5f60718"};
  Reachability reachability{ReachabilityMode::online};
  AppIdentity identity;
  std::unique_ptr<Engine> engine;

  // `sims` empty: the stand-ins as the shipped settings describe them.
  World(std::unique_ptr<TimeSource> clock, const crowns::sdk::SimSettings* sim_settings) : time(std::move(clock)) {
    reset_process_state();
    // An eligible, signed-in player.
    Data::device_id_string = "ads-test-device";
    Data::player.Wallet = "0x52908400098527886E0F7030069857D2E4169EE7";
    Data::audiomob_crowns = 12.5;
    Data::odeeo_crowns = 10;
    Data::gadsme_crowns = 15;

    const fs::path root(CROWNS_SOURCE_ROOT);
    const Settings settings = Settings::load(root / "config" / "settings.toml");
    config = AppConfig::from(settings);
    identity = AppIdentity{config.version, config.package};
    crowns::app::register_components(registry);
    registry.add<FixtureMainScreen>("FixtureMainScreen");
    sims = std::make_unique<crowns::sdk::Sims>(sim_settings != nullptr ? *sim_settings
                                                                       : crowns::sdk::SimSettings::from(settings),
                                               &overlays, &prefs);
    engine = std::make_unique<Engine>(EngineConfig{root / "tests" / "fixtures" / "ads", 1.0, 60}, registry, *time, utc);
    http.attach(*engine);
    engine->provide<Preferences>(prefs);
    engine->provide<HttpClient>(http);
    engine->provide<Overlays>(overlays);
    engine->provide<const DeviceIdentity>(device);
    engine->provide<const AndroidBridge>(android);
    engine->provide<const Reachability>(reachability);
    engine->provide<const AppIdentity>(identity);
    sims->attach(*engine);
    crowns::app::install(*engine, config);
  }
  ~World() {
    engine.reset();
    reset_process_state();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
};

}  // namespace ads_world
