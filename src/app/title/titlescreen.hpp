#pragma once
// The title screen: the app's first scene. The screen runs its start-up, its panel loop and
// its retry dispatcher, publishes every handler, and delegates the rest to one part each
// (components.hpp), their functions spread over the files of this folder by concern:
//
//   lifecycle.cpp      start-up, start, the build's configured starting flags, handlers
//   panels.cpp         the panel loop; Panels: the loading indicator, the panels' handlers
//   prelogin.cpp       the retry dispatcher, the key lookup; PreloginQuery: the query
//   signin.cpp         SignIn: PreLogin, Login, the sign-in request, the start-up restore
//   reward_type.cpp    RewardType: the reward-type choice and the Enjin wallet check
//   server_slots.cpp   ServerSlots: the ten slot buttons, connect_to_server, login_checked
//   device_report.cpp  DeviceReport: the device identifier and the device report

#include <span>
#include <string>
#include <vector>

#include "app/request.hpp"
#include "app/title/components.hpp"
#include "engine/object.hpp"
#include "engine/routine.hpp"

class Library;

class Titlescreen : public crowns::engine::Component {
 public:
  // ---- Fields ----
  std::string url;                                 // address of the screen's last HTTP request
  std::vector<std::string> data;                   // pieces of the screen's last reply
  bool version_wrong = false;                      // set only, never cleared
  crowns::engine::GameObject* Library_ = nullptr;  // the persistent object named "Library"
  Library* library = nullptr;
  // The animated figure shown with the loading indicator. Bound when the screen is
  // created, because hideLoading deactivates it and an inactive object is not found.
  crowns::engine::GameObject* loading_pioneer = nullptr;

  // ---- Parts ----
  title::Panels panels{*this};
  title::PreloginQuery prelogin{*this};
  title::SignIn signin{*this};
  title::RewardType reward_type{*this};
  title::ServerSlots server_slots{*this};
  title::DeviceReport device_report{*this};

  // ---- lifecycle.cpp ----
  void awake() override;
  void start() override;
  std::span<const crowns::engine::Handler> handlers() const override;

  // ---- panels.cpp ----
  void update() override;  // the panel loop

  // ---- prelogin.cpp ----
  // Starts the named routine again while the app's retry budget lasts; once it is spent,
  // the loading indicator goes and the lost-connection panel shows.
  void retry(const std::string& function);
  // What a part's request hands a failure to: this dispatcher, under the routine's name.
  http_request::OnFailure on_failure(std::string routine);
  static std::string GetDataValue(const std::string& data, const std::string& index);

  // ---- signin.cpp ----
  // Every key of the sign-in reply's record, in order, each stored at once. Throws
  // http_convention::ReplyError at the first key that cannot be read.
  static void read_login_reply(const std::string& record);

 private:
  // lifecycle.cpp: true when the Library object was created with this scene, so that the
  // build's starting flags are raised once per run, as a starting value would be.
  bool library_is_new_ = false;
};
