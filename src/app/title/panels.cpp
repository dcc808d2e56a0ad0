// The loading indicator, the panel loop that turns the Library's and Data's flags into
// panels and texts once per frame, and the handlers of the panels' buttons.

#include <utility>

#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/title/find.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/platform/browser.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
using title::find_widget;
using title::Panels;

namespace {

void set_canvas(const Engine& engine, const char* name, bool enabled) {
  if (auto* canvas = find_widget<Canvas>(engine, name)) canvas->enabled = enabled;
}

void set_text(const Engine& engine, const char* name, const std::string& text) {
  if (auto* label = find_widget<Label>(engine, name)) label->text = text;
}

void set_interactable(const Engine& engine, const char* name, bool on) {
  if (auto* button = find_widget<Button>(engine, name)) button->interactable = on;
}

// The flag rule: a flag is tested and cleared in one step, before its action, so that a
// flag raised again while the action runs is handled in the next frame.
bool take(bool& flag) { return std::exchange(flag, false); }

}  // namespace

// ---- Loading indicator ----

void Panels::showLoading() {
  set_canvas(s_.engine(), "Canvas_loading", true);
  if (s_.loading_pioneer != nullptr) {
    s_.loading_pioneer->set_active(true);
    if (auto* animator = s_.loading_pioneer->get<Animator>()) animator->set_bool("walking", true);
  }
}

void Panels::hideLoading() {
  set_canvas(s_.engine(), "Canvas_loading", false);
  // The animator's "walking" stays as it is; the figure is simply put away.
  if (s_.loading_pioneer != nullptr) s_.loading_pioneer->set_active(false);
}

// ---- Panel loop ----

void Titlescreen::update() {
  if (library != nullptr) {
    // No message handler raises it; a build that does reaches the slot connection.
    if (take(library->server_port)) server_slots.connect_to_server();
    // The session accepted the login.
    if (take(library->login)) engine().load_scene("Main");
    // The session answered a login check.
    if (take(library->check_login)) {
      GameLog::LogMessage("library.check_login == true)");
      server_slots.login_checked();
    }
    // A refused login.
    if (take(library->login_fail)) panels.incorrectDetails();
    // The servers are down for maintenance.
    if (take(library->Maintenance)) {
      set_interactable(engine(), "Button_Login", false);
      set_text(engine(), "update_text", "maintenance\n servers will be back as soon as possible");
      set_canvas(engine(), "Canvas_maintenance", true);
      set_canvas(engine(), "Canvas_Version", false);
    }
  }
  // The address limit, the device limit, no device identifier for a login.
  if (take(Data::ip_limit)) set_canvas(engine(), "Canvas_ip_limit", true);
  if (take(Data::device_limit)) set_canvas(engine(), "Canvas_device_limit", true);
  if (take(Data::device_id)) set_canvas(engine(), "Canvas_device_id", true);
  if (library == nullptr) return;
  // The app is older than the server accepts.
  if (take(library->versionMissmatch)) {
    version_wrong = true;
    GameLog::LogMessage("Canvas_Version error");
    set_canvas(engine(), "Canvas_Version", true);
  }
  // The session found itself disconnected after reporting an advert.
  if (take(library->INACTIVITY_DISCONNECT)) {
    GameLog::LogMessage("INACTIVITY_DISCONNECT");
    panels.show_connection_lost();
  }
  // No device identifier could be made.
  if (take(library->device_error)) {
    GameLog::LogMessage("device error");
    set_canvas(engine(), "Canvas_Device", true);
  }
}

void Panels::show_connection_lost() {
  set_interactable(s_.engine(), "Button_Login", false);
  set_text(s_.engine(), "device_text_Title", "Connection Lost");
  set_text(s_.engine(), "device_issue_text", "Please restart the app");
  set_canvas(s_.engine(), "Canvas_Device", true);
}

// ---- Handlers of the panels' buttons ----

void Panels::openEULA() { s_.engine().service<Browser>().open_url(s_.engine().service<const AppConfig>().eula_link); }

void Panels::forgotPassword() {
  s_.engine().service<Browser>().open_url(s_.engine().service<const AppConfig>().password_reset_link);
}

void Panels::closeServersFull() { set_canvas(s_.engine(), "Canvas_ServersFull", false); }

void Panels::closeBadIP() {
  set_canvas(s_.engine(), "Canvas_ip_limit", false);
  set_canvas(s_.engine(), "Canvas_device_limit", false);
  set_canvas(s_.engine(), "Canvas_device_id", false);
}

void Panels::closeBadDevice() { s_.engine().quit(); }

void Panels::retry_connection() {
  GameLog::LogMessage("retry_connection");
  if (s_.library != nullptr) s_.library->FailSafe = 0;
  set_canvas(s_.engine(), "Canvas_Device", false);
  s_.start_routine(s_.prelogin.fetchCookieData());
}

void Panels::closeBadConnection() { s_.engine().quit(); }

void Panels::slot_refused(const std::string& slot) {
  const auto n = crowns::culture::parse_int(slot);
  if (!n || *n < 1 || *n > 10) return;
  std::string text = "Server ";
  text += std::to_string(*n);
  if (Data::server_status(*n) == 0) {
    text += " is closed: choose another";
  } else if (Data::server_count(*n) > 399) {
    text += " is full: choose another";
  } else {
    text += " cannot be chosen now";  // greyed by an earlier press
  }
  set_text(s_.engine(), "Popup_message_text", text);
}

void Panels::closeVersionPanel() {
  if (s_.version_wrong) s_.engine().service<Browser>().open_url(s_.engine().service<const AppConfig>().store_link);
  s_.engine().quit();
}

void Panels::incorrectDetails() { set_text(s_.engine(), "Popup_message_text", "Email or Password Incorrect"); }

void Panels::serverError() { set_text(s_.engine(), "Popup_message_text", "Server Error"); }

void Panels::wrongGeo() { set_text(s_.engine(), "Popup_message_text", "This app is for Great Britain users only"); }

void Panels::wrongVersion(const std::string& vnumber) {
  set_text(s_.engine(), "failecConnectResponseText", "Please use version " + vnumber + " until the new season starts");
  set_canvas(s_.engine(), "Canvas_failed_to_connect", true);
}
