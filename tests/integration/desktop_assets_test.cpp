// The window's fonts and pictures without a window on a screen: which sizes and glyphs
// each bake of the font cache holds, and how large the renderer keeps each picture (on
// SDL's offscreen video driver).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <stb_image_write.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <imgui.h>

#include "frontend/desktop/fonts.hpp"
#include "frontend/desktop/sdl_renderer.hpp"

using crowns::frontend::desktop::FontCache;
using crowns::frontend::desktop::SdlRenderer;

namespace {

const char* const kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kRegular) || !std::filesystem::exists(kBold)) GTEST_SKIP() << "no DejaVu fonts";
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no settings file in the working directory
  }
  void TearDown() override {
    if (context_ != nullptr) ImGui::DestroyContext(context_);
  }
  ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }
  static bool has(const ImFont* font, ImWchar c) { return font->FindGlyphNoFallback(c) != nullptr; }

  ImGuiContext* context_ = nullptr;
};

TEST_F(Fonts, ALargeSizeHoldsLatin1AndWhatItsTextsAskedFor) {
  FontCache cache(kRegular, kBold);
  const int big = FontCache::kSubsetFrom + 30;
  cache.get(big, false, "CROWNS");
  ASSERT_TRUE(cache.refresh(atlas()));
  const ImFont* font = cache.get(big, false, "CROWNS");
  EXPECT_EQ(font->FontSize, static_cast<float>(big));
  EXPECT_FALSE(cache.stale());
  EXPECT_TRUE(has(font, 'z'));
  EXPECT_TRUE(has(font, 0x2026));  // the ellipsis that cut texts end with
  EXPECT_TRUE(has(font, 0x00E9));  // é: Latin-1 is there from the start
  EXPECT_FALSE(has(font, 0x0151));
  const int subset_glyphs = font->Glyphs.Size;

  // A text with a character the size lacks asks for a bake on the worker (no frame waits
  // for it); once swapped in, the size has it, keeps what it had, and the small sizes had
  // the whole range from the start. (font_worker_test.cpp tests the worker itself.)
  cache.get(big, false, "Caf\xC3\xA9 \xC5\x91 \xE2\x82\xAC");  // "Café ő €"
  EXPECT_FALSE(cache.stale());
  cache.poll();
  for (int i = 0; i < 20000 && !cache.poll(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(cache.swap(ImGui::GetIO().Fonts));
  font = cache.get(big, false, "CROWNS");
  EXPECT_TRUE(has(font, 0x0151));
  EXPECT_TRUE(has(font, 0x20AC));
  EXPECT_TRUE(has(font, 'z'));
  EXPECT_EQ(font->Glyphs.Size, subset_glyphs + 2);
  EXPECT_FALSE(has(font, 0x0141));
  EXPECT_TRUE(has(cache.get(18, false, ""), 0x0141));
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
  EXPECT_LT(large->Glyphs.Size, small->Glyphs.Size);
}

TEST_F(Fonts, ExpectedSizesAreBakedAtTheScaleBeforeAFrameAsksAndStayThroughEvictions) {
  FontCache cache(kRegular, kBold);
  // A scene's heading with a character outside Latin-1, and a small label.
  cache.expect(100, "Gr\xC5\x91");  // "Grő"
  cache.expect(36, "Menu");
  cache.set_scale(0.5f);
  EXPECT_TRUE(cache.stale());
  ASSERT_TRUE(cache.refresh(atlas()));
  // Both faces of both sizes, and the heading's own character, with no frame asking.
  for (const bool bold : {false, true}) {
    const ImFont* heading = cache.get(50, bold, "Gr\xC5\x91");
    EXPECT_EQ(heading->FontSize, 50.0f);
    EXPECT_TRUE(has(heading, 0x0151));
    EXPECT_EQ(cache.get(18, bold, "Menu")->FontSize, 18.0f);
  }
  EXPECT_FALSE(cache.stale());
  // The same scale again changes nothing; a new one wants the sizes at it.
  cache.set_scale(0.5f);
  EXPECT_FALSE(cache.stale());
  cache.set_scale(1.0f);
  EXPECT_TRUE(cache.stale());
  ASSERT_TRUE(cache.refresh(atlas()));
  EXPECT_EQ(cache.get(100, true, "")->FontSize, 100.0f);
  // Many sizes asked for by frames start the cache over, but never drop the expected ones.
  for (int px = 6; px < 60; ++px) cache.get(px, false, "");
  ASSERT_TRUE(cache.refresh(atlas()));
  for (int i = 0; i < 3; ++i) {
    cache.get(61 + i, false, "");
    ASSERT_TRUE(cache.refresh(atlas()));
  }
  const auto baked = cache.baked_sizes();
  for (const char* key : {"100r", "100b", "36r", "36b"})
    EXPECT_NE(std::find(baked.begin(), baked.end(), key), baked.end()) << key;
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

// SDL's video and the GL driver it loads keep allocations to the end of the process, some
// from modules unloaded by then, which no suppression can name; what is allocated while
// they start, stop and first draw is left out of the leak check, and the rest stays in.
struct SdlLeaksIgnored {
#if defined(__SANITIZE_ADDRESS__)
  SdlLeaksIgnored() { __lsan_disable(); }
  ~SdlLeaksIgnored() { __lsan_enable(); }
#else
  SdlLeaksIgnored() {}
  ~SdlLeaksIgnored() {}
#endif
  SdlLeaksIgnored(const SdlLeaksIgnored&) = delete;
  SdlLeaksIgnored& operator=(const SdlLeaksIgnored&) = delete;
};

// A renderer on SDL's offscreen driver, and a 200 x 100 picture file.
class Pictures : public Fonts {
 protected:
  void SetUp() override {
    Fonts::SetUp();
    if (IsSkipped()) return;
    SdlLeaksIgnored ignored;
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("pictures", 0, 0, 200, 200, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    renderer_.emplace(window_, false);
    dir_ = std::filesystem::temp_directory_path() / ("crowns-pictures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    picture_.file = (dir_ / "wide.png").string();
    std::vector<unsigned char> pixels(200 * 100 * 4, 0xff);
    ASSERT_NE(stbi_write_png(picture_.file.c_str(), 200, 100, 4, pixels.data(), 200 * 4), 0);
  }
  void TearDown() override {
    SdlLeaksIgnored ignored;
    renderer_.reset();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    Fonts::TearDown();
  }
  std::pair<int, int> held() const { return renderer_->texture_size(picture_.file); }

  SDL_Window* window_ = nullptr;
  std::optional<SdlRenderer> renderer_;
  std::filesystem::path dir_;
  crowns::engine::Picture picture_;
};

TEST_F(Pictures, ATextureIsAsLargeAsTheLargestDrawOfItsPictureAndNoLarger) {
  ImTextureID first = renderer_->texture(picture_, 49.2f, 25);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(held(), std::make_pair(50, 25));
  // Drawn smaller, or as large: the same texture.
  EXPECT_EQ(renderer_->texture(picture_, 20, 10), first);
  EXPECT_EQ(renderer_->texture(picture_, 50, 25), first);
  // Wider: read again, keeping the height it had; then at the file's size, past which it
  // never grows.
  EXPECT_NE(renderer_->texture(picture_, 120, 10), nullptr);
  EXPECT_EQ(held(), std::make_pair(120, 25));
  ImTextureID whole = renderer_->texture(picture_, 400, 300);
  EXPECT_EQ(held(), std::make_pair(200, 100));
  EXPECT_EQ(renderer_->texture(picture_, 900, 900), whole);
}

TEST_F(Pictures, AFrameDrawsWithATextureReplacedWhileItWasBuilt) {
  // One frame draws the picture small and then large: the small texture, replaced by the
  // second draw, is still named by the frame's draw list when it is drawn.
  FontCache fonts(kRegular, kBold);
  ImGui::GetIO().DisplaySize = ImVec2(200, 200);
  renderer_->new_frame(fonts);
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  list->AddImage(renderer_->texture(picture_, 10, 5), ImVec2(0, 0), ImVec2(10, 5));
  list->AddImage(renderer_->texture(picture_, 150, 75), ImVec2(0, 20), ImVec2(150, 95));
  ImGui::Render();
  std::string error;
  SDL_ClearError();
  {
    SdlLeaksIgnored ignored;  // the GL driver's first draw
    EXPECT_TRUE(renderer_->render(ImGui::GetDrawData(), nullptr, error)) << error;
  }
  // SDL refuses a destroyed texture with an error and draws nothing for it.
  EXPECT_STREQ(SDL_GetError(), "");
  EXPECT_EQ(renderer_->frames_drawn(), 1);
  EXPECT_EQ(held(), std::make_pair(150, 75));
}

TEST_F(Pictures, AnUnreadablePictureIsNoTextureEveryTime) {
  crowns::engine::Picture missing;
  missing.file = (dir_ / "missing.png").string();
  EXPECT_EQ(renderer_->texture(missing, 10, 10), nullptr);
  EXPECT_EQ(renderer_->texture(missing, 100, 100), nullptr);
  EXPECT_EQ(renderer_->texture_size(missing.file), std::make_pair(0, 0));
}

}  // namespace
