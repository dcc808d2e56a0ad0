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
//
// Small sizes carry every glyph of the cache's ranges. A large size (headings, a big
// balance) would hold most of the atlas that way for the few characters it shows, so it
// carries printable ASCII and the ellipsis, and then only the characters its texts asked
// for; a text with one it lacks is a wish like a missing size.
//
// The sizes and texts that frames can be told beforehand (the scene files' labels, the
// window's own texts) are expected: at every scale the window is drawn at, each expected
// size is baked, both faces, with the glyphs of its texts and all of Latin-1, in the bake
// before the first frame, so that a panel or an advert that appears later needs no bake
// of its own. Expected sizes are never dropped to make room.
//
// The font files are read again for every bake and not kept between bakes.

#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

namespace crowns::frontend::desktop {

class FontCache {
 public:
  // Reads the two font files; a face whose file is missing falls back to Dear ImGui's
  // built-in font (legible, but without accents), with a line in the engine log.
  FontCache(const std::filesystem::path& regular, const std::filesystem::path& bold);

  // The face for `pixels`, baked at that size when the atlas has it, for drawing `text`
  // (UTF-8). Never null once `refresh` has run.
  const ImFont* get(int pixels, bool bold, std::string_view text);

  // Whether sizes or glyphs were asked for that the atlas lacks (or it was never built).
  bool stale() const { return !built_ || !wanted_.empty() || glyphs_wanted_; }
  // Between frames, with the renderer's font texture released: rebuilds `atlas` with
  // every wanted size. Returns true when it changed; its texture must then be uploaded.
  bool refresh(ImFontAtlas& atlas);

  // A text drawn at `layout_size` (layout units) in either face at some point: see above.
  void expect(float layout_size, std::string_view text);
  // The window's scale (pixels per layout unit) for the next frames: the expected sizes at
  // that scale are wanted from now on. Nothing changes when the scale is the one set last.
  void set_scale(float scale);

  // The sizes in the atlas, as "<pixels><r|b>" (regular or bold), in order.
  std::vector<std::string> baked_sizes() const;
  // Bakes so far, and the longest one's time in seconds (for the benchmarks).
  int bakes() const { return bakes_; }
  double longest_bake() const { return longest_bake_; }

  static int clamp_pixels(float pixels);
  // From this size on a face carries only the glyphs asked for (see above).
  static constexpr int kSubsetFrom = 32;

 private:
  using Key = std::pair<int, bool>;  // pixel size, bold
  void note_glyphs(const Key& key, std::string_view text);

  std::filesystem::path files_[2];
  bool readable_[2] = {false, false};
  std::set<Key> baked_;
  std::set<Key> wanted_;
  // The characters beyond the base set that each large size has been asked for, baked or
  // not; a size leaving the cache takes its set with it.
  std::map<Key, std::set<ImWchar>> glyphs_;
  bool glyphs_wanted_ = false;
  // Expected layout sizes with their texts, and the pixel sizes they make at the scale set
  // last (both faces), which a bake keeps whatever else it drops.
  std::map<float, std::vector<std::string>> expected_;
  std::set<Key> expected_keys_;
  float scale_ = 0;
  int bakes_ = 0;
  double longest_bake_ = 0;
  std::vector<std::pair<Key, ImFont*>> fonts_;
  bool built_ = false;
};

}  // namespace crowns::frontend::desktop
