// Every route of the admin interface, with what it takes, in one table: GET /admin shows it
// as an index page, and the README lists the same routes.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace crowns::devserver {

struct AdminEndpoint {
  std::string_view method;  // "GET" or "POST"
  std::string_view path;
  std::string_view params;  // form or query fields; [optional ones] in brackets
  std::string_view what;
};

std::span<const AdminEndpoint> admin_endpoints();

// The index page: one line per endpoint.
std::string admin_index_html();

}  // namespace crowns::devserver
