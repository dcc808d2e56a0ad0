#pragma once
// The window's renderer half: an SDL_Renderer with Dear ImGui's SDL-renderer backend, the
// pictures as textures (decoded with stb_image, cached by file), the font atlas upload,
// and reading the finished frame back into a PNG.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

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

  // Before Dear ImGui's new frame: rebakes and uploads the font atlas when it lacks sizes.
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

  ImTextureID texture(const engine::Picture& picture) override;

 private:
  bool write_png(const std::filesystem::path& file, std::string& error);
  // After the first frame drawn with a rebaked atlas: hands freed memory back.
  void release_scratch();

  SDL_Renderer* renderer_ = nullptr;
  std::string name_;
  bool software_ = false;
  bool vsync_ = false;
  bool imgui_ready_ = false;
  std::size_t shown_hash_ = 0;  // of the draw lists on the screen
  bool shown_valid_ = false;
  long long frames_drawn_ = 0;
  bool rebaked_ = false;
  std::map<std::string, SDL_Texture*> textures_;  // by file; null when it could not be read
};

}  // namespace crowns::frontend::desktop
