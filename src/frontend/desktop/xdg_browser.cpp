#include "frontend/desktop/xdg_browser.hpp"

#include <cstring>

#include <spawn.h>
#include <sys/wait.h>

#include "engine/log.hpp"

extern char** environ;

namespace crowns::frontend::desktop {

XdgBrowser::~XdgBrowser() { reap(); }

// The opener hands the address to the desktop and exits at once; its exit status is
// collected on the next open (and at the end) so that no finished child lingers.
void XdgBrowser::reap() {
  std::erase_if(children_, [this](const std::pair<pid_t, std::string>& child) {
    int status = 0;
    const pid_t done = waitpid(child.first, &status, WNOHANG);
    if (done == 0) return false;
    if (done > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      engine::log().warn("desktop: {} could not open {}", program_, child.second);
      failed(child.second);
    }
    return true;
  });
}

bool XdgBrowser::start(const std::string& address, std::string& error) {
  reap();
  // open_url() has checked the scheme already; start() is also called on its own.
  if (address.empty() || address.front() == '-' || !may_open(address)) {
    error = "not an address that may be opened: \"" + address + "\"";
    return false;
  }
  std::string program_arg = program_;
  std::string address_arg = address;
  char* argv[] = {program_arg.data(), address_arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) {
    error = "cannot start " + program_ + ": " + std::strerror(rc);
    return false;
  }
  children_.emplace_back(pid, address);
  return true;
}

void XdgBrowser::launch(const std::string& address) {
  engine::log().info("open URL {}", address);
  std::string error;
  if (!start(address, error)) {
    engine::log().warn("desktop: {}", error);
    failed(address);
  }
}

}  // namespace crowns::frontend::desktop
