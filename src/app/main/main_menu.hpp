#pragma once
// The main screen: the scene "Main" after sign-in, on the object "Main Camera". One
// class, its member functions spread over the files of this folder by concern:
//
//   lifecycle.cpp        start-up, start, the handler table
//   fixed_step.cpp       the keep-alive ping and the Library flags, every fixed step
//   balance_display.cpp  update_zib_display and the number texts it writes
//   retry.cpp            the retry dispatcher, checkConnection, the key lookup
//   panels.cpp           the panel handlers and the reward marker (visualise_gem)
//   withdrawal.cpp       the options panel, the rates, the withdrawal request
//   referrals.cpp        referral codes, the referral link, the pending-rewards list
//   consent.cpp          the consent flow
//   account.cpp          deletion, logout, closing the app
//   links.cpp            offer walls, the video offer, share, social and partner pages
//
// Other code reaches the screen through the object "Main Camera": the advert controller
// calls update_zib_display after a credit and visualise_gem for the reward marker.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/main/link_watch.hpp"
#include "engine/object.hpp"
#include "engine/routine.hpp"

class Library;
namespace crowns::sdk::consent {
struct ServiceConsent;
}  // namespace crowns::sdk::consent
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

  // ---- balance_display.cpp ----
  void update_zib_display();
  // The advert credits not yet with the server beside the balance, and the offline banner
  // while they wait for a connection; written only when what they say changes.
  void show_reports_waiting();
  // Whether anything waits on the network now, and whether an answer came since the last
  // look; the offline banner follows them (LinkWatch).
  bool link_waiting();
  bool link_answered();
  // The texts update_zib_display writes, one function per rule, for the tables of tests.
  static std::string withdraw_notice(const std::string& currency, double amount);
  static std::string pool_percent(double pool, double limit);
  // The whole part of a value as a float for the pool bar; 0 for a value that is not finite.
  static float whole_float(double v);
  // The whole part (rounded down) as text, no grouping; "0" for a value that is not finite.
  static std::string whole_text(double v);
  // A figure cut (not rounded) to `decimals` decimals, so that it never reads as more than it
  // is: 9999.99 is 9999.9. 0 for a value that is not finite.
  static double truncated(double v, int decimals);
  // The balance beside the withdraw control: one decimal, cut; "0" when not finite.
  static std::string balance_text(double crowns);

  // A short word on what just happened (Toast, Toast_text), shown for kToastSeconds; a
  // new one replaces the one shown.
  void toast(const std::string& text);
  static constexpr float kToastSeconds = 2.5f;

  // ---- retry.cpp ----
  void retry(const std::string& name);
  void retry1(const std::string& name, const std::string& value);
  void checkConnection(const std::string& name);
  static std::string GetDataValue(const std::string& data, const std::string& index);

  // ---- panels.cpp ----
  void visualise_gem(const std::string& amount);
  void showAdGuide();
  void closeAdGuide();
  void showAdInterrupted();
  void closeAdInterrupted();
  void showAdRegions();
  void closeAdRegions();
  void showMoreZIB();
  void closeMoreZIB();
  void close_pool_warning();
  void closeWithdraw();
  // The panels of a withdrawal whose outcome is not known, of a refusal, and of a referral's result.
  void closeWithdrawUnknown();
  void closeWithdrawRefused();
  void closeReferralResult();
  void toggleOptions();

  // ---- withdrawal.cpp ----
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
  static bool IsValidETHAddress(const std::string& address);
  // The fee of a withdrawal in normal mode, by the balance.
  static double withdrawal_fee(double balance);
  // What the confirmation says: the amount and the destination as the chosen row shows them.
  static std::string withdraw_confirm_text(const std::string& currency, const std::string& amount);
  // The refusal panel's text for a reply's "response:" value (empty: the reply gave none).
  static std::string withdraw_refusal_text(const std::string& response);
  // Seconds the session's answer to a withdrawal is waited for before its outcome is unknown.
  static constexpr double kSessionWithdrawAnswerSeconds = 10;
  // Whether a confirmed withdrawal waits for its answer.
  bool withdrawal_out() const { return withdrawal_ == WithdrawalState::out; }

  // ---- referrals.cpp ----
  void showReferralSubmit();
  void closeReferralSubmit();
  void submitReferralSubmit();
  crowns::engine::Routine SubmitReferral();
  // A referral code kept while the session was down has been sent (the session calls it).
  void showReferralSent();
  // What Canvas_referral_result says of an HTTP referral reply's first piece.
  static std::string referral_reply_text(const std::string& record);
  void copy_ref_code();
  void showPendingZIB();
  crowns::engine::Routine show_pending_zib();
  void logs_received();
  void closePendingZIB();
  static std::string GetDaySuffix(int day);
  std::string referral_link() const;

  // ---- consent.cpp ----
  void startConsent();
  void showCMPoptions();
  void closeCMPPrompt();
  void UpdateServices(const std::vector<crowns::sdk::consent::ServiceConsent>& consents);
  void getTCFstring();
  crowns::engine::Routine UserConsents(std::string result);
  // Callbacks of the SDKs hold this and do nothing once the screen is gone.
  std::weak_ptr<bool> alive_token() const { return alive_; }

  // ---- account.cpp ----
  void delete_account();
  // Button_confirm_delete is interactable only while delete_input_field holds DELETE.
  void delete_input_changed();
  void options_cancel_delete_account();
  void options_confirm_delete_account();
  void logout();
  void app_close();

  // ---- links.cpp ----
  void launch_theorem();
  void launch_cpxresearch();
  void launch_adscend();
  void games_offerwall();
  void launch_videos();
  void share_on_twitter();
  void share_on_facebook();
  void facebook();
  void telegram();
  void discord();
  void twitter();
  void more_games();
  void privacy();
  void terms();
  void pcversion();
  void stormkeep();
  void toggleSkyloom();
  void toggleMirefall();
  void toggleTidewatch();
  void SkyloomStore();
  void SkyloomWebsite();
  void MirefallStore();
  void MirefallWebsite();
  void TidewatchStore();
  void TidewatchWebsite();

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  float balance_font_ = 0;     // the layout's size of zib_balance, once read
  double shown_pending_ = -1;  // what pending_credit_text says, -1 before it was written
  int shown_offline_ = -1;     // whether Banner_offline is shown, -1 before it was set
  crowns::app::LinkWatch link_;
  float toast_until_ = -1;  // engine time at which the toast goes; -1 when none is shown
  void toast_step();        // takes the toast away when its time is up; tells of failed opens
  // What link_answered saw at its last look.
  std::uint64_t http_answered_seen_ = 0;
  std::uint64_t messages_seen_ = 0;  // the session's count of handled messages at the last look
  bool connected_seen_ = false;
  bool receipts_seen_ = false;
  std::size_t outbox_seen_ = 0;
  bool session_heard_ = false;  // a flag raised by a session message was taken this step
  // withdrawal.cpp: step 2 of showWithdrawConfirm and of fetchWithdrawRates; `opening` is
  // false when the amounts are written again behind a closed panel.
  void fill_withdraw_options(bool enjin, bool opening = true);
  void choose_currency(const char* code);
  // referrals.cpp
  void show_referral_result(const std::string& text);
  // One confirmed withdrawal, from its confirmation to its answer. `unanswered`: the session
  // did not answer in time; a late answer with a payout still counts.
  enum class WithdrawalState { none, out, unanswered };
  WithdrawalState withdrawal_ = WithdrawalState::none;
  bool withdraw_post_due_ = false;   // the HTTP post of the confirmed request has not gone yet
  bool withdraw_by_session_ = false;  // the request went as a session message
  double withdraw_taken_ = 0;         // the balance the request took off the screen
  std::string withdraw_currency_;     // the currency of the last request sent
  std::uint64_t withdraw_serial_ = 0;
  void withdrawal_paid();
  void withdrawal_refused(const std::string& text);
  void withdrawal_unknown();
  void withdrawal_balance_back();
  std::string notice_currency() const;  // the last request's currency, else the chosen one
  crowns::engine::Routine send_session_withdrawal(std::uint64_t serial);
  crowns::engine::Routine await_session_withdrawal(std::uint64_t serial);
  // links.cpp
  void open(const std::string& address);
  std::string offer_wall(const std::string& base, const std::string& uuid) const;
};
