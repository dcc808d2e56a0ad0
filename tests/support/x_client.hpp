#pragma once
// Another client of the X server the window tests run on: input that comes from the
// display itself rather than from SDL's own queue, and what the server shows. Kept out of the tests' headers: Xlib's
// names (Window, Display, ...) clash with the front end's.

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

struct SDL_Window;

namespace crowns::testing {

// On a connection of its own, after `delay`, moves the pointer to (x, y) in `window`.
std::thread move_pointer_later(SDL_Window* window, int x, int y, std::chrono::milliseconds delay);

// The window's pixels as the X server holds them, read over a connection of its own (so
// what the window's own connection has not sent yet is not there); empty when they
// cannot be read.
std::vector<std::uint8_t> pixels_on_display(SDL_Window* window);

}  // namespace crowns::testing
