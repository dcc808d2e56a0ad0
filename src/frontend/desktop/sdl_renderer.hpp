#pragma once
// The window's renderer half: an SDL_Renderer with Dear ImGui's SDL-renderer backend, the
// pictures as textures (decoded with stb_image, cached by file), the font atlas upload,
// and reading the finished frame back into a PNG.
//
// A picture's texture is no larger than the largest size it has been drawn at: a file
// shown smaller than it is gets scaled down once, with a proper filter, rather than held
// whole and thinned out by the renderer at every frame. Drawn larger later (the window
// grew), it is read again at the new size.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/widgets.hpp"
#include "frontend/desktop/fonts.hpp"
#include "frontend/desktop/scene_view.hpp"
#include "frontend/desktop/sdl_platform.hpp"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

namespace crowns::frontend::desktop {

class SdlRenderer final : public TextureSource {
 public:
  // An accelerated renderer when there is one, else SDL's software renderer; vsync only
  // when asked for. Throws PlatformError when neither can be made.
  SdlRenderer(SDL_Window* window, bool vsync);
  ~SdlRenderer() override;
  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;

  const std::string& name() const { return name_; }
  bool software() const { return software_; }
  void set_vsync(bool on);

  // Before Dear ImGui's new frame: swaps in the atlas the font cache's worker baked, and
  // rebakes it when it lacks sizes; uploads it when either happened.
  void new_frame(FontCache& fonts);
  // Clears, draws the frame, writes it to `capture` if one is asked for (before the
  // frame is shown, while its pixels can still be read), then shows it. Returns false
  // with `error` when the capture failed.
  //
  // A frame whose draw lists are exactly those of the frame on the screen is not drawn
  // again: the window keeps its pixels, and an idle screen costs next to nothing. The
  // platform says when the window lost its pixels (`invalidate`).
  //
  // Where the window's back buffer keeps its pixels from one frame to the next (a software
  // rasteriser, which copies it out at each present), only what changed is drawn again:
  // the triangles of the new frame are compared with those on the screen, and the
  // rectangles around the ones that differ are cleared and redrawn, with everything that
  // touches them, scissored to them. Triangles outside their clip rectangle, and ones
  // wholly under an opaque rectangle drawn later, are not sent at all.
  bool render(ImDrawData* data, const std::filesystem::path* capture, std::string& error);
  void invalidate() { shown_valid_ = false, whole_ = true; }
  long long frames_drawn() const { return frames_drawn_; }
  // Whether frames are drawn in part (the back buffer keeps its pixels), and the share of
  // the window's pixels that the last frame drew again (1 for a whole frame).
  bool draws_damage_only() const { return keeps_pixels_; }
  double last_damage() const { return last_damage_; }
  // The next frames are drawn whole, or in part where the back buffer allows (tests).
  void set_damage_only(bool on) { keeps_pixels_ = on && back_buffer_kept_, whole_ = true; }

  ImTextureID texture(const engine::Picture& picture, float width, float height) override;
  // The size of the texture held for `file`; {0, 0} when there is none.
  std::pair<int, int> texture_size(const std::string& file) const;

 private:
  bool write_png(const std::filesystem::path& file, std::string& error);
  // One triangle of a frame as the renderer sends it.
  struct Triangle {
    std::uint64_t key;   // its vertices, texture and clip: equal keys draw equal pixels
    int list, cmd;       // where it is in the draw data
    unsigned first;      // its first index in the list's index buffer
    int x0, y0, x1, y1;  // the pixels it may touch, inside its clip
  };
  // The triangles of `data` that can show, in drawing order; false when the draw data is
  // one this renderer does not take apart (callbacks, a scaled output).
  bool gather(const ImDrawData& data, std::vector<Triangle>& out) const;
  // The rectangles of the window to draw again for `next_` over `shown_` (none when they
  // draw the same pixels); false when the whole window is to be drawn. When `next_` is
  // `shown_` with triangles added after it (a panel opened over the screen), `over` is
  // where they start: only they are drawn, over the picture as it is.
  bool damage(int width, int height, std::vector<SDL_Rect>& areas, std::size_t& over) const;
  // Draws the triangles from `first` on that touch `area`, scissored to it, over a cleared
  // `area` or, when `clear` is false, over what is there.
  void draw_area(const ImDrawData& data, const std::vector<Triangle>& triangles, const SDL_Rect& area,
                 std::size_t first, bool clear);
  // Whether the back buffer keeps its pixels across a present, tried once at the start.
  bool back_buffer_keeps_pixels();
  // After the first frame drawn with a rebaked atlas: hands freed memory back.
  void release_scratch();
  // Textures replaced during the frame being built, which its draw lists may still name.
  void destroy_retired();

  SDL_Renderer* renderer_ = nullptr;
  std::string name_;
  bool software_ = false;
  bool vsync_ = false;
  bool imgui_ready_ = false;
  std::size_t shown_hash_ = 0;  // of the draw lists on the screen
  bool shown_valid_ = false;
  long long frames_drawn_ = 0;
  bool rebaked_ = false;
  struct Held {
    SDL_Texture* texture = nullptr;  // null when the file could not be read
    int width = 0, height = 0;
    bool whole = false;  // at the file's own size, so no draw needs it read again
  };
  std::map<std::string, Held> textures_;  // by file
  std::vector<SDL_Texture*> retired_;
  float pixel_scale_ = 1;          // renderer pixels per window pixel
  bool back_buffer_kept_ = false;  // tried at the start: a present leaves the back buffer as it was
  bool keeps_pixels_ = false;      // and frames are drawn in part
  bool whole_ = true;              // the next frame is drawn whole (a new texture, lost pixels)
  double last_damage_ = 0;
  std::vector<Triangle> shown_;              // the triangles on the screen
  std::vector<ImTextureID> shown_textures_;  // and the textures they draw with
  std::vector<Triangle> next_;               // scratch for the frame being drawn
  int shown_w_ = 0, shown_h_ = 0;
};

}  // namespace crowns::frontend::desktop
