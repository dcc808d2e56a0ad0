// Withdrawal: the options panel with the amount of each destination, the rates and the
// request, through the session or, in HTTP mode, the API host's two endpoints.

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/config.hpp"
#include "app/http_convention.hpp"
#include "app/library.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "app/money.hpp"
#include "app/networking/networking_manager.hpp"
#include "app/request.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
namespace culture = crowns::culture;
using http_convention::read_decimal;

namespace mainmenu {

namespace {

// One run of hides: each object is deactivated in turn; the first that is not found (one
// hidden before is not found) ends the run, silently.
void hide_step(const Engine& engine, std::initializer_list<const char*> names) {
  // The order of the names matters: if the second is not found, the third and later ones stay as
  // they are, even when present.
  for (const char* name : names) {
    GameObject* obj = engine.find(name);
    if (obj == nullptr) return;
    obj->set_active(false);
  }
}

// A rate of zero turns a division into infinity or NaN; the label then reads "0".
std::string fixed0(double v) { return std::isfinite(v) ? culture::format_fixed(v, 0) : "0"; }

// A figure from the server that is not a finite number counts as 0.
double finite_or_0(double v) { return std::isfinite(v) ? v : 0; }

// One destination's row: its amount from its rate, or no amount and a greyed row when the
// rate cannot price it (0 or less). A negative rate shows nothing; a rate of 0 (or one
// that is not a number) shows 0.
struct Priced {
  bool offered;
  double amount;
};
Priced price(double basis, double rate, double factor = 1) {
  rate = finite_or_0(rate);
  if (!(rate > 0)) return {false, 0};
  return {true, finite_or_0(basis / rate / money::kCrownsPerDollar * factor)};
}
std::string priced_text(const Priced& p, double rate, const std::string& text) {
  if (p.offered) return text;
  return finite_or_0(rate) < 0 ? std::string() : std::string("0");
}

const char* const kUnknownText = "We could not confirm your withdrawal. Your balance will show its result.";

// The value of `key` in the record, or none when the record does not hold the key or its
// value is not a number.
std::optional<double> reply_number(const std::string& record, std::string_view key) {
  if (record.find(key) == std::string::npos) return std::nullopt;
  try {
    return read_decimal(record, key);
  } catch (const http_convention::ReplyError&) {
    return std::nullopt;
  }
}

}  // namespace

double Withdrawal::withdrawal_fee(double balance) { return money::withdrawal_fee(balance); }

std::string Withdrawal::withdraw_confirm_text(const std::string& currency, const std::string& amount) {
  if (currency == "GAME") return "Withdraw " + amount + " to your Orvane Game Account?";
  if (currency == "MF_DRAMS") return "Withdraw " + amount + " Drams to your Mirefall Account?";
  if (currency == "LOOM_GEMS") return "Withdraw " + amount + " Gems to your Skyloom Account?";
  if (currency == "TW_PEARLS") return "Withdraw " + amount + " Pearls to your Tidewatch Account?";
  if (amount.empty()) return "Withdraw your whole balance as " + currency + " to your wallet?";
  return "Withdraw " + amount + " " + currency + " to your wallet?";
}

std::string Withdrawal::withdraw_refusal_text(const std::string& response) {
  if (response.empty()) return "Withdrawal refused";
  if (response == "balance_too_low") return "Withdrawal refused: balance too low";
  return "Withdrawal refused: " + response;
}

void Withdrawal::showWithdrawConfirm() {
  // In HTTP mode the rates come first, and the panel opens with them.
  if (Library::http_mode(screen_.library)) {
    screen_.start_routine(fetchWithdrawRates());
    return;
  }
  // The amounts are worked out from a basis of their own: the payout field holds
  // only what a reply reported as paid. A balance under the fee is a basis of 0.
  const double crowns = finite_or_0(Data::player.crowns);
  Data::player.withdraw_basis = std::max(0.0, crowns - withdrawal_fee(crowns));
  GameLog::LogMessage("Data.zib_value " + culture::format_general(Data::zib_value));
  fill_withdraw_options(Data::player.is_enjin == 1);
  mainmenu::show(engine(), "Canvas_withdraw_options");
}

void Withdrawal::fill_withdraw_options(bool enjin, bool opening) {
  const double x = finite_or_0(Data::player.withdraw_basis);
  auto offer = [&](const char* button, bool on) { need<Button>(engine(), button).interactable = on; };
  if (enjin) {
    hide_step(engine(), {"Button_Game", "Button_ZIB", "Button_MirefallWrongChain", "Button_SkyloomWrongChain"});
    const Priced skyloom = price(x, Data::skyloom_value, money::kPartnerBonus);
    set_text(engine(), "ButtonSkyloomamount",
             priced_text(skyloom, Data::skyloom_value, BalanceDisplay::whole_text(skyloom.amount)));
    offer("Button_Skyloom", skyloom.offered);
    const Priced mirefall = price(x, Data::mirefall_value, money::kPartnerBonus);
    set_text(engine(), "ButtonMirefallamount",
             priced_text(mirefall, Data::mirefall_value, BalanceDisplay::whole_text(mirefall.amount)));
    set_text(engine(), "ButtonMirefallamount2", BalanceDisplay::whole_text(x / money::kCrownsPerDollar));
    offer("Button_Mirefall", mirefall.offered);
    const Priced pearls = price(x, Data::tidewatch_value, money::kPartnerBonus);
    set_text(engine(), "ButtonTidewatchamount",
             priced_text(pearls, Data::tidewatch_value, fixed0(culture::round_half_even(pearls.amount))));
    offer("Button_Tidewatch", pearls.offered);
    return;
  }
  if (Library::http_mode(screen_.library)) {
    hide_step(engine(), {"Button_Mirefall", "Button_Skyloom", "Button_Tidewatch", "Button_SkyloomWrongChain"});
  } else {
    hide_step(engine(), {"Button_Mirefall", "Button_Skyloom", "Button_Tidewatch", "Button_MirefallWrongChain",
                         "Button_SkyloomWrongChain"});
  }
  if (http_convention::IsValidETHAddress(Data::player.Wallet)) {
    hide_step(engine(), {"Button_Game"});
    const Priced moxa = price(x, Data::zib_value);
    set_text(engine(), "ButtonZIBamount", priced_text(moxa, Data::zib_value, fixed0(moxa.amount)));
    // The unrounded amount is held against what can be paid out now, at every opening:
    // an amount that became affordable is offered again.
    const bool short_of_moxa = moxa.amount > finite_or_0(Data::zib_available);
    offer("Button_ZIB", moxa.offered && !short_of_moxa);
    if (short_of_moxa && opening) mainmenu::show(engine(), "Canvas_ZIB_low");
    if (!short_of_moxa) mainmenu::hide(engine(), "Canvas_ZIB_low");
  } else {
    hide_step(engine(), {"Button_ZIB"});
    // The game account is paid the balance itself, without the fee.
    const Priced game = price(finite_or_0(Data::player.crowns), Data::zib_value);
    set_text(engine(), "ButtonZIBGameamount", priced_text(game, Data::zib_value, fixed0(game.amount)));
    offer("Button_Game", game.offered);
  }
}

Routine Withdrawal::fetchWithdrawRates() {
  const AppConfig& config = engine().service<const AppConfig>();
  GameLog::LogMessage("fetchWithdrawRates");
  screen_.url = config.api + "/unityZIBFaucet_get_rates.php";
  const HttpFields fields = {{"wallet", Data::player.Wallet}, {"currency", Data::currency}};
  const http_request::Reply reply = co_await http_request::post_form(engine().service<HttpClient>(), screen_.url,
                                                                     fields, screen_.retry_as("fetchWithdrawRates"));
  if (!reply) co_return;
  screen_.data = reply.pieces();
  const std::string& record = screen_.data[0];
  Data::zib_value = read_decimal(record, "zib_value:");
  Data::bnb_value = read_decimal(record, "bnb_value:");
  Data::enj_value = read_decimal(record, "enj_value:");
  Data::frond_value = read_decimal(record, "frond_value:");
  Data::mirefall_value = read_decimal(record, "mirefall_value:");
  Data::skyloom_value = read_decimal(record, "skyloom_value:");
  Data::zib_available = read_decimal(record, "zib_available:");
  Data::bnb_available = read_decimal(record, "bnb_available:");
  Data::enj_available = read_decimal(record, "enj_available:");
  Data::frond_available = read_decimal(record, "frond_available:");
  // No fee in HTTP mode.
  Data::player.withdraw_basis = finite_or_0(Data::player.crowns);
  fill_withdraw_options(Data::player.chain == "enjin");
  mainmenu::show(engine(), "Canvas_withdraw_options");
}

void Withdrawal::choose_currency(const char* code) {
  Data::currency = code;
  // The amount as the chosen row shows it; BNB and ENJ rows show none.
  const std::string currency = code;
  const char* amount_label = currency == "GAME"        ? "ButtonZIBGameamount"
                             : currency == "MOXA"      ? "ButtonZIBamount"
                             : currency == "MF_DRAMS"  ? "ButtonMirefallamount"
                             : currency == "LOOM_GEMS" ? "ButtonSkyloomamount"
                             : currency == "TW_PEARLS" ? "ButtonTidewatchamount"
                                                       : nullptr;
  std::string amount;
  if (amount_label != nullptr) {
    GameObject* obj = engine().find(amount_label);
    if (const Label* label = obj != nullptr ? obj->get<Label>() : nullptr) amount = label->text;
  }
  set_text(engine(), "withdraw_confirm_text", withdraw_confirm_text(currency, amount));
  mainmenu::show(engine(), "Canvas_withdraw_confirm");
}

void Withdrawal::withdraw_Game() { choose_currency("GAME"); }
void Withdrawal::withdraw_ZIB() { choose_currency("MOXA"); }
void Withdrawal::withdraw_BNB() { choose_currency("BNB"); }
void Withdrawal::withdraw_ENJ() { choose_currency("ENJ"); }
void Withdrawal::withdraw_Mirefall_Drams() { choose_currency("MF_DRAMS"); }
void Withdrawal::withdraw_Skyloom_Gems() { choose_currency("LOOM_GEMS"); }
void Withdrawal::withdraw_Tidewatch() { choose_currency("TW_PEARLS"); }

void Withdrawal::closeWithdrawConfirm() { mainmenu::hide(engine(), "Canvas_withdraw_confirm"); }

void Withdrawal::confirmWithdrawRequest() {
  mainmenu::hide(engine(), "Canvas_withdraw_confirm");
  request_withdraw();
}

// A confirmed withdrawal goes out once, whatever becomes of it: its answer is shown as a
// payout or a refusal, and a lost answer as an outcome not known. The app never sends it
// again by itself, so the server cannot be asked to pay twice.
void Withdrawal::request_withdraw() {
  // Below one dollar nothing is asked and nothing changes; a balance that is not a
  // number is no balance. One request at a time.
  if (!(finite_or_0(Data::player.crowns) >= money::kCrownsPerDollar)) return;
  if (out()) return;
  // The balance leaves the screen while the request is out; a refusal brings it back.
  taken_ = Data::player.crowns;
  currency_ = Data::currency;
  Data::player.crowns = 0;
  Data::player.withdraw = 0;
  state_ = State::out;
  ++serial_;
  // An HTTP post in HTTP mode, a session message otherwise.
  if (Library::http_mode(screen_.library)) {
    by_session_ = false;
    post_due_ = true;
    screen_.start_routine(request_withdraw_server());
  } else {
    by_session_ = true;
    screen_.start_routine(send_session_withdrawal(serial_));
  }
  // The guide goes, and the balance shows the request out.
  mainmenu::hide(engine(), "Canvas_guide");
  screen_.update_zib_display();
}

Routine Withdrawal::request_withdraw_server() {
  // Only a confirmed request is posted, and only once: a start by name (a retry, a
  // control) finds nothing due.
  if (!post_due_ || state_ != State::out) {
    GameLog::LogMessage("request_withdraw_server: no confirmed withdrawal to send");
    co_return;
  }
  post_due_ = false;
  const std::uint64_t serial = serial_;
  const AppConfig& config = engine().service<const AppConfig>();
  GameLog::LogMessage("make withdraw request " + Data::currency);
  screen_.url = config.api + "/unityZIBFaucet_request_withdraw.php";
  const HttpFields fields = {{"wallet", Data::player.Wallet}, {"currency", currency_}};
  // A failure goes to no dispatcher: a confirmed withdrawal is never posted again.
  const http_request::Reply reply = co_await http_request::post_form(engine().service<HttpClient>(), screen_.url,
                                                                     fields, {"request_withdraw_server", nullptr});
  if (serial != serial_) co_return;
  if (!reply) {
    // The server may have booked it: the outcome is not known, and it is not asked again.
    withdrawal_unknown();
    if (!Library::http_mode(screen_.library))
      if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->fetch_update();
    screen_.update_zib_display();
    co_return;
  }
  screen_.data = reply.pieces();
  const std::string& record = screen_.data[0];
  const std::optional<double> receivable = reply_number(record, "receivable:");
  const double paid = receivable ? finite_or_0(*receivable) : 0;
  Data::player.withdraw = paid;
  GameLog::LogMessage("Data.player.withdraw " + culture::format_general(Data::player.withdraw));
  if (!(paid > 0)) {
    const std::string response = record.find("response:") != std::string::npos
                                     ? http_convention::GetDataValue(record, "response:")
                                     : std::string();
    state_ = State::none;
    withdrawal_balance_back();
    withdrawal_refused(withdraw_refusal_text(response));
    if (!Library::http_mode(screen_.library))
      if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->fetch_update();
    screen_.update_zib_display();
    co_return;
  }
  if (currency_ == "MF_DRAMS") Data::player.withdraw2 = finite_or_0(reply_number(record, "receivable2:").value_or(0));
  withdrawal_paid();
  screen_.update_zib_display();
}

Routine Withdrawal::send_session_withdrawal(std::uint64_t serial) {
  // When the session is down it connects first; the message goes only over a connection
  // that came up, and without one nothing left.
  NetworkingManager* session = NetworkingManager::Instance(engine());
  const bool sent = session != nullptr && co_await session->request_withdraw();
  if (serial != serial_ || state_ != State::out) co_return;
  if (!sent) {
    state_ = State::none;
    withdrawal_balance_back();
    withdrawal_refused("Withdrawal not sent: the server cannot be reached. Your balance is unchanged.");
    screen_.update_zib_display();
    co_return;
  }
  screen_.start_routine(await_session_withdrawal(serial));
}

Routine Withdrawal::await_session_withdrawal(std::uint64_t serial) {
  co_await engine().wait_seconds(kSessionWithdrawAnswerSeconds);
  if (serial != serial_ || state_ != State::out) co_return;
  // No answer: the server may have paid it or refused it. Its balance will tell.
  withdrawal_unknown();
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->fetch_update();
  screen_.update_zib_display();
}

void Withdrawal::balance_updated(const Player& p) {
  if (by_session_ && state_ != State::none && std::isfinite(p.withdraw) && p.withdraw > 0) withdrawal_paid();
}

void Withdrawal::withdrawal_balance_back() {
  // Credits that came while the request was out stay on top of what comes back.
  Data::player.crowns = finite_or_0(Data::player.crowns) + taken_;
  taken_ = 0;
}

void Withdrawal::withdrawal_paid() {
  state_ = State::none;
  taken_ = 0;
  mainmenu::hide(engine(), "Canvas_withdraw_unknown");
  // The options are closed and their amounts written again from the new balance.
  mainmenu::hide(engine(), "Canvas_withdraw_options");
  const double crowns = finite_or_0(Data::player.crowns);
  const bool http = Library::http_mode(screen_.library);
  Data::player.withdraw_basis = http ? crowns : std::max(0.0, crowns - withdrawal_fee(crowns));
  try {
    fill_withdraw_options(http ? Data::player.chain == "enjin" : Data::player.is_enjin == 1, false);
  } catch (const mainmenu::MissingObject& e) {
    // The amounts behind the closed panel are written again at its next opening anyway.
    GameLog::LogMessage(std::string("withdrawal: the options were not written again: ") + e.what());
  }
}

void Withdrawal::withdrawal_refused(const std::string& text) {
  GameLog::LogMessage(text);
  set_text(engine(), "withdraw_refused_text", text);
  mainmenu::show(engine(), "Canvas_withdraw_refused");
}

void Withdrawal::withdrawal_unknown() {
  GameLog::LogMessage("withdrawal: no answer, its outcome is not known");
  state_ = by_session_ ? State::unanswered : State::none;
  taken_ = 0;
  set_text(engine(), "withdraw_unknown_text", kUnknownText);
  mainmenu::show(engine(), "Canvas_withdraw_unknown");
}

std::string Withdrawal::notice_currency() const { return currency_.empty() ? Data::currency : currency_; }

void Withdrawal::closeWithdrawOptions() { mainmenu::hide(engine(), "Canvas_withdraw_options"); }
void Withdrawal::showLowWithdrawWallet() { mainmenu::show(engine(), "Canvas_low_withdraw_balance"); }
void Withdrawal::hideLowWithdrawWallet() { mainmenu::hide(engine(), "Canvas_low_withdraw_balance"); }
void Withdrawal::close_zib_low() { mainmenu::hide(engine(), "Canvas_ZIB_low"); }

}  // namespace mainmenu
