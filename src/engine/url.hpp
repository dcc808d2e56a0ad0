#pragma once
// Checks of the addresses that settings give: a base URL that request paths are appended
// to, and a dotted IPv4 address.

#include <optional>
#include <string>
#include <string_view>

namespace crowns::engine {

// An http or https URL with a host, an optional port and path, and no query or fragment:
// paths are appended to it as they stand. Returns it without its trailing "/" (so that
// "http://h/" + "/x.php" does not become "//x.php"), or nothing, with the reason in `why`.
std::optional<std::string> base_url(std::string_view text, std::string* why = nullptr);

// Four decimal numbers 0..255 separated by dots, nothing around them ("127.0.0.1").
bool is_dotted_ipv4(std::string_view text);

}  // namespace crowns::engine
