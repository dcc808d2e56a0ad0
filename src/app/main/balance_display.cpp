// update_zib_display: every balance label of the screen, redrawn from the shared state.
//
// The figures come from the server. Sums of its integers are taken in 64 bits, and a
// value that is not finite is never turned into an integer: a percentage or an amount
// whose division is not finite (a daily limit or a rate of 0) is shown as 0.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "app/money.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
namespace culture = crowns::culture;

namespace mainmenu {

float BalanceDisplay::whole_float(double v) {
  if (!std::isfinite(v)) return 0.0f;
  return static_cast<float>(std::floor(v));
}

std::string BalanceDisplay::whole_text(double v) {
  if (!std::isfinite(v)) return "0";
  // Written from the floored double itself: no integer type holds every finite double.
  return culture::format_fixed(std::floor(v), 0);
}

namespace {
std::string fixed(double v, int decimals) { return std::isfinite(v) ? culture::format_fixed(v, decimals) : "0"; }
}  // namespace

double BalanceDisplay::truncated(double v, int decimals) {
  if (!std::isfinite(v)) return 0;
  // Cut from the shortest decimal text that reads back as the value, not from the binary
  // fraction: 0.3 is held as 0.29999..., and must still cut to 0.3.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return v;
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  if (const auto dot = text.find('.'); dot != std::string_view::npos && text.size() > dot + 1 + decimals)
    text = text.substr(0, decimals == 0 ? dot : dot + 1 + decimals);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::string BalanceDisplay::balance_text(double crowns) {
  if (!std::isfinite(crowns)) return "0";
  return culture::format_fixed(truncated(crowns, 1), 1);
}

std::string BalanceDisplay::pool_percent(double pool, double limit) { return whole_text(pool / limit * 100.0) + "%"; }

std::string BalanceDisplay::withdraw_notice(const std::string& currency, double amount) {
  if (currency == "GAME") return fixed(amount, 0) + " Moxa added to your Orvane Game Account.";
  // The partner games add their 5% on top of the payout.
  if (currency == "MF_DRAMS")
    return whole_text(amount * money::kPartnerBonus) + " Drams will soon arrive in your Mirefall Account.";
  if (currency == "LOOM_GEMS")
    return whole_text(amount * money::kPartnerBonus) + " Gems will soon arrive in your Skyloom Account.";
  if (currency == "TW_PEARLS") {
    const double pearls = amount * money::kPartnerBonus;
    return fixed(culture::round_half_even(pearls), 0) + " Pearls will soon arrive in your Tidewatch Account.";
  }
  const int decimals = amount >= 99 ? 0 : amount >= 9 ? 1 : amount >= 1 ? 2 : 3;
  return fixed(amount, decimals) + " " + currency + " will soon arrive in your wallet.";
}

void BalanceDisplay::update_zib_display() {
  const Player& p = Data::player;
  Withdrawal& withdrawal = screen_.withdrawal();
  withdrawal.balance_updated(p);
  // A balance that is not a number is shown and compared as 0.
  const double crowns = std::isfinite(p.crowns) ? p.crowns : 0;

  // While a withdrawal is out its amount reads as pending; the balance is cut to
  // its one decimal, so that it never reads as one dollar when it is less.
  // The pending text is longer than any balance: it is drawn at half the layout's size, so
  // that it stays on one line beside the withdraw control.
  Label& balance = need<Label>(engine(), "zib_balance");
  if (balance_font_ <= 0) balance_font_ = balance.font_size;
  balance.text =
      withdrawal.out() ? "Withdrawing " + culture::format_general(withdrawal.taken()) + "..." : balance_text(p.crowns);
  balance.font_size = withdrawal.out() ? balance_font_ / 2 : balance_font_;
  set_text(engine(), "text_address", p.Wallet);
  set_text(engine(), "total_zib_earned",
           culture::format_number(std::isfinite(p.lifetime_crowns) ? std::floor(p.lifetime_crowns) : 0, 0));
  const double total = p.lifetime_crowns + p.referral_crowns;
  set_text(engine(), "total_zib_earned_total", culture::format_number(std::isfinite(total) ? std::floor(total) : 0, 0));
  const int64_t today = static_cast<int64_t>(p.video) + static_cast<int64_t>(p.audio);
  set_text(engine(), "adverts_completed_today", culture::format_number(static_cast<double>(today), 0));

  // The guide panel's summary of the balance in crowns and in dollars.
  set_text(engine(), "guide2",
           "- You currently have " + culture::format_general(crowns) + " Crowns ($" +
               culture::format_number(truncated(crowns / money::kCrownsPerDollar, 2), 2) +
               ")\r\n\r\n- Complete Adverts/Surveys to get Crowns added to your pot.\r\n\r\n- When your pot reaches "
               "$1+ you can trigger a withdrawal.");

  // One dollar's worth enables the withdrawal, unless one is out already.
  Button& withdraw = need<Button>(engine(), "WithdrawButton");
  withdraw.interactable = false;
  if (crowns >= money::kCrownsPerDollar && !withdrawal.out()) withdraw.interactable = true;

  // The payout field holds only what a reply reported as paid.
  GameLog::LogMessage("Data.player.withdraw : " + culture::format_general(p.withdraw));
  if (std::isfinite(p.withdraw) && p.withdraw > 0) {
    set_text(engine(), "withdraw_text", withdraw_notice(withdrawal.notice_currency(), p.withdraw));
    mainmenu::show(engine(), "Canvas_withdraw");
  }

  // The pool bar and its percentage.
  if (screen_.slider != nullptr) {
    screen_.slider->max = whole_float(Data::daily_limit);
    screen_.slider->value = whole_float(Data::daily_pool);
  }
  if (screen_.daily_pool_text != nullptr)
    screen_.daily_pool_text->text = pool_percent(Data::daily_pool, Data::daily_limit);

  GameLog::LogMessage("Data.daily_limit " + culture::format_general(Data::daily_limit));
  GameLog::LogMessage("Data.daily_pool " + culture::format_general(Data::daily_pool));

  // At most once per run of the app.
  if (Data::daily_pool <= 0 && !Data::pool_warning_displayed) {
    Data::pool_warning_displayed = true;
    mainmenu::show(engine(), "Canvas_pool_warning");
  }

  show_reports_waiting();
}

void BalanceDisplay::show_reports_waiting() {
  const NetworkingManager* session = NetworkingManager::instance;
  const double pending = session != nullptr ? session->pending_crowns() : 0.0;
  const bool answered = link_answered();
  const int offline = link_.observe(engine().time(), link_waiting(), answered) ? 1 : 0;
  if (pending != shown_pending_) {
    shown_pending_ = pending;
    mainmenu::show(engine(), "pending_credit_text", pending > 0);
    std::string text;
    if (pending > 0) {
      text = "+";
      text += culture::format_general(pending);
      text += " on its way";
    }
    set_text(engine(), "pending_credit_text", std::move(text));
  }
  if (offline != shown_offline_) {
    shown_offline_ = offline;
    mainmenu::show(engine(), "Banner_offline", offline == 1);
  }
}

bool BalanceDisplay::link_waiting() {
  const auto* http = engine().find_service<HttpClient>();
  if (http != nullptr && http->open_transfers() > 0) return true;
  if (screen_.withdrawal().out()) return true;
  const NetworkingManager* session = NetworkingManager::instance;
  if (session == nullptr) return false;
  if (session->client->state() == crowns::wire::State::Connecting) return true;
  return session->reports_offline() || session->referral_waiting();
}

bool BalanceDisplay::link_answered() {
  bool answered = std::exchange(session_heard_, false);
  if (const auto* http = engine().find_service<HttpClient>()) {
    if (http->answered() != http_answered_seen_) answered = true;
    http_answered_seen_ = http->answered();
  }
  if (const NetworkingManager* session = NetworkingManager::instance) {
    // A connection set up (the server answered its handshake), the receipts announcement
    // after a bind, and reports leaving the outbox over a connection are the session's answers.
    if (session->messages_received() != messages_seen_) answered = true;
    messages_seen_ = session->messages_received();
    const bool connected = session->client->is_connected();
    const bool receipts = session->receipts();
    const std::size_t waiting = session->outbox_size();
    if (connected && !connected_seen_) answered = true;
    if (receipts && !receipts_seen_) answered = true;
    if (connected && waiting < outbox_seen_) answered = true;
    connected_seen_ = connected;
    receipts_seen_ = receipts;
    outbox_seen_ = waiting;
  }
  return answered;
}

}  // namespace mainmenu
