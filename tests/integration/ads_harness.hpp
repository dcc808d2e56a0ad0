#pragma once
// The advert controller as the app runs it, for tests: an engine on a virtual clock with a
// small main scene of its own (tests/fixtures/ads: every widget the controller names, the
// persistent Library, a stand-in main screen on "Main Camera" that initialises the adverts
// at its start and counts the balance redraws), the SDK stand-ins in manual mode, and the
// platform services the session and the HTTP routines ask for.

#include <gtest/gtest.h>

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
#include "engine/log.hpp"
#include "engine/overlay.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/app_identity.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/reachability.hpp"
#include "engine/preferences.hpp"
#include "engine/settings.hpp"
#include "engine/widgets.hpp"
#include "sdk/sims.hpp"

namespace ads_test {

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

inline crowns::sdk::SimSettings manual_sims() {
  crowns::sdk::SimSettings s;
  for (auto* n : {&s.audiomob, &s.odeeo, &s.gadsme}) {
    n->auto_play = false;
    n->availability = 1;
    n->play_seconds = 15;
    n->ready_seconds = 1;
  }
  return s;
}

struct Harness {
  ManualTimeSource time;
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

  explicit Harness(crowns::sdk::SimSettings sim_settings = manual_sims()) {
    LogOptions log;
    log.console = false;
    log.capture = true;
    setup_logging(log);
    Data::reset_for_tests();
    Library::libraryInstance = nullptr;
    NetworkingManager::instance = nullptr;
    AudioAdHandler::reset_for_tests();
    FixtureMainScreen::redraws = 0;
    // An eligible, signed-in player by default.
    Data::device_id_string = "ads-test-device";
    Data::player.Wallet = "0x52908400098527886E0F7030069857D2E4169EE7";
    Data::audiomob_crowns = 12.5;
    Data::odeeo_crowns = 10;
    Data::gadsme_crowns = 15;

    config = AppConfig::from(Settings::load(fs::path(CROWNS_SOURCE_ROOT) / "config" / "settings.toml"));
    identity = AppIdentity{config.version, config.package};
    crowns::app::register_components(registry);
    registry.add<FixtureMainScreen>("FixtureMainScreen");
    sims = std::make_unique<crowns::sdk::Sims>(sim_settings, &overlays, &prefs);
    engine = std::make_unique<Engine>(EngineConfig{fs::path(CROWNS_SOURCE_ROOT) / "tests" / "fixtures" / "ads", 1.0, 60},
                                      registry, time, utc);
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

  ~Harness() {
    engine.reset();
    Library::libraryInstance = nullptr;
    NetworkingManager::instance = nullptr;
    AudioAdHandler::reset_for_tests();
  }

  // The main scene and its first frame: the controller is created, the main screen starts
  // and initialises the adverts, and the first fixed steps run the cycle.
  void load_main() {
    engine->load_scene_now("Main");
    engine->advance(0.03);  // two frames: the starts, then the first fixed step
  }
  void frame() { engine->advance(1.0 / 60); }
  void advance(double s) { engine->advance(s); }
  float now() const { return engine->time(); }

  Library& library() { return *Library::libraryInstance; }
  AudioAdHandler& controller() { return *AudioAdHandler::audioHandlerInstance; }
  template <class W>
  W& widget(const std::string& name) {
    GameObject* obj = engine->find(name);
    if (obj == nullptr) throw std::runtime_error("no object " + name);
    W* w = obj->get<W>();
    if (w == nullptr) throw std::runtime_error(name + " lacks the widget");
    return *w;
  }
  bool shown(const std::string& canvas) { return widget<Canvas>(canvas).enabled; }
  bool interactable(const std::string& button) { return widget<Button>(button).interactable; }
  std::size_t calls(const std::string& network, const std::string& op) { return sims->calls(network)->count(op); }
  void call(const std::string& handler) {
    std::string why;
    ASSERT_TRUE(engine->invoke_on(*engine->find("AudioAdHandler"), handler, &why)) << why;
  }
};

inline bool logged(const std::string& text) { return log_contains(text); }

}  // namespace ads_test
