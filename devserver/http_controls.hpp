// What tests and demos steer on the dev server's HTTP hosts, and what those hosts saw.
//
//   Profiles: values that the replies report for a device or a wallet (address flags,
//             version floor, advert caps, slot states and counts, region, address, referrer,
//             Enjin verdict, risk figures). A value set for all devices applies unless the
//             device's own profile sets it, and the wallet's profile wins over both.
//   Public IP: the address that the public-IP service reports instead of the peer's.
//   Forced answers: for the next request(s) to a path, a status and raw body of the test's
//             choosing instead of the endpoint's answer (an empty body, a 500, "wrong_version").
//   Request log: every request to the three hosts, with its form fields in the order sent.
//
// Every call takes one mutex: the hosts answer on httplib's worker threads and the admin
// interface on its own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/http_format.hpp"

namespace crowns::devserver {

enum class HttpHost { api, web, web2 };
std::string_view host_name(HttpHost host);

// ---------------------------------------------------------------------------------------------
// Profiles
// ---------------------------------------------------------------------------------------------

enum class ProfileScope { all, device, wallet };
std::optional<ProfileScope> parse_scope(std::string_view text);

// A profile is a set of named values, each named like the reply key it fills, without the
// colon: "vpn", "relay", "tor", "proxy", "version", "heuristics", "advert1".."advert4" (the
// caps of audiomob, odeeo, gadsme and iion; the sign-in's "l_" caps are the first three),
// "7851status".."7860status", "7851count".."7860count", "geo", "ipaddress", "referrer", and
// "enjin" (1 or 0: the wallet check's verdict), "risk_score", "risk_threshold".
using ProfileValues = std::map<std::string, std::string, std::less<>>;

// Checks one value against its name; the reason when it does not fit, nothing when it does.
std::optional<std::string> check_profile_value(std::string_view name, std::string_view value);

// A device and wallet's values merged over the defaults.
class ResolvedProfile {
 public:
  explicit ResolvedProfile(ProfileValues values) : values_(std::move(values)) {}
  // A whole-number value (its own or the default); 0 for a name that holds no number.
  std::int32_t number(std::string_view name) const;
  // A text value; empty when nothing set it ("geo", "ipaddress", "referrer", "enjin").
  std::string text(std::string_view name) const;
  const ProfileValues& values() const { return values_; }

 private:
  ProfileValues values_;
};

// ---------------------------------------------------------------------------------------------
// Forced answers and the request log
// ---------------------------------------------------------------------------------------------

struct ForcedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "text/html; charset=UTF-8";
  int times = 1;         // requests it answers; 0 answers every request until cleared
  bool handled = false;  // the request is handled as usual and only its answer replaced (a lost reply)
};

struct LoggedRequest {
  std::uint64_t seq = 0;
  HttpHost host = HttpHost::api;
  std::string method, path, content_type, remote;
  http::Fields query;   // from the address, in order
  http::Fields fields;  // from a form body, in order
  std::string body;     // the raw body, cut at kMaxLoggedBody
  bool body_cut = false;
  int status = 0;
  bool forced = false;
};

class HttpControls {
 public:
  static constexpr std::size_t kMaxLoggedRequests = 2000;
  static constexpr std::size_t kMaxLoggedBody = 16 * 1024;

  // Sets every value of `values` for the scope, or none of them: the reason of the first
  // that does not fit. `key` names the device or wallet; it is ignored for `all`.
  std::optional<std::string> set_profile(ProfileScope scope, std::string_view key, const ProfileValues& values);
  void clear_profile(ProfileScope scope, std::string_view key);
  ProfileValues profile(ProfileScope scope, std::string_view key) const;
  ResolvedProfile resolve(std::string_view device_id, std::string_view wallet) const;

  // Empty restores the peer's own address.
  void set_public_ip(std::string ip);
  std::string public_ip() const;

  // Answers queue per path and are used up in the order they were given.
  void force(std::string path, ForcedAnswer answer);
  // An empty path clears every path.
  void clear_forced(std::string_view path);
  std::optional<ForcedAnswer> take_forced(std::string_view path);
  std::map<std::string, std::vector<ForcedAnswer>> forced() const;

  // Gives the entry its sequence number (from 1) and keeps the newest kMaxLoggedRequests.
  void record(LoggedRequest entry);
  std::vector<LoggedRequest> requests(std::uint64_t after_seq = 0) const;
  void clear_log();

 private:
  mutable std::mutex mutex_;
  ProfileValues all_;
  std::map<std::string, ProfileValues, std::less<>> devices_, wallets_;
  std::string public_ip_;
  std::map<std::string, std::deque<ForcedAnswer>, std::less<>> forced_;
  std::deque<LoggedRequest> log_;
  std::uint64_t next_seq_ = 1;
};

}  // namespace crowns::devserver
