#include "support/x_client.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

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

}  // namespace crowns::testing
