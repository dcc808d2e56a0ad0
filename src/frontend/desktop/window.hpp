#pragma once
// The window around a running engine: it joins the platform half, the renderer half and
// the core (SceneView) to the engine's frame. Events are read in the engine's pump, at
// the start of a frame; the scene is drawn in its render step, at the end; the engine's
// own pacing sleeps between frames, so the window never draws faster than the app's
// target frame rate.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "frontend/desktop/desktop.hpp"
#include "frontend/desktop/fonts.hpp"
#include "frontend/desktop/scene_view.hpp"
#include "frontend/desktop/sdl_platform.hpp"
#include "frontend/desktop/sdl_renderer.hpp"
#include "frontend/scenario.hpp"

namespace crowns::frontend::desktop {

class Inspector;

// The window's height where the screen's is unknown; it is otherwise as tall as the screen.
inline constexpr int kDefaultHeight = 960;
// Frames before --screenshot is taken when no time is given: the first starts every
// component, the next ones show what their first updates set.
inline constexpr long long kFirstFrames = 3;

class Window final : private PlatformEvents {
 public:
  // Opens the window and hooks it into `engine`. Throws PlatformError.
  Window(engine::Engine& engine, DesktopOptions options);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Runs the options' script with `hooks` (adding the window's screenshot), or else the
  // engine's loop, until the end. Returns the exit status.
  int run(DriverHooks hooks);

  // Runs one frame and saves it as a PNG.
  bool screenshot(const std::filesystem::path& file, std::string& why);

  SceneView& view() { return view_; }
  FontCache& fonts() { return fonts_; }
  SdlPlatform& platform() { return platform_; }
  const SdlRenderer& renderer() const { return renderer_; }
  SdlRenderer& renderer() { return renderer_; }
  const FontCache& fonts() const { return fonts_; }
  // UI frames built (an idle window builds none).
  long long frames_built() const { return frames_built_; }
  // The next frame is built even if the scene looks unchanged: for whatever is drawn from
  // outside the scene's widgets.
  void redraw() { redraw_ = true; }
  // The advert inspector drawn over the app while it is open (F12 opens and closes it);
  // none: F12 does nothing.
  void set_inspector(Inspector* inspector) { inspector_ = inspector; }

  // One thing the scene's drawing depends on: an object, or one of its widgets. `end` is
  // where the entries of the object's subtree end.
  struct Watched {
    const engine::GameObject* object = nullptr;
    const engine::Component* widget = nullptr;
    std::uint32_t end = 0;
    unsigned char kind = 0;
  };

 private:
  struct ImGuiContextScope {
    ImGuiContextScope();
    ~ImGuiContextScope();
  };

  void pump();
  void render();

  // PlatformEvents
  // Input is drawn in the frame it comes in (input_), even where the scene is unchanged.
  // While the inspector is open, what lands on it is its own and not the scene's.
  void pointer_moved(Point p) override { input_ = true, view_.pointer_moved(p); }
  void pointer_down(Point p) override {
    input_ = true;
    if (!inspector_has_pointer()) view_.pointer_down(p);
  }
  void pointer_up(Point p) override { input_ = true, view_.pointer_up(p); }
  void wheel(Point p, float notches) override {
    input_ = true;
    if (!inspector_has_pointer()) view_.wheel(p, notches);
  }
  void text_entered(std::string_view utf8) override { input_ = true, view_.text_entered(utf8); }
  void key_pressed(Key key) override;
  bool inspector_has_pointer() const;
  void copy_requested() override;
  void focus_changed(bool focused) override { input_ = true, engine_.notify_focus(focused); }
  void minimised(bool on) override { input_ = true, engine_.notify_pause(on); }
  void pixels_lost() override { input_ = true, renderer_.invalidate(); }
  void close_requested() override { engine_.quit(0); }

  engine::Engine& engine_;
  DesktopOptions options_;
  ImGuiContextScope imgui_;
  SdlPlatform platform_;
  SdlRenderer renderer_;
  FontCache fonts_;
  SceneView view_;

  // The engine's hooks hold this; it is emptied when the window goes, since the engine
  // may outlive it.
  std::shared_ptr<Window*> self_;
  std::optional<std::filesystem::path> capture_;
  std::string capture_error_;
  bool capture_ok_ = false;
  bool auto_shot_taken_ = false;
  bool auto_shot_failed_ = false;
  // The idle window: what the last built frame showed, and whether input came since.
  bool input_ = false;
  bool redraw_ = false;
  bool drawn_valid_ = false;
  std::size_t drawn_fingerprint_ = 0;
  // What the fingerprint reads, as of the tree's revision `watched_revision_`.
  std::vector<Watched> watched_;
  std::uint64_t watched_revision_ = ~std::uint64_t{0};
  long long frames_built_ = 0;
  Inspector* inspector_ = nullptr;
  bool inspector_drawn_ = false;  // the last built frame showed it
};

}  // namespace crowns::frontend::desktop
