#pragma once
// The main screen: the scene "Main" after sign-in, on the object "Main Camera". The screen
// itself holds the start-up, the fixed step, the handler table and the retry dispatcher;
// each concern is a part of its own, in the files of this folder:
//
//   lifecycle.cpp        start-up, start, the handler table
//   fixed_step.cpp       the keep-alive ping and the Library flags, every fixed step
//   retry.cpp            the retry dispatcher and checkConnection
//   balance_display.*    BalanceDisplay: update_zib_display and the number texts it writes
//   panels.*             Panels: the panel handlers, the reward marker (visualise_gem), the toast
//   withdrawal.*         Withdrawal: the options panel, the rates, the withdrawal request
//   referrals.*          Referrals: referral codes, the referral link, the pending-rewards list
//   consent.*            Consent: the consent flow
//   account.*            Account: deletion, logout, closing the app
//   links.*              Links: offer walls, the video offer, share, social and partner pages
//
// Every operation of the parts is published under its own name in the screen's handler
// table, which is how layouts, scripts and other code reach it. Other code reaches the
// screen through the object "Main Camera": the advert controller calls update_zib_display
// after a credit and visualise_gem for the reward marker. The member functions below that
// only hand on to a part are the ones that code in C++ (tests, benchmarks) calls.

#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/main/account.hpp"
#include "app/main/balance_display.hpp"
#include "app/main/consent.hpp"
#include "app/main/links.hpp"
#include "app/main/panels.hpp"
#include "app/main/referrals.hpp"
#include "app/main/withdrawal.hpp"
#include "app/request.hpp"
#include "engine/object.hpp"
#include "engine/routine.hpp"

class Library;
namespace crowns::engine {
class Slider;
class Label;
}  // namespace crowns::engine

class MainMenu : public crowns::engine::Component {
 public:
  // ---- Fields ----
  std::string url;                // endpoint of the HTTP request under way
  std::vector<std::string> data;  // the last keyed HTTP reply, cut at each ";"
  Library* library = nullptr;     // the persistent object named "Library"
  // Time of the last keep-alive ping; at first the earliest representable date-time,
  // 1 January of year 1 (microseconds reach that far; the clock's own ticks do not).
  using UtcTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
  static constexpr UtcTime kEarliest{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
  UtcTime five_second = kEarliest;
  crowns::engine::Slider* slider = nullptr;          // the slider inside daily_pool_bar
  crowns::engine::Label* daily_pool_text = nullptr;  // the label beside the bar

  // ---- lifecycle.cpp ----
  void awake() override;  // start-up
  void start() override;
  std::span<const crowns::engine::Handler> handlers() const override;

  // ---- fixed_step.cpp ----
  void fixed_update() override;
  // The seconds component of now - last that the keep-alive tests against 5.
  static int keep_alive_seconds(UtcTime now, UtcTime last);

  // ---- retry.cpp ----
  void retry(const std::string& name);
  void checkConnection(const std::string& name);
  // A failed exchange of the routine `name` goes to retry.
  http_request::OnFailure retry_as(std::string name);

  // ---- the parts ----
  mainmenu::BalanceDisplay& balance() { return balance_; }
  mainmenu::Panels& panels() { return panels_; }
  mainmenu::Withdrawal& withdrawal() { return withdrawal_; }
  mainmenu::Referrals& referrals() { return referrals_; }
  mainmenu::Consent& consent() { return consent_; }
  mainmenu::Account& account() { return account_; }
  mainmenu::Links& links() { return links_; }

  // ---- handed on to the parts ----
  void update_zib_display() { balance_.update_zib_display(); }
  void logs_received() { referrals_.logs_received(); }
  void showWithdrawConfirm() { withdrawal_.showWithdrawConfirm(); }
  void withdraw_ZIB() { withdrawal_.withdraw_ZIB(); }
  void confirmWithdrawRequest() { withdrawal_.confirmWithdrawRequest(); }
  void request_withdraw() { withdrawal_.request_withdraw(); }
  void closeWithdrawOptions() { withdrawal_.closeWithdrawOptions(); }
  void closeWithdraw() { panels_.closeWithdraw(); }
  void options_confirm_delete_account() { account_.options_confirm_delete_account(); }
  bool withdrawal_out() const { return withdrawal_.out(); }
  crowns::engine::Routine fetchWithdrawRates() { return withdrawal_.fetchWithdrawRates(); }
  crowns::engine::Routine SubmitReferral() { return referrals_.SubmitReferral(); }
  crowns::engine::Routine show_pending_zib() { return referrals_.show_pending_zib(); }
  crowns::engine::Routine UserConsents(std::string result) { return consent_.UserConsents(std::move(result)); }
  static double withdrawal_fee(double balance) { return mainmenu::Withdrawal::withdrawal_fee(balance); }
  static std::string withdraw_confirm_text(const std::string& currency, const std::string& amount) {
    return mainmenu::Withdrawal::withdraw_confirm_text(currency, amount);
  }
  static std::string withdraw_refusal_text(const std::string& response) {
    return mainmenu::Withdrawal::withdraw_refusal_text(response);
  }
  static double truncated(double v, int decimals) { return mainmenu::BalanceDisplay::truncated(v, decimals); }
  static std::string balance_text(double crowns) { return mainmenu::BalanceDisplay::balance_text(crowns); }
  static std::string GetDaySuffix(int day) { return mainmenu::Referrals::GetDaySuffix(day); }

 private:
  mainmenu::BalanceDisplay balance_{*this};
  mainmenu::Panels panels_{*this};
  mainmenu::Withdrawal withdrawal_{*this};
  mainmenu::Referrals referrals_{*this};
  mainmenu::Consent consent_{*this};
  mainmenu::Account account_{*this};
  mainmenu::Links links_{*this};
};

inline crowns::engine::Engine& mainmenu::Part::engine() const { return screen_.engine(); }
