// The dev server's HTTP listeners answer only requests meant for them on this machine.
// Binding to loopback keeps other machines out, but a web page open in a local browser can
// still reach a loopback port: by a name that resolves to 127.0.0.1 (DNS rebinding) or by a
// cross-site form post. So every request must name a loopback host with the port it came
// in on ("127.0.0.1:18090", "localhost:18090", "[::1]:18090", or the bound address), and
// when it carries an Origin, that origin must be a loopback site too. Anything else is
// answered 403 before any route runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/http_server.hpp"

namespace crowns::devserver {

// Why a request with these Host and Origin headers (empty when absent) is refused by a
// listener on `bind_address`:`port`, or nothing when it is let through.
std::optional<std::string> loopback_refusal(std::string_view host, std::string_view origin,
                                            std::string_view bind_address, std::uint16_t port);

// The check for install_request_prelude of a listener bound to `bind_address`:`port`; a
// refused request also makes one line through `log` (when given). Installed once the port
// is bound, before the server listens.
RequestCheck loopback_check(const std::string& bind_address, std::uint16_t port,
                            std::function<void(std::string_view)> log = {});

}  // namespace crowns::devserver
