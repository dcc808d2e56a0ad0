// The font cache's worker without a window: glyphs that no frame could expect are baked
// on another thread, and the atlas it made is swapped in between frames. Built also where
// the window is not (the ThreadSanitizer build), since it needs Dear ImGui alone.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <imgui.h>

#include "frontend/desktop/fonts.hpp"

using crowns::frontend::desktop::FontCache;

namespace {

const char* const kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class FontWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kRegular) || !std::filesystem::exists(kBold)) GTEST_SKIP() << "no DejaVu fonts";
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
  }
  void TearDown() override {
    if (context_ != nullptr) ImGui::DestroyContext(context_);
  }
  static ImFontAtlas*& atlas() { return ImGui::GetIO().Fonts; }
  static bool has(const ImFont* font, ImWchar c) { return font->FindGlyphNoFallback(c) != nullptr; }
  // Frames go by until the worker's bake has ended (true) or has been dropped (false).
  static bool bake_ends(FontCache& cache) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      if (cache.poll()) return true;
      if (!cache.baking()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  ImGuiContext* context_ = nullptr;
};

// A name in Greek at a small size, then Cyrillic at a large one while the first bake
// runs: each goes to the worker (one bake at a time), none makes a frame wait, and each is
// in the atlas once it is swapped in. Sizes are kept, and so is what the atlas had.
TEST_F(FontWorker, GlyphsAFrameLackedAreBakedOnTheWorkerOneBakeAtATime) {
  FontCache cache(kRegular, kBold);
  cache.get(20, false, "Menu");
  cache.get(64, true, "BIG");
  ASSERT_TRUE(cache.refresh(*atlas()));
  const auto sizes = cache.baked_sizes();

  const ImFont* small = cache.get(20, false, "\xCE\x91\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xAC");  // "Αθηνά"
  EXPECT_FALSE(has(small, 0x0391)) << "drawn with the fallback glyph meanwhile";
  EXPECT_NE(small->FallbackGlyph, nullptr);
  EXPECT_FALSE(cache.stale()) << "a glyph is no reason for a frame to wait";
  EXPECT_FALSE(cache.poll());
  ASSERT_TRUE(cache.baking());
  // While it runs: a large size's text in Cyrillic, and an ő the large size lacks.
  cache.get(64, true, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC5\x91");  // "Привет ő"
  ASSERT_TRUE(bake_ends(cache));
  ASSERT_TRUE(cache.swap(atlas()));
  EXPECT_EQ(cache.worker_bakes(), 1);
  EXPECT_GT(cache.longest_worker_bake(), 0);
  EXPECT_TRUE(has(cache.get(20, false, ""), 0x0391));
  EXPECT_TRUE(has(cache.get(20, false, ""), 0x03AC));
  EXPECT_TRUE(has(cache.get(20, false, ""), 0x0151)) << "the small size's own range is still there";
  EXPECT_FALSE(has(cache.get(64, true, ""), 0x041F)) << "asked for after the bake began";

  // The wishes that came meanwhile are the next bake.
  EXPECT_FALSE(cache.poll());
  ASSERT_TRUE(cache.baking());
  ASSERT_TRUE(bake_ends(cache));
  ASSERT_TRUE(cache.swap(atlas()));
  const ImFont* large = cache.get(64, true, "");
  EXPECT_EQ(large->FontSize, 64.0f);
  EXPECT_TRUE(has(large, 0x041F));
  EXPECT_TRUE(has(large, 0x0151));
  EXPECT_TRUE(has(large, 'z'));
  EXPECT_TRUE(has(cache.get(20, false, ""), 0x0391)) << "a swap keeps the glyphs baked before";
  EXPECT_EQ(cache.baked_sizes(), sizes);
  EXPECT_EQ(cache.bakes(), 1) << "no bake a frame waited for";
  EXPECT_EQ(cache.worker_bakes(), 2);

  // Asking again for what is baked asks for nothing; neither does a glyph the faces lack
  // once it was tried (中 is not in DejaVu), nor malformed bytes, nor a newline.
  cache.get(64, true, "\xD0\x9F\xD1\x80\xD0\xB8");
  cache.get(20, false, "\xE4\xB8\xAD");
  EXPECT_FALSE(cache.poll());
  ASSERT_TRUE(bake_ends(cache));
  ASSERT_TRUE(cache.swap(atlas()));
  EXPECT_FALSE(has(cache.get(20, false, ""), 0x4E2D));
  cache.get(20, false, "\xE4\xB8\xAD");
  cache.get(20, false, "a\nb \xFF\xC3");
  EXPECT_FALSE(cache.poll());
  EXPECT_FALSE(cache.baking());
  EXPECT_EQ(cache.worker_bakes(), 3);
}

// A size a frame needs is baked before that frame, with every glyph wished so far: the
// worker's bake, begun before it, is dropped when it ends rather than swapped in (it
// lacks the new size).
TEST_F(FontWorker, ABakeAFrameWaitsForOvertakesTheWorkersBake) {
  FontCache cache(kRegular, kBold);
  cache.get(20, false, "");
  ASSERT_TRUE(cache.refresh(*atlas()));
  cache.get(20, false, "\xCE\xA9");  // "Ω"
  EXPECT_FALSE(cache.poll());
  ASSERT_TRUE(cache.baking());
  cache.get(30, false, "");
  ASSERT_TRUE(cache.stale());
  ASSERT_TRUE(cache.refresh(*atlas()));
  EXPECT_TRUE(has(cache.get(20, false, ""), 0x03A9));
  EXPECT_EQ(cache.get(30, false, "")->FontSize, 30.0f);
  EXPECT_FALSE(bake_ends(cache));
  EXPECT_FALSE(cache.swap(atlas()));
  EXPECT_EQ(cache.worker_bakes(), 0);
  EXPECT_EQ(cache.get(30, false, "")->FontSize, 30.0f);
  EXPECT_FALSE(cache.poll()) << "nothing is left to bake";
  EXPECT_FALSE(cache.baking());
}

// The cache goes (the window closes) while its worker bakes, and while a bake waits to be
// swapped in: it waits for the worker and frees both atlases.
TEST_F(FontWorker, TheCacheGoesWhileItsWorkerBakes) {
  for (const bool wait_for_it : {false, true}) {
    SCOPED_TRACE(wait_for_it ? "a bake waiting" : "a bake running");
    FontCache cache(kRegular, kBold);
    for (int px = 12; px < 60; px += 4) cache.get(px, false, "");
    ASSERT_TRUE(cache.refresh(*atlas()));
    for (int px = 12; px < 60; px += 4) cache.get(px, false, "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C");  // "Жизнь"
    EXPECT_FALSE(cache.poll());
    EXPECT_TRUE(cache.baking());
    if (wait_for_it) {
      EXPECT_TRUE(bake_ends(cache));
      EXPECT_TRUE(cache.swap_ready());
    }
  }
}

}  // namespace
