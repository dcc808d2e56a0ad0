#pragma once
// The title screen: the app's first scene. One class, its member functions spread over
// the files of this folder by concern:
//
//   lifecycle.cpp      start-up, start, the build's configured starting flags, handlers
//   panels.cpp         the loading indicator, the panel loop, the panels' handlers
//   prelogin.cpp       the pre-login query, the retry dispatcher, the key lookup
//   signin.cpp         PreLogin, Login, the sign-in request, the start-up restore
//   reward_type.cpp    the reward-type choice and the Enjin wallet check
//   server_slots.cpp   the ten slot buttons, connect_to_server, login_checked
//   device_report.cpp  the device identifier and the device report

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/object.hpp"
#include "engine/routine.hpp"

class Library;

class Titlescreen : public crowns::engine::Component {
 public:
  // ---- Fields ----
  std::string url;                // address of the screen's last HTTP request
  std::vector<std::string> data;  // pieces of the screen's last reply
  bool version_wrong = false;     // set only, never cleared
  crowns::engine::GameObject* Library_ = nullptr;  // the persistent object named "Library"
  Library* library = nullptr;
  // The animated figure shown with the loading indicator. Bound when the screen is
  // created, because hideLoading deactivates it and an inactive object is not found.
  crowns::engine::GameObject* loading_pioneer = nullptr;

  // ---- lifecycle.cpp ----
  void awake() override;
  void start() override;
  std::span<const crowns::engine::Handler> handlers() const override;

  // ---- panels.cpp ----
  void update() override;  // the panel loop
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

  // ---- prelogin.cpp ----
  crowns::engine::Routine fetchCookieData();
  void retry(const std::string& function);
  static std::string GetDataValue(const std::string& data, const std::string& index);

  // ---- signin.cpp ----
  void PreLogin();
  void Login();
  crowns::engine::Routine new_login();
  void LoadUserDetailsStandalone();
  static bool IsValidETHAddress(const std::string& address);
  // Step 5 of the sign-in reply: every key of the record, in order, each stored at once.
  // Throws http_convention::ReplyError at the first key that cannot be read.
  static void read_login_reply(const std::string& record);
  // What Login_error_text says of a sign-in reply that could not be read: the value after
  // "error:", else after "response:"; empty when the reply names neither.
  static std::string signin_error_text(const std::string& record);

  // ---- reward_type.cpp ----
  void chain_choice();
  void toggle_chain_info();
  crowns::engine::Routine checkEnjinWallet();

  // ---- server_slots.cpp ----
  void updateServerButtons();
  void Server1();
  void Server2();
  void Server3();
  void Server4();
  void Server5();
  void Server6();
  void Server7();
  void Server8();
  void Server9();
  void Server10();
  // A press on a greyed slot: Popup_message_text says whether it is full or closed.
  void slot_refused(const std::string& slot);
  void connect_to_server();
  void login_checked();

  // ---- device_report.cpp ----
  std::string GetDeviceID();
  crowns::engine::Routine test_device_data_json();

 private:
  // lifecycle.cpp: true when the Library object was created with this scene, so that the
  // build's starting flags are raised once per run, as a starting value would be.
  bool library_is_new_ = false;

  // signin.cpp: "valid_login:" + t holds 1; the toggle's yellow and the terms message.
  bool remembered_valid(const std::string& t) const;
  void show_signin_error(const std::string& record);
  void ask_for_terms();
  // reward_type.cpp: the Login_Icon and chain_image columns of a kind.
  void apply_header(const std::string& kind);
  // panels.cpp: the lost-connection panel of loop step 10, which the retry dispatcher
  // also shows when the app's retry budget is spent.
  void show_connection_lost();
  // server_slots.cpp: the common steps of Server1 to Server10.
  void choose_slot(int slot);
  // server_slots.cpp: what connect_to_server and login_checked do once the session's
  // connect has ended; a newer connect_to_server makes an older one's continuation moot.
  crowns::engine::Routine connected_to_server(std::uint64_t attempt);
  crowns::engine::Routine checked_login_connected(std::string address);
  std::uint64_t connect_attempt_ = 0;
  // The slot button's label: its number, and "Full" or "Closed" under it when given.
  void label_slot(int slot, const std::string& state);
  // device_report.cpp: the device identifier of the pre-login query's first step.
  std::string device_identifier();
};
