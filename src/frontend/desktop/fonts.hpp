#pragma once
// The window's text faces: DejaVu Sans and DejaVu Sans Bold in Dear ImGui's font atlas.
//
// Labels come in many layout sizes and the window scales them, so the pixel sizes on
// screen are known only while drawing. The software renderer samples textures without
// filtering, which makes a glyph baked at one size and drawn at another look ragged, so
// the cache bakes every face at exactly the whole-pixel sizes that the last frames
// asked for: a frame that needs a size the atlas lacks draws with the nearest one and
// notes the wish; `refresh` then rebakes the atlas with it, and the window builds that
// frame again before showing it.

#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include <imgui.h>

namespace crowns::frontend::desktop {

class FontCache {
 public:
  // Reads the two font files; a face whose file is missing falls back to Dear ImGui's
  // built-in font (legible, but without accents), with a line in the engine log.
  FontCache(const std::filesystem::path& regular, const std::filesystem::path& bold);

  // The face for `pixels`, baked at that size when the atlas has it. Never null once
  // `refresh` has run.
  const ImFont* get(int pixels, bool bold);

  // Whether sizes were asked for that the atlas lacks (or it was never built).
  bool stale() const { return !built_ || !wanted_.empty(); }
  // Between frames, with the renderer's font texture released: rebuilds `atlas` with
  // every wanted size. Returns true when it changed; its texture must then be uploaded.
  bool refresh(ImFontAtlas& atlas);

  static int clamp_pixels(float pixels);

 private:
  using Key = std::pair<int, bool>;  // pixel size, bold
  std::vector<unsigned char> data_[2];
  std::set<Key> baked_;
  std::set<Key> wanted_;
  std::vector<std::pair<Key, ImFont*>> fonts_;
  bool built_ = false;
};

}  // namespace crowns::frontend::desktop
