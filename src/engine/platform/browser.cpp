#include "engine/platform/browser.hpp"

#include "engine/log.hpp"

namespace crowns::engine {

bool Browser::may_open(std::string_view address) {
  // The scheme as the address syntax has it: a letter, then letters, digits, "+", "-" or
  // ".", up to the first ":". Anything before a ":" that is not one is no scheme at all.
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (i == 0 || !other)) return false;
    scheme.push_back(letter ? static_cast<char>(c | 0x20) : c);
  }
  return scheme == "http" || scheme == "https" || scheme == "market";
}

void Browser::open_url(const std::string& address) {
  if (!may_open(address)) {
    log().warn("open URL refused (only http, https and market addresses are opened): {}", address);
    return;
  }
  last_opened_ = address;
  launch(address);
}

void LoggingBrowser::launch(const std::string& address) { log().info("open URL {}", address); }

}  // namespace crowns::engine
