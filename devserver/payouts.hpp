// What a withdrawal pays, in the destination's own units, on the game side and on the
// HTTP side. Both pay the whole crowns balance B of an account that holds at least one
// dollar (10000 crowns):
//
//   game side, MOXA, BNB, ENJ and the partner games:  (B - fee) / rate / 10000
//   game side, GAME (the maker's game account):       B / zib rate / 10000, no fee
//   HTTP side, every destination:                     B / rate / 10000, no fee
//
// The fee is the app's table (5000 below 50000 crowns, 2500 below 100000, 1250 below
// 150000, none above); the app's notice adds the partner games' 5% itself. GAME and MOXA
// are paid at the ZIB rate; Tidewatch, which has no rate in the shared table, at the
// app's fixed figure of 0.1 unless the admin interface set one.
#pragma once

#include <optional>
#include <string_view>

#include "devserver/accounts.hpp"

namespace crowns::devserver {

inline constexpr double kMinimumWithdrawal = 10000;  // crowns: one dollar

// Dollars per unit of the destination's currency; none for an unknown code.
std::optional<double> unit_value(const Rates& rates, std::string_view currency);

// The fee of a game-side withdrawal of balance B.
double withdrawal_fee(double balance);

// The payout of balance B to `currency`, or none when nothing can be paid (an unknown
// code, a balance under one dollar, a rate that is not above 0).
std::optional<double> game_payout(const Rates& rates, std::string_view currency, double balance);
std::optional<double> http_payout(const Rates& rates, std::string_view currency, double balance);

}  // namespace crowns::devserver
