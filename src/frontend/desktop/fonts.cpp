#include "frontend/desktop/fonts.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <imgui_internal.h>

#include "engine/log.hpp"

namespace crowns::frontend::desktop {

namespace {

// Latin-1, the general punctuation a text may carry (dashes, quotes, ellipsis), the euro
// sign and the arrows, ticks and triangles the window's own controls could use.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC,
    0x20AC, 0x2190, 0x2193, 0x25B2, 0x25BC, 0x2713, 0x2714, 0,
};

// What every large size carries whatever its texts: printable ASCII and the rest of
// Latin-1, and the ellipsis that cut texts end with.
const ImWchar kBaseGlyphs[] = {0x0020, 0x007E, 0x00A0, 0x00FF, 0x2026, 0x2026, 0};

bool is_base_glyph(unsigned int c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF) || c == 0x2026; }

bool in_ranges(unsigned int c) {
  for (const ImWchar* r = kGlyphRanges; r[0] != 0; r += 2)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

// More sizes than a screen shows at once; past it the cache starts over with what the
// current frames ask for, so that resizing the window does not grow the atlas forever.
constexpr std::size_t kMaxBaked = 24;

// The whole file in a buffer of its own size.
std::vector<unsigned char> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

// The two faces' files for one bake; a face that cannot be read is left empty, and said
// so in `lost`.
void read_faces(const std::filesystem::path (&files)[2], const bool (&readable)[2],
                std::vector<unsigned char> (&data)[2], bool (&lost)[2]) {
  for (int face = 0; face < 2; ++face) {
    lost[face] = false;
    if (!readable[face]) continue;
    data[face] = read_file(files[face]);
    lost[face] = data[face].empty();
  }
}

// Bakes `specs` into `atlas` (cleared beforehand) from the faces' bytes; a face without
// bytes is Dear ImGui's built-in font. Returns each size's font. The atlas still holds
// the inputs, which point into `specs` and `data`, until its ClearInputData.
std::vector<std::pair<FontCache::Key, ImFont*>> build_atlas(ImFontAtlas& atlas,
                                                            const std::vector<FontCache::Spec>& specs,
                                                            std::vector<unsigned char> (&data)[2]) {
  atlas.Flags |= ImFontAtlasFlags_NoMouseCursors;  // the window draws no Dear ImGui cursor
  // The texture is as tall as the glyphs need, not the next power of two: every renderer
  // SDL picks here takes such sizes, and the rest would be held for nothing.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  // Dear ImGui's own font builder, named here: an atlas without one looks it up in a
  // static that each look-up writes, which the worker's bake and the main thread's would
  // then share.
  static const ImFontBuilderIO* const builder = ImFontAtlasGetBuilderForStbTruetype();
  atlas.FontBuilderIO = builder;
  std::vector<std::pair<FontCache::Key, ImFont*>> fonts;
  for (const FontCache::Spec& spec : specs) {
    ImFontConfig config;
    config.SizePixels = static_cast<float>(spec.key.first);
    // Each size is baked exactly, so sub-pixel oversampling buys little and costs memory.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    ImFont* font = nullptr;
    if (auto& bytes = data[spec.key.second ? 1 : 0]; !bytes.empty()) {
      config.FontDataOwnedByAtlas = false;  // the bytes are the bake's, freed after it
      font = atlas.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), config.SizePixels, &config,
                                        spec.ranges.data());
    } else {
      font = atlas.AddFontDefault(&config);
    }
    fonts.emplace_back(spec.key, font);
  }
  atlas.Build();
  return fonts;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A bake on the worker: what it is given, what it makes, and its thread. Until `done`
// the worker alone touches the rest; afterwards (and once joined) the main thread alone.
struct FontCache::Bake {
  std::vector<Spec> specs;
  std::filesystem::path files[2];
  bool readable[2] = {false, false};
  unsigned generation = 0;
  ImFontAtlas* atlas = nullptr;
  std::vector<std::pair<Key, ImFont*>> fonts;
  bool lost[2] = {false, false};
  double seconds = 0;
  std::atomic<bool> done{false};
  std::thread thread;

  void run() {
#if defined(__linux__)
    // The bake has no deadline and the frames have: on a core it shares with the main
    // thread (a machine of one core, or the window pinned to one) the frames come first.
    // Not the idle class, which a busy machine would starve for seconds.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
    const auto started = std::chrono::steady_clock::now();
    std::vector<unsigned char> data[2];
    read_faces(files, readable, data, lost);
    atlas = IM_NEW(ImFontAtlas)();
    fonts = build_atlas(*atlas, specs, data);
    // The texture's pixels in the format the renderer uploads, converted here rather than
    // on the main thread; the inputs go now, as the bytes do at the end of this bake.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    atlas->ClearInputData();
    seconds = seconds_since(started);
    done.store(true, std::memory_order_release);
  }
};

FontCache::FontCache(const std::filesystem::path& regular, const std::filesystem::path& bold) {
  files_[0] = regular;
  files_[1] = bold;
  for (int face = 0; face < 2; ++face) {
    std::error_code ec;
    readable_[face] =
        std::filesystem::is_regular_file(files_[face], ec) && std::ifstream(files_[face], std::ios::binary);
    if (!readable_[face]) engine::log().warn("font {} not found; using the built-in font", files_[face].string());
  }
  wanted_ = {{18, false}, {18, true}};
}

FontCache::~FontCache() {
  drop(running_);
  drop(ready_);
}

void FontCache::drop(std::unique_ptr<Bake>& bake) {
  if (bake == nullptr) return;
  if (bake->thread.joinable()) bake->thread.join();
  if (bake->atlas != nullptr) IM_DELETE(bake->atlas);
  bake.reset();
}

int FontCache::clamp_pixels(float pixels) { return std::clamp(static_cast<int>(std::lround(pixels)), 6, 160); }

void FontCache::expect(float layout_size, std::string_view text) {
  auto& texts = expected_[layout_size];
  if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end()) texts.emplace_back(text);
  if (scale_ > 0) {
    // Already drawing: the size is wanted at the current scale too.
    const float keep = scale_;
    scale_ = 0;
    set_scale(keep);
  }
}

void FontCache::set_scale(float scale) {
  if (scale == scale_ || scale <= 0) return;
  scale_ = scale;
  expected_keys_.clear();
  for (const auto& [size, texts] : expected_) {
    const int pixels = clamp_pixels(size * scale);
    for (const bool bold : {false, true}) {
      const Key key{pixels, bold};
      expected_keys_.insert(key);
      if (!baked_.count(key)) wanted_.insert(key);
      for (const std::string& text : texts) note_glyphs(key, text);
    }
  }
}

std::vector<std::string> FontCache::baked_sizes() const {
  std::vector<std::string> out;
  for (const Key& key : baked_) out.push_back(std::to_string(key.first) + (key.second ? "b" : "r"));
  return out;
}

const ImFont* FontCache::get(int pixels, bool bold, std::string_view text) {
  const Key key{pixels, bold};
  if (!baked_.count(key)) wanted_.insert(key);
  note_glyphs(key, text);
  const ImFont* best = nullptr;
  int best_distance = 0;
  for (const auto& [k, font] : fonts_) {
    const int distance = std::abs(k.first - pixels) + (k.second == bold ? 0 : 1000);
    if (best == nullptr || distance < best_distance) {
      best = font;
      best_distance = distance;
    }
  }
  return best;
}

void FontCache::note_glyphs(const Key& key, std::string_view text) {
  // Every size carries ASCII: most texts are looked at no further.
  if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) return;
  const bool subset = key.first >= kSubsetFrom;
  std::set<ImWchar>* glyphs = nullptr;
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    // Decoded as Dear ImGui decodes the text it draws, so that it finds what is baked.
    // Malformed bytes, and characters past U+FFFF (more than this build's characters
    // hold: most emoji), decode as U+FFFD and are left to the fallback glyph.
    unsigned int c = 0;
    p += std::max(ImTextCharFromUtf8(&c, p, end), 1);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == IM_UNICODE_CODEPOINT_INVALID) continue;
    if (subset ? is_base_glyph(c) : in_ranges(c)) continue;
    if (glyphs == nullptr) glyphs = &glyphs_[key];
    if (glyphs->size() >= kMaxExtraGlyphs) return;
    if (glyphs->insert(static_cast<ImWchar>(c)).second && baked_.count(key)) glyphs_wanted_ = true;
  }
}

std::vector<FontCache::Spec> FontCache::specs(const std::set<Key>& keys) const {
  std::vector<Spec> out;
  out.reserve(keys.size());
  for (const Key& key : keys) {
    const auto it = glyphs_.find(key);
    const bool subset = key.first >= kSubsetFrom;
    Spec& spec = out.emplace_back(Spec{key, {}});
    if (!subset && it == glyphs_.end()) {
      spec.ranges.assign(std::begin(kGlyphRanges), std::end(kGlyphRanges));
      continue;
    }
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(subset ? kBaseGlyphs : kGlyphRanges);
    if (it != glyphs_.end())
      for (const ImWchar c : it->second) builder.AddChar(c);
    ImVector<ImWchar> built;
    builder.BuildRanges(&built);
    spec.ranges.assign(built.begin(), built.end());
  }
  return out;
}

bool FontCache::refresh(ImFontAtlas& atlas) {
  if (!stale()) return false;
  const auto started = std::chrono::steady_clock::now();
  std::set<Key> keys = baked_;
  // Past the bound the sizes asked for by the frames start over; the expected ones stay.
  if (keys.size() + wanted_.size() > kMaxBaked + expected_keys_.size()) keys = expected_keys_;
  keys.insert(wanted_.begin(), wanted_.end());
  wanted_.clear();
  // This bake carries every glyph wished so far: a worker bake running now is outdated.
  glyphs_wanted_ = false;
  ++generation_;
  std::erase_if(glyphs_, [&keys](const auto& entry) { return !keys.count(entry.first); });

  // The files are read for this bake only: the atlas keeps the glyphs, not the fonts.
  std::vector<unsigned char> data[2];
  bool lost[2];
  read_faces(files_, readable_, data, lost);
  for (int face = 0; face < 2; ++face)
    if (lost[face]) {
      readable_[face] = false;
      engine::log().warn("font {} can no longer be read; using the built-in font", files_[face].string());
    }
  const std::vector<Spec> wanted = specs(keys);
  atlas.Clear();
  fonts_ = build_atlas(atlas, wanted, data);
  // The inputs (the font bytes and the ranges) are not needed once the glyphs are baked.
  atlas.ClearInputData();
  baked_ = std::move(keys);
  built_ = true;
  ++bakes_;
  longest_bake_ = std::max(longest_bake_, seconds_since(started));
  return true;
}

bool FontCache::poll() {
  if (running_ != nullptr && running_->done.load(std::memory_order_acquire)) {
    running_->thread.join();
    if (running_->generation == generation_) {
      ready_ = std::move(running_);
    } else {
      drop(running_);
    }
  }
  if (running_ == nullptr && ready_ == nullptr && glyphs_wanted_ && built_) start_bake();
  return ready_ != nullptr;
}

void FontCache::start_bake() {
  auto bake = std::make_unique<Bake>();
  bake->specs = specs(baked_);
  for (int face = 0; face < 2; ++face) {
    bake->files[face] = files_[face];
    bake->readable[face] = readable_[face];
  }
  bake->generation = generation_;
  glyphs_wanted_ = false;
  Bake* job = bake.get();
  bake->thread = std::thread([job] { job->run(); });
  running_ = std::move(bake);
}

bool FontCache::swap(ImFontAtlas*& atlas) {
  if (ready_ == nullptr) return false;
  if (ready_->generation != generation_) {
    drop(ready_);
    return false;
  }
  std::unique_ptr<Bake> bake = std::move(ready_);
  for (int face = 0; face < 2; ++face)
    if (bake->lost[face] && readable_[face]) {
      readable_[face] = false;
      engine::log().warn("font {} can no longer be read; using the built-in font", files_[face].string());
    }
  if (atlas != nullptr) IM_DELETE(atlas);
  atlas = bake->atlas;
  bake->atlas = nullptr;
  fonts_ = std::move(bake->fonts);
  ++worker_bakes_;
  longest_worker_bake_ = std::max(longest_worker_bake_, bake->seconds);
  return true;
}

}  // namespace crowns::frontend::desktop
