#pragma once
// The window's renderer half: an SDL_Renderer with Dear ImGui's SDL-renderer backend, the
// pictures as textures (decoded with stb_image, cached by file), the font atlas upload,
// and reading the finished frame back into a PNG.
//
// A picture's texture is no larger than the largest size it has been drawn at: a file
// shown smaller than it is gets scaled down once, with a proper filter, rather than held
// whole and thinned out by the renderer at every frame. Drawn larger later (the window
// grew), it is read again at the new size.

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
  bool render(ImDrawData* data, const std::filesystem::path* capture, std::string& error);
  void invalidate() { shown_valid_ = false; }
  long long frames_drawn() const { return frames_drawn_; }

  ImTextureID texture(const engine::Picture& picture, float width, float height) override;
  // The size of the texture held for `file`; {0, 0} when there is none.
  std::pair<int, int> texture_size(const std::string& file) const;

 private:
  bool write_png(const std::filesystem::path& file, std::string& error);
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
  float pixel_scale_ = 1;  // renderer pixels per window pixel
};

}  // namespace crowns::frontend::desktop
