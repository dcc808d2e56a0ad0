// The address check: the public-IP check every 300 seconds, the in-play refresh of the caps
// and address flags when the address has changed; and the controller's retry dispatcher.

#include "app/ads/adapters.hpp"
#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/config.hpp"
#include "app/http_convention.hpp"
#include "app/models.hpp"
#include "app/request.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/json.hpp"

using namespace crowns::engine;
using http_convention::read_int;

namespace {

// The public-IP service's reply.
struct IpResponse {
  std::string ip;
};

}  // namespace

namespace ads {

void AddressCheck::ip_check_timer() {
  if (!AudioAdHandler::advert_timer_set || c_.now() < AudioAdHandler::vpn_timer) return;
  AudioAdHandler::vpn_timer = c_.now() + 300;
  c_.start_routine(checkIPAddress());
}

void AddressCheck::start_ip_check() { c_.start_routine(checkIPAddress()); }

}  // namespace ads

std::string AudioAdHandler::GetDataValue(const std::string& data, const std::string& index) {
  return http_convention::GetDataValue(data, index);
}

void AudioAdHandler::retry(const std::string& function) {
  if (!http_convention::take_retry(library != nullptr ? library : Library::libraryInstance)) return;
  if (function == "checkIPAddress") {
    start_routine(address_check.checkIPAddress());
  } else if (function == "fetchCookieData") {
    start_routine(address_check.fetchCookieData());
  }
  // Any other name starts nothing; the budget was taken all the same.
}

http_request::OnFailure AudioAdHandler::on_failure(std::string routine) {
  return {std::move(routine), [this](const std::string& function) { retry(function); }};
}

namespace ads {

Routine AddressCheck::checkIPAddress() {
  GameLog::LogMessage("checking ip address");
  c_.url = c_.engine().service<const AppConfig>().web + "/get_ip.php";
  const http_request::Reply reply =
      co_await http_request::post_form(c_.engine().service<HttpClient>(), c_.url, {}, c_.on_failure("checkIPAddress"));
  if (!reply) co_return;

  // A body that is not JSON ends the routine here; one without a usable address is retried.
  const std::optional<nlohmann::json> json = read_json(reply.body());
  if (!json) throw std::runtime_error("the public-IP reply is not JSON");
  std::optional<IpResponse> record;
  if (json->is_object()) record = IpResponse{json_string(*json, {"ip"}).value_or("")};
  if (!record || record->ip.empty()) {
    GameLog::LogMessage("Invalid IP JSON");
    c_.retry("checkIPAddress");
    co_return;
  }

  // Only a changed address refreshes the caps and flags.
  if (record->ip != Data::ipaddress) {
    GameLog::LogMessage("ip changed");
    c_.start_routine(fetchCookieData());
  } else {
    GameLog::LogMessage("ip not changed");
  }
}

Routine AddressCheck::fetchCookieData() {
  GameLog::LogMessage("validating ip address");
  c_.url = c_.engine().service<const AppConfig>().api + "/unityZIBFaucet_cookiedata2.php";
  const HttpFields fields = {{"geo", Data::geo}, {"device_id", Data::device_id_string}};
  const http_request::Reply reply = co_await http_request::post_form(c_.engine().service<HttpClient>(), c_.url, fields,
                                                                     c_.on_failure("fetchCookieData"));
  if (!reply) co_return;

  // Each value is stored as soon as it is read; one that cannot be read ends the routine.
  c_.data = reply.pieces();
  const std::string record = c_.data[0];
  Data::audiomob = read_int(record, "advert1:");
  Data::odeeo = read_int(record, "advert2:");
  Data::gadsme = read_int(record, "advert3:");
  Data::geo = AudioAdHandler::GetDataValue(record, "geo:");
  Data::ipaddress = AudioAdHandler::GetDataValue(record, "ipaddress:");
  Data::vpn = read_int(record, "vpn:");
  Data::relay = read_int(record, "relay:");
  Data::tor = read_int(record, "tor:");
  Data::proxy = read_int(record, "proxy:");
}

}  // namespace ads
