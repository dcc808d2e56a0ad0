#pragma once
// The title screen's parts, one object each, owned by the screen (titlescreen.hpp): they
// live and die with it, run their routines as its own, and share its fields (the last
// request's address and reply, the Library). Each function keeps the name the screen
// publishes it under, so that a name found in a layout or a script leads here.

#include <cstdint>
#include <string>

#include "engine/routine.hpp"

class Titlescreen;

namespace title {

// The loading indicator and the handlers of the panels' buttons (panels.cpp).
class Panels {
 public:
  explicit Panels(Titlescreen& screen) : s_(screen) {}

  void showLoading();
  void hideLoading();
  void openEULA();
  void forgotPassword();
  void closeServersFull();
  void closeBadIP();
  void closeBadDevice();
  // The device panel's Retry: a new retry budget, the panel put away and the pre-login
  // query started again, so that a player who started without a network is not left with
  // a restart as the only way on.
  void retry_connection();
  void closeBadConnection();
  void closeVersionPanel();
  void incorrectDetails();
  void serverError();
  void wrongGeo();
  void wrongVersion(const std::string& vnumber);
  // A press on a greyed slot: Popup_message_text says whether it is full or closed.
  void slot_refused(const std::string& slot);
  // The lost-connection panel, which the panel loop shows for the session's inactivity
  // disconnect and the retry dispatcher when the app's retry budget is spent.
  void show_connection_lost();

 private:
  Titlescreen& s_;
};

// The pre-login query (prelogin.cpp).
class PreloginQuery {
 public:
  explicit PreloginQuery(Titlescreen& screen) : s_(screen) {}

  crowns::engine::Routine fetchCookieData();

 private:
  Titlescreen& s_;
};

// PreLogin, Login, the sign-in request and the start-up restore (signin.cpp).
class SignIn {
 public:
  explicit SignIn(Titlescreen& screen) : s_(screen) {}

  void PreLogin();
  void Login();
  crowns::engine::Routine new_login();
  void LoadUserDetailsStandalone();
  static bool IsValidETHAddress(const std::string& address);
  // What Login_error_text says of a sign-in reply that could not be read: the value after
  // "error:", else after "response:"; empty when the reply names neither.
  static std::string signin_error_text(const std::string& record);

 private:
  // "valid_login:" + t holds 1; the toggle's yellow and the terms message.
  bool remembered_valid(const std::string& t) const;
  void show_signin_error(const std::string& record);
  void ask_for_terms();

  Titlescreen& s_;
};

// The reward-type choice and the Enjin wallet check (reward_type.cpp).
class RewardType {
 public:
  explicit RewardType(Titlescreen& screen) : s_(screen) {}

  void chain_choice();
  void toggle_chain_info();
  crowns::engine::Routine checkEnjinWallet();
  // The Login_Icon and chain_image columns of a kind.
  void apply_header(const std::string& kind);

 private:
  Titlescreen& s_;
};

// The ten slot buttons and the screen's two reactions to the server session
// (server_slots.cpp).
class ServerSlots {
 public:
  explicit ServerSlots(Titlescreen& screen) : s_(screen) {}

  void updateServerButtons();
  // The press on slot 1 to 10 (the handlers Server1 to Server10).
  void choose_slot(int slot);
  void connect_to_server();
  void login_checked();

 private:
  // What connect_to_server and login_checked do once the session's connect has ended; a
  // newer connect_to_server makes an older one's continuation moot.
  crowns::engine::Routine connected_to_server(std::uint64_t attempt);
  crowns::engine::Routine checked_login_connected(std::string address);
  // The slot button's label: its number, and "Full" or "Closed" under it when given.
  void label_slot(int slot, const std::string& state);

  Titlescreen& s_;
  std::uint64_t connect_attempt_ = 0;
};

// The device identifier and the device report (device_report.cpp).
class DeviceReport {
 public:
  explicit DeviceReport(Titlescreen& screen) : s_(screen) {}

  std::string GetDeviceID();
  crowns::engine::Routine test_device_data_json();
  // The device identifier of the pre-login query's first step.
  std::string device_identifier();

 private:
  Titlescreen& s_;
};

}  // namespace title
