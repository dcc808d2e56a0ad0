// The window's font cache without a window: which sizes and glyphs each bake holds.

#include <gtest/gtest.h>

#include <filesystem>

#include <imgui.h>

#include "frontend/desktop/fonts.hpp"

using crowns::frontend::desktop::FontCache;

namespace {

const char* const kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kRegular) || !std::filesystem::exists(kBold)) GTEST_SKIP() << "no DejaVu fonts";
    context_ = ImGui::CreateContext();
  }
  void TearDown() override {
    if (context_ != nullptr) ImGui::DestroyContext(context_);
  }
  ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }
  static bool has(const ImFont* font, ImWchar c) { return font->FindGlyphNoFallback(c) != nullptr; }

  ImGuiContext* context_ = nullptr;
};

TEST_F(Fonts, ALargeSizeHoldsAsciiAndWhatItsTextsAskedFor) {
  FontCache cache(kRegular, kBold);
  const int big = FontCache::kSubsetFrom + 30;
  cache.get(big, false, "CROWNS");
  ASSERT_TRUE(cache.refresh(atlas()));
  const ImFont* font = cache.get(big, false, "CROWNS");
  EXPECT_EQ(font->FontSize, static_cast<float>(big));
  EXPECT_FALSE(cache.stale());
  EXPECT_TRUE(has(font, 'z'));
  EXPECT_TRUE(has(font, 0x2026));  // the ellipsis that cut texts end with
  EXPECT_FALSE(has(font, 0x00E9));
  const int subset_glyphs = font->Glyphs.Size;

  // A text with a character the size lacks asks for a bake; afterwards the size has it,
  // keeps what it had, and the small sizes had the whole range from the start.
  font = cache.get(big, false, "Caf\xC3\xA9 \xE2\x82\xAC");  // "Café €"
  EXPECT_TRUE(cache.stale());
  ASSERT_TRUE(cache.refresh(atlas()));
  font = cache.get(big, false, "CROWNS");
  EXPECT_TRUE(has(font, 0x00E9));
  EXPECT_TRUE(has(font, 0x20AC));
  EXPECT_TRUE(has(font, 'z'));
  EXPECT_EQ(font->Glyphs.Size, subset_glyphs + 2);
  EXPECT_FALSE(has(font, 0x00DF));
  EXPECT_TRUE(has(cache.get(18, false, ""), 0x00DF));

  // Characters outside the cache's ranges, and malformed bytes, ask for nothing.
  cache.get(big, false, "\xE4\xB8\xAD \xFF\xC3");
  EXPECT_FALSE(cache.stale());
}

TEST_F(Fonts, ASmallSizeCarriesTheWholeRangeAndTheBigOneStaysSmaller) {
  FontCache cache(kRegular, kBold);
  cache.get(20, true, "x");
  cache.get(64, true, "x");
  ASSERT_TRUE(cache.refresh(atlas()));
  const ImFont* small = cache.get(20, true, "");
  const ImFont* large = cache.get(64, true, "");
  EXPECT_TRUE(has(small, 0x0151));  // ő, from Latin Extended-A
  EXPECT_FALSE(has(large, 0x0151));
  EXPECT_LT(large->Glyphs.Size * 2, small->Glyphs.Size);
}

TEST_F(Fonts, AMissingFileFallsBackToTheBuiltInFont) {
  FontCache cache("/nonexistent/font.ttf", kBold);
  cache.get(40, false, "\xC3\xA9");
  ASSERT_TRUE(cache.refresh(atlas()));
  const ImFont* font = cache.get(40, false, "");
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(has(font, 'A'));
  EXPECT_TRUE(atlas().IsBuilt());
}

}  // namespace
