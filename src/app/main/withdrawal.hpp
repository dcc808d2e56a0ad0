#pragma once
// The withdrawal: the options panel with the amount of each destination, the rates, and
// one confirmed request from its confirmation to its answer.

#include <cstdint>
#include <string>

#include "app/main/part.hpp"
#include "engine/routine.hpp"

struct Player;

namespace mainmenu {

class Withdrawal : Part {
 public:
  explicit Withdrawal(MainMenu& screen) : Part(screen) {}

  void showWithdrawConfirm();
  crowns::engine::Routine fetchWithdrawRates();
  void withdraw_Game();
  void withdraw_ZIB();
  void withdraw_BNB();
  void withdraw_ENJ();
  void withdraw_Mirefall_Drams();
  void withdraw_Skyloom_Gems();
  void withdraw_Tidewatch();
  void closeWithdrawConfirm();
  void confirmWithdrawRequest();
  void request_withdraw();
  crowns::engine::Routine request_withdraw_server();
  void closeWithdrawOptions();
  void showLowWithdrawWallet();
  void hideLowWithdrawWallet();
  void close_zib_low();  // the layout's way out of Canvas_ZIB_low

  // The fee of a withdrawal in normal mode, by the balance.
  static double withdrawal_fee(double balance);
  // What the confirmation says: the amount and the destination as the chosen row shows them.
  static std::string withdraw_confirm_text(const std::string& currency, const std::string& amount);
  // The refusal panel's text for a reply's "response:" value (empty: the reply gave none).
  static std::string withdraw_refusal_text(const std::string& response);
  // Seconds the session's answer to a withdrawal is waited for before its outcome is unknown.
  static constexpr double kSessionWithdrawAnswerSeconds = 10;

  // Whether a confirmed withdrawal waits for its answer.
  bool out() const { return state_ == State::out; }
  // The balance the request took off the screen while it is out.
  double taken() const { return taken_; }
  // A balance update: one that carries a payout while a session withdrawal waits is its answer.
  void balance_updated(const Player& player);
  // The last request's currency, else the chosen one: the payout notice names it.
  std::string notice_currency() const;

 private:
  // The amounts of the options panel; `opening` is false when they are written again
  // behind a closed panel.
  void fill_withdraw_options(bool enjin, bool opening = true);
  void choose_currency(const char* code);
  void withdrawal_paid();
  void withdrawal_refused(const std::string& text);
  void withdrawal_unknown();
  void withdrawal_balance_back();
  crowns::engine::Routine send_session_withdrawal(std::uint64_t serial);
  crowns::engine::Routine await_session_withdrawal(std::uint64_t serial);

  // One confirmed withdrawal, from its confirmation to its answer. `unanswered`: the session
  // did not answer in time; a late answer with a payout still counts.
  enum class State { none, out, unanswered };
  State state_ = State::none;
  bool post_due_ = false;    // the HTTP post of the confirmed request has not gone yet
  bool by_session_ = false;  // the request went as a session message
  double taken_ = 0;         // the balance the request took off the screen
  std::string currency_;     // the currency of the last request sent
  std::uint64_t serial_ = 0;
};

}  // namespace mainmenu
