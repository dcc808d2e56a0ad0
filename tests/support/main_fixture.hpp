#pragma once
// The main screen on the real Main scene, under a virtual clock and a fixed UTC clock,
// with the platform services the screen uses. The persistent Library object exists
// before the scene loads, as it does after a sign-in. Nothing here talks to a network:
// the session is never connected, so its requests stop at their connect attempt.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/library.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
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
#include "engine/widgets.hpp"

namespace main_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace crowns::engine;

class MainFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    LogOptions log;
    log.console = false;
    log.capture = true;
    setup_logging(log);
    Data::reset_for_tests("http://video.example/offer?sub=");
    Library::libraryInstance = nullptr;
    NetworkingManager::instance = nullptr;

    config = AppConfig::from(Settings::load(fs::path(CROWNS_SOURCE_ROOT) / "config" / "settings.toml"));
    // Nothing listens here: a request that leaves the screen fails at once.
    config.api = "http://127.0.0.1:9";
    config.web2 = "http://127.0.0.1:9";
    identity = AppIdentity{config.version, config.package};
    crowns::app::register_components(registry);
    engine = std::make_unique<Engine>(EngineConfig{fs::path(CROWNS_SOURCE_ROOT) / "assets", 1.0, 60}, registry,
                                      time, utc);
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
  }

  void TearDown() override {
    engine.reset();
    Library::libraryInstance = nullptr;
    NetworkingManager::instance = nullptr;
    Data::reset_for_tests();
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

  template <class W>
  W& widget(const std::string& name) {
    GameObject* obj = engine->find(name);
    if (obj == nullptr || obj->get<W>() == nullptr) throw std::runtime_error("no widget " + name);
    return *obj->get<W>();
  }
  std::string text(const std::string& name) { return widget<Label>(name).text; }
  bool shown(const std::string& canvas) { return widget<Canvas>(canvas).enabled; }
  bool found(const std::string& name) { return engine->find(name) != nullptr; }
  void press(const std::string& name) {
    auto& b = widget<Button>(name);
    ASSERT_TRUE(b.interactable) << name << " is not interactable";
    std::string why;
    ASSERT_TRUE(engine->invoke(b.on_click, &why)) << why;
  }

  ComponentRegistry registry;
  ManualTimeSource time;
  FixedUtcClock utc{std::chrono::sys_days{std::chrono::year{2024} / 3 / 20} + 12h};
  AppConfig config;
  MemoryPreferences prefs;
  HttpClient http;
  DeviceIdentity device{"dev-device"};
  AndroidBridge android{"a1b2c3d4e5f60718"};
  AppIdentity identity;
  LoggingBrowser browser;
  MemoryClipboard clipboard;
  Reachability reachability{ReachabilityMode::online};
  std::unique_ptr<Engine> engine;
};

}  // namespace main_test
