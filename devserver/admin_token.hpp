// The admin routes' guard against other pages in a local browser. The loopback guard
// already refuses other sites' origins and names, but a page of this machine on another
// port is a loopback origin too. So a request that a browser makes (it carries an Origin or
// a Sec-Fetch-Site header) must also carry the token that the dev server makes at each
// start, in the X-Admin-Token header: only the dashboard page, served with the token inside
// it, can send it, since no other page can read that page. Tests, scripts and curl send
// neither header and are served as before. The two HTML pages themselves (the dashboard
// at "/" and the index at "/admin") need no token: reading them changes nothing.
#pragma once

#include <string>
#include <optional>
#include <string_view>

namespace crowns::devserver {

inline constexpr const char* kAdminTokenHeader = "X-Admin-Token";

// 32 hex digits from the system's random source.
std::string make_admin_token();

// Why a request with these parts is refused, or nothing when it may pass. Empty texts stand
// for absent headers.
std::optional<std::string> admin_token_refusal(std::string_view method, std::string_view path, std::string_view origin,
                                               std::string_view fetch_site, std::string_view sent_token,
                                               std::string_view token);

}  // namespace crowns::devserver
