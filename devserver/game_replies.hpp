// The payloads that the game slots send, built from an account and the server-wide rates.
// Pure functions, so that the layouts are tested without sockets.
#pragma once

#include <string>
#include <vector>

#include "devserver/accounts.hpp"
#include "wire/payload.hpp"

namespace crowns::devserver {

// The login reply: 40 values, and the address count as value 41 when `ip_count` is given.
void write_login_reply(wire::PayloadWriter& w, const Account& a, const Rates& r, const int* ip_count);

// The balance update: 31 values. `withdraw` is the amount just paid out (0 otherwise), so that
// only the answer to a withdrawal makes the app show its notice.
void write_update(wire::PayloadWriter& w, const Account& a, const Rates& r, double withdraw);

// One pending-reward entry: "id#recorded#amount#status", the date as "yyyy-MM-dd HH:mm:ss".
std::string pending_entry(const PendingReward& p);

// Shortest decimal text that reads back as the same double, with "." as the decimal point.
std::string decimal_text(double v);

}  // namespace crowns::devserver
