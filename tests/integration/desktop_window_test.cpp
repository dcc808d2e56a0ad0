// The desktop window for real, on an X server of its own: scenarios with screenshots,
// SDL's events reaching the handlers, the crowns executable's --screenshot and --script.
//
// Each test runs itself again under `xvfb-run` (in a child process of this binary with
// only that test selected), so that it never opens a window on the developer's screen;
// without xvfb-run the tests are skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include "form_fixture.hpp"
#include "frontend/desktop/window.hpp"

extern char** environ;

using namespace crowns;
using namespace crowns::frontend::desktop;
using crowns::testing::FormEngine;
using crowns::testing::source_root;

namespace {

// ---- Running under Xvfb ----

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a program and waits; the exit status, or -1 when it could not run.
int run_program(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum class Stage { here, parent_done, no_xvfb };

// In the child (under Xvfb) the test goes on; in the parent it has run the child.
Stage under_xvfb() {
  if (std::getenv("CROWNS_XVFB_CHILD") != nullptr) return Stage::here;
  if (!on_path("xvfb-run")) return Stage::no_xvfb;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ADD_FAILURE() << "cannot find this test binary", Stage::parent_done;
  ::setenv("CROWNS_XVFB_CHILD", "1", 1);
  // A window brings in the system's GL drivers and D-Bus through SDL; they keep a few
  // allocations to the end of the process (some from driver modules already unloaded, so no
  // suppression can name them). Leak checking stays on for every test without a window.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved = asan != nullptr ? asan : "";
  ::setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);
  const int status = run_program({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self, filter});
  if (asan != nullptr) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  ::unsetenv("CROWNS_XVFB_CHILD");
  EXPECT_EQ(status, 0) << "the test failed under xvfb-run (its output is above)";
  return Stage::parent_done;
}

#define CROWNS_UNDER_XVFB()                                                    \
  do {                                                                         \
    const Stage stage = under_xvfb();                                          \
    if (stage == Stage::no_xvfb) GTEST_SKIP() << "xvfb-run is not installed";  \
    if (stage == Stage::parent_done) return;                                   \
  } while (false)

// ---- Pictures ----

struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  bool ok() const { return w > 0 && h > 0; }
  const unsigned char* at(int x, int y) const { return &rgb[static_cast<std::size_t>((y * w + x) * 3)]; }
};

Png load_png(const std::filesystem::path& file) {
  Png png;
  int n = 0;
  if (unsigned char* p = stbi_load(file.c_str(), &png.w, &png.h, &n, 3)) {
    png.rgb.assign(p, p + static_cast<std::size_t>(png.w * png.h * 3));
    stbi_image_free(p);
  }
  return png;
}

bool one_colour(const Png& p) {
  for (std::size_t i = 3; i < p.rgb.size(); i += 3)
    if (p.rgb[i] != p.rgb[0] || p.rgb[i + 1] != p.rgb[1] || p.rgb[i + 2] != p.rgb[2]) return false;
  return true;
}

// The share of pixels inside a layout rectangle that differ between two shots.
double changed_share(const Png& a, const Png& b, const Viewport& v, engine::Rect r) {
  const Point p0 = v.to_window({r.x, r.y}), p1 = v.to_window({r.x + r.w, r.y + r.h});
  int changed = 0, total = 0;
  for (int y = static_cast<int>(p0.y); y < static_cast<int>(p1.y); ++y)
    for (int x = static_cast<int>(p0.x); x < static_cast<int>(p1.x); ++x, ++total)
      if (std::memcmp(a.at(x, y), b.at(x, y), 3) != 0) ++changed;
  return total == 0 ? 0 : static_cast<double>(changed) / total;
}

// The shots of a scenario must be portrait pictures of the whole window, with something
// drawn on them, and the second must show the change.
void expect_window_shots(const Png& before, const Png& after, int w, int h) {
  ASSERT_TRUE(before.ok());
  ASSERT_TRUE(after.ok());
  for (const Png* p : {&before, &after}) {
    EXPECT_EQ(p->w, w);
    EXPECT_EQ(p->h, h);
    EXPECT_GT(p->h, p->w);
    EXPECT_FALSE(one_colour(*p));
  }
  EXPECT_NE(before.rgb, after.rgb);
}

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
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, std::strlen(key), path);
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
    for (auto* up = form.object(name).parent(); up != nullptr; up = up->parent()) abs.x += up->rect.x, abs.y += up->rect.y;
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
    std::vector<std::string> args = {CROWNS_BINARY, "--data-dir", (dir / "data").string(), "--screenshot", shot.string()};
    if (*after != '\0') args.insert(args.end(), {"--screenshot-after", after});
    ASSERT_EQ(run_program(args), 0);
    const Png png = load_png(shot);
    ASSERT_TRUE(png.ok());
    EXPECT_GT(png.h, png.w);
    EXPECT_EQ(png.w * 16, png.h * 9);  // the default window, 9:16
    EXPECT_FALSE(one_colour(png));
  }
  // A file that cannot be written is a failure, not a silent success.
  EXPECT_EQ(run_program({CROWNS_BINARY, "--data-dir", (dir / "data").string(), "--screenshot", "/nonexistent/x.png"}), 1);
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
