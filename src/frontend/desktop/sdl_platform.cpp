#include "frontend/desktop/sdl_platform.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <poll.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <imgui_impl_sdl.h>

#include "engine/log.hpp"

namespace crowns::frontend::desktop {

namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

Point point(int x, int y) { return {static_cast<float>(x), static_cast<float>(y)}; }

constexpr int kMinHeight = 320;

// The drivers whose windows are never shown anywhere.
bool unseen_driver(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

// Whether $SDL_VIDEODRIVER (a driver name, or several separated by commas) names `driver`.
bool driver_asked_for(std::string_view driver) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked == nullptr) return false;
  std::string_view list = asked;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    if (name.size() == driver.size() && std::equal(name.begin(), name.end(), driver.begin(),
                                                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Starts SDL's video subsystem on a driver that shows windows. Nothing when it runs; else
// why not, with the subsystem stopped again. When the display named in the environment
// does not answer, SDL falls back to its offscreen driver; the display's own driver then
// gets a few more tries over a second, since an X server that is busy with other clients
// can refuse one for a moment.
std::optional<std::string> start_video() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string("SDL video: ") + SDL_GetError();
  const char* current = SDL_GetCurrentVideoDriver();
  const std::string fallback = current != nullptr ? current : "";
  if (!unseen_driver(fallback) || driver_asked_for(fallback)) return std::nullopt;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);

  const bool x11 = env_set("DISPLAY");
  const char* own = x11 ? "x11" : "wayland";
  std::string reason;
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SDL_SetHint(SDL_HINT_VIDEODRIVER, own);
    const bool up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!up) reason = SDL_GetError();
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (up) return std::nullopt;
  }
  const std::string where = x11 ? std::string("$DISPLAY ") + std::getenv("DISPLAY") : "$WAYLAND_DISPLAY";
  return "the display (" + where + ") cannot be reached (" + reason + "); SDL would fall back to its " + fallback +
         " video driver, whose window nobody sees (set SDL_VIDEODRIVER=" + fallback + " to open it anyway)";
}

}  // namespace

std::optional<std::string> SdlPlatform::display_problem() {
  if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return "neither $DISPLAY nor $WAYLAND_DISPLAY is set";
  auto problem = start_video();
  if (!problem) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return problem;
}

SdlPlatform::SdlPlatform(const char* title, int height) {
  if (auto problem = start_video()) throw PlatformError("cannot open a window: " + *problem);
  height = portrait_height(height);
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, height * 9 / 16, height,
                             SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw PlatformError("cannot open a window: " + error);
  }
  // A window manager's title bar and frame come out of the usable area too.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (usable.h > 0 && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 && top + bottom > 0) {
    const int fitted = std::max(kMinHeight, std::min(usable.h - top - bottom, (usable.w - left - right) * 16 / 9));
    if (fitted < height) SDL_SetWindowSize(window_, fitted * 9 / 16, fitted);
  }
  SDL_SetWindowMinimumSize(window_, kMinHeight * 9 / 16, kMinHeight);
  imgui_ready_ = ImGui_ImplSDL2_InitForSDLRenderer(window_);
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (SDL_GetWindowWMInfo(window_, &wm) == SDL_TRUE && wm.subsystem == SDL_SYSWM_X11 &&
      wm.info.x11.display != nullptr) {
    x_display_ = wm.info.x11.display;
    x_fd_ = ConnectionNumber(wm.info.x11.display);
  }
#endif
}

int SdlPlatform::portrait_height(int fallback) {
  // The window is as tall as the screen lets it be, in the layout's portrait shape, so
  // that the layout is drawn at the screen's own resolution (1080x1920 on a 1080x1920
  // screen). A screen too narrow for that height gets the widest window that fits.
  int height = fallback;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && usable.w > 0) {
    height = std::min(usable.h, usable.w * 16 / 9);
  }
  return std::max(kMinHeight, height);
}

SdlPlatform::~SdlPlatform() {
  if (imgui_ready_) ImGui_ImplSDL2_Shutdown();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlPlatform::size(int& width, int& height) const { SDL_GetWindowSize(window_, &width, &height); }

void SdlPlatform::new_frame() {
  if (imgui_ready_) ImGui_ImplSDL2_NewFrame();
}

void SdlPlatform::pump(PlatformEvents& events) {
  // After a wait that ran to its deadline with nothing to read on the display's connection
  // and nothing queued, there is nothing to read now: SDL's pump, which asks the connection
  // several times, is left out. It still runs at least every kQuietPump for SDL's own timed
  // work (a focus change it holds back, keeping the screen saver off).
  const auto now = std::chrono::steady_clock::now();
  if (quiet_ && now - pumped_at_ < kQuietPump && !queued()) return;
  quiet_ = false;
  pumped_at_ = now;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    // SDL may answer an event with requests of its own; they are sent before the next wait.
    flush_due_ = true;
    if (imgui_ready_) ImGui_ImplSDL2_ProcessEvent(&e);
    handle(e, events);
  }
}

bool SdlPlatform::queued() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (x_display_ != nullptr && XQLength(static_cast<Display*>(x_display_)) > 0) return true;
#endif
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

void SdlPlatform::wait(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  quiet_ = false;
  const auto now = steady_clock::now();
  const auto left = deadline - now;
  if (left <= steady_clock::duration::zero()) return;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (x_fd_ >= 0) {
    // SDL's own wait reads the connection before and after it sleeps, and sleeps in whole
    // milliseconds, which leaves a second sleep for the rest: a window that waits for
    // nothing costs more than its frames. Here the pump reads the connection once per
    // frame at most and the wait is one poll. What is already read and queued (by SDL, or
    // by Xlib while the frame was drawn) ends the wait at once. Requests still buffered
    // are sent first, as SDL's wait does, when there can be any: after a drawn frame or
    // handled events, and once a second for what SDL asks of the display on its own.
    auto* display = static_cast<Display*>(x_display_);
    if (queued()) return;
    if (flush_due_ || now - flushed_at_ >= kFlushAtLeast) {
      XFlush(display);  // which also reads what has come in
      flush_due_ = false;
      flushed_at_ = now;
      if (XQLength(display) > 0) return;
    }
    const auto ns = duration_cast<nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd fd{x_fd_, POLLIN, 0};
    const int ready = ::ppoll(&fd, 1, &timeout, nullptr);
    quiet_ = ready == 0;
    // What came may be something SDL answers without telling us (a window manager's ping).
    if (ready > 0) flush_due_ = true;
    return;
  }
#endif
  const auto ms = duration_cast<milliseconds>(left);
  if (ms.count() > 0 && SDL_WaitEventTimeout(nullptr, static_cast<int>(ms.count())) != 0) return;
  std::this_thread::sleep_until(deadline);  // the part of a millisecond SDL's wait leaves
}

void SdlPlatform::drew() { flush_due_ = true; }

void SdlPlatform::handle(const SDL_Event& e, PlatformEvents& events) {
  switch (e.type) {
    case SDL_QUIT: events.close_requested(); break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: events.close_requested(); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: events.focus_changed(true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: events.focus_changed(false); break;
        case SDL_WINDOWEVENT_MINIMIZED: events.minimised(true); break;
        case SDL_WINDOWEVENT_RESTORED:
          events.minimised(false);
          events.pixels_lost();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_SIZE_CHANGED: events.pixels_lost(); break;
        case SDL_WINDOWEVENT_LEAVE: events.pointer_moved({-1, -1}); break;
        default: break;
      }
      break;
    case SDL_MOUSEMOTION: events.pointer_moved(point(e.motion.x, e.motion.y)); break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) events.pointer_down(point(e.button.x, e.button.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) events.pointer_up(point(e.button.x, e.button.y));
      break;
    case SDL_MOUSEWHEEL: {
      // The wheel acts where the pointer is; SDL gives the notches, not the place.
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      const float notches = static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
      events.wheel(point(x, y), notches);
      break;
    }
    case SDL_TEXTINPUT: events.text_entered(e.text.text); break;
    case SDL_KEYDOWN: {
      const SDL_Keycode key = e.key.keysym.sym;
      const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
      if (key == SDLK_BACKSPACE) events.key_pressed(Key::backspace);
      if (key == SDLK_RETURN || key == SDLK_KP_ENTER) events.key_pressed(Key::enter);
      if (key == SDLK_ESCAPE) events.key_pressed(Key::escape);
      if (key == SDLK_F12) events.key_pressed(Key::f12);
      if (ctrl && key == SDLK_v) {
        if (auto text = clipboard_text()) events.text_entered(*text);
      }
      if (ctrl && key == SDLK_c) events.copy_requested();
      break;
    }
    default: break;
  }
}

std::optional<std::string> SdlPlatform::clipboard_text() const {
  if (SDL_HasClipboardText() != SDL_TRUE) return std::nullopt;
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return std::nullopt;
  std::string result = text;
  SDL_free(text);
  return result;
}

bool SdlPlatform::set_clipboard_text(const std::string& text) const { return SDL_SetClipboardText(text.c_str()) == 0; }

std::string SdlClipboard::text() const {
  char* text = SDL_GetClipboardText();  // an empty text, not null, when there is none
  if (text == nullptr) return {};
  std::string result = text;
  SDL_free(text);
  return result;
}

void SdlClipboard::set_text(std::string text) {
  if (SDL_SetClipboardText(text.c_str()) != 0) engine::log().warn("desktop: clipboard: {}", SDL_GetError());
}

}  // namespace crowns::frontend::desktop
