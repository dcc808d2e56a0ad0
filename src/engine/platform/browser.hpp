#pragma once
// Opening an address in the external browser.
//
// The seam: Browser checks the address, remembers the last one it handed on (what scripts
// check with `expect opened`) and hands it to launch(). Only web addresses and the phone
// store's ("http:", "https:", "market:", in any case) are opened: a file, a script, a
// share or a local path that came from a setting or a server is refused with a log line
// and never reaches the platform. The headless front end uses
// LoggingBrowser, which only writes "open URL <address>" to the engine log. The desktop
// front end adds its own launch() that runs xdg-open; that one must pass the address as
// one argument of an exec (never through a shell), since the address may carry text
// that came from a server.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crowns::engine {

class Browser {
 public:
  virtual ~Browser() = default;

  void open_url(const std::string& address);
  // The last address handed to the platform, whether or not it could open it; a refused
  // address leaves it as it was.
  const std::optional<std::string>& last_opened() const { return last_opened_; }

  // True when the address begins with a scheme that may be opened: http, https, market.
  static bool may_open(std::string_view address);

  // The addresses handed over since the last call that the platform could not open (no
  // browser to take them), so that the player can be told.
  std::vector<std::string> take_failures() {
    poll();
    return std::exchange(failures_, {});
  }

 protected:
  virtual void launch(const std::string& address) = 0;
  // Learns of opens that have failed since; the platform calls failed() for each.
  virtual void poll() {}
  void failed(const std::string& address) { failures_.push_back(address); }

 private:
  std::optional<std::string> last_opened_;
  std::vector<std::string> failures_;
};

class LoggingBrowser final : public Browser {
 protected:
  void launch(const std::string& address) override;
};

}  // namespace crowns::engine
