#include "sdk/sim_settings.hpp"

#include <cmath>
#include <string>

#include "engine/settings.hpp"

namespace crowns::sdk {

namespace {

// A null ready_key means the network has no such delay, and ready_seconds keeps its default.
NetworkSimSettings read_network(const engine::Settings& s, const std::string& network, const char* ready_key) {
  using engine::SettingsError;
  const std::string p = "sdk." + network + ".";
  NetworkSimSettings n;
  auto out_of_range = [&](const std::string& key, const char* what) {
    return SettingsError(p + key, s.source() + ": setting \"" + p + key + "\" must be " + what);
  };
  n.availability = s.number(p + "availability");
  // The test is written as a negation so that NaN, for which every comparison is false, is refused
  // as well.
  if (!(n.availability >= 0 && n.availability <= 1)) throw out_of_range("availability", "a number from 0 to 1");
  n.play_seconds = s.number(p + "play_seconds");
  if (!(n.play_seconds > 0)) throw out_of_range("play_seconds", "a positive number of seconds");
  if (ready_key != nullptr) {
    n.ready_seconds = s.number(p + ready_key);
    if (!(n.ready_seconds >= 0)) throw out_of_range(ready_key, "a number of seconds, 0 or more");
  }
  n.expiry_s = s.number(p + "expiry_s");
  // Infinity is greater than 0, so it needs its own test.
  if (!(n.expiry_s > 0) || !std::isfinite(n.expiry_s)) throw out_of_range("expiry_s", "a positive number of seconds");
  const int64_t latency = s.integer(p + "fill_latency_ms");
  // The range is checked on the 64-bit value, before the cast to int could change it.
  if (latency < 0 || latency > 3600000)
    throw out_of_range("fill_latency_ms", "a whole number of milliseconds from 0 to 3600000");
  n.fill_latency_ms = static_cast<int>(latency);
  n.auto_play = s.flag(p + "auto");
  const int64_t seed = s.integer(p + "seed");
  if (seed < 0 || seed > 0xFFFFFFFFLL) throw out_of_range("seed", "a whole number from 0 to 4294967295");
  n.seed = static_cast<uint32_t>(seed);
  const std::string mode = s.text(p + "mode");
  if (mode != "server" && mode != "local") throw out_of_range("mode", "\"server\" or \"local\"");
  n.server = mode == "server";
  return n;
}

ConsentSimSettings read_consent(const engine::Settings& s) {
  using engine::SettingsError;
  // Both bounds are allowed, and each fits an int, so the cast keeps the value.
  auto ranged = [&](const std::string& key, int64_t lo, int64_t hi) {
    const std::string k = "sdk.consent." + key;
    const int64_t v = s.integer(k);
    if (v < lo || v > hi) {
      throw SettingsError(k, s.source() + ": setting \"" + k + "\" must be a whole number from " + std::to_string(lo) +
                                 " to " + std::to_string(hi));
    }
    return static_cast<int>(v);
  };
  ConsentSimSettings c;
  c.cmp_id = ranged("cmp_id", 0, 4095);
  c.cmp_version = ranged("cmp_version", 0, 4095);
  c.consent_screen = ranged("consent_screen", 0, 63);
  c.vendor_list_version = ranged("vendor_list_version", 0, 4095);
  c.audiomob_vendor_id = ranged("audiomob_vendor_id", 1, 65535);
  c.odeeo_vendor_id = ranged("odeeo_vendor_id", 1, 65535);
  c.gadsme_vendor_id = ranged("gadsme_vendor_id", 1, 65535);
  return c;
}

}  // namespace

SimSettings SimSettings::from(const engine::Settings& s) {
  SimSettings out;
  out.audiomob = read_network(s, "audiomob", nullptr);
  out.odeeo = read_network(s, "odeeo", "init_seconds");
  out.gadsme = read_network(s, "gadsme", "preload_seconds");
  out.consent = read_consent(s);
  const auto url = [&](const std::string& key) {
    std::string u = s.text(key);
    // Paths are appended to this text, so after a "?" or "#" they would land in the query or
    // fragment.
    if (!(u.starts_with("http://") || u.starts_with("https://")) || u.find_first_of("?# ") != std::string::npos) {
      throw engine::SettingsError(
          key, s.source() + ": setting \"" + key + "\" must be an http:// or https:// URL without a query");
    }
    while (u.ends_with("/")) u.pop_back();
    return u;
  };
  out.ads_url = url("hosts.ads");
  out.admin_url = url("hosts.admin");
  return out;
}

}  // namespace crowns::sdk
