#pragma once
// Another client of the X server the window tests run on, for input that comes from the
// display itself rather than from SDL's own queue. Kept out of the tests' headers: Xlib's
// names (Window, Display, ...) clash with the front end's.

#include <chrono>
#include <thread>

struct SDL_Window;

namespace crowns::testing {

// On a connection of its own, after `delay`, moves the pointer to (x, y) in `window`.
std::thread move_pointer_later(SDL_Window* window, int x, int y, std::chrono::milliseconds delay);

}  // namespace crowns::testing
