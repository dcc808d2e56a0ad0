// The ten server slots (ports 7851 to 7860) and the title screen's two reactions to the
// server session: connecting to a reported port, and finishing a login check.

#include "app/http_convention.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "app/title/find.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/engine.hpp"
#include "engine/preferences.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
using title::find_widget;
using title::ServerSlots;

namespace {

// Paints the slot buttons from the counts and status in Data, turns a slot choice into a port, and
// signs in over the server session. The port is shared through Data::server_port: choose_slot
// writes it before calling Login, and connect_to_server reads it. Both reactions end in
// session->login once there is a connection. Without one, connect_to_server raises a Library flag,
// while login_checked falls back to new_login over HTTP.
std::string slot_name(const char* prefix, int slot) { return prefix + std::to_string(slot); }

}  // namespace

void ServerSlots::updateServerButtons() {
  // Every slot open and plainly labelled first.
  for (int slot = 1; slot <= 10; ++slot) {
    if (auto* button = find_widget<Button>(s_.engine(), slot_name("ServerButton", slot))) button->interactable = true;
    label_slot(slot, "");
  }
  // Busy.
  for (int slot = 1; slot <= 10; ++slot)
    if (Data::server_count(slot) > 199)
      if (auto* image = find_widget<Image>(s_.engine(), slot_name("ServerImage", slot)))
        image->picture = s_.engine().resources().picture("Images/Button01_s_Yellow");
  // Full.
  for (int slot = 1; slot <= 10; ++slot) {
    if (Data::server_count(slot) <= 399) continue;
    if (auto* button = find_widget<Button>(s_.engine(), slot_name("ServerButton", slot))) button->interactable = false;
    if (auto* image = find_widget<Image>(s_.engine(), slot_name("ServerImage", slot)))
      image->picture = s_.engine().resources().picture("Images/Button01_s_Red");
    label_slot(slot, "Full");
  }
  // Closed.
  for (int slot = 1; slot <= 10; ++slot) {
    if (Data::server_status(slot) != 0) continue;
    if (auto* button = find_widget<Button>(s_.engine(), slot_name("ServerButton", slot))) button->interactable = false;
    if (auto* image = find_widget<Image>(s_.engine(), slot_name("ServerImage", slot)))
      image->picture = s_.engine().resources().picture("Images/Button01_s_Red");
    label_slot(slot, "Closed");
  }
}

void ServerSlots::label_slot(int slot, const std::string& state) {
  // The slot's number, and under it why it cannot be chosen, in white on the red.
  auto* label = find_widget<Label>(s_.engine(), slot_name("ServerLabel", slot));
  if (label == nullptr) return;
  label->text = std::to_string(slot);
  label->colour = {0.07f, 0.08f, 0.14f, 1};
  if (state.empty()) return;
  label->text += "\n";
  label->text += state;
  label->colour = {1, 1, 1, 1};
}

void ServerSlots::choose_slot(int slot) {
  s_.panels.showLoading();
  if (auto* button = find_widget<Button>(s_.engine(), slot_name("ServerButton", slot))) button->interactable = false;
  Data::server_port = 7850 + slot;
  // Login may stop early; the slot stays greyed and the selection closes regardless.
  s_.signin.Login();
  if (auto* canvas = find_widget<Canvas>(s_.engine(), "Canvas_ServerSelect")) canvas->enabled = false;
}

void ServerSlots::connect_to_server() {
  GameLog::LogMessage("connect_to_server");
  // No slot: every one is full.
  if (Data::server_port == 0) {
    if (auto* canvas = find_widget<Canvas>(s_.engine(), "Canvas_ServersFull")) canvas->enabled = true;
    return;
  }
  NetworkingManager* session = NetworkingManager::Instance(s_.engine());
  if (session == nullptr) return;
  // Any earlier connection goes first.
  session->client->disconnect();
  GameLog::LogMessage("port " + std::to_string(Data::server_port));
  // The connect runs beside the frame loop; the sign-in goes on when it ends.
  if (session->client->state() == crowns::wire::State::Connected) {
    GameLog::LogMessage("already connected");
  } else {
    session->Connect();
    s_.start_routine(connected_to_server(++connect_attempt_));
    return;
  }
  // The session's login reply raises Library.login; the panel loop then loads Main.
  session->login(Data::player.Wallet);
}

Routine ServerSlots::connected_to_server(std::uint64_t attempt) {
  NetworkingManager* session = NetworkingManager::Instance(s_.engine());
  if (session == nullptr) co_return;
  // Only a connect that failed puts the app into HTTP mode.
  const bool ok = session->connecting() ? co_await session->connect_ended() : session->IsConnected();
  if (attempt != connect_attempt_) co_return;
  if (!ok) {
    if (s_.library != nullptr) s_.library->failed_to_connect_to_server = true;
    co_return;
  }
  GameLog::LogMessage("just connected");
  session->login(Data::player.Wallet);
}

void ServerSlots::login_checked() {
  GameLog::LogMessage("Data.check_login " + std::to_string(Data::check_login));
  // The check answered 1: the typed address signs in over the session.
  if (Data::check_login == 1) {
    auto* field = find_widget<InputField>(s_.engine(), "LoginField_email");
    if (field == nullptr) return;
    auto& prefs = s_.engine().service<Preferences>();
    std::string a = field->text;
    prefs.set_string("savedEmail", a);
    prefs.set_int("userDataSaved", 1);
    prefs.set_int("eulaconfirm", 1);
    a = http_convention::trim_spaces(a);
    NetworkingManager* session = NetworkingManager::Instance(s_.engine());
    if (session != nullptr && (session->IsConnected() || session->Connect())) {
      Data::player.Wallet = a;
      session->login(a);
      return;
    }
    if (session != nullptr && session->connecting()) {
      s_.start_routine(checked_login_connected(a));
      return;
    }
  }
  // The check did not answer 1, or no connection could be made.
  s_.start_routine(s_.signin.new_login());
}

Routine ServerSlots::checked_login_connected(std::string address) {
  NetworkingManager* session = NetworkingManager::Instance(s_.engine());
  if (session != nullptr && co_await session->connect_ended()) {
    Data::player.Wallet = address;
    session->login(address);
    co_return;
  }
  s_.start_routine(s_.signin.new_login());
}
