#include "frontend/desktop/desktop.hpp"

#include <iostream>
#include <memory>

#include "engine/platform/clipboard.hpp"
#include "frontend/desktop/ad_debugger.hpp"
#include "frontend/desktop/window.hpp"
#include "frontend/desktop/xdg_browser.hpp"

namespace crowns::frontend::desktop {

std::optional<std::string> display_problem() { return SdlPlatform::display_problem(); }

int run(Runtime& runtime, const DesktopOptions& options) {
  std::unique_ptr<Window> window;
  try {
    window = std::make_unique<Window>(runtime.engine(), options);
  } catch (const PlatformError& e) {
    std::cerr << "crowns: " << e.what() << "\n";
    return 2;
  }
  // The advert inspector: F12 in a window a person uses; while a script drives the window
  // only when asked for (--inspector), so that no script's screenshot shows it by surprise.
  Inspector inspector(runtime.engine(), runtime.sdks());
  if (options.script.empty() || options.inspector) window->set_inspector(&inspector);
  inspector.set_open(options.inspector);
  // In a window the app has the desktop's browser and clipboard.
  runtime.set_browser(std::make_unique<XdgBrowser>());
  runtime.set_clipboard(std::make_unique<SdlClipboard>());

  const int status = window->run(app_driver_hooks(runtime));

  // SDL's clipboard goes with the window; what was copied stays readable in memory.
  auto kept = std::make_unique<engine::MemoryClipboard>();
  kept->set_text(runtime.clipboard().text());
  runtime.set_clipboard(std::move(kept));
  window.reset();
  return status;
}

}  // namespace crowns::frontend::desktop
