#pragma once
// The window tests' shared pieces: running a test under an X server of its own (the
// test binary runs itself again under `xvfb-run`, with only that test selected, so that
// no window opens on the developer's screen; without xvfb-run the test is skipped), and
// reading and comparing the screenshots it takes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/object.hpp"
#include "frontend/desktop/scene_walk.hpp"

extern char** environ;

namespace crowns::testing {

using frontend::desktop::Point;
using frontend::desktop::Viewport;

// ---- Running under Xvfb ----

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a program and waits; the exit status, or -1 when it could not run.
inline int run_program(const std::vector<std::string>& args) {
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
inline Stage under_xvfb(const char* screen = "1280x1024x24") {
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
  const int status = run_program({"xvfb-run", "-a", "-s", std::string("-screen 0 ") + screen, self, filter});
  if (asan != nullptr) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  ::unsetenv("CROWNS_XVFB_CHILD");
  EXPECT_EQ(status, 0) << "the test failed under xvfb-run (its output is above)";
  return Stage::parent_done;
}

#define CROWNS_UNDER_XVFB_SCREEN(screen)                                       \
  do {                                                                         \
    const auto stage = ::crowns::testing::under_xvfb(screen);                  \
    if (stage == ::crowns::testing::Stage::no_xvfb) GTEST_SKIP() << "xvfb-run is not installed"; \
    if (stage == ::crowns::testing::Stage::parent_done) return;                \
  } while (false)
#define CROWNS_UNDER_XVFB() CROWNS_UNDER_XVFB_SCREEN("1280x1024x24")

// ---- Pictures ----

struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  bool ok() const { return w > 0 && h > 0; }
  const unsigned char* at(int x, int y) const { return &rgb[static_cast<std::size_t>((y * w + x) * 3)]; }
};

inline Png load_png(const std::filesystem::path& file) {
  Png png;
  int n = 0;
  if (unsigned char* p = stbi_load(file.c_str(), &png.w, &png.h, &n, 3)) {
    png.rgb.assign(p, p + static_cast<std::size_t>(png.w * png.h * 3));
    stbi_image_free(p);
  }
  return png;
}

inline bool one_colour(const Png& p) {
  for (std::size_t i = 3; i < p.rgb.size(); i += 3)
    if (p.rgb[i] != p.rgb[0] || p.rgb[i + 1] != p.rgb[1] || p.rgb[i + 2] != p.rgb[2]) return false;
  return true;
}

// The share of pixels inside a layout rectangle that differ between two shots.
inline double changed_share(const Png& a, const Png& b, const Viewport& v, engine::Rect r) {
  const Point p0 = v.to_window({r.x, r.y}), p1 = v.to_window({r.x + r.w, r.y + r.h});
  int changed = 0, total = 0;
  for (int y = static_cast<int>(p0.y); y < static_cast<int>(p1.y); ++y)
    for (int x = static_cast<int>(p0.x); x < static_cast<int>(p1.x); ++x, ++total)
      if (std::memcmp(a.at(x, y), b.at(x, y), 3) != 0) ++changed;
  return total == 0 ? 0 : static_cast<double>(changed) / total;
}

// The shots of a scenario must be portrait pictures of the whole window, with something
// drawn on them, and the second must show the change.
inline void expect_window_shots(const Png& before, const Png& after, int w, int h) {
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

}  // namespace crowns::testing
