// The device identifier sent with the pre-login query and the sign-in, and the device
// report that ends a successful HTTP sign-in and opens the scene Main.

#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/request.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/json.hpp"
#include "engine/log.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/digest.hpp"
#include "sdk/integrity.hpp"

using namespace crowns::engine;
using title::DeviceReport;

std::string DeviceReport::device_identifier() {
  const std::string& id = s_.engine().service<const DeviceIdentity>().unique_identifier();
  if (id != DeviceIdentity::kNone) return id;
  return GetDeviceID();
}

std::string DeviceReport::GetDeviceID() {
  // The secure setting "android_id", read through the current activity's resolver.
  const SecureSettingRead read = s_.engine().service<const AndroidBridge>().secure_string("android_id");
  if (!read.ok()) {
    // An Android ID that cannot be read gives no identifier: the pre-login query then
    // shows the device panel and sends nothing.
    log().info("no Android ID: {}", read.error);
    return {};
  }
  // The MD5 digest of its UTF-8 bytes, each byte as two lower-case hexadecimal digits
  // with a leading "0" below 16: always 32 characters.
  return md5_hex(*read.value);
}

Routine DeviceReport::test_device_data_json() {
  const AppConfig& config = s_.engine().service<const AppConfig>();

  // The device's signals for the account, as JSON.
  JsonRecord body = JsonRecord::object();
  body["accountId"] = std::to_string(Data::player.Id);
  body["app_name"] = config.package;
  body["signals"] = crowns::sdk::to_record(crowns::sdk::check_device(config.package));
  s_.url = config.api + "/device_data.php";
  const HttpHeaders headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  // An HTTP error status counts as a failure here, and nothing is logged but the size and
  // first bytes of a reply stopped for its length.
  const http_request::Reply answer =
      co_await http_request::post_json(s_.engine().service<HttpClient>(), s_.url, write_json(body), headers,
                                       s_.on_failure("test_device_data_json"), http_request::Rule::error_status_fails);
  if (!answer) co_return;
  // A body that is no JSON object ends the sign-in on the title screen, silently.
  const auto reply = read_json(answer.body());
  if (!reply || !reply->is_object()) co_return;
  // The reply is read as a record: a member that is absent, or not a whole number in
  // range, reads as 0, as a record reader leaves a field it does not find.
  const auto member = [&](std::string_view name) -> int32_t {
    const auto v = json_integer(*reply, {"risk", name});
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return 0;
    return static_cast<int32_t>(*v);
  };
  Data::r_score = member("score");
  Data::r_threshold = member("threshold");
  // The risk figures read, the scene Main opens.
  s_.engine().load_scene("Main");
}
