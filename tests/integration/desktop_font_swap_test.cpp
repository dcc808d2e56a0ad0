// The window and the font cache's worker, on an X server of its own: a text from outside
// (a name in Cyrillic and Greek) appears after the first frame; the frame that shows it
// waits for no bake, the worker bakes its glyphs, and the window swaps the new atlas in
// between frames and draws again. Both of SDL's renderers that draw here: software and
// OpenGL.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <SDL.h>
#include <imgui.h>
#include <unistd.h>

#include "form_fixture.hpp"
#include "frontend/desktop/window.hpp"
#include "support/xvfb_window.hpp"

using namespace crowns;
using namespace crowns::frontend::desktop;
using namespace crowns::testing;

namespace {

// Whether the atlas in use holds `c` at the size and face `font` is.
bool in_atlas(const ImFont* font, ImWchar c) { return font != nullptr && font->FindGlyphNoFallback(c) != nullptr; }

TEST(FontSwap, AServerTextsGlyphsAreBakedOnTheWorkerAndSwappedInBetweenFrames) {
  CROWNS_UNDER_XVFB();
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-font-swap-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const std::string driver : {"software", "opengl"}) {
    SCOPED_TRACE(driver);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver.c_str());
    FormEngine form(true);
    Window window(form.engine(), {});
    if (window.renderer().name() != driver) {
      std::printf("the %s renderer cannot be made here (got %s): not tested\n", driver.c_str(),
                  window.renderer().name().c_str());
      continue;
    }
    engine::Engine& e = form.engine();
    e.set_target_frame_rate(60);
    for (int i = 0; i < 3; ++i) e.run_paced_frame();
    const int waited = window.fonts().bakes(), worker = window.fonts().worker_bakes();

    auto* title = form.object("Title").get<engine::Label>();
    ASSERT_NE(title, nullptr);
    title->text =
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xCE\x91\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xAC";  // "Привет,
                                                                                                       // Αθηνά"
    const int px = FontCache::clamp_pixels(title->font_size * window.view().viewport().scale);
    std::string why;
    ASSERT_TRUE(window.screenshot(dir / (driver + "-fallback.png"), why)) << why;
    EXPECT_EQ(window.fonts().bakes(), waited) << "the frame that shows the text waited for no bake";
    EXPECT_FALSE(in_atlas(window.fonts().get(px, false, ""), 0x041F)) << "it drew the fallback glyph";
    EXPECT_TRUE(window.fonts().baking() || window.fonts().swap_ready());

    // Frames go on meanwhile; the one after the worker's bake swaps it in and is drawn.
    const long long drawn = window.renderer().frames_drawn();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (window.fonts().worker_bakes() == worker && std::chrono::steady_clock::now() < give_up) e.run_paced_frame();
    ASSERT_EQ(window.fonts().worker_bakes(), worker + 1);
    EXPECT_EQ(window.renderer().frames_drawn(), drawn + 1) << "the window draws again once, with the glyphs";
    EXPECT_EQ(window.fonts().bakes(), waited) << "no frame waited for a bake";
    for (const ImWchar c : {ImWchar{0x041F}, ImWchar{0x0442}, ImWchar{0x0391}, ImWchar{0x03AC}})
      EXPECT_TRUE(in_atlas(window.fonts().get(px, false, ""), c)) << c;
    e.run_paced_frame();
    EXPECT_EQ(window.renderer().frames_drawn(), drawn + 1) << "then idle";
    ASSERT_TRUE(window.screenshot(dir / (driver + "-swapped.png"), why)) << why;
    const Png fallback = load_png(dir / (driver + "-fallback.png")),
              swapped = load_png(dir / (driver + "-swapped.png"));
    ASSERT_TRUE(fallback.ok());
    ASSERT_TRUE(swapped.ok());
    const Viewport& v = window.view().viewport();
    const engine::Rect label = form.object("Title").rect;  // the title's canvas is at the origin
    // (Other texts may move by a pixel's fraction in the software renderer, whose sampling
    // of the new atlas rounds differently: only the title's change is counted.)
    EXPECT_GT(changed_share(fallback, swapped, v, label), 0.02) << "the glyphs replace the fallback's";

    // The window closes while a bake of more glyphs runs.
    title->text = "\xD0\x81\xD0\xB6 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1";  // "Ёж Ωμέγα"
    e.run_paced_frame();
    EXPECT_TRUE(window.fonts().baking() || window.fonts().swap_ready());
  }
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
