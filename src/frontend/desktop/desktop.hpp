#pragma once
// The desktop front end: the app in a real window (SDL2 + Dear ImGui), portrait, with
// scenario scripts and screenshots. The headless driver is the other front end.

#include <optional>
#include <string>

#include "frontend/runtime.hpp"

namespace crowns::frontend::desktop {

struct DesktopOptions {
  std::string script;           // a scenario to run in the window, then exit with its status
  std::string screenshot;       // save the window as a PNG, then quit
  double screenshot_after = 0;  // engine seconds before that screenshot; 0: after the first frames
  bool inspector = false;       // the advert inspector open from the start (with a script: at all)
};

// Why no window can be opened here (no display named, SDL's video does not start on it,
// or only an unseen offscreen or dummy driver does); nothing when one can.
std::optional<std::string> display_problem();

// Runs the app in a window until it quits, the window closes or the script ends.
// Returns the process's exit status.
int run(Runtime& runtime, const DesktopOptions& options);

}  // namespace crowns::frontend::desktop
