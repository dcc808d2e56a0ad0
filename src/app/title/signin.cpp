// The sign-in: the checks made on the typed text (PreLogin, Login), the sign-in request
// and its reply (new_login), and the start-up restore of the saved details.

#include <utility>

#include "app/config.hpp"
#include "app/http_convention.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/request.hpp"
#include "app/title/find.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/platform/hostname.hpp"
#include "engine/preferences.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
using http_convention::read_decimal;
using http_convention::read_int;
using http_convention::trim_spaces;
using title::find_widget;
using title::SignIn;

namespace {

// Takes the typed text through to a finished sign-in. PreLogin screens it and calls Login, which
// sends a valid address straight to new_login and anything else through checkEnjinWallet first;
// new_login posts the text, stores the reply in Data and, unless a version, proxy or VPN stop
// applies, starts the device report. These steps share the LoginField_email widget, the saved
// preferences and Data::player. At start-up, LoadUserDetailsStandalone puts the saved preferences
// back on the screen.
constexpr const char* kPlaceholder = "Enter Wallet Address";

// The first text label inside `obj`, depth first in child order.
Label* first_label_inside(const GameObject& obj) {
  for (const auto& child : obj.children()) {
    // An inactive child is passed over together with everything below it, even if a label further
    // down is itself active.
    if (!child->active_self()) continue;
    if (auto* label = child->get<Label>()) return label;
    // A child's own label wins over those of its descendants, and its whole subtree is searched
    // before the next sibling.
    if (auto* label = first_label_inside(*child)) return label;
  }
  return nullptr;
}

}  // namespace

bool SignIn::IsValidETHAddress(const std::string& address) { return http_convention::IsValidETHAddress(address); }

bool SignIn::remembered_valid(const std::string& t) const {
  const auto& prefs = s_.engine().service<Preferences>();
  const std::string key = "valid_login:" + t;
  return prefs.has_key(key) && prefs.get_int(key) == 1;
}

void SignIn::ask_for_terms() {
  if (auto* toggle = find_widget<Toggle>(s_.engine(), "eulaconfirm"))
    if (s_.library != nullptr) toggle->normal_colour = s_.library->colors["yellow"].to_colour();
  if (auto* label = find_widget<Label>(s_.engine(), "Popup_message_text"))
    label->text = "You must accept the Terms & Conditions";
}

void SignIn::PreLogin() {
  auto* field = find_widget<InputField>(s_.engine(), "LoginField_email");
  if (field == nullptr) return;
  auto& prefs = s_.engine().service<Preferences>();

  // The text exactly as typed.
  const std::string t = field->text;
  const bool remembered = remembered_valid(t);
  // An empty field gets its placeholder back; the placeholder itself is not an address.
  if (t.empty()) {
    field->text = kPlaceholder;
    return;
  }
  if (t == kPlaceholder) return;
  // A valid EVM address is remembered as valid.
  if (!remembered && IsValidETHAddress(t)) prefs.set_int("valid_login:" + t, 1);
  // The terms must be accepted before the sign-in.
  auto* toggle = find_widget<Toggle>(s_.engine(), "eulaconfirm");
  if (toggle == nullptr) return;
  if (toggle->is_on) {
    s_.panels.showLoading();
    Data::server_port = 7851;
    Login();
  } else {
    ask_for_terms();
  }
}

void SignIn::Login() {
  auto* field = find_widget<InputField>(s_.engine(), "LoginField_email");
  if (field == nullptr) return;
  auto& prefs = s_.engine().service<Preferences>();

  // The typed text without its surrounding spaces.
  const std::string t = trim_spaces(field->text);
  const bool remembered = remembered_valid(t);
  // Nothing typed: the placeholder again.
  if (t.empty()) field->text = kPlaceholder;
  if (t.empty() || t == kPlaceholder) {
    s_.panels.hideLoading();
    return;
  }
  // Whether the address is valid: remembered as valid, or checked now.
  bool valid = remembered;
  if (!remembered && IsValidETHAddress(t)) {
    prefs.set_int("valid_login:" + t, 1);
    valid = true;
  }
  // The terms must be accepted before the sign-in.
  auto* toggle = find_widget<Toggle>(s_.engine(), "eulaconfirm");
  if (toggle == nullptr) return;
  if (!toggle->is_on) {
    ask_for_terms();
    s_.panels.hideLoading();
    return;
  }
  // The Enjin wallet check stores the details and starts the sign-in itself.
  if (!valid) {
    s_.start_routine(s_.reward_type.checkEnjinWallet());
    return;
  }
  // An EVM address: its details saved and the sign-in started.
  prefs.set_string("savedEmail", t);
  prefs.set_int("userDataSaved", 1);
  prefs.set_int("eulaconfirm", 1);
  prefs.set_string("walletEVM", t);
  prefs.set_string("savedChain", "EVM Wallet (BSC, ETH)");
  Data::player.Wallet = t;
  s_.start_routine(new_login());
}

Routine SignIn::new_login() {
  auto& prefs = s_.engine().service<Preferences>();
  const AppConfig& config = s_.engine().service<const AppConfig>();

  // HTTP mode: the main screen uses the HTTP endpoints from now on.
  if (s_.library != nullptr) s_.library->failed_to_connect_to_server = true;
  GameLog::LogMessage("Data.new_login ");
  // What an earlier refused sign-in said goes with the new attempt.
  if (auto* error_line = find_widget<Canvas>(s_.engine(), "Login_error_text")) error_line->enabled = false;
  auto* field = find_widget<InputField>(s_.engine(), "LoginField_email");
  if (field == nullptr) co_return;
  const std::string t = trim_spaces(field->text);
  // The account's kind: EVM for a valid address, else unknown until the reply says.
  Data::player.chain = "unknown";
  if (IsValidETHAddress(t)) {
    Data::player.chain = "EVM";
    prefs.set_int("valid_login:" + t, 1);
  }
  // The typed details saved.
  prefs.set_string("savedEmail", t);
  prefs.set_int("userDataSaved", 1);
  prefs.set_int("eulaconfirm", 1);
  // The sign-in request.
  s_.url = config.api + "/unityZIBFaucet_login.php";
  const HttpFields fields = {{"wallet", t},
                             {"version", config.version},
                             {"chain", Data::player.chain},
                             {"geo", Data::geo},
                             {"device_id", Data::device_id_string}};
  // The loading indicator stays shown through a retry, and goes once a reply is read.
  const http_request::Reply reply =
      co_await http_request::post_form(s_.engine().service<HttpClient>(), s_.url, fields, s_.on_failure("new_login"));
  if (!reply) co_return;
  s_.panels.hideLoading();
  if (reply.body() == "wrong_version") {
    if (s_.library != nullptr) s_.library->versionMissmatch = true;
    co_return;
  }
  s_.data = reply.pieces();
  const std::string& record = s_.data[0];
  Data::player.Wallet = t;
  // A reply that cannot be read ends here; what it says of why is shown to the player.
  try {
    Titlescreen::read_login_reply(record);
  } catch (const http_convention::ReplyError&) {
    show_signin_error(record);
    throw;
  }
  // A new sign-in: an account deleted earlier in this run no longer holds the main
  // screen's deleted-account panel open.
  if (s_.library != nullptr) s_.library->account_delete = false;

  // No address in the reply: the device's own first IPv4 address stands in.
  if (Data::ipaddress.empty()) {
    const HostAddressLookup lookup = resolve_own_host_name();
    std::string error = lookup.error;
    if (lookup.ok()) {
      for (const HostAddress& a : lookup.addresses) {
        if (a.family == HostAddress::Family::ipv4) {
          Data::ipaddress = a.text;
          break;
        }
      }
      if (Data::ipaddress.empty()) error = "the host name has no IPv4 address";
    }
    if (Data::ipaddress.empty()) GameLog::LogMessage("Error getting IP address: " + error);
  }

  // A proxy count above 5 is the address limit.
  if (read_int(record, "proxy:") > 5) {
    Data::ip_limit = true;
    co_return;
  }

  // An address flagged as a VPN, relay, Tor or proxy: the device panel says why.
  if (Data::vpn == 1 || Data::relay == 1 || Data::tor == 1 || Data::proxy == 1) {
    auto* title_label = find_widget<Label>(s_.engine(), "device_text_Title_changeable");
    if (title_label == nullptr) co_return;
    title_label->text = "VPNs";
    auto* issue = find_widget<Label>(s_.engine(), "device_issue_text");
    if (issue == nullptr) co_return;
    issue->text = "VPNs are not permitted for this App. If you are not getting adverts please try again another day.";
    if (auto* canvas = find_widget<Canvas>(s_.engine(), "Canvas_Device")) canvas->enabled = true;
    co_return;
  }

  // The address saved under its kind.
  if (Data::player.chain == "EVM") {
    prefs.set_string("walletEVM", t);
    prefs.set_string("savedChain", "EVM Wallet (BSC, ETH)");
  } else if (Data::player.chain == "enjin") {
    prefs.set_string("walletENJ", t);
    prefs.set_string("savedChain", "Enjin Wallet");
  } else {
    prefs.set_string("walletEmail", t);
    prefs.set_string("savedChain", "Email");
  }

  // Its reply loads the scene Main.
  s_.start_routine(s_.device_report.test_device_data_json());
}

std::string SignIn::signin_error_text(const std::string& record) {
  // The server's reason after "error:", else its word after "response:"; an empty value
  // gives way to the other key.
  bool named = false;
  for (const char* key : {"error:", "response:"}) {
    if (record.find(key) == std::string::npos) continue;
    named = true;
    std::string value = Titlescreen::GetDataValue(record, key);
    if (!value.empty()) return value;
  }
  return named ? "The sign-in was refused" : "";
}

void SignIn::show_signin_error(const std::string& record) {
  const std::string text = signin_error_text(record);
  if (text.empty()) return;
  GameObject* line = s_.engine().find("Login_error_text");
  if (line == nullptr) return;
  if (auto* label = line->get<Label>()) label->text = text;
  if (auto* canvas = line->get<Canvas>()) canvas->enabled = true;
  // The attempt is over: the indicator goes, and with it what covered the sign-in button.
  s_.panels.hideLoading();
}

// Values go into Data one by one, so if a read throws, the fields before it are new and those
// after it still belong to the previous state.
void Titlescreen::read_login_reply(const std::string& record) {
  // The reply carries the short keys ahead of the longer ones that end with them
  // ("audiomob:" before "l_audiomob:", "crowns:" before "lifetime_crowns:"), because the
  // lookup takes the first place where a key's text occurs.
  Player& player = Data::player;
  player.Id = read_int(record, "id:");
  player.chain = GetDataValue(record, "chain:");
  player.audio = read_int(record, "audio:");
  player.video = read_int(record, "video:");
  player.audiomob = read_int(record, "audiomob:");
  player.gadsme = read_int(record, "gadsme:");
  player.odeeo = read_int(record, "odeeo:");
  player.first_login = read_int(record, "first_login:");
  player.crowns = read_decimal(record, "crowns:");
  player.lifetime_crowns = read_decimal(record, "lifetime_crowns:");
  player.referral_count = read_int(record, "referral_count:");
  player.referral_crowns = read_decimal(record, "referral_crowns:");
  player.crowns_per_ad = read_decimal(record, "crowns_per_ad:");
  player.crowns_per_video = read_decimal(record, "crowns_per_video:");
  Data::UserConsented = GetDataValue(record, "all_consents:") == "1";
  // These three values hold only until the reads just below replace them. If the first of those
  // reads throws, all three stay at 50.
  Data::gadsme = 50;
  Data::audiomob = 50;
  Data::odeeo = 50;
  Data::audiomob = read_int(record, "l_audiomob:");
  Data::odeeo = read_int(record, "l_odeeo:");
  Data::gadsme = read_int(record, "l_gadsme:");
  Data::vpn = read_int(record, "vpn:");
  Data::relay = read_int(record, "relay:");
  Data::tor = read_int(record, "tor:");
  Data::proxy = read_int(record, "proxy:");
  Data::daily_limit = read_decimal(record, "daily_limit:");
  Data::daily_pool = read_decimal(record, "daily_pool:");
  Data::audiomob_crowns = read_decimal(record, "audiomob_crowns:");
  Data::odeeo_crowns = read_decimal(record, "odeeo_crowns:");
  Data::gadsme_crowns = read_decimal(record, "gadsme_crowns:");
  Data::ipaddress = GetDataValue(record, "ipaddress:");
}

void SignIn::LoadUserDetailsStandalone() {
  auto& prefs = s_.engine().service<Preferences>();

  // It runs on while the rest of this completes.
  s_.start_routine(s_.prelogin.fetchCookieData());

  // Nothing more without saved details.
  if (!prefs.has_key("userDataSaved") || prefs.get_int("userDataSaved") != 1) return;

  // The saved address in the field, its placeholder cleared.
  auto* field = find_widget<InputField>(s_.engine(), "LoginField_email");
  if (field == nullptr) return;
  field->text = prefs.get_string("savedEmail");
  if (Label* placeholder = first_label_inside(field->game_object())) placeholder->text = "";

  // The terms toggle as it was left.
  if (prefs.get_int("eulaconfirm") == 1)
    if (auto* toggle = find_widget<Toggle>(s_.engine(), "eulaconfirm")) toggle->is_on = true;

  // The saved kind: its header, its address and its dropdown option.
  if (!prefs.has_key("savedChain")) return;
  const std::string c = prefs.get_string("savedChain");
  GameLog::LogMessage("choice: " + c);

  // Setting the dropdown's value runs its change handler when the value changes, as
  // the engine's dropdowns do, so the kind's own reward cards are shown as well.
  int option = -1;
  const char* address_key = nullptr;
  if (c == "EVM Wallet (BSC, ETH)") {
    option = 0;
    address_key = "walletEVM";
  } else if (c == "Enjin Wallet") {
    option = 1;
    address_key = "walletENJ";
  } else if (c == "Email") {
    option = 2;
    address_key = "walletEmail";
  } else {
    return;
  }
  s_.reward_type.apply_header(c);
  if (prefs.has_key(address_key)) field->text = prefs.get_string(address_key);
  if (auto* dropdown = find_widget<Dropdown>(s_.engine(), "ChainChoice")) {
    std::string why;
    if (!dropdown->set_value(option, &why)) GameLog::LogMessage("ChainChoice: " + why);
  }
}
