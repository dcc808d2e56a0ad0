// The dev server's dashboard: one HTML page (devserver/dashboard/index.html, built into the
// binary) at "/" on the admin host, for a person in a browser, and the read-only routes
// it shows beside the admin routes that already exist:
//
//   GET /                        the page, with this start's admin token inside it
//   GET /admin/players           every player: balances, counts, caps, flags, consent result
//   GET /admin/player  wallet    one player with the pending list and the withdrawals
//
// The page's forms post to the existing admin routes with the token in X-Admin-Token.
#pragma once

#include <string>

#include "devserver/accounts.hpp"
#include "devserver/http_controls.hpp"
#include "devserver/http_state.hpp"

namespace httplib {
class Server;
}

namespace crowns::devserver {

// The page as shipped, with "{{ADMIN_TOKEN}}" where the token goes.
const std::string& dashboard_page_template();

void mount_dashboard(httplib::Server& admin, AccountStore& store, HttpControls& controls, HttpState& state,
                     std::string token);

}  // namespace crowns::devserver
