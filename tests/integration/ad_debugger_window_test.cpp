// The advert inspector in a real window: F12 opens it over the app, it reads a scripted
// audiomob play (loaded, playing, rewarded) from the app's own state as the window draws
// it, its buttons run the scenario language's `sdk` actions, and once closed the idle
// window builds no frame for it. Screenshots of it open and closed are kept for a person
// to look at.

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>

#include "frontend/desktop/ad_debugger.hpp"
#include "frontend/desktop/window.hpp"
#include "integration/ads_harness.hpp"
#include "support/xvfb_window.hpp"

using namespace crowns;
using namespace crowns::frontend;
using namespace crowns::frontend::desktop;
using namespace crowns::testing;

namespace {

// F12 as the display sends it: through SDL's queue, read by the window's next pump.
void press_f12() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLK_F12;
  e.key.keysym.scancode = SDL_SCANCODE_F12;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A click: the pointer moved there on the display (SDL's warp, which SDL's own reading of
// the pointer then sees), then the left button pressed and let go.
void click(ads_test::Harness& h, Window& window, std::pair<float, float> at) {
  const int x = static_cast<int>(at.first), y = static_cast<int>(at.second);
  SDL_WarpMouseInWindow(window.platform().window(), x, y);
  // The display's events come in their own time: frames on the engine's clock, a few real
  // milliseconds apart, until the panel has the pointer.
  auto there = [&] {
    const ImVec2 p = ImGui::GetIO().MousePos;
    return static_cast<int>(p.x) == x && static_cast<int>(p.y) == y;
  };
  for (int i = 0; i < 50 && !there(); ++i) {
    h.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(there()) << "the pointer never reached the button";
  for (const auto type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    e.button.windowID = SDL_GetWindowID(window.platform().window());
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    h.frame();
    h.frame();
  }
}

bool has_event(const InspectorState::Network& n, const std::string& text) {
  return std::any_of(n.events.begin(), n.events.end(), [&](const AdEvent& e) { return e.text == text; });
}

TEST(InspectorWindow, ReadsAScriptedPlayAndCostsNoFrameOnceClosed) {
  CROWNS_UNDER_XVFB_SCREEN("1080x1920x24");
  const std::filesystem::path out = CROWNS_TEST_OUTPUT;
  std::filesystem::create_directories(out);

  ads_test::Harness h;
  Window window(*h.engine, DesktopOptions{});
  Inspector inspector(*h.engine, *h.sims);
  window.set_inspector(&inspector);
  h.load_main();
  std::string why;

  {
    SCOPED_TRACE("F12 opens it; it shows the networks as the app initialised them");
    EXPECT_FALSE(inspector.is_open());
    press_f12();
    h.frame();
    ASSERT_TRUE(inspector.is_open());
    const auto& s = inspector.shown();
    EXPECT_EQ(s.networks[0].name, "audiomob");
    EXPECT_TRUE(s.networks[0].initialised);
    EXPECT_TRUE(s.networks[0].eligible);
    EXPECT_TRUE(s.cycle_running);
    EXPECT_EQ(s.networks[0].cap, Data::audiomob);
  }

  {
    SCOPED_TRACE("a click on its button runs `sdk odeeo available yes`");
    const auto at = inspector.button_at("odeeo available yes");
    ASSERT_TRUE(at.has_value());
    click(h, window, *at);
    EXPECT_EQ(inspector.last_action(), "sdk odeeo available yes: done");
    h.frame();
    EXPECT_TRUE(inspector.shown().networks[1].loaded);
  }

  {
    SCOPED_TRACE("its button makes audiomob available, as `sdk audiomob available yes` does");
    EXPECT_TRUE(inspector.act({"audiomob", "available", "yes"}));
    EXPECT_EQ(inspector.last_action(), "sdk audiomob available yes: done");
    EXPECT_FALSE(inspector.act({"audiomob", "available", "maybe"}));
    EXPECT_NE(inspector.last_action().find("refused"), std::string::npos);
    h.frame();
    EXPECT_TRUE(inspector.shown().networks[0].loaded);
  }

  {
    SCOPED_TRACE("a play started and reported playing");
    h.call("playAudioMobAd");
    EXPECT_TRUE(inspector.act({"audiomob", "status", "Started"}));
    h.advance(0.1);
    const auto& a = inspector.shown().networks[0];
    EXPECT_EQ(a.play_state, "playing");
    EXPECT_FALSE(a.play_id.empty());
    EXPECT_EQ(a.play_id, AudioAdHandler::plays.current(AdNetwork::audiomob)->id);
    EXPECT_TRUE(has_event(a, "status Started"));
    ASSERT_TRUE(window.screenshot(out / "playing.png", why)) << why;
  }

  {
    SCOPED_TRACE("the reward: the play rewarded, the count up by one, the event with its engine time");
    const int before = Data::player.audiomob;
    const double at = h.engine->precise_time();
    EXPECT_TRUE(inspector.act({"audiomob", "status", "Finished"}));
    h.advance(0.1);
    const auto& a = inspector.shown().networks[0];
    EXPECT_EQ(a.play_state, "rewarded");
    EXPECT_EQ(a.count, before + 1);
    ASSERT_FALSE(a.events.empty());
    EXPECT_EQ(a.events.back().text, "status Finished");
    EXPECT_GE(a.events.back().at, at);
    EXPECT_LE(a.events.back().at, at + 0.2);
    ASSERT_TRUE(window.screenshot(out / "rewarded.png", why)) << why;
  }

  const Png open = load_png(out / "rewarded.png");
  {
    SCOPED_TRACE("F12 closes it: one frame takes it away, then the idle window builds none");
    press_f12();
    h.frame();
    EXPECT_FALSE(inspector.is_open());
    h.frame();
    const long long built = window.frames_built();
    h.advance(1.0);
    EXPECT_EQ(window.frames_built(), built);
    ASSERT_TRUE(window.screenshot(out / "closed.png", why)) << why;
    const Png closed = load_png(out / "closed.png");
    ASSERT_TRUE(open.ok() && closed.ok());
    int w = 0, hh = 0;
    window.platform().size(w, hh);
    // The panel's top-left region is drawn over the scene while open, and gone once closed.
    const Viewport v = fit_portrait(w, hh);
    EXPECT_GT(changed_share(open, closed, v, engine::Rect{60, 60, 900, 400}), 0.05);
  }
}

}  // namespace
