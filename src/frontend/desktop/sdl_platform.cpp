#include "frontend/desktop/sdl_platform.hpp"

#include <algorithm>
#include <cstdlib>

#include <SDL.h>
#include <imgui_impl_sdl.h>

#include "engine/log.hpp"

namespace crowns::frontend::desktop {

namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

Point point(int x, int y) { return {static_cast<float>(x), static_cast<float>(y)}; }

}  // namespace

bool SdlPlatform::display_available() {
  if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

SdlPlatform::SdlPlatform(const char* title, int width, int height) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw PlatformError(std::string("SDL video: ") + SDL_GetError());
  // A small screen gets a smaller window of the same shape rather than one cut off;
  // the margin leaves room for a title bar.
  constexpr int kMargin = 64;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && height > usable.h - kMargin) {
    height = std::max(320, usable.h - kMargin);
    width = height * 9 / 16;
  }
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw PlatformError("cannot open a window: " + error);
  }
  SDL_SetWindowMinimumSize(window_, 180, 320);
  imgui_ready_ = ImGui_ImplSDL2_InitForSDLRenderer(window_);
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
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    if (imgui_ready_) ImGui_ImplSDL2_ProcessEvent(&e);
    handle(e, events);
  }
}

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
    case SDL_TEXTINPUT: events.text_entered(e.text.text); break;
    case SDL_KEYDOWN: {
      const SDL_Keycode key = e.key.keysym.sym;
      const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
      if (key == SDLK_BACKSPACE) events.key_pressed(Key::backspace);
      if (key == SDLK_RETURN || key == SDLK_KP_ENTER) events.key_pressed(Key::enter);
      if (key == SDLK_ESCAPE) events.key_pressed(Key::escape);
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

bool SdlPlatform::set_clipboard_text(const std::string& text) const {
  return SDL_SetClipboardText(text.c_str()) == 0;
}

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
