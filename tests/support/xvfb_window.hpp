#pragma once
// The window tests' shared pieces: running a test under an X server of its own (the
// test binary runs itself again under `xvfb-run`, with only that test selected, so that
// no window opens on the developer's screen; without xvfb-run the test is skipped; see
// xvfb_run.hpp), and reading and comparing the screenshots it takes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stb_image.h>

#include "engine/object.hpp"
#include "frontend/scene_walk.hpp"
#include "support/xvfb_run.hpp"

namespace crowns::testing {

using frontend::Point;
using frontend::Viewport;

// ---- Running under Xvfb ----

enum class Stage { here, parent_done, no_xvfb };

// In the child (under Xvfb) the test goes on; in the parent it has run the child.
inline Stage under_xvfb(const char* screen = kXvfbScreen) {
  if (xvfb_child() != nullptr) return Stage::here;
  if (!on_path("xvfb-run")) return Stage::no_xvfb;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  // A window brings in the system's GL drivers and D-Bus through SDL; they keep a few
  // allocations to the end of the process (some from driver modules already unloaded, so no
  // suppression can name them). Leak checking stays on for every test without a window.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved = asan != nullptr ? asan : "";
  ::setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);
  const int status = rerun_under_xvfb("1", {filter}, screen);
  if (asan != nullptr) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  EXPECT_EQ(status, 0) << "the test failed under xvfb-run (its output is above)";
  return Stage::parent_done;
}

#define CROWNS_UNDER_XVFB_SCREEN(screen)                                                         \
  do {                                                                                           \
    const auto stage = ::crowns::testing::under_xvfb(screen);                                    \
    if (stage == ::crowns::testing::Stage::no_xvfb) GTEST_SKIP() << "xvfb-run is not installed"; \
    if (stage == ::crowns::testing::Stage::parent_done) return;                                  \
  } while (false)
#define CROWNS_UNDER_XVFB() CROWNS_UNDER_XVFB_SCREEN(::crowns::testing::kXvfbScreen)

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
