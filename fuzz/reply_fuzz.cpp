// The reply record and its key lookup against any body, read the way the app's readers
// read one: cut at ";", then the keys of the pre-login, sign-in and wallet-check replies in
// their order, each as text, integer or decimal, until the first one that cannot be read.
// Only ReplyError may end a reading; a value is always a piece of the record without "|".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/http_convention.hpp"

namespace {

enum class As { text, integer, decimal };
struct Key {
  const char* key;
  As as;
};

// The readers' key tables (title/prelogin.cpp, title/signin.cpp, title/reward_type.cpp).
const std::vector<Key>& keys() {
  static const std::vector<Key> k = [] {
    std::vector<Key> out = {{"referrer:", As::text},   {"advert1:", As::integer}, {"advert2:", As::integer},
                            {"advert3:", As::integer}, {"advert4:", As::integer}, {"geo:", As::text},
                            {"version:", As::integer}, {"vpn:", As::integer},     {"relay:", As::integer},
                            {"tor:", As::integer},     {"proxy:", As::integer}};
    static std::vector<std::string> slot_keys;
    for (int p = 7851; p <= 7860; ++p) slot_keys.push_back(std::to_string(p) + "status:");
    for (int p = 7851; p <= 7860; ++p) slot_keys.push_back(std::to_string(p) + "count:");
    for (const auto& s : slot_keys) out.push_back({s.c_str(), As::integer});
    const Key rest[] = {{"heuristics:", As::integer},
                        {"ipaddress:", As::text},
                        {"id:", As::integer},
                        {"chain:", As::text},
                        {"audio:", As::integer},
                        {"crowns:", As::decimal},
                        {"lifetime_crowns:", As::decimal},
                        {"crowns_per_ad:", As::decimal},
                        {"all_consents:", As::text},
                        {"daily_pool:", As::decimal},
                        {"response:", As::text},
                        {":", As::text},
                        {"", As::text}};
    out.insert(out.end(), std::begin(rest), std::end(rest));
    return out;
  }();
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> pieces = http_convention::cut_reply(body);
  if (pieces.empty()) std::abort();
  std::size_t total = pieces.size() - 1;  // the cuts
  for (const auto& p : pieces) total += p.size();
  if (total != body.size()) std::abort();
  const std::string& record = pieces[0];
  for (const Key& k : keys()) {
    // A key that is not there reads from (length - 1), so the empty key has nothing to
    // read from; the readers never look one up, it only probes the edge.
    if (*k.key == '\0') break;
    try {
      const std::string value = http_convention::GetDataValue(record, k.key);
      if (value.find('|') != std::string::npos || record.find(value) == std::string::npos) std::abort();
      if (k.as == As::integer) (void)http_convention::read_int(record, k.key);
      if (k.as == As::decimal) (void)http_convention::read_decimal(record, k.key);
    } catch (const http_convention::ReplyError&) {
      break;  // the reading routine ends at this key
    }
  }
  (void)http_convention::IsValidETHAddress(body);
  (void)http_convention::trim_spaces(body);
  return 0;
}
