/*
 * Converts a crowns balance into units of a destination currency: the currency's dollar value is
 * looked up, the balance and rate are checked, and the game side takes its fee off before the
 * division while the HTTP side does not.
 */
#include "devserver/payouts.hpp"

namespace crowns::devserver {

std::optional<double> unit_value(const Rates& rates, std::string_view currency) {
  if (currency == "GAME" || currency == "MOXA") return rates.get("zib_value");
  if (currency == "BNB") return rates.get("bnb_value");
  if (currency == "ENJ") return rates.get("enj_value");
  if (currency == "MF_DRAMS") return rates.get("mirefall_value");
  if (currency == "LOOM_GEMS") return rates.get("skyloom_value");
  if (currency == "TW_PEARLS") return rates.values.contains("tidewatch_value") ? rates.get("tidewatch_value") : 0.1;
  return std::nullopt;
}

double withdrawal_fee(double balance) {
  if (balance < 50000) return 5000;
  if (balance < 100000) return 2500;
  if (balance < 150000) return 1250;
  return 0;
}

namespace {

std::optional<double> payout(const Rates& rates, std::string_view currency, double paid_crowns, double balance) {
  const auto unit = unit_value(rates, currency);
  // The negated comparisons also turn away NaN. The minimum is tested on the balance before the
  // fee.
  if (!unit || !(*unit > 0) || !(balance >= kMinimumWithdrawal)) return std::nullopt;
  return paid_crowns / *unit / 10000;
}

}  // namespace

std::optional<double> game_payout(const Rates& rates, std::string_view currency, double balance) {
  // With 60000 crowns and a rate of 0.5, a currency other than GAME pays (60000 - 2500) / 0.5 /
  // 10000 = 11.5.
  const double fee = currency == "GAME" ? 0 : withdrawal_fee(balance);
  return payout(rates, currency, balance - fee, balance);
}

std::optional<double> http_payout(const Rates& rates, std::string_view currency, double balance) {
  return payout(rates, currency, balance, balance);
}

}  // namespace crowns::devserver
