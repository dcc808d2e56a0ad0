#include "frontend/desktop/fonts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <imgui_internal.h>

#include "engine/log.hpp"

namespace crowns::frontend::desktop {

namespace {

// Latin-1, the general punctuation a text may carry (dashes, quotes, ellipsis), the euro
// sign and the arrows, ticks and triangles the window's own controls could use.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC, 0x20AC,
    0x2190, 0x2193, 0x25B2, 0x25BC, 0x2713, 0x2714, 0,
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

}  // namespace

FontCache::FontCache(const std::filesystem::path& regular, const std::filesystem::path& bold) {
  files_[0] = regular;
  files_[1] = bold;
  for (int face = 0; face < 2; ++face) {
    std::error_code ec;
    readable_[face] = std::filesystem::is_regular_file(files_[face], ec) && std::ifstream(files_[face], std::ios::binary);
    if (!readable_[face]) engine::log().warn("font {} not found; using the built-in font", files_[face].string());
  }
  wanted_ = {{18, false}, {18, true}};
}

int FontCache::clamp_pixels(float pixels) {
  return std::clamp(static_cast<int>(std::lround(pixels)), 6, 160);
}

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
      if (pixels >= kSubsetFrom)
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
  if (pixels >= kSubsetFrom) note_glyphs(key, text);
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
  std::set<ImWchar>* glyphs = nullptr;
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    // Decoded as Dear ImGui decodes the text it draws, so that it finds what is baked.
    unsigned int c = 0;
    p += std::max(ImTextCharFromUtf8(&c, p, end), 1);
    if (is_base_glyph(c) || !in_ranges(c)) continue;
    if (glyphs == nullptr) glyphs = &glyphs_[key];
    if (glyphs->insert(static_cast<ImWchar>(c)).second && baked_.count(key)) glyphs_wanted_ = true;
  }
}

bool FontCache::refresh(ImFontAtlas& atlas) {
  if (!stale()) return false;
  const auto started = std::chrono::steady_clock::now();
  std::set<Key> keys = baked_;
  // Past the bound the sizes asked for by the frames start over; the expected ones stay.
  if (keys.size() + wanted_.size() > kMaxBaked + expected_keys_.size()) keys = expected_keys_;
  keys.insert(wanted_.begin(), wanted_.end());
  wanted_.clear();
  glyphs_wanted_ = false;
  std::erase_if(glyphs_, [&keys](const auto& entry) { return !keys.count(entry.first); });

  // The files are read for this bake only: the atlas keeps the glyphs, not the fonts.
  std::vector<unsigned char> data[2];
  for (int face = 0; face < 2; ++face) {
    if (!readable_[face]) continue;
    data[face] = read_file(files_[face]);
    if (data[face].empty()) {
      readable_[face] = false;
      engine::log().warn("font {} can no longer be read; using the built-in font", files_[face].string());
    }
  }
  // Each large size's ranges, read by Build; reserved so that none moves meanwhile.
  std::vector<std::vector<ImWchar>> subsets;
  subsets.reserve(keys.size());

  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoMouseCursors;  // the window draws no Dear ImGui cursor
  // The texture is as tall as the glyphs need, not the next power of two: every renderer
  // SDL picks here takes such sizes, and the rest would be held for nothing.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  fonts_.clear();
  for (const Key& key : keys) {
    ImFontConfig config;
    config.SizePixels = static_cast<float>(key.first);
    // Each size is baked exactly, so sub-pixel oversampling buys little and costs memory.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    const ImWchar* ranges = kGlyphRanges;
    if (key.first >= kSubsetFrom) {
      ImFontGlyphRangesBuilder builder;
      builder.AddRanges(kBaseGlyphs);
      if (auto it = glyphs_.find(key); it != glyphs_.end())
        for (const ImWchar c : it->second) builder.AddChar(c);
      ImVector<ImWchar> built;
      builder.BuildRanges(&built);
      ranges = subsets.emplace_back(built.begin(), built.end()).data();
    }
    ImFont* font = nullptr;
    if (auto& bytes = data[key.second ? 1 : 0]; !bytes.empty()) {
      config.FontDataOwnedByAtlas = false;  // the bytes are this bake's, freed after it
      font = atlas.AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), config.SizePixels, &config,
                                        ranges);
    } else {
      font = atlas.AddFontDefault(&config);
    }
    fonts_.emplace_back(key, font);
  }
  atlas.Build();
  // The inputs (the font bytes and the ranges) are not needed once the glyphs are baked.
  atlas.ClearInputData();
  baked_ = std::move(keys);
  built_ = true;
  ++bakes_;
  longest_bake_ = std::max(longest_bake_, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return true;
}

}  // namespace crowns::frontend::desktop
