// The desktop window for real, on an X server of its own (support/xvfb_window.hpp):
// scenarios with screenshots, SDL's events reaching the handlers, the crowns executable's
// --screenshot and --script.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "form_fixture.hpp"
#include "frontend/desktop/window.hpp"
#include "support/x_client.hpp"
#include "support/xvfb_window.hpp"

using namespace crowns;
using namespace crowns::frontend;
using namespace crowns::frontend::desktop;
using crowns::testing::FormEngine;
using crowns::testing::source_root;
using namespace crowns::testing;

namespace {

std::filesystem::path temp_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("crowns-window-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A scenario from tests/fixtures/desktop with its screenshot names filled in.
std::filesystem::path scenario(const std::string& name, const std::filesystem::path& dir) {
  std::ifstream in(source_root() / "tests/fixtures/desktop" / name);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  for (const auto& [key, file] : {std::pair{"${BEFORE}", "before.png"}, std::pair{"${AFTER}", "after.png"}}) {
    const std::string path = (dir / file).string();
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
      text.replace(at, std::strlen(key), path);
  }
  const auto file = dir / name;
  std::ofstream(file) << text;
  return file;
}

// ---- The form in a window ----

TEST(DesktopWindow, ScenarioScreenshotsShowTheChange) {
  CROWNS_UNDER_XVFB();
  const auto dir = temp_dir("form");
  FormEngine form(true);
  DesktopOptions options;
  options.script = scenario("form_scenario.txt", dir).string();
  Window window(form.engine(), options);
  int w = 0, h = 0;
  window.platform().size(w, h);
  EXPECT_EQ(window.run({}), 0);
  EXPECT_EQ(form.probe().submits, 1);
  EXPECT_EQ(form.probe().edits, (std::vector<std::string>{"0x52908400098527886E0F7030069857D2E4169EE7"}));

  const Png before = load_png(dir / "before.png"), after = load_png(dir / "after.png");
  expect_window_shots(before, after, w, h);
  if (::testing::Test::HasFailure()) return;
  const Viewport v = fit_portrait(w, h);
  // The panel's text shows where the slot button was; the typed address fills the field.
  EXPECT_GT(changed_share(before, after, v, {90, 1000, 900, 160}), 0.2);
  EXPECT_GT(changed_share(before, after, v, {150, 440, 700, 90}), 0.02);

  // The image whose picture does not exist is drawn as its tint (0.9, 0.2, 0.6); the coin
  // beside it shows its picture (gold at the rim, not the tint).
  const Point hole = v.to_window({240, 1370});
  const unsigned char* c = before.at(static_cast<int>(hole.x), static_cast<int>(hole.y));
  EXPECT_NEAR(c[0], 230, 3);
  EXPECT_NEAR(c[1], 51, 3);
  EXPECT_NEAR(c[2], 153, 3);
  const Point rim = v.to_window({840, 1230 + 10});
  const unsigned char* g = before.at(static_cast<int>(rim.x), static_cast<int>(rim.y));
  EXPECT_GT(g[0], 120);
  EXPECT_LT(g[2], 90);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// SDL's own events, as a mouse and keyboard make them, go through the platform half to
// the same handlers.
TEST(DesktopWindow, SdlEventsReachTheHandlers) {
  CROWNS_UNDER_XVFB();
  FormEngine form(true);
  Window window(form.engine(), {});
  form.engine().run_paced_frame();
  const Uint32 id = SDL_GetWindowID(window.platform().window());
  auto at = [&](const std::string& name) {
    const auto& r = form.object(name).rect;
    engine::Rect abs = r;
    for (auto* up = form.object(name).parent(); up != nullptr; up = up->parent())
      abs.x += up->rect.x, abs.y += up->rect.y;
    return window.view().viewport().to_window({abs.x + abs.w / 2, abs.y + abs.h / 2});
  };
  auto mouse = [&](Point p) {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event e{};
      e.type = type;
      e.button.windowID = id;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = static_cast<Sint32>(p.x);
      e.button.y = static_cast<Sint32>(p.y);
      SDL_PushEvent(&e);
    }
  };
  auto key = [&](SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.sym = k;
    SDL_PushEvent(&e);
  };
  auto window_event = [&](SDL_WindowEventID what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = static_cast<Uint8>(what);
    SDL_PushEvent(&e);
  };

  mouse(at("LoginField_email"));
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = id;
  std::strcpy(text.text.text, "me@example.org");
  SDL_PushEvent(&text);
  key(SDLK_RETURN);
  mouse(at("Button_Submit"));
  window_event(SDL_WINDOWEVENT_FOCUS_LOST);
  form.engine().run_paced_frame();
  EXPECT_EQ(form.probe().edits, (std::vector<std::string>{"me@example.org"}));
  EXPECT_EQ(form.probe().submits, 1);
  EXPECT_EQ(form.probe().focus, (std::vector<bool>{false}));

  // The clipboard is the system's: what is copied there is pasted with Ctrl+V.
  SdlClipboard clipboard;
  clipboard.set_text("0xabc");
  EXPECT_EQ(clipboard.text(), "0xabc");
  form.object("Canvas_result").get<engine::Canvas>()->enabled = false;
  mouse(at("LoginField_email"));
  SDL_Event paste{};
  paste.type = SDL_KEYDOWN;
  paste.key.windowID = id;
  paste.key.keysym.sym = SDLK_v;
  paste.key.keysym.mod = KMOD_LCTRL;
  SDL_PushEvent(&paste);
  key(SDLK_RETURN);
  form.engine().run_paced_frame();
  EXPECT_EQ(form.probe().edits.back(), "me@example.org0xabc");

  window_event(SDL_WINDOWEVENT_CLOSE);
  form.engine().run_paced_frame();
  EXPECT_TRUE(form.engine().quitting());
}

// ---- The crowns executable ----

TEST(DesktopWindow, ScreenshotFlagSavesTheTitleScreen) {
  CROWNS_UNDER_XVFB();
  const auto dir = temp_dir("title");
  for (const char* after : {"", "0.5"}) {
    SCOPED_TRACE(std::string("--screenshot-after ") + after);
    const auto shot = dir / (std::string("title") + after + ".png");
    std::vector<std::string> args = {CROWNS_BINARY, "--data-dir", (dir / "data").string(), "--screenshot",
                                     shot.string()};
    if (*after != '\0') args.insert(args.end(), {"--screenshot-after", after});
    ASSERT_EQ(run_program(args), 0);
    const Png png = load_png(shot);
    ASSERT_TRUE(png.ok());
    EXPECT_GT(png.h, png.w);
    EXPECT_EQ(png.w * 16, png.h * 9);  // the default window, 9:16
    EXPECT_FALSE(one_colour(png));
  }
  // A file that cannot be written is a failure, not a silent success.
  EXPECT_EQ(run_program({CROWNS_BINARY, "--data-dir", (dir / "data").string(), "--screenshot", "/nonexistent/x.png"}),
            1);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// The title screen's own scenario: an address typed, the licence accepted, a slot
// pressed; the loading panel appears. It runs once the title layout has those controls.
TEST(DesktopWindow, TitleScenarioShowsTheLoadingPanel) {
  std::ifstream layout(source_root() / "assets/scenes/Titlescreen.json");
  std::stringstream ss;
  ss << layout.rdbuf();
  for (const char* name : {"LoginField_email", "eulaconfirm", "ServerButton1", "Canvas_loading"})
    if (ss.str().find(std::string("\"") + name + "\"") == std::string::npos)
      GTEST_SKIP() << "the title layout has no " << name << " yet";
  CROWNS_UNDER_XVFB();
  const auto dir = temp_dir("title-scenario");
  const auto script = scenario("title_scenario.txt", dir);
  ASSERT_EQ(run_program({CROWNS_BINARY, "--data-dir", (dir / "data").string(), "--script", script.string()}), 0);
  const Png before = load_png(dir / "before.png"), after = load_png(dir / "after.png");
  ASSERT_TRUE(before.ok());
  expect_window_shots(before, after, before.w, before.h);
  if (::testing::Test::HasFailure()) return;
  // The loading panel's text, and its figure, now stand over the sign-in card.
  const Viewport v = fit_portrait(before.w, before.h);
  EXPECT_GT(changed_share(before, after, v, {240, 980, 600, 80}), 0.2);
  EXPECT_GT(changed_share(before, after, v, {440, 760, 200, 200}), 0.2);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// An idle window builds no UI frame; a change of the scene or input builds one at once, and
// input ends the wait between frames early.
TEST(DesktopWindow, AnIdleWindowBuildsNoFrameUntilSomethingChanges) {
  CROWNS_UNDER_XVFB();
  FormEngine form(true);
  Window window(form.engine(), {});
  engine::Engine& e = form.engine();
  e.set_target_frame_rate(10);
  for (int i = 0; i < 3; ++i) e.run_paced_frame();
  const long long settled = window.frames_built();
  for (int i = 0; i < 3; ++i) e.run_paced_frame();
  EXPECT_EQ(window.frames_built(), settled) << "nothing changed, nothing came in";

  auto* label = form.object("Title").get<engine::Label>();
  ASSERT_NE(label, nullptr);
  label->text += " changed";
  e.run_paced_frame();
  EXPECT_EQ(window.frames_built(), settled + 1) << "a changed label is drawn in the next frame";
  e.set_target_frame_rate(1);  // a second to the next deadline: a wait that input visibly cuts short
  e.run_paced_frame();
  EXPECT_EQ(window.frames_built(), settled + 1);

  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.windowID = SDL_GetWindowID(window.platform().window());
  ev.motion.x = 10;
  ev.motion.y = 10;
  SDL_PushEvent(&ev);
  const auto t0 = std::chrono::steady_clock::now();
  e.run_paced_frame();
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(window.frames_built(), settled + 2) << "input is drawn at once";
  EXPECT_LT(waited, std::chrono::milliseconds(500)) << "an event ends the wait for the frame's deadline";

  // Input from the X server itself: another client moves the pointer into the window
  // while it waits.
  e.run_paced_frame();
  const long long before_pointer = window.frames_built();
  std::thread mover = move_pointer_later(window.platform().window(), 20, 20, std::chrono::milliseconds(150));
  const auto t1 = std::chrono::steady_clock::now();
  e.run_paced_frame();
  const auto waited_for_pointer = std::chrono::steady_clock::now() - t1;
  mover.join();
  EXPECT_LT(waited_for_pointer, std::chrono::milliseconds(700)) << "the display's event ends the wait";
  EXPECT_EQ(window.frames_built(), before_pointer + 1) << "and is drawn at once";
}

// A drawn frame is on the display, as another client of the X server sees it, while the
// window goes on idling without drawing. Screenshots read the renderer; this reads the
// server.
TEST(DesktopWindow, ADrawnFrameReachesTheDisplayWhileTheWindowIdles) {
  CROWNS_UNDER_XVFB();
  FormEngine form(true);
  Window window(form.engine(), {});
  engine::Engine& e = form.engine();
  e.set_target_frame_rate(20);
  for (int i = 0; i < 3; ++i) e.run_paced_frame();
  const std::vector<std::uint8_t> before = pixels_on_display(window.platform().window());
  ASSERT_FALSE(before.empty()) << "the window's pixels cannot be read from the X server";

  form.object("Title").get<engine::Label>()->text = "Something else entirely";
  const long long built = window.frames_built();
  e.run_paced_frame();
  ASSERT_EQ(window.frames_built(), built + 1);
  for (int i = 0; i < 3; ++i) e.run_paced_frame();  // idle frames: nothing more is drawn
  ASSERT_EQ(window.frames_built(), built + 1);
  EXPECT_NE(pixels_on_display(window.platform().window()), before) << "the new frame is on the display";
}

// Whatever changes in the tree is drawn in the next frame, once: the window reads again
// what it watches when the tree changes shape, and a text at a size the font atlas lacks is
// baked before the frame is shown.
TEST(DesktopWindow, EveryChangeOfTheTreeIsDrawnOnceInTheNextFrame) {
  CROWNS_UNDER_XVFB();
  FormEngine form(true);
  Window window(form.engine(), {});
  engine::Engine& e = form.engine();
  for (int i = 0; i < 3; ++i) e.run_paced_frame();
  struct Case {
    const char* what;
    std::function<void()> change;
    bool new_pixels = true;  // a name the drawing looks for changes no pixel here
  } cases[] = {
      {"a label's text", [&] { form.object("Title").get<engine::Label>()->text = "Other"; }},
      {"one letter of it", [&] { form.object("Title").get<engine::Label>()->text = "Othex"; }},
      {"a longer text", [&] { form.object("Title").get<engine::Label>()->text = "Crowns 1,250.50"; }},
      {"its last digit", [&] { form.object("Title").get<engine::Label>()->text = "Crowns 1,250.51"; }},
      {"a digit in its first eight", [&] { form.object("Title").get<engine::Label>()->text = "Crowns 2,250.51"; }},
      {"a label's size the atlas lacks", [&] { form.object("Title").get<engine::Label>()->font_size = 97; }},
      {"an object moved", [&] { form.object("Coin").local_position.x += 25; }},
      {"an object scaled",
       [&] {
         form.object("Coin").local_scale = {0.5f, 0.5f, 1};
       }},
      {"a slider's value", [&] { form.object("Level").get<engine::Slider>()->value = 0.75f; }},
      {"an image's tint",
       [&] {
         form.object("Coin").get<engine::Image>()->colour = {1, 0, 0, 1};
       }},
      {"a canvas shown", [&] { form.object("Canvas_hidden").get<engine::Canvas>()->enabled = true; }},
      {"an object deactivated", [&] { form.object("Coin").set_active(false); }},
      {"a new object",
       [&] {
         auto& extra = e.create_object("Extra", &form.object("Canvas_form"));
         extra.rect = {100, 100, 300, 80};
         extra.add<engine::Label>().text = "new";
       }},
      {"an object destroyed", [&] { e.destroy(form.object("Extra")); }},
      {"a placeholder renamed", [&] { form.object("Placeholder").set_name("Renamed"); }, false},
  };
  for (const Case& c : cases) {
    const long long built = window.frames_built(), drawn = window.renderer().frames_drawn();
    c.change();
    e.run_paced_frame();
    const long long shown = drawn + (c.new_pixels ? 1 : 0);
    EXPECT_EQ(window.frames_built(), built + 1) << c.what;
    EXPECT_EQ(window.renderer().frames_drawn(), shown) << c.what;
    e.run_paced_frame();
    e.run_paced_frame();
    EXPECT_EQ(window.frames_built(), built + 1) << c.what << ": then idle again";
    EXPECT_EQ(window.renderer().frames_drawn(), shown) << c.what << ": then idle again";
  }

  // What changes under a hidden canvas is not drawn, until the canvas is shown.
  auto* hidden = form.object("Canvas_hidden").get<engine::Canvas>();
  hidden->enabled = false;
  e.run_paced_frame();
  const long long built = window.frames_built();
  form.object("Button_Hidden").get<engine::Button>()->interactable = false;
  e.run_paced_frame();
  EXPECT_EQ(window.frames_built(), built);
  hidden->enabled = true;
  e.run_paced_frame();
  EXPECT_EQ(window.frames_built(), built + 1);
}

}  // namespace
