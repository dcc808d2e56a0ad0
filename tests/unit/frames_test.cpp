// The headless driver's `frames` command: the longest frame is a frame's own work, not the
// sleep that paces the loop, and a front end with its own frame step cannot report it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/engine.hpp"
#include "frontend/headless/driver.hpp"
#include "frontend/headless/script.hpp"
#include "support/engine_fixture.hpp"

using namespace crowns::engine;
using namespace crowns::frontend;

namespace {

class FramesTest : public test_support::EngineFixture<SteadyTimeSource> {
 protected:
  FramesTest() : EngineFixture("frames") { scene("T", R"({"objects": [{"name": "Main Camera"}]})"); }
  // An engine in real time at `fps`; the pump sleeps `slow` in the frame numbered `slow_frame`.
  void make(int fps, std::chrono::milliseconds slow, long long slow_frame) {
    open_engine(fps).load_scene_now("T");
    engine->add_pump([this, slow, slow_frame] {
      if (engine->frame_count() == slow_frame) std::this_thread::sleep_for(slow);
    });
  }
  int run(const std::string& text, DriverHooks hooks = {}) {
    Script s;
    ScriptError e;
    if (!parse_script(text, s, e)) return 2;
    Driver d(*engine, std::move(hooks), out, err);
    return d.run(s, "t.scn");
  }
  std::ostringstream out, err;
};

}  // namespace

TEST_F(FramesTest, TheLongestFrameIsItsWorkNotThePacing) {
  // At 4 frames a second the loop sleeps about 250 ms before each frame; one frame works
  // 120 ms. Counting the sleep would report at least about 250 ms.
  make(4, std::chrono::milliseconds(120), 3);
  ASSERT_EQ(run("wait 1.5\nframes\n"), 0) << err.str();
  std::smatch m;
  const std::string text = out.str();
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(frames: (\d+) in ([0-9.]+) s, longest ([0-9.]+) ms)"))) << text;
  EXPECT_GE(std::stoll(m[1]), 5) << text;
  EXPECT_GE(std::stod(m[2]), 1.0) << text;
  EXPECT_GE(std::stod(m[3]), 120.0) << text;
  EXPECT_LT(std::stod(m[3]), 230.0) << text;
}

TEST_F(FramesTest, AFrontEndWithItsOwnStepCannotReportFrames) {
  make(60, std::chrono::milliseconds(0), -1);
  DriverHooks hooks;
  hooks.step = [this] { engine->run_frame(); };
  EXPECT_EQ(run("frames\n", hooks), 1);
  EXPECT_NE(err.str().find("frames needs the headless driver's own frame loop"), std::string::npos) << err.str();
  Script s;
  ScriptError e;
  EXPECT_FALSE(parse_script("frames now\n", s, e));
  EXPECT_NE(e.message.find("takes no arguments"), std::string::npos) << e.message;
}
