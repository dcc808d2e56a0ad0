#pragma once
// The engine setup the engine-level tests share: a folder of scenes of the test's own in the
// temporary directory, a component registry, a clock the test moves (or a steady one) and a
// fixed wall clock, and the engine over them, opened once the test has registered its
// components and written its scenes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/engine.hpp"

namespace test_support {

template <class TimeSource = crowns::engine::ManualTimeSource>
class EngineFixture : public ::testing::Test {
 protected:
  // A folder of its own each time, `crowns-<name>-XXXXXX`: one named by the process id alone
  // meets what an earlier run with the same id left behind.
  explicit EngineFixture(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("crowns-" + name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    dir = pattern;
    std::filesystem::create_directories(dir / "scenes");
  }
  ~EngineFixture() override {
    engine.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Writes scenes/<name>.json.
  void scene(const std::string& name, const std::string& json) {
    std::ofstream(dir / "scenes" / (name + ".json")) << json;
  }
  // The engine over the folder, at `frame_rate` frames a second.
  crowns::engine::Engine& open_engine(int frame_rate = 60) {
    engine = std::make_unique<crowns::engine::Engine>(crowns::engine::EngineConfig{dir, 1.0, frame_rate}, registry,
                                                      time, utc);
    return *engine;
  }

  crowns::engine::ComponentRegistry registry;
  TimeSource time;
  crowns::engine::FixedUtcClock utc{std::chrono::system_clock::time_point{}};
  std::filesystem::path dir;
  std::unique_ptr<crowns::engine::Engine> engine;
};

}  // namespace test_support
