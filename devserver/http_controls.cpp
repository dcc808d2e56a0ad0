// [SECTION] Profile names and defaults
// [SECTION] Profiles
// [SECTION] Public IP and forced answers
// [SECTION] Request log
#include "devserver/http_controls.hpp"

#include <algorithm>

namespace crowns::devserver {

std::string_view host_name(HttpHost host) {
  switch (host) {
    case HttpHost::api: return "api";
    case HttpHost::web: return "web";
    case HttpHost::web2: return "web2";
  }
  return "?";
}

std::optional<ProfileScope> parse_scope(std::string_view text) {
  if (text.empty() || text == "all") return ProfileScope::all;
  if (text == "device") return ProfileScope::device;
  if (text == "wallet") return ProfileScope::wallet;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Profile names and defaults
// ---------------------------------------------------------------------------------------------

namespace {

// The kind picks the check in check_profile_value. A number must fit 32 bits, while digits stay
// text and may be longer: "3000000000" passes as digits and is refused as a number.
enum class Kind { number, flag, region, ip, digits };

struct ProfileName {
  std::string name;
  Kind kind;
  std::string fallback;  // what the replies carry when no profile sets it
};

// Every value a profile may hold. Values of every kind are drawn from small alphabets
// (digits, letters, an address), so none of them can contain "|", ";" or another key.
const std::vector<ProfileName>& profile_names() {
  static const std::vector<ProfileName> names = [] {
    std::vector<ProfileName> n = {
        {"vpn", Kind::number, "0"},         {"relay", Kind::number, "0"},
        {"tor", Kind::number, "0"},         {"proxy", Kind::number, "0"},
        {"version", Kind::number, "1"},     {"heuristics", Kind::number, "0"},
        {"advert1", Kind::number, "50"},    {"advert2", Kind::number, "50"},
        {"advert3", Kind::number, "50"},    {"advert4", Kind::number, "50"},
        {"geo", Kind::region, ""},          {"ipaddress", Kind::ip, ""},
        {"referrer", Kind::digits, ""},     {"enjin", Kind::flag, ""},
        {"risk_score", Kind::number, "10"}, {"risk_threshold", Kind::number, "75"},
    };
    for (int port = 7851; port <= 7860; ++port) n.push_back({std::to_string(port) + "status", Kind::number, "1"});
    for (int port = 7851; port <= 7860; ++port) n.push_back({std::to_string(port) + "count", Kind::number, "0"});
    return n;
  }();
  return names;
}

const ProfileName* find_name(std::string_view name) {
  for (const auto& n : profile_names()) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> check_profile_value(std::string_view name, std::string_view value) {
  const ProfileName* n = find_name(name);
  if (!n) return "unknown profile value '" + std::string(name) + "'";
    // GCC 12 at -O2 warns of an overlap (-Wrestrict) inside std::string's copy here, a
    // false positive of its inlining of libstdc++ (GCC bug 105651): the parts are separate.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  const std::string what = "'" + std::string(name) + "' ";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  switch (n->kind) {
    case Kind::number:
      if (!http::parse_int32(value)) return what + "must be a whole number in 32-bit range";
      break;
    case Kind::flag:
      if (value != "0" && value != "1") return what + "must be 0 or 1";
      break;
    case Kind::region:
      if (!http::is_region_code(value)) return what + "must be 1 to 8 letters or '-'";
      break;
    case Kind::ip:
      if (!http::is_ip_text(value)) return what + "must be an IPv4 or IPv6 address";
      break;
    case Kind::digits:
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return what + "must be 1 to 18 digits";
      }
      break;
  }
  return std::nullopt;
}

std::int32_t ResolvedProfile::number(std::string_view name) const {
  if (const auto it = values_.find(name); it != values_.end()) {
    if (const auto v = http::parse_int32(it->second)) return *v;
  }
  if (const ProfileName* n = find_name(name)) {
    if (const auto v = http::parse_int32(n->fallback)) return *v;
  }
  return 0;
}

std::string ResolvedProfile::text(std::string_view name) const {
  if (const auto it = values_.find(name); it != values_.end()) return it->second;
  if (const ProfileName* n = find_name(name)) return n->fallback;
  return {};
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Profiles
// ---------------------------------------------------------------------------------------------

std::optional<std::string> HttpControls::set_profile(ProfileScope scope, std::string_view key,
                                                     const ProfileValues& values) {
  for (const auto& [name, value] : values) {
    if (auto why = check_profile_value(name, value)) return why;
  }
  if (scope != ProfileScope::all && key.empty()) return "a device or wallet profile needs its 'key'";
  std::lock_guard lock(mutex_);
  ProfileValues* target = &all_;
  if (scope == ProfileScope::device) target = &devices_[std::string(key)];
  if (scope == ProfileScope::wallet) target = &wallets_[std::string(key)];
  for (const auto& [name, value] : values) (*target)[name] = value;
  return std::nullopt;
}

void HttpControls::clear_profile(ProfileScope scope, std::string_view key) {
  std::lock_guard lock(mutex_);
  if (scope == ProfileScope::all) all_.clear();
  if (scope == ProfileScope::device) {
    if (const auto it = devices_.find(key); it != devices_.end()) devices_.erase(it);
  }
  if (scope == ProfileScope::wallet) {
    if (const auto it = wallets_.find(key); it != wallets_.end()) wallets_.erase(it);
  }
}

ProfileValues HttpControls::profile(ProfileScope scope, std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (scope == ProfileScope::all) return all_;
  const auto& map = scope == ProfileScope::device ? devices_ : wallets_;
  const auto it = map.find(key);
  return it == map.end() ? ProfileValues{} : it->second;
}

ResolvedProfile HttpControls::resolve(std::string_view device_id, std::string_view wallet) const {
  std::lock_guard lock(mutex_);
  ProfileValues merged = all_;
  const auto overlay = [&](const auto& map, std::string_view key) {
    if (key.empty()) return;
    if (const auto it = map.find(key); it != map.end()) {
      for (const auto& [name, value] : it->second) merged[name] = value;
    }
  };
  overlay(devices_, device_id);
  overlay(wallets_, wallet);
  return ResolvedProfile(std::move(merged));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Public IP and forced answers
// ---------------------------------------------------------------------------------------------

void HttpControls::set_public_ip(std::string ip) {
  std::lock_guard lock(mutex_);
  public_ip_ = std::move(ip);
}

std::string HttpControls::public_ip() const {
  std::lock_guard lock(mutex_);
  return public_ip_;
}

void HttpControls::force(std::string path, ForcedAnswer answer) {
  std::lock_guard lock(mutex_);
  forced_[std::move(path)].push_back(std::move(answer));
}

void HttpControls::clear_forced(std::string_view path) {
  std::lock_guard lock(mutex_);
  if (path.empty()) return forced_.clear();
  if (const auto it = forced_.find(path); it != forced_.end()) forced_.erase(it);
}

std::optional<ForcedAnswer> HttpControls::take_forced(std::string_view path) {
  std::lock_guard lock(mutex_);
  const auto it = forced_.find(path);
  if (it == forced_.end() || it->second.empty()) return std::nullopt;
  ForcedAnswer& front = it->second.front();
  ForcedAnswer answer = front;
  // An answer given for N requests stays at the front until the Nth has taken it; one
  // given for every request (0) stays until the path is cleared.
  if (front.times > 0 && --front.times == 0) it->second.pop_front();
  if (it->second.empty()) forced_.erase(it);
  return answer;
}

std::map<std::string, std::vector<ForcedAnswer>> HttpControls::forced() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::vector<ForcedAnswer>> out;
  for (const auto& [path, queue] : forced_) out[path].assign(queue.begin(), queue.end());
  return out;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Request log
// ---------------------------------------------------------------------------------------------

void HttpControls::record(LoggedRequest entry) {
  std::lock_guard lock(mutex_);
  entry.seq = next_seq_++;
  log_.push_back(std::move(entry));
  while (log_.size() > kMaxLoggedRequests) log_.pop_front();
}

std::vector<LoggedRequest> HttpControls::requests(std::uint64_t after_seq) const {
  std::lock_guard lock(mutex_);
  std::vector<LoggedRequest> out;
  for (const auto& e : log_) {
    if (e.seq > after_seq) out.push_back(e);
  }
  return out;
}

void HttpControls::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace crowns::devserver
