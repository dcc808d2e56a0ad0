// The JSON readers of the app's replies against any body: the device report's risk figures
// and the public-address member "ip" that the public-IP check reads, through the same
// helpers. Nothing may throw; a text read out of a body writes back as valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace crowns::engine;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto reply = read_json(body);
  if (!reply) return 0;
  (void)reply->is_object();
  (void)json_integer(*reply, {"risk", "score"});
  (void)json_integer(*reply, {"risk", "threshold"});
  (void)json_member(*reply, {"risk"});
  if (const auto ip = json_string(*reply, {"ip"})) {
    JsonRecord out = JsonRecord::object();
    out["ip"] = *ip;
    const std::string text = write_json(out);
    const auto back = read_json(text);
    if (!back || json_string(*back, {"ip"}) != *ip) std::abort();
  }
  // A whole parsed body written again (the driver prints what it holds) never throws.
  (void)write_json(*reply);
  return 0;
}
