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

#include "app/ads/audio_ad_handler.hpp"
#include "app_world.hpp"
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
  app_world::reset_process_state();
  FixtureMainScreen::redraws = 0;
}

struct World : app_world::Platform {
  std::unique_ptr<TimeSource> time;
  FixedUtcClock utc{std::chrono::system_clock::time_point(std::chrono::seconds(1767225600))};
  std::unique_ptr<crowns::sdk::Sims> sims;
  std::unique_ptr<Engine> engine;

  // `sims` empty: the stand-ins as the shipped settings describe them.
  World(std::unique_ptr<TimeSource> clock, const crowns::sdk::SimSettings* sim_settings)
      : Platform("ads-test-device"), time(std::move(clock)) {
    registry.add<FixtureMainScreen>("FixtureMainScreen");
    open_app(sim_settings);
  }
  ~World() {
    engine.reset();
    reset_process_state();
  }

  // The app killed and started again on the same device: the engine, the stand-ins and every
  // process-wide value go; the platform services stay, the preferences (and with them what
  // the app stored) among them, and so do the clocks. The main scene is not loaded yet.
  void restart(const crowns::sdk::SimSettings* sim_settings) {
    engine.reset();
    sims.reset();
    open_app(sim_settings);
  }

 private:
  void open_app(const crowns::sdk::SimSettings* sim_settings) {
    reset_process_state();
    // An eligible, signed-in player.
    Data::device_id_string = "ads-test-device";
    Data::player.Wallet = "0x52908400098527886E0F7030069857D2E4169EE7";
    Data::audiomob_crowns = 12.5;
    Data::odeeo_crowns = 10;
    Data::gadsme_crowns = 15;

    // The shipped stand-ins decide fills in this process: no network's server runs here.
    auto shipped = crowns::sdk::SimSettings::from(app_world::shipped_settings());
    for (auto* n : {&shipped.audiomob, &shipped.odeeo, &shipped.gadsme}) n->server = false;
    sims = std::make_unique<crowns::sdk::Sims>(sim_settings != nullptr ? *sim_settings : shipped, &overlays, &prefs);
    engine = open_engine(fs::path(CROWNS_SOURCE_ROOT) / "tests" / "fixtures" / "ads", *time, utc);
    sims->attach(*engine);
  }
};

}  // namespace ads_world
