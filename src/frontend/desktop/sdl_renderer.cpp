#include "frontend/desktop/sdl_renderer.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <SDL.h>
#include <imgui_impl_sdlrenderer.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include "engine/log.hpp"

namespace crowns::frontend::desktop {

namespace {

// A renderer that draws on the processor: SDL's own, or OpenGL from Mesa's software
// rasterisers. Only these have every pixel of a frame cost time; a graphics card draws a
// whole frame for next to nothing, and its buffers may be swapped rather than copied.
bool software_rasteriser(SDL_Renderer* renderer, bool sdl_software) {
  if (sdl_software) return true;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr || std::string_view(info.name) != "opengl")
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get != nullptr ? get(kGlRenderer) : nullptr;
  if (name == nullptr) return false;
  const std::string_view gl(reinterpret_cast<const char*>(name));
  return gl.find("llvmpipe") != gl.npos || gl.find("softpipe") != gl.npos || gl.find("swrast") != gl.npos;
}

constexpr SDL_Color kClear{12, 13, 18, 255};

// A rectangle of output pixels, ends excluded.
struct Box {
  int x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
};

Box meet(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Box join(const Box& a, const Box& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool holds(const Box& outer, const Box& inner) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

}  // namespace

SdlRenderer::SdlRenderer(SDL_Window* window, bool vsync) : vsync_(vsync) {
  // Pictures are drawn smaller or larger than their files; filter them where the
  // renderer can.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  const Uint32 pacing = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | pacing);
  if (renderer_ == nullptr) {
    engine::log().info("desktop: no accelerated renderer ({}); using the software renderer", SDL_GetError());
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | pacing);
  }
  if (renderer_ == nullptr) throw PlatformError(std::string("cannot create a renderer: ") + SDL_GetError());
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  name_ = info.name != nullptr ? info.name : "?";
  software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  imgui_ready_ = ImGui_ImplSDLRenderer_Init(renderer_);
  if (!imgui_ready_) {
    SDL_DestroyRenderer(renderer_);
    throw PlatformError("the Dear ImGui renderer backend did not start");
  }
  back_buffer_kept_ = software_rasteriser(renderer_, software_) && back_buffer_keeps_pixels();
  keeps_pixels_ = back_buffer_kept_;
}

bool SdlRenderer::back_buffer_keeps_pixels() {
  // Two frames in the window's clear colour, the second with one pixel a shade off, and
  // the back buffer read after the second present: a buffer that is copied out and kept
  // still holds both; one that was swapped for another holds the first frame or nothing.
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, kClear.r, kClear.g, kClear.b, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  SDL_SetRenderDrawColor(renderer_, kClear.r, kClear.g, static_cast<Uint8>(kClear.b + 1), 255);
  const SDL_Rect one{0, 0, 1, 1};
  SDL_RenderFillRect(renderer_, &one);
  SDL_RenderPresent(renderer_);
  unsigned char px[2 * 4] = {};
  const SDL_Rect two{0, 0, 2, 1};
  if (SDL_RenderReadPixels(renderer_, &two, SDL_PIXELFORMAT_RGBA32, px, 8) != 0) return false;
  return px[0] == kClear.r && px[1] == kClear.g && px[2] == kClear.b + 1 && px[4] == kClear.r && px[5] == kClear.g &&
         px[6] == kClear.b;
}

SdlRenderer::~SdlRenderer() {
  destroy_retired();
  for (auto& [file, held] : textures_)
    if (held.texture != nullptr) SDL_DestroyTexture(held.texture);
  if (imgui_ready_) ImGui_ImplSDLRenderer_Shutdown();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

void SdlRenderer::set_vsync(bool on) {
  if (on == vsync_) return;
  vsync_ = on;
  SDL_RenderSetVSync(renderer_, on ? 1 : 0);
}

void SdlRenderer::new_frame(FontCache& fonts) {
  if (fonts.stale() || fonts.swap_ready()) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    // The atlas the worker baked with new glyphs comes first, then any size still lacking.
    fonts.swap(io.Fonts);
    fonts.refresh(*io.Fonts);
    ImGui_ImplSDLRenderer_CreateFontsTexture();
    // The texture holds the glyphs now; the atlas's own pixels (in two formats) are not
    // needed until the next rebake, which starts again from the font files.
    io.Fonts->ClearTexData();
    assert(io.Fonts->IsBuilt() && "the atlas stays usable without its pixels and inputs");
    rebaked_ = true;
    whole_ = true;  // the new texture may have the old one's address
  }
  // Pictures are sized in renderer pixels, which a high-density display has more of.
  int out_w = 0, out_h = 0, win_w = 0, win_h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) == 0) {
    if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) SDL_GetWindowSize(window, &win_w, &win_h);
    pixel_scale_ = win_w > 0 && out_w > 0 ? static_cast<float>(out_w) / static_cast<float>(win_w) : 1.0f;
  }
  ImGui_ImplSDLRenderer_NewFrame();
}

namespace {

// Everything that decides the pixels of a frame: the vertices, the indices and, per
// command, its texture, clip rectangle and range.
std::size_t hash_of(const ImDrawData& data) {
  auto bytes = [](const void* p, std::size_t n) {
    return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(p), n));
  };
  std::size_t h = static_cast<std::size_t>(data.CmdListsCount) ^ bytes(&data.DisplaySize, sizeof data.DisplaySize);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    mix(bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert)));
    mix(bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx)));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      mix(bytes(&cmd.ClipRect, sizeof cmd.ClipRect));
      mix(std::hash<const void*>{}(cmd.TextureId));
      mix(cmd.ElemCount);
      mix(cmd.IdxOffset);
      mix(cmd.VtxOffset);
    }
  }
  return h;
}

}  // namespace

bool SdlRenderer::render(ImDrawData* data, const std::filesystem::path* capture, std::string& error) {
  const std::size_t hash = hash_of(*data);
  if (capture == nullptr && shown_valid_ && hash == shown_hash_) {
    destroy_retired();
    release_scratch();
    return true;
  }
  shown_hash_ = hash;
  shown_valid_ = true;
  ++frames_drawn_;
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  if (!gather(*data, next_)) {
    // Drawn whole by Dear ImGui's own backend; the next frame cannot build on it.
    SDL_SetRenderDrawColor(renderer_, kClear.r, kClear.g, kClear.b, 255);
    SDL_RenderClear(renderer_);
    ImGui_ImplSDLRenderer_RenderDrawData(data);
    shown_.clear();
    whole_ = true;
    last_damage_ = 1;
  } else {
    const SDL_Rect all{0, 0, out_w, out_h};
    std::vector<SDL_Rect> areas;
    std::size_t over = next_.size();
    if (!keeps_pixels_ || whole_ || out_w != shown_w_ || out_h != shown_h_ || !damage(out_w, out_h, areas, over)) {
      areas.assign(1, all);
      over = next_.size();
    }
    double pixels = 0;
    if (over < next_.size()) {
      draw_area(*data, next_, all, over, false);
      Box added{out_w, out_h, 0, 0};
      for (std::size_t i = over; i < next_.size(); ++i)
        added = join(added, Box{next_[i].x0, next_[i].y0, next_[i].x1, next_[i].y1});
      pixels = static_cast<double>(added.area());
    }
    for (const SDL_Rect& area : areas) {
      draw_area(*data, next_, area, 0, true);
      pixels += static_cast<double>(area.w) * area.h;
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
    last_damage_ = out_w > 0 && out_h > 0 ? pixels / (static_cast<double>(out_w) * out_h) : 1;
    shown_.swap(next_);
    whole_ = false;
    shown_textures_.clear();
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
        if (std::find(shown_textures_.begin(), shown_textures_.end(), cmd.TextureId) == shown_textures_.end())
          shown_textures_.push_back(cmd.TextureId);
  }
  shown_w_ = out_w;
  shown_h_ = out_h;
  const bool ok = capture == nullptr || write_png(*capture, error);
  SDL_RenderPresent(renderer_);
  destroy_retired();
  release_scratch();
  return ok;
}

void SdlRenderer::release_scratch() {
  if (!rebaked_) return;
  rebaked_ = false;
#if defined(__GLIBC__)
  // Baking the atlas, and drawing with new glyphs and pictures for the first time, leave
  // megabytes of scratch freed in the allocator's arenas, which it would otherwise hold
  // for the window's life. A rebake is rare enough to hand them back after each.
  malloc_trim(0);
#endif
}

bool SdlRenderer::write_png(const std::filesystem::path& file, std::string& error) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) {
    error = std::string("cannot read the window's size: ") + SDL_GetError();
    return false;
  }
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, pixels.data(), w * 3) != 0) {
    error = std::string("cannot read the window's pixels: ") + SDL_GetError();
    return false;
  }
  if (stbi_write_png(file.c_str(), w, h, 3, pixels.data(), w * 3) == 0) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

ImTextureID SdlRenderer::texture(const engine::Picture& picture, float width, float height) {
  Held& held = textures_[picture.file];
  const int want_w = std::max(1, static_cast<int>(std::ceil(width * pixel_scale_)));
  const int want_h = std::max(1, static_cast<int>(std::ceil(height * pixel_scale_)));
  if (held.width < 0) return nullptr;  // unreadable, and said so once
  if (held.texture != nullptr && (held.whole || (held.width >= want_w && held.height >= want_h))) return held.texture;

  std::string why;
  int w = 0, h = 0, channels = 0;
  SDL_Texture* texture = nullptr;
  int tw = 0, th = 0;
  if (unsigned char* pixels = stbi_load(picture.file.c_str(), &w, &h, &channels, 4)) {
    // Never smaller than what is held already: the same picture may be drawn at two sizes.
    tw = std::min(w, std::max(want_w, held.width));
    th = std::min(h, std::max(want_h, held.height));
    std::vector<unsigned char> scaled;
    const unsigned char* upload = pixels;
    if (tw < w || th < h) {
      scaled.resize(static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 4);
      // Colour is filtered in linear light and weighted by alpha, so that edges against
      // clear pixels do not darken.
      if (stbir_resize_uint8_srgb(pixels, w, h, 0, scaled.data(), tw, th, 0, 4, 3, 0) != 0) {
        upload = scaled.data();
      } else {
        tw = w;
        th = h;
      }
    }
    texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, tw, th);
    if (texture != nullptr) {
      SDL_UpdateTexture(texture, nullptr, upload, tw * 4);
      SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    } else {
      why = SDL_GetError();
    }
    stbi_image_free(pixels);
  } else {
    why = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "unreadable";
  }
  if (texture == nullptr) {
    // A picture that was shown keeps its smaller texture when the larger one fails.
    if (held.texture != nullptr) return held.texture;
    // Logged once: the cache remembers the failure, and the image is drawn as its tint.
    engine::log().warn("desktop: cannot show {} ({})", picture.file, why);
    held = Held{nullptr, -1, -1, false};
    return nullptr;
  }
  // The frame being built may already draw with the old texture.
  if (held.texture != nullptr) retired_.push_back(held.texture);
  // A new texture at the address of one that the frame on the screen drew with would look
  // unchanged to the comparison of triangles.
  if (std::find(shown_textures_.begin(), shown_textures_.end(), texture) != shown_textures_.end()) whole_ = true;
  held = Held{texture, tw, th, tw == w && th == h};
  return texture;
}

std::pair<int, int> SdlRenderer::texture_size(const std::string& file) const {
  const auto it = textures_.find(file);
  if (it == textures_.end() || it->second.texture == nullptr) return {0, 0};
  return {it->second.width, it->second.height};
}

void SdlRenderer::destroy_retired() {
  for (SDL_Texture* texture : retired_) SDL_DestroyTexture(texture);
  retired_.clear();
}

}  // namespace crowns::frontend::desktop

// ---- Drawing only what changed ----------------------------------------------------------

namespace crowns::frontend::desktop {

namespace {

// How a triangle is drawn: with its texture, or (every corner on the atlas's white pixel)
// as plain colour, blended or, when every corner is opaque, written over what is there.
// Both plain forms give the pixels the textured form gives: the white pixel is sampled at
// its centre, so the texture multiplies the colour by one.
enum class Fill : unsigned char { textured, plain, opaque };

Fill fill_of(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, ImTextureID texture) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  const ImVec2 white = atlas.TexUvWhitePixel;
  auto on_white = [&white](const ImDrawVert& v) { return v.uv.x == white.x && v.uv.y == white.y; };
  if (texture != atlas.TexID || !on_white(a) || !on_white(b) || !on_white(c)) return Fill::textured;
  const ImU32 alpha = IM_COL32_A_MASK;
  return (a.col & b.col & c.col & alpha) == alpha ? Fill::opaque : Fill::plain;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdULL;
}

// The clip rectangle of a command in output pixels, as Dear ImGui's backend sets it.
Box clip_of(const ImDrawCmd& cmd, const ImDrawData& data) {
  const ImVec2 off = data.DisplayPos;
  const float w = data.DisplaySize.x, h = data.DisplaySize.y;
  const float x0 = std::max(cmd.ClipRect.x - off.x, 0.0f), y0 = std::max(cmd.ClipRect.y - off.y, 0.0f);
  const float x1 = std::min(cmd.ClipRect.z - off.x, w), y1 = std::min(cmd.ClipRect.w - off.y, h);
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
  return {ix, iy, ix + static_cast<int>(x1 - x0), iy + static_cast<int>(y1 - y0)};
}

// The tiles damage is gathered in: small enough that a changed text redraws little more
// than itself, few enough to be walked at every frame.
constexpr int kTile = 32;
// Past this share of the window, or this many rectangles, the changed area is drawn as
// one.
constexpr double kWholeShare = 0.6;
constexpr std::size_t kMostAreas = 4;

}  // namespace

bool SdlRenderer::gather(const ImDrawData& data, std::vector<Triangle>& out) const {
  out.clear();
  float rsx = 1, rsy = 1;
  SDL_RenderGetScale(renderer_, &rsx, &rsy);
  if (rsx != 1 || rsy != 1 || data.FramebufferScale.x != 1 || data.FramebufferScale.y != 1 || pixel_scale_ != 1)
    return false;
  if (data.DisplaySize.x < 1 || data.DisplaySize.y < 1) return false;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (int c = 0; c < list.CmdBuffer.Size; ++c) {
      const ImDrawCmd& cmd = list.CmdBuffer[c];
      if (cmd.UserCallback != nullptr) return false;
      const Box clip = clip_of(cmd, data);
      if (clip.empty()) continue;
      std::uint64_t base = mix(mix(std::hash<const void*>{}(cmd.TextureId),
                                   static_cast<std::uint64_t>(clip.x0) << 32 | static_cast<std::uint32_t>(clip.y0)),
                               static_cast<std::uint64_t>(clip.x1) << 32 | static_cast<std::uint32_t>(clip.y1));
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
        const ImDrawVert* v[3] = {&vtx[idx[e]], &vtx[idx[e + 1]], &vtx[idx[e + 2]]};
        const float fx0 = std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x});
        const float fy0 = std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y});
        const float fx1 = std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x});
        const float fy1 = std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y});
        // A pixel's worth of margin each side: what the rasteriser covers of a triangle's
        // edge never leaves it.
        const Box box = meet(Box{static_cast<int>(std::floor(fx0)) - 1, static_cast<int>(std::floor(fy0)) - 1,
                                 static_cast<int>(std::ceil(fx1)) + 1, static_cast<int>(std::ceil(fy1)) + 1},
                             clip);
        if (box.empty()) continue;  // wholly outside its clip: a list's row scrolled away
        std::uint64_t key = base;
        for (const ImDrawVert* p : v) {
          std::uint64_t w[3] = {};
          std::memcpy(w, p, sizeof(ImDrawVert));  // pos, uv (four floats) and colour
          static_assert(sizeof(ImDrawVert) == 20, "position, texture place and colour");
          key = mix(mix(mix(key, w[0]), w[1]), w[2] & 0xffffffffULL);
        }
        out.push_back(Triangle{key, l, c, cmd.IdxOffset + e, box.x0, box.y0, box.x1, box.y1});
      }
    }
  }
  return true;
}

bool SdlRenderer::damage(int width, int height, std::vector<SDL_Rect>& areas, std::size_t& over) const {
  areas.clear();
  over = next_.size();
  // The triangles both frames draw, matched by key (the nth of equal keys in one frame
  // with the nth in the other). Outside the boxes of the others, every pixel is drawn by
  // the matched ones alone; in the same order, they draw what is there already.
  std::unordered_map<std::uint64_t, int> counts;
  counts.reserve(shown_.size() * 2);
  for (const Triangle& t : shown_) ++counts[t.key];
  std::unordered_map<std::uint64_t, int> taken;
  taken.reserve(next_.size() * 2);
  std::vector<char> matched_new(next_.size(), 0);
  for (std::size_t i = 0; i < next_.size(); ++i) {
    const auto it = counts.find(next_[i].key);
    if (it != counts.end() && taken[next_[i].key] < it->second) {
      ++taken[next_[i].key];
      matched_new[i] = 1;
    }
  }
  // The same number of each key is matched in the old frame, its first ones.
  std::vector<std::uint64_t> order_new;
  for (std::size_t i = 0; i < next_.size(); ++i)
    if (matched_new[i]) order_new.push_back(next_[i].key);
  const int cols = (width + kTile - 1) / kTile, rows = (height + kTile - 1) / kTile;
  std::vector<char> tiles(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
  bool any = false;
  auto mark = [&](const Triangle& t) {
    any = true;
    const int tx0 = std::max(0, t.x0 / kTile), ty0 = std::max(0, t.y0 / kTile);
    const int tx1 = std::min(cols - 1, (t.x1 - 1) / kTile), ty1 = std::min(rows - 1, (t.y1 - 1) / kTile);
    for (int y = ty0; y <= ty1; ++y)
      for (int x = tx0; x <= tx1; ++x) tiles[static_cast<std::size_t>(y) * cols + x] = 1;
  };
  std::size_t at = 0;
  for (const Triangle& t : shown_) {
    auto it = taken.find(t.key);
    if (it != taken.end() && it->second > 0) {
      --it->second;
      if (at >= order_new.size() || order_new[at] != t.key) return false;  // drawn in another order
      ++at;
    } else {
      mark(t);
    }
  }
  if (at != order_new.size()) return false;
  if (!any) {
    // Nothing of the old frame went: the new one only adds triangles. Added after all
    // the old ones, they are drawn over the picture as it stands.
    std::size_t first_added = next_.size();
    for (std::size_t i = next_.size(); i-- > 0 && !matched_new[i];) first_added = i;
    if (std::find(matched_new.begin(), matched_new.begin() + static_cast<std::ptrdiff_t>(first_added), 0) ==
        matched_new.begin() + static_cast<std::ptrdiff_t>(first_added)) {
      over = first_added;
      return true;
    }
  }
  for (std::size_t i = 0; i < next_.size(); ++i)
    if (!matched_new[i]) mark(next_[i]);
  if (!any) return true;

  // The damaged tiles as rectangles: runs along each row, a run continued by the same run
  // on the row below.
  std::vector<Box> boxes;
  std::vector<int> open;  // per column start: index into boxes of a run ending on the row above
  for (int y = 0; y < rows; ++y) {
    std::vector<int> still;
    for (int x = 0; x < cols;) {
      if (!tiles[static_cast<std::size_t>(y) * cols + x]) {
        ++x;
        continue;
      }
      int end = x;
      while (end < cols && tiles[static_cast<std::size_t>(y) * cols + end]) ++end;
      const Box run{x * kTile, y * kTile, std::min(end * kTile, width), std::min((y + 1) * kTile, height)};
      int grown = -1;
      for (int b : open)
        if (boxes[static_cast<std::size_t>(b)].x0 == run.x0 && boxes[static_cast<std::size_t>(b)].x1 == run.x1)
          grown = b;
      if (grown >= 0) {
        boxes[static_cast<std::size_t>(grown)].y1 = run.y1;
        still.push_back(grown);
      } else {
        boxes.push_back(run);
        still.push_back(static_cast<int>(boxes.size()) - 1);
      }
      x = end;
    }
    open.swap(still);
  }
  // At most a few: the two whose union adds the least are joined until so.
  while (boxes.size() > kMostAreas) {
    std::size_t a = 0, b = 1;
    long long best = -1;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const long long extra = join(boxes[i], boxes[j]).area() - boxes[i].area() - boxes[j].area();
        if (best < 0 || extra < best) best = extra, a = i, b = j;
      }
    boxes[a] = join(boxes[a], boxes[b]);
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(b));
  }
  long long total = 0;
  for (const Box& b : boxes) total += b.area();
  if (static_cast<double>(total) > kWholeShare * width * height) return false;
  for (const Box& b : boxes) areas.push_back(SDL_Rect{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
  return true;
}

void SdlRenderer::draw_area(const ImDrawData& data, const std::vector<Triangle>& triangles, const SDL_Rect& rect,
                            std::size_t first, bool clear) {
  const Box area{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
  // The opaque plain rectangles of the frame (Dear ImGui's unrounded filled rectangle: two
  // triangles over four corners), each with the pixels it surely covers. Whatever is
  // drawn before one, inside it, cannot be seen.
  struct Cover {
    std::size_t after;  // triangles from here on are not under it
    Box box;
  };
  std::vector<Cover> covers;
  constexpr long long kLeastCover = 64 * 64;
  // Where triangles i and i + 1 are one plain rectangle of one colour, its corners.
  std::vector<const ImDrawVert*> quads(triangles.size(), nullptr);
  for (std::size_t i = first; i + 1 < triangles.size(); ++i) {
    const Triangle& t = triangles[i];
    const Triangle& u = triangles[i + 1];
    if (t.list != u.list || t.cmd != u.cmd || u.first != t.first + 3) continue;
    const ImDrawList& list = *data.CmdLists[t.list];
    const ImDrawCmd& cmd = list.CmdBuffer[t.cmd];
    const ImDrawIdx* idx = list.IdxBuffer.Data;
    const unsigned f = t.first;
    const ImDrawIdx q = idx[f];
    if (idx[f + 1] != q + 1 || idx[f + 2] != q + 2 || idx[f + 3] != q || idx[f + 4] != q + 2 || idx[f + 5] != q + 3)
      continue;
    const ImDrawVert* v = list.VtxBuffer.Data + cmd.VtxOffset + q;
    const Fill fill = fill_of(v[0], v[1], v[2], cmd.TextureId);
    if (fill == Fill::textured || fill_of(v[0], v[2], v[3], cmd.TextureId) != fill || v[0].col != v[1].col ||
        v[0].col != v[2].col || v[0].col != v[3].col)
      continue;
    if (v[0].pos.y != v[1].pos.y || v[1].pos.x != v[2].pos.x || v[2].pos.y != v[3].pos.y || v[3].pos.x != v[0].pos.x ||
        v[0].pos.x >= v[1].pos.x || v[0].pos.y >= v[3].pos.y)
      continue;
    quads[i] = v;
    // Pixels whose centres lie inside: those from the first whole pixel to the last.
    const Box inner = meet(Box{static_cast<int>(std::ceil(v[0].pos.x)), static_cast<int>(std::ceil(v[0].pos.y)),
                               static_cast<int>(std::floor(v[2].pos.x)), static_cast<int>(std::floor(v[2].pos.y))},
                           clip_of(cmd, data));
    if (fill == Fill::opaque && inner.area() >= kLeastCover) covers.push_back(Cover{i, inner});
    ++i;
  }
  auto hidden = [&](std::size_t i, const Box& box) {
    for (std::size_t c = covers.size(); c-- > 0 && covers[c].after > i;)
      if (holds(covers[c].box, box)) return true;
    return false;
  };
  // The parts of a rectangle (x0, y0, x1, y1 in pixels, edges anywhere) that no opaque
  // rectangle drawn from triangle `from` on covers, cut along those rectangles' whole-pixel
  // edges: no pixel centre lies on a cut, so the parts cover exactly the pixels the
  // rectangle covers and the covers do not. Empty when all of it is covered; false when it
  // would take too many parts.
  struct Part {
    float x0, y0, x1, y1;
  };
  std::vector<Part> parts, next_parts;
  auto uncovered = [&](std::size_t from, Part whole) {
    parts.assign(1, whole);
    constexpr std::size_t kMostParts = 32;
    for (std::size_t c = covers.size(); c-- > 0 && covers[c].after >= from;) {
      const Box& b = covers[c].box;
      const float cx0 = static_cast<float>(b.x0), cy0 = static_cast<float>(b.y0);
      const float cx1 = static_cast<float>(b.x1), cy1 = static_cast<float>(b.y1);
      next_parts.clear();
      for (const Part& p : parts) {
        if (p.x1 <= cx0 || p.x0 >= cx1 || p.y1 <= cy0 || p.y0 >= cy1) {
          next_parts.push_back(p);
          continue;
        }
        if (p.x0 < cx0) next_parts.push_back({p.x0, p.y0, cx0, p.y1});
        if (p.x1 > cx1) next_parts.push_back({cx1, p.y0, p.x1, p.y1});
        const float mx0 = std::max(p.x0, cx0), mx1 = std::min(p.x1, cx1);
        if (p.y0 < cy0) next_parts.push_back({mx0, p.y0, mx1, cy0});
        if (p.y1 > cy1) next_parts.push_back({mx0, cy1, mx1, p.y1});
      }
      parts.swap(next_parts);
      if (parts.size() > kMostParts) return false;
    }
    return true;
  };

  // The clear, where nothing opaque covers the area.
  SDL_RenderSetClipRect(renderer_, &rect);
  if (clear) {
    const Part whole{static_cast<float>(area.x0), static_cast<float>(area.y0), static_cast<float>(area.x1),
                     static_cast<float>(area.y1)};
    if (!uncovered(0, whole)) parts.assign(1, whole);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, kClear.r, kClear.g, kClear.b, 255);
    for (const Part& p : parts) {
      // Covers have whole-pixel edges, and so has the area: so have the parts.
      const SDL_Rect r{static_cast<int>(p.x0), static_cast<int>(p.y0), static_cast<int>(p.x1 - p.x0),
                       static_cast<int>(p.y1 - p.y0)};
      SDL_RenderFillRect(renderer_, &r);
    }
  }

  // Runs of triangles of one list, clip, texture and fill, sent together.
  std::vector<int> batch;
  int batch_list = -1;
  Box batch_clip{0, 0, 0, 0};
  ImTextureID batch_texture = nullptr;
  Fill batch_fill = Fill::textured;
  auto flush = [&] {
    if (batch.empty()) return;
    const ImDrawList& list = *data.CmdLists[batch_list];
    const Box clip = meet(batch_clip, area);
    const SDL_Rect r{clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0};
    SDL_RenderSetClipRect(renderer_, &r);
    const char* base = reinterpret_cast<const char*>(list.VtxBuffer.Data);
    const auto* xy = reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos));
    const auto* colour = reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col));
    const auto* uv = reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv));
    constexpr int stride = sizeof(ImDrawVert);
    if (batch_fill == Fill::textured) {
      SDL_RenderGeometryRaw(renderer_, static_cast<SDL_Texture*>(batch_texture), xy, stride, colour, stride, uv, stride,
                            list.VtxBuffer.Size, batch.data(), static_cast<int>(batch.size()), sizeof(int));
    } else {
      SDL_SetRenderDrawBlendMode(renderer_, batch_fill == Fill::opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_RenderGeometryRaw(renderer_, nullptr, xy, stride, colour, stride, nullptr, 0, list.VtxBuffer.Size,
                            batch.data(), static_cast<int>(batch.size()), sizeof(int));
    }
    batch.clear();
  };
  std::vector<SDL_Vertex> corners;
  std::vector<int> corner_order;
  for (std::size_t i = first; i < triangles.size(); ++i) {
    const Triangle& t = triangles[i];
    const Box box = meet(Box{t.x0, t.y0, t.x1, t.y1}, area);
    if (box.empty() || hidden(i, box)) continue;
    const ImDrawList& list = *data.CmdLists[t.list];
    const ImDrawCmd& cmd = list.CmdBuffer[t.cmd];
    if (const ImDrawVert* q = quads[i]) {
      // A plain rectangle partly under opaque ones drawn later: only its uncovered parts.
      const Part whole{q[0].pos.x, q[0].pos.y, q[2].pos.x, q[2].pos.y};
      if (uncovered(i + 2, whole) && !(parts.size() == 1 && parts[0].x0 == whole.x0 && parts[0].y0 == whole.y0 &&
                                       parts[0].x1 == whole.x1 && parts[0].y1 == whole.y1)) {
        flush();
        batch_list = -1;
        SDL_Color colour;
        std::memcpy(&colour, &q[0].col, sizeof colour);
        corners.clear();
        corner_order.clear();
        for (const Part& p : parts) {
          const int n = static_cast<int>(corners.size());
          corners.push_back(SDL_Vertex{{p.x0, p.y0}, colour, {0, 0}});
          corners.push_back(SDL_Vertex{{p.x1, p.y0}, colour, {0, 0}});
          corners.push_back(SDL_Vertex{{p.x1, p.y1}, colour, {0, 0}});
          corners.push_back(SDL_Vertex{{p.x0, p.y1}, colour, {0, 0}});
          for (const int k : {0, 1, 2, 0, 2, 3}) corner_order.push_back(n + k);
        }
        if (!corners.empty()) {
          const Box clip = meet(clip_of(cmd, data), area);
          const SDL_Rect r{clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0};
          SDL_RenderSetClipRect(renderer_, &r);
          const Fill fill = fill_of(q[0], q[1], q[2], cmd.TextureId);
          SDL_SetRenderDrawBlendMode(renderer_, fill == Fill::opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
          SDL_RenderGeometry(renderer_, nullptr, corners.data(), static_cast<int>(corners.size()), corner_order.data(),
                             static_cast<int>(corner_order.size()));
        }
        ++i;  // its second triangle too
        continue;
      }
    }
    const ImDrawIdx* idx = list.IdxBuffer.Data + t.first;
    const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
    const Fill fill = fill_of(vtx[idx[0]], vtx[idx[1]], vtx[idx[2]], cmd.TextureId);
    const ImTextureID texture = fill == Fill::textured ? cmd.TextureId : nullptr;
    const Box clip = clip_of(cmd, data);
    if (t.list != batch_list || texture != batch_texture || fill != batch_fill || clip.x0 != batch_clip.x0 ||
        clip.y0 != batch_clip.y0 || clip.x1 != batch_clip.x1 || clip.y1 != batch_clip.y1) {
      flush();
      batch_list = t.list, batch_texture = texture, batch_fill = fill, batch_clip = clip;
    }
    for (int k = 0; k < 3; ++k) batch.push_back(static_cast<int>(cmd.VtxOffset + idx[k]));
  }
  flush();
}

}  // namespace crowns::frontend::desktop
