#pragma once
// Opening an address in the external browser.
//
// The seam: Browser remembers the last address it was asked to open (what scripts check
// with `expect opened`) and hands the address to launch(). The headless front end uses
// LoggingBrowser, which only writes "open URL <address>" to the engine log. The desktop
// front end adds its own launch() that runs xdg-open; that one must pass the address as
// one argument of an exec (never through a shell), since the address may carry text
// that came from a server.

#include <optional>
#include <string>

namespace crowns::engine {

class Browser {
 public:
  virtual ~Browser() = default;

  void open_url(const std::string& address) {
    last_opened_ = address;
    launch(address);
  }
  // The last address asked for, whether or not the platform could open it.
  const std::optional<std::string>& last_opened() const { return last_opened_; }

 protected:
  virtual void launch(const std::string& address) = 0;

 private:
  std::optional<std::string> last_opened_;
};

class LoggingBrowser final : public Browser {
 protected:
  void launch(const std::string& address) override;
};

}  // namespace crowns::engine
