#pragma once
// The window's platform half: SDL2's video subsystem, the window, its events, and the
// system clipboard. Events reach the rest of the front end as calls on a PlatformEvents
// in window pixels; nothing past this file sees an SDL event. Dear ImGui's SDL platform
// backend is fed from here as well.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/platform/clipboard.hpp"
#include "frontend/desktop/scene_view.hpp"

struct SDL_Window;
union SDL_Event;

namespace crowns::frontend::desktop {

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PlatformEvents {
 public:
  virtual ~PlatformEvents() = default;
  virtual void pointer_moved(Point window) = 0;
  virtual void pointer_down(Point window) = 0;
  virtual void pointer_up(Point window) = 0;
  virtual void wheel(Point window, float notches) = 0;  // positive: away from the user
  virtual void text_entered(std::string_view utf8) = 0;
  virtual void key_pressed(Key key) = 0;
  virtual void copy_requested() = 0;  // Ctrl+C
  virtual void focus_changed(bool focused) = 0;
  virtual void minimised(bool minimised) = 0;
  virtual void pixels_lost() = 0;  // the window must be drawn again (exposed, resized)
  virtual void close_requested() = 0;
};

class SdlPlatform {
 public:
  // Why no window can be shown here; nothing when one can. A display is there when
  // $DISPLAY or $WAYLAND_DISPLAY names one and SDL's video subsystem starts on it with a
  // driver that shows something: when the named display cannot be reached SDL falls back
  // to its offscreen or dummy driver, whose window nobody sees, and that counts as no
  // display unless $SDL_VIDEODRIVER asks for that driver by name.
  static std::optional<std::string> display_problem();
  static bool display_available() { return !display_problem(); }

  // Opens a resizable portrait (9:16) window as tall as the screen's usable area, less
  // the window's decorations; `height` is the fallback where the screen's size is unknown.
  // Refuses an unseen driver as display_problem() does. Throws PlatformError.
  SdlPlatform(const char* title, int height);
  // The height such a window gets before the window manager's frame is taken off, with SDL's
  // video running: the screen's usable height, or less where the screen is too narrow for
  // 9:16; `fallback` where the screen's size is unknown.
  static int portrait_height(int fallback);
  ~SdlPlatform();
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  SDL_Window* window() const { return window_; }
  void size(int& width, int& height) const;

  // Drains SDL's event queue into `events`. Ctrl+V arrives as typed text. After a wait
  // on X11 that found nothing to read, SDL's pump runs only every kQuietPump.
  void pump(PlatformEvents& events);
  // Sleeps until the display has something for the window or `deadline` comes, whichever
  // is first; the next pump reads what came. On X11 this is one wait on the display's
  // connection, to the deadline's nanosecond; elsewhere SDL's own wait.
  void wait(std::chrono::steady_clock::time_point deadline);
  // The platform backend's part of a new Dear ImGui frame (display size, time step).
  void new_frame();
  // The window drew a frame: what that asked of the display is sent before the next wait.
  void drew();

  std::optional<std::string> clipboard_text() const;
  bool set_clipboard_text(const std::string& text) const;

 private:
  void handle(const SDL_Event& e, PlatformEvents& events);
  // Whether events wait in Xlib's or SDL's queue, read and not yet handled.
  bool queued() const;
  static constexpr std::chrono::milliseconds kQuietPump{100};
  static constexpr std::chrono::seconds kFlushAtLeast{1};
  SDL_Window* window_ = nullptr;
  bool imgui_ready_ = false;
  // The X display's connection, when the window is on one.
  void* x_display_ = nullptr;
  int x_fd_ = -1;
  // The last wait ran to its deadline with nothing to read.
  bool quiet_ = false;
  std::chrono::steady_clock::time_point pumped_at_{};
  // Requests may be buffered that the display has not been sent.
  bool flush_due_ = true;
  std::chrono::steady_clock::time_point flushed_at_{};
};

// The system clipboard through SDL; valid while a window (SDL's video) is open.
class SdlClipboard final : public engine::Clipboard {
 public:
  std::string text() const override;
  void set_text(std::string text) override;
};

}  // namespace crowns::frontend::desktop
