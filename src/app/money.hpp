#pragma once
// The money rules of the app, by name: what a crown is worth, what a withdrawal costs,
// what the partner games add, and the count that marks an advert network as not offered.

#include <cstdint>

namespace money {

// Crowns in one US dollar. One dollar's worth is also the least a withdrawal asks for.
inline constexpr double kCrownsPerDollar = 10000;

// The partner games (Mirefall, Skyloom, Tidewatch) add 5% on top of a payout.
inline constexpr double kPartnerBonus = 1.05;

// The fee of a withdrawal in normal mode, in crowns, by the balance: the first step whose
// bound the balance is under; a balance at or above the last bound pays nothing.
struct FeeStep {
  double below;  // the balance this step is for is under this
  double fee;
};
inline constexpr FeeStep kWithdrawalFeeSteps[] = {{50000, 5000}, {100000, 2500}, {150000, 1250}};

inline constexpr double withdrawal_fee(double balance) {
  for (const FeeStep& step : kWithdrawalFeeSteps)
    if (balance < step.below) return step.fee;
  return 0;
}

// The player's count of plays today on a network that is not offered to them (not
// eligible, or the network failed to start): above any daily cap, so no play is asked for.
inline constexpr int32_t kIneligibleCount = 99999;

}  // namespace money
