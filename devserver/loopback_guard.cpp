/*
 * Decides from a request's Host and Origin headers whether it may go on, and gives the reason as
 * text when it may not. The Host is tested first and must match in both name and port; the Origin
 * is looked at only after that. Both headers go through the same split into name and port and the
 * same name comparison, and nothing is kept between requests.
 */
#include "devserver/loopback_guard.hpp"

#include <httplib.h>

#include <cctype>

namespace crowns::devserver {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes above 127.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_loopback_name(std::string_view name, std::string_view bind_address) {
  const std::string n = lower(name);
  return n == "127.0.0.1" || n == "localhost" || n == "[::1]" || (!bind_address.empty() && n == lower(bind_address));
}

// "name" and "port" of an authority "name[:port]"; an IPv6 name keeps its brackets.
// False when it has no name, or a port that is not all digits.
bool split_authority(std::string_view authority, std::string_view& name, std::optional<std::uint32_t>& port) {
  // A bracketed name has colons of its own, so its port is looked for only after the "]"; cutting
  // "[::1]:18090" at the first colon would leave "[" as the name.
  std::size_t colon = std::string_view::npos;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      colon = close + 1;
    }
  } else {
    colon = authority.find(':');
  }
  name = authority.substr(0, colon);
  port.reset();
  if (name.empty()) return false;
  if (colon == std::string_view::npos) return true;
  const std::string_view digits = authority.substr(colon + 1);
  // Five digits keep p at 99999 or less, so the sum cannot overflow.
  if (digits.empty() || digits.size() > 5) return false;
  std::uint32_t p = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + static_cast<std::uint32_t>(c - '0');
  }
  port = p;
  return true;
}

}  // namespace

std::optional<std::string> loopback_refusal(std::string_view host, std::string_view origin,
                                            std::string_view bind_address, std::uint16_t port) {
  std::string_view name;
  std::optional<std::uint32_t> host_port;
  // Without a port the Host names port 80, as a browser writes it.
  if (!split_authority(host, name, host_port) || !is_loopback_name(name, bind_address) ||
      host_port.value_or(80) != port) {
    return "Host \"" + std::string(host) + "\" is not this server's loopback name and port " + std::to_string(port);
  }
  if (origin.empty()) return std::nullopt;
  // An origin is "scheme://name[:port]"; "null" and every other site are refused.
  const std::string o = lower(origin);
  // A view into o, which therefore has to outlive it.
  std::string_view rest = o;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    // An empty rest marks a scheme other than http or https.
    rest = {};
  }
  std::optional<std::uint32_t> origin_port;
  if (rest.empty() || !split_authority(rest, name, origin_port) || !is_loopback_name(name, bind_address))
    return "Origin \"" + std::string(origin) + "\" is another site";
  return std::nullopt;
}

RequestCheck loopback_check(const std::string& bind_address, std::uint16_t port,
                            std::function<void(std::string_view)> log) {
  return [bind_address, port, log = std::move(log)](const httplib::Request& req) -> std::optional<std::string> {
    auto why = loopback_refusal(req.get_header_value("Host"), req.get_header_value("Origin"), bind_address, port);
    if (why && log) log("refused " + req.method + " " + req.path + ": " + *why);
    return why;
  };
}

}  // namespace crowns::devserver
