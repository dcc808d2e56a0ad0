#pragma once
// The external browser on a Linux desktop: `xdg-open ADDRESS`, started directly (no
// shell, so nothing in the address is ever read as a command) and never waited for.

#include <string>
#include <vector>

#include <sys/types.h>

#include "engine/platform/browser.hpp"

namespace crowns::frontend::desktop {

class XdgBrowser final : public engine::Browser {
 public:
  XdgBrowser() = default;
  explicit XdgBrowser(std::string program) : program_(std::move(program)) {}
  ~XdgBrowser() override;
  XdgBrowser(const XdgBrowser&) = delete;
  XdgBrowser& operator=(const XdgBrowser&) = delete;

  // Starts the opener; false with `error` when it could not be started. An address that
  // Browser::may_open refuses is refused here too, as is one that begins with "-" (the
  // opener would read it as one of its options).
  bool start(const std::string& address, std::string& error);

 protected:
  // A failure is logged; the app goes on as it would after a browser that did not open.
  void launch(const std::string& address) override;
  // An opener that exited with a failure (xdg-open found no browser) is a failed open.
  void poll() override { reap(); }

 private:
  void reap();
  std::string program_ = "xdg-open";                     // tests point it at a stand-in
  std::vector<std::pair<pid_t, std::string>> children_;  // openers running, and their addresses
};

}  // namespace crowns::frontend::desktop
