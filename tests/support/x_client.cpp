/*
 * Acts on the window under test, and looks at it, from outside SDL's own X connection. Both
 * functions first get the X11 window id from SDL, then work on a Display they open and close
 * themselves. The pointer is moved on a returned thread, which the caller must join; the pixels
 * are read at once.
 */
#include "support/x_client.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace crowns::testing {

std::thread move_pointer_later(SDL_Window* window, int x, int y, std::chrono::milliseconds delay) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  ::Window target = 0;
  if (SDL_GetWindowWMInfo(window, &wm) == SDL_TRUE && wm.subsystem == SDL_SYSWM_X11) target = wm.info.x11.window;
  return std::thread([target, x, y, delay] {
    if (target == 0) return;
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) return;
    std::this_thread::sleep_for(delay);
    XWarpPointer(other, 0, target, 0, 0, 0, 0, x, y);
    XFlush(other);
    XCloseDisplay(other);
  });
}

std::vector<std::uint8_t> pixels_on_display(SDL_Window* window) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (SDL_GetWindowWMInfo(window, &wm) != SDL_TRUE || wm.subsystem != SDL_SYSWM_X11) return {};
  Display* other = XOpenDisplay(nullptr);
  if (other == nullptr) return {};
  std::vector<std::uint8_t> out;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(other, wm.info.x11.window, &attributes) != 0) {
    if (XImage* image = XGetImage(other, wm.info.x11.window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
      // Takes whole rows in the server's own layout, with any padding at their ends. The copy must
      // come before XDestroyImage, which frees the data.
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(image->data);
      out.assign(bytes,
                 bytes + static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height));
      XDestroyImage(image);
    }
  }
  XCloseDisplay(other);
  return out;
}

}  // namespace crowns::testing
