#pragma once
// The main screen's world (support/main_world.hpp) as a GoogleTest fixture, with the
// widget look-ups and the button press of the screen's tests.

#include <gtest/gtest.h>

#include <string>

#include "engine/widgets.hpp"
#include "main_world.hpp"

namespace main_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace crowns::engine;

class MainFixture : public ::testing::Test, public main_world::MainWorld {
 protected:
  template <class W>
  W& widget(const std::string& name) {
    return app_world::find_widget<W>(*engine, name);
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
};

}  // namespace main_test
