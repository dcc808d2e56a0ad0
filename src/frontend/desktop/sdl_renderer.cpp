#include "frontend/desktop/sdl_renderer.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <string_view>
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
  SDL_SetRenderDrawColor(renderer_, 12, 13, 18, 255);
  SDL_RenderClear(renderer_);
  ImGui_ImplSDLRenderer_RenderDrawData(data);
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
