// The pre-login query, the screen's retry dispatcher and its key lookup.

#include "app/config.hpp"
#include "app/http_convention.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/request.hpp"
#include "app/title/find.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/compiler.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/preferences.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
using http_convention::read_int;
using title::PreloginQuery;

std::string Titlescreen::GetDataValue(const std::string& data, const std::string& index) {
  return http_convention::GetDataValue(data, index);
}

void Titlescreen::retry(const std::string& function) {
  if (!http_convention::take_retry(library)) {
    // The budget is spent for the rest of the run: the routine gives up, and the player is
    // told so instead of watching a greyed button or "Loading..." for ever.
    GameLog::LogMessage("retry budget spent: " + function);
    panels.hideLoading();
    panels.show_connection_lost();
    return;
  }
  // A new instance from its first step, at once; the failed one ends as this returns.
  if (function == "fetchCookieData") {
    start_routine(prelogin.fetchCookieData());
  } else if (function == "checkEnjinWallet") {
    start_routine(reward_type.checkEnjinWallet());
  } else if (function == "new_login") {
    start_routine(signin.new_login());
  } else if (function == "test_device_data_json") {
    start_routine(device_report.test_device_data_json());
  }
  // Any other name starts nothing; the budget was taken all the same.
}

http_request::OnFailure Titlescreen::on_failure(std::string routine) {
  return {std::move(routine), [this](const std::string& function) { retry(function); }};
}

Routine PreloginQuery::fetchCookieData() {
  auto& prefs = s_.engine().service<Preferences>();
  const AppConfig& config = s_.engine().service<const AppConfig>();

  // Request.
  GameLog::LogMessage("fetchCookieData");
  const std::string auto_refer = Data::build_type == "Frondale" ? "11811" : "0";
  CROWNS_GCC_NO_RESTRICT_WARNING(Data::geo = "-";)
  if (prefs.has_key("geo")) Data::geo = prefs.get_string("geo");
  Data::device_id_string = "";
  Data::device_id_string = s_.device_report.device_identifier();
  if (Data::device_id_string.empty()) {
    // Nothing is sent and nothing retried: the panel loop shows the device panel.
    if (s_.library != nullptr) s_.library->device_error = true;
    co_return;
  }
  GameLog::LogMessage("fetchCookieData");
  s_.url = config.api + "/unityZIBFaucet_cookiedata2.php";
  const HttpFields fields = {{"auto_refer", auto_refer}, {"geo", Data::geo}, {"device_id", Data::device_id_string}};
  const http_request::Reply reply = co_await http_request::post_form(s_.engine().service<HttpClient>(), s_.url, fields,
                                                                     s_.on_failure("fetchCookieData"));
  if (!reply) co_return;
  s_.data = reply.pieces();
  const std::string& record = s_.data[0];

  // Caps, region, version floor and address flags, each stored as soon as it is read.
  Data::referrer_table_id = Titlescreen::GetDataValue(record, "referrer:");
  Data::audiomob = read_int(record, "advert1:");
  Data::odeeo = read_int(record, "advert2:");
  Data::gadsme = read_int(record, "advert3:");
  Data::iion = read_int(record, "advert4:");
  Data::geo = Titlescreen::GetDataValue(record, "geo:");
  Data::version = read_int(record, "version:");
  Data::vpn = read_int(record, "vpn:");
  Data::relay = read_int(record, "relay:");
  Data::tor = read_int(record, "tor:");
  Data::proxy = read_int(record, "proxy:");

  // The app's own version text is a whole number by the settings' check; should it
  // ever not be, the reply handling ends here like an unreadable value.
  const auto own_version = crowns::culture::parse_int(config.version);
  if (!own_version) throw http_convention::ReplyError("the app's version \"" + config.version + "\" is not a number");
  if (*own_version < Data::version && s_.library != nullptr) s_.library->versionMissmatch = true;

  // The first usable region is kept for good.
  if (!Data::geo.empty() && Data::geo != "-" && !prefs.has_key("geo")) prefs.set_string("geo", Data::geo);

  // Each slot's state and player count, then the heuristics flag.
  for (int slot = 1; slot <= 10; ++slot)
    Data::server_status(slot) = read_int(record, std::to_string(7850 + slot) + "status:");
  for (int slot = 1; slot <= 10; ++slot)
    Data::server_count(slot) = read_int(record, std::to_string(7850 + slot) + "count:");
  Data::heuristics = read_int(record, "heuristics:");

  s_.server_slots.updateServerButtons();

  // The query has answered: the sign-in may start.
  if (auto* button = title::find_widget<Button>(s_.engine(), "Button_Login")) button->interactable = true;
}
