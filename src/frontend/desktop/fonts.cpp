#include "frontend/desktop/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "engine/log.hpp"

namespace crowns::frontend::desktop {

namespace {

// Latin-1, the general punctuation a text may carry (dashes, quotes, ellipsis), the euro
// sign and the arrows, ticks and triangles the window's own controls could use.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC, 0x20AC,
    0x2190, 0x2193, 0x25B2, 0x25BC, 0x2713, 0x2714, 0,
};

// More sizes than a screen shows at once; past it the cache starts over with what the
// current frames ask for, so that resizing the window does not grow the atlas forever.
constexpr std::size_t kMaxBaked = 24;

// The whole file in a buffer of its own size: the cache keeps it for the window's life.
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
  data_[0] = read_file(regular);
  data_[1] = read_file(bold);
  if (data_[0].empty()) engine::log().warn("font {} not found; using the built-in font", regular.string());
  if (data_[1].empty()) engine::log().warn("font {} not found; using the built-in font", bold.string());
  wanted_ = {{18, false}, {18, true}};
}

int FontCache::clamp_pixels(float pixels) {
  return std::clamp(static_cast<int>(std::lround(pixels)), 6, 160);
}

const ImFont* FontCache::get(int pixels, bool bold) {
  const Key key{pixels, bold};
  if (!baked_.count(key)) wanted_.insert(key);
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

bool FontCache::refresh(ImFontAtlas& atlas) {
  if (!stale()) return false;
  std::set<Key> keys = baked_;
  if (keys.size() + wanted_.size() > kMaxBaked) keys.clear();
  keys.insert(wanted_.begin(), wanted_.end());
  wanted_.clear();

  atlas.Clear();
  atlas.Flags |= ImFontAtlasFlags_NoMouseCursors;  // the window draws no Dear ImGui cursor
  // The texture is as tall as the glyphs need, not the next power of two: every renderer
  // SDL picks here takes such sizes, and the rest would be held for nothing.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  fonts_.clear();
  for (const Key& key : keys) {
    auto& data = data_[key.second ? 1 : 0];
    ImFontConfig config;
    config.SizePixels = static_cast<float>(key.first);
    // Each size is baked exactly, so sub-pixel oversampling buys little and costs memory.
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    ImFont* font = nullptr;
    if (!data.empty()) {
      config.FontDataOwnedByAtlas = false;  // the cache keeps the bytes for the next rebuild
      font = atlas.AddFontFromMemoryTTF(data.data(), static_cast<int>(data.size()), config.SizePixels, &config,
                                        kGlyphRanges);
    } else {
      font = atlas.AddFontDefault(&config);
    }
    fonts_.emplace_back(key, font);
  }
  atlas.Build();
  baked_ = std::move(keys);
  built_ = true;
  return true;
}

}  // namespace crowns::frontend::desktop
