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
// Small sizes carry every glyph of the cache's ranges (Latin-1 and Latin Extended-A, the
// punctuation and signs a text or a control may use), and the characters past them that
// their texts asked for. A large size (headings, a big balance) would hold most of the
// atlas that way for the few characters it shows, so it carries Latin-1 and the
// ellipsis, and then only the characters its texts asked for. A text with a character
// its size lacks is a glyph wish (below).
//
// The sizes and texts that frames can be told beforehand (the scene files' labels, the
// window's own texts) are expected: at every scale the window is drawn at, each expected
// size is baked, both faces, with the glyphs of its texts and all of Latin-1, in the bake
// before the first frame, so that a panel or an advert that appears later needs no bake
// of its own. Expected sizes are never dropped to make room.
//
// A glyph that no one could expect (a name, a message or an advert title from the server
// in Greek, Cyrillic or anything else past the sizes' ranges, or a character a large size
// lacks) is not worth a frame's wait: the frame draws the face's fallback glyph and notes
// the wish, and a worker thread (below the frames' priority) bakes a second atlas with the
// glyphs wished so far (the same sizes). Between frames the window asks (`poll`) and,
// once that atlas is ready, swaps it in for the one in use (`swap`) and draws again. One
// such bake runs at a time; wishes that come meanwhile go into the next. A size the atlas lacks is still baked
// before the frame that needs it (`refresh`), and such a bake carries every glyph wished
// so far, so a worker bake started before it is dropped when it ends.
//
// Every atlas the cache builds is allocated as Dear ImGui allocates its own, so that the
// context may free whichever is in use when it ends. Dear ImGui counts its allocations in
// the current context (a figure for its metrics window, which this app never shows); the
// worker's allocations move that count without a lock, the one thing the two threads
// share, and it may end up a little off.
//
// The font files are read again for every bake and not kept between bakes.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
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
  // Waits for a worker bake that is still running, and frees its atlas.
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The face for `pixels`, baked at that size when the atlas has it, for drawing `text`
  // (UTF-8). Never null once `refresh` has run.
  const ImFont* get(int pixels, bool bold, std::string_view text);

  // Whether sizes were asked for that the atlas lacks (or it was never built): the frame
  // waits for `refresh`. Glyphs it lacks do not make it stale (see `poll`).
  bool stale() const { return !built_ || !wanted_.empty(); }
  // Between frames, with the renderer's font texture released: rebuilds `atlas` with
  // every wanted size, and every glyph wished so far. Returns true when it changed; its
  // texture must then be uploaded.
  bool refresh(ImFontAtlas& atlas);

  // Once a frame, between frames: takes a worker bake that has ended, and starts one for
  // the glyphs wished since the last when none runs or waits. True when a bake waits to be
  // swapped in.
  bool poll();
  bool swap_ready() const { return ready_ != nullptr; }
  // Between frames, with the renderer's font texture released: `atlas` (Dear ImGui's
  // `io.Fonts`) becomes the worker's and the one it was is freed; its texture must then be
  // uploaded. False when no bake waited, or the one that did was overtaken by a bake a
  // frame waited for.
  bool swap(ImFontAtlas*& atlas);
  // Whether a worker bake is running.
  bool baking() const { return running_ != nullptr; }

  // A text drawn at `layout_size` (layout units) in either face at some point: see above.
  void expect(float layout_size, std::string_view text);
  // The window's scale (pixels per layout unit) for the next frames: the expected sizes at
  // that scale are wanted from now on. Nothing changes when the scale is the one set last.
  void set_scale(float scale);

  // The sizes in the atlas, as "<pixels><r|b>" (regular or bold), in order.
  std::vector<std::string> baked_sizes() const;
  // For the benchmarks: bakes that a frame waited for (`refresh`) and the longest one's
  // time in seconds; worker bakes swapped in, and the longest one's time on the worker.
  int bakes() const { return bakes_; }
  double longest_bake() const { return longest_bake_; }
  int worker_bakes() const { return worker_bakes_; }
  double longest_worker_bake() const { return longest_worker_bake_; }

  static int clamp_pixels(float pixels);
  // From this size on a face carries only the glyphs asked for (see above).
  static constexpr int kSubsetFrom = 32;
  // The glyphs a size may be asked for beyond its ranges; past them, the fallback glyph.
  static constexpr std::size_t kMaxExtraGlyphs = 512;

  using Key = std::pair<int, bool>;  // pixel size, bold
  // One size of a bake: its key and its glyph ranges (zero-terminated pairs).
  struct Spec {
    Key key;
    std::vector<ImWchar> ranges;
  };
  struct Bake;

 private:
  void note_glyphs(const Key& key, std::string_view text);
  std::vector<Spec> specs(const std::set<Key>& keys) const;
  void start_bake();
  void drop(std::unique_ptr<Bake>& bake);

  std::filesystem::path files_[2];
  bool readable_[2] = {false, false};
  std::set<Key> baked_;
  std::set<Key> wanted_;
  // The characters beyond its ranges that each size has been asked for, baked or not; a
  // size leaving the cache takes its set with it. `glyphs_wanted_`: some of them came
  // for a baked size since the last bake began.
  std::map<Key, std::set<ImWchar>> glyphs_;
  bool glyphs_wanted_ = false;
  // Expected layout sizes with their texts, and the pixel sizes they make at the scale set
  // last (both faces), which a bake keeps whatever else it drops.
  std::map<float, std::vector<std::string>> expected_;
  std::set<Key> expected_keys_;
  float scale_ = 0;
  int bakes_ = 0;
  double longest_bake_ = 0;
  int worker_bakes_ = 0;
  double longest_worker_bake_ = 0;
  std::vector<std::pair<Key, ImFont*>> fonts_;
  bool built_ = false;
  // Counts own bakes: a worker bake begun before the last of them is outdated.
  unsigned generation_ = 0;
  std::unique_ptr<Bake> running_;  // on the worker
  std::unique_ptr<Bake> ready_;    // ended, waiting for `swap`
};

}  // namespace crowns::frontend::desktop
