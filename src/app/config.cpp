/*
 * Turns the loaded settings into one checked AppConfig and derives the HTTP client's options from
 * it. Values are read key by key and tested straight after reading, so a bad one stops the load
 * with a SettingsError that names its key and source, and no half-filled config reaches the
 * caller. Small helpers hold the checks that several keys share; the rest stand beside their key.
 * The later conversion to HTTP options relies on the ranges enforced here.
 */
#include "app/config.hpp"

#include <cmath>

#include "engine/culture.hpp"
#include "engine/platform/reachability.hpp"
#include "engine/url.hpp"

namespace {
// A host's base URL: the request paths are appended to it.
std::string host_url(const crowns::engine::Settings& s, const std::string& key) {
  const std::string text = s.text(key);
  std::string why;
  // What is stored is the URL that base_url returns, not the raw text. On failure the reason it
  // leaves in why ends the error message.
  if (auto url = crowns::engine::base_url(text, &why)) return *url;
  throw crowns::engine::SettingsError(key, s.source() + ": setting \"" + key +
                                               "\" must be an http or https URL with a host "
                                               "and no query: \"" +
                                               text + "\" " + why);
}

// Eight, four, four, four and twelve hexadecimal digits joined by "-".
bool is_guid_text(const std::string& t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // The groups of 8, 4, 4, 4 and 12 digits put the dashes at indexes 8, 13, 18 and 23, which
    // makes 32 digits and 4 dashes, 36 characters in all.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = t[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    // A dash position accepts only a dash, and any other position only a hex digit, so a dash in
    // the wrong place fails as well.
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}
}  // namespace

namespace {
// Sets a floor of 1 and no ceiling; keys that also need an upper limit go through at_least further
// down.
int64_t positive_integer(const crowns::engine::Settings& s, const std::string& key) {
  const int64_t v = s.integer(key);
  if (v < 1) throw crowns::engine::SettingsError(key, s.source() + ": setting \"" + key + "\" must be at least 1");
  return v;
}
}  // namespace

AppConfig AppConfig::from(const crowns::engine::Settings& s) {
  using crowns::engine::SettingsError;
  AppConfig c;
  c.version = s.text("app.version");
  // The parse is only a test: its number is dropped and the version stays as the text that was
  // read.
  if (!crowns::culture::parse_int(c.version))
    throw SettingsError("app.version", s.source() + ": setting \"app.version\" must be a whole number in text");
  c.package = s.text("app.package");
  c.build_type = s.text("app.build_type");
  c.maintenance = s.flag("app.maintenance");
  c.login_fail = s.flag("app.login_fail");
  c.device_unique_id = s.text("app.device_unique_id");
  c.android_id = s.text("app.android_id");
  c.api = host_url(s, "hosts.api");
  c.web = host_url(s, "hosts.web");
  c.web2 = host_url(s, "hosts.web2");
  c.ads = host_url(s, "hosts.ads");
  c.game_server = s.text("hosts.game_server");
  // A host name such as "localhost" is refused here, since only a dotted numeric address passes.
  if (!crowns::engine::is_dotted_ipv4(c.game_server))
    throw SettingsError("hosts.game_server", s.source() +
                                                 ": setting \"hosts.game_server\" must be a dotted IPv4 address "
                                                 "(\"127.0.0.1\"), not \"" +
                                                 c.game_server + "\"");
  c.odeeo_app_key = s.text("ads.odeeo_app_key");
  if (!is_guid_text(c.odeeo_app_key))
    throw SettingsError("ads.odeeo_app_key", s.source() +
                                                 ": setting \"ads.odeeo_app_key\" must be a 36-character GUID "
                                                 "text such as \"0f8fad5b-d9cb-469f-a165-70867728950e\"");
  c.odeeo_placement = s.text("ads.odeeo_placement");
  // Both tests are needed: the length alone would let letters through, and the digit test alone
  // would accept any length, even empty text. Keeping the value as text preserves leading zeros.
  if (c.odeeo_placement.size() != 9 || c.odeeo_placement.find_first_not_of("0123456789") != std::string::npos)
    throw SettingsError("ads.odeeo_placement",
                        s.source() + ": setting \"ads.odeeo_placement\" must be a nine-digit number in text");
  c.max_frame_delta = s.number("engine.max_frame_delta");
  // The finite test comes first because NaN compares false with everything and would slip past the
  // check against 0; it also refuses infinity.
  if (!std::isfinite(c.max_frame_delta) || c.max_frame_delta <= 0)
    throw SettingsError("engine.max_frame_delta",
                        s.source() + ": setting \"engine.max_frame_delta\" must be a number of seconds above 0");
  c.max_frame_bytes = s.integer("net.max_frame_bytes");
  if (c.max_frame_bytes < 3)
    throw SettingsError("net.max_frame_bytes", s.source() + ": setting \"net.max_frame_bytes\" must be at least 3");
  c.inbox_bytes = positive_integer(s, "net.inbox_bytes");
  c.drain_ms = positive_integer(s, "net.drain_ms");
  c.send_timeout_ms = positive_integer(s, "net.send_timeout_ms");
  c.max_reply_bytes = positive_integer(s, "net.max_reply_bytes");
  // Despite its name this checks both ends, and both limits are allowed values: for
  // ads.outbox_days, 1 and 3650 pass while 0 and 3651 throw.
  auto at_least = [&s](const std::string& key, int64_t low, int64_t high) {
    const int64_t v = s.integer(key);
    if (v < low || v > high)
      throw SettingsError(key, s.source() + ": setting \"" + key + "\" must be from " + std::to_string(low) + " to " +
                                   std::to_string(high));
    return v;
  };
  c.max_list_entries = at_least("net.max_list_entries", 1, 10000000);
  c.http_timeout_ms = at_least("net.http_timeout_ms", 1, 3600000);
  c.http_connect_timeout_ms = at_least("net.http_connect_timeout_ms", 1, 3600000);
  c.connect_deadline_ms = at_least("net.connect_deadline_ms", 1, 3600000);
  c.pending_rows = at_least("main.pending_rows", 1, 100000);
  c.outbox_max = at_least("ads.outbox_max", 1, 1000000);
  c.outbox_days = at_least("ads.outbox_days", 1, 3650);
  c.late_reward_s = s.number("ads.late_reward_s");
  // Zero is allowed here, unlike the frame limit above. PlayBook::creditable refuses a reward only
  // when more than its late window has passed since the end: with a window of 60, a play ended at
  // 100 s still takes one at 160 s but not at 161 s.
  if (!std::isfinite(c.late_reward_s) || c.late_reward_s < 0 || c.late_reward_s > 86400)
    throw SettingsError("ads.late_reward_s",
                        s.source() + ": setting \"ads.late_reward_s\" must be a number of seconds from 0 to 86400");
  c.log_flush_ms = at_least("log.flush_ms", 1, 3600000);
  // The shift is done on an int64_t because 40 places would overflow a 32-bit int; the ceiling is
  // 1099511627776 bytes.
  c.log_file_bytes = at_least("log.file_bytes", 4096, int64_t{1} << 40);
  // Zero is a valid count here, whereas the other log settings need a positive value.
  c.log_files = at_least("log.files", 0, 1000);
  c.log_capture_bytes = at_least("log.capture_bytes", 4096, int64_t{1} << 32);
  c.log_backlog_bytes = at_least("log.backlog_bytes", 65536, int64_t{1} << 32);
  c.log_console_bytes = at_least("log.console_bytes", 4096, int64_t{1} << 50);
  c.reachability = s.text("platform.reachability");
  // As with the version, the parsed mode is discarded and the text itself is kept.
  if (!crowns::engine::parse_reachability_mode(c.reachability))
    throw SettingsError("platform.reachability",
                        s.source() + ": setting \"platform.reachability\" must be \"auto\", \"online\" or \"offline\"");
  // The links are taken as plain text with no URL check in this function, so a mistyped address
  // does not stop the start as a bad host does.
  c.faucet_video_link = s.text("links.faucet_video_link");
  c.eula_link = s.text("links.eula");
  c.password_reset_link = s.text("links.password_reset");
  c.store_link = s.text("links.store");
  c.twitter_share_link = s.text("links.twitter_share");
  c.facebook_sharer_link = s.text("links.facebook_sharer");
  c.facebook_link = s.text("links.facebook");
  c.telegram_link = s.text("links.telegram");
  c.discord_link = s.text("links.discord");
  c.twitter_link = s.text("links.twitter");
  c.more_games_link = s.text("links.more_games");
  c.privacy_link = s.text("links.privacy");
  c.terms_link = s.text("links.terms");
  c.pcversion_link = s.text("links.pcversion");
  c.stormkeep_link = s.text("links.stormkeep");
  c.skyloom_store_link = s.text("links.skyloom_store");
  c.skyloom_website_link = s.text("links.skyloom_website");
  c.mirefall_store_link = s.text("links.mirefall_store");
  c.mirefall_website_link = s.text("links.mirefall_website");
  c.tidewatch_store_link = s.text("links.tidewatch_store");
  c.tidewatch_website_link = s.text("links.tidewatch_website");

  return c;
}

crowns::engine::HttpOptions AppConfig::http_options() const {
  crowns::engine::HttpOptions o;
  // The cast to an unsigned size relies on from() having refused values below 1; a negative number
  // would wrap to a huge limit. Both timeouts were held to at most 3600000, which fits a 32-bit
  // int.
  o.max_body_bytes = static_cast<std::size_t>(max_reply_bytes);
  o.timeout_ms = http_timeout_ms;
  o.connect_timeout_ms = http_connect_timeout_ms;
  return o;
}
