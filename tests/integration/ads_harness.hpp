#pragma once
// The advert controller as the app runs it, for tests: the world of support/ads_world.hpp on
// a virtual clock, with the SDK stand-ins in manual mode and the log captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/ads_world.hpp"
#include "engine/log.hpp"
#include "engine/widgets.hpp"

namespace ads_test {

using namespace crowns::engine;

using ads_world::FixtureMainScreen;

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

struct Harness : ads_world::World {
  explicit Harness(crowns::sdk::SimSettings sim_settings = manual_sims())
      : World(std::make_unique<ManualTimeSource>(), &sim_settings) {
    app_world::quiet_log(true);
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
    return app_world::find_widget<W>(*engine, name);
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
