// Withdrawal: the options panel with the amount of each destination, the rates and the
// request, through the session or, in HTTP mode, the API host's two endpoints.

#include <cmath>

#include "app/config.hpp"
#include "app/http_convention.hpp"
#include "app/library.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
namespace culture = crowns::culture;
using http_convention::read_decimal;
using mainmenu::need;
using mainmenu::set_text;

namespace {

// The flag is read afresh at each call, so the path taken can differ between opening the panel and
// sending the request.
bool http_mode(const Library* library) {
  return library != nullptr && library->failed_to_connect_to_server.load(std::memory_order_acquire);
}

// One numbered step of hides: each object is deactivated in turn; the first that is not
// found (one hidden before is not found) ends the step, silently.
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

}  // namespace

// The fee falls as the balance grows, and a limit belongs to the cheaper band: 49999 costs 5000,
// 50000 costs 2500, and from 150000 on it is free. A balance of 120000 pays 1250, which leaves
// 118750 to withdraw.
double MainMenu::withdrawal_fee(double balance) {
  if (balance < 50000) return 5000;
  if (balance < 100000) return 2500;
  if (balance < 150000) return 1250;
  return 0;
}

bool MainMenu::IsValidETHAddress(const std::string& address) { return http_convention::IsValidETHAddress(address); }

// In HTTP mode the rates must arrive first, so the routine sets the amount, fills the panel and
// opens it itself; hence the early return.
void MainMenu::showWithdrawConfirm() {
  // 1.
  if (http_mode(library)) {
    start_routine(fetchWithdrawRates());
    return;
  }
  // 2. to 4.
  Data::player.withdraw = Data::player.crowns - withdrawal_fee(Data::player.crowns);
  GameLog::LogMessage("Data.zib_value " + culture::format_general(Data::zib_value));
  // The session path tells the chain by is_enjin, the HTTP path by the chain's name.
  fill_withdraw_options(Data::player.is_enjin == 1);
  mainmenu::show(engine(), "Canvas_withdraw_options");
}

// Expects Data::player.withdraw and the rates to be set already, as both callers do. It hides the
// buttons that do not fit the player's chain and wallet, then writes the amounts for the
// destinations left.
void MainMenu::fill_withdraw_options(bool enjin) {
  const double x = Data::player.withdraw;
  if (enjin) {
    hide_step(engine(), {"Button_Game", "Button_ZIB", "Button_MirefallWrongChain", "Button_SkyloomWrongChain"});
    // 10000 units of balance make one dollar, and the factor adds 5 percent. With 100000 to
    // withdraw and a rate of 0.5 the label reads 21; fractions are cut off.
    set_text(engine(), "ButtonSkyloomamount", whole_text(x / Data::skyloom_value / 10000 * 1.05));
    set_text(engine(), "ButtonMirefallamount", whole_text(x / Data::mirefall_value / 10000 * 1.05));
    // The second Mirefall figure is the plain dollar amount, without rate or bonus: 125000 gives
    // 12.
    set_text(engine(), "ButtonMirefallamount2", whole_text(x / 10000));
    // Rounded to the nearest whole number instead of down, with ties going to the even one: 2.5
    // gives 2 and 3.5 gives 4.
    set_text(engine(), "ButtonTidewatchamount",
             fixed0(culture::round_half_even(x / Data::tidewatch_value / 10000 * 1.05)));
    return;
  }
  // The lists differ in one name: HTTP mode leaves Button_MirefallWrongChain in place, the session
  // path hides it.
  if (http_mode(library)) {
    hide_step(engine(), {"Button_Mirefall", "Button_Skyloom", "Button_Tidewatch", "Button_SkyloomWrongChain"});
  } else {
    hide_step(engine(), {"Button_Mirefall", "Button_Skyloom", "Button_Tidewatch", "Button_MirefallWrongChain",
                         "Button_SkyloomWrongChain"});
  }
  // The wallet's form picks the destination: an Ethereum address is offered ZIB, any other text,
  // such as an e-mail address, the game account.
  if (IsValidETHAddress(Data::player.Wallet)) {
    hide_step(engine(), {"Button_Game"});
    const double amount = x / Data::zib_value / 10000;
    // The label is rounded, so it can look payable when the amount is not: 3.4 against 3 available
    // shows "3" and still counts as too much.
    set_text(engine(), "ButtonZIBamount", fixed0(amount));
    // The unrounded amount is held against what can be paid out now.
    if (amount > Data::zib_available) {
      need<Button>(engine(), "Button_ZIB").interactable = false;
      mainmenu::show(engine(), "Canvas_ZIB_low");
    }
  } else {
    hide_step(engine(), {"Button_ZIB"});
    // The game account is paid the balance itself, without the fee.
    set_text(engine(), "ButtonZIBGameamount", fixed0(Data::player.crowns / Data::zib_value / 10000));
  }
}

// Fetches the rates, then does the work of showWithdrawConfirm's later steps with them. On a
// failed request the old rates stay and the panel is not opened.
Routine MainMenu::fetchWithdrawRates() {
  const AppConfig& config = engine().service<const AppConfig>();
  GameLog::LogMessage("fetchWithdrawRates");
  url = config.api + "/unityZIBFaucet_get_rates.php";
  const HttpFields fields = {{"wallet", Data::player.Wallet}, {"currency", Data::currency}};
  const HttpResult r = co_await engine().service<HttpClient>().post_form(url, fields);
  if (http_convention::failed(r)) {
    retry("fetchWithdrawRates");
    co_return;
  }
  http_convention::log_body(r.body);
  data = http_convention::cut_reply(r.body);
  // A reference into the member data, which other routines also overwrite. It holds because
  // nothing below suspends; a co_await added before the last read would need a copy instead.
  const std::string& record = data[0];
  // The rates are stored before fill_withdraw_options runs, since it divides by them.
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
  Data::player.withdraw = Data::player.crowns;
  fill_withdraw_options(Data::player.chain == "enjin");
  mainmenu::show(engine(), "Canvas_withdraw_options");
}

// Nothing is sent yet: the code waits in Data::currency until the player confirms, and the HTTP
// request then posts it as the currency field.
void MainMenu::choose_currency(const char* code) {
  Data::currency = code;
  mainmenu::show(engine(), "Canvas_withdraw_confirm");
}

void MainMenu::withdraw_Game() { choose_currency("GAME"); }
void MainMenu::withdraw_ZIB() { choose_currency("MOXA"); }
void MainMenu::withdraw_BNB() { choose_currency("BNB"); }
void MainMenu::withdraw_ENJ() { choose_currency("ENJ"); }
// This code must stay equal to the one request_withdraw_server tests for when it reads the second
// amount.
void MainMenu::withdraw_Mirefall_Drams() { choose_currency("MF_DRAMS"); }
void MainMenu::withdraw_Skyloom_Gems() { choose_currency("LOOM_GEMS"); }
void MainMenu::withdraw_Tidewatch() { choose_currency("TW_PEARLS"); }

void MainMenu::closeWithdrawConfirm() { mainmenu::hide(engine(), "Canvas_withdraw_confirm"); }

void MainMenu::confirmWithdrawRequest() {
  mainmenu::hide(engine(), "Canvas_withdraw_confirm");
  request_withdraw();
}

void MainMenu::request_withdraw() {
  // 1. Below one dollar nothing is asked and nothing changes.
  if (Data::player.crowns < 10000) return;
  // 2. Zero on the device before anything is sent; the server's next update sets it again.
  Data::player.crowns = 0;
  // 3.
  if (http_mode(library)) {
    // The request names the wallet and the currency but no amount, so zeroing the balance first
    // does not alter what is sent.
    start_routine(request_withdraw_server());
  } else if (NetworkingManager* session = NetworkingManager::Instance(engine())) {
    session->request_withdraw();
  }
  // 4.
  mainmenu::hide(engine(), "Canvas_guide");
}

Routine MainMenu::request_withdraw_server() {
  const AppConfig& config = engine().service<const AppConfig>();
  GameLog::LogMessage("make withdraw request " + Data::currency);
  url = config.api + "/unityZIBFaucet_request_withdraw.php";
  const HttpFields fields = {{"wallet", Data::player.Wallet}, {"currency", Data::currency}};
  const HttpResult r = co_await engine().service<HttpClient>().post_form(url, fields);
  // A retry builds the fields anew, so it carries the currency chosen at that time.
  if (http_convention::failed(r)) {
    retry("request_withdraw_server");
    co_return;
  }
  http_convention::log_body(r.body);
  data = http_convention::cut_reply(r.body);
  const std::string& record = data[0];
  // The server's figure replaces the amount worked out on the device.
  Data::player.withdraw = read_decimal(record, "receivable:");
  GameLog::LogMessage("Data.player.withdraw " + culture::format_general(Data::player.withdraw));
  // For other currencies withdraw2 keeps its earlier value.
  if (Data::currency == "MF_DRAMS") Data::player.withdraw2 = read_decimal(record, "receivable2:");
  // Called last, once both amounts are stored, so the refresh does not run on the old ones.
  update_zib_display();
}

void MainMenu::closeWithdrawOptions() { mainmenu::hide(engine(), "Canvas_withdraw_options"); }
void MainMenu::showLowWithdrawWallet() { mainmenu::show(engine(), "Canvas_low_withdraw_balance"); }
void MainMenu::hideLowWithdrawWallet() { mainmenu::hide(engine(), "Canvas_low_withdraw_balance"); }
void MainMenu::close_zib_low() { mainmenu::hide(engine(), "Canvas_ZIB_low"); }
