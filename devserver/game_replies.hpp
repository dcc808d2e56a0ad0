// The replies that the game slots send, made from an account and the server-wide rates.
// Pure functions, so that the layouts are tested without sockets; the layouts themselves
// are the wire's (wire/messages.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devserver/accounts.hpp"
#include "wire/messages.hpp"

namespace crowns::devserver {

// The login reply, with the address count as its 41st value when `ip_count` is given.
wire::LoginReply login_reply(const Account& a, const Rates& r, std::optional<std::int32_t> ip_count);

// The balance update. `withdraw` is the amount just paid out (0 otherwise), so that only the
// answer to a withdrawal makes the app show its notice.
wire::Update update_of(const Account& a, const Rates& r, double withdraw);

// One pending-reward entry: "id#recorded#amount#status", the date as "yyyy-MM-dd HH:mm:ss".
std::string pending_entry(const PendingReward& p);

// Shortest decimal text that reads back as the same double, with "." as the decimal point.
inline std::string decimal_text(double v) { return wire::shortest_decimal(v); }

}  // namespace crowns::devserver
