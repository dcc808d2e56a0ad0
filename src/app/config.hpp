#pragma once
// The app's settings, read once at start from config/settings.toml. Every address the
// app opens or posts to is here; the defaults point at the dev server on loopback.

#include <cstdint>
#include <string>

#include "engine/http.hpp"
#include "engine/settings.hpp"

struct AppConfig {
  // [app]
  std::string version;           // the app's version text, a whole number
  std::string package;           // the package identifier
  std::string build_type;        // Data.build_type
  bool maintenance = false;      // raise Library.Maintenance at start
  bool login_fail = false;       // raise Library.login_fail at start
  std::string device_unique_id;  // "" derives one from the machine id; "n/a" means none
  std::string android_id;        // the Android bridge's answer; "" makes it fail
  // [hosts]
  std::string api, web, web2;  // base URLs
  std::string ads;             // the ad networks' servers (the stand-ins' server mode)
  std::string game_server;     // IPv4 address
  // [ads]
  std::string odeeo_app_key, odeeo_placement;
  int64_t outbox_max = 1000;  // advert reports kept for the server at most
  int64_t outbox_days = 7;    // an advert report older than this is dropped
  double late_reward_s = 60;  // a reward this long after its play's end still credits it
  // [main]
  int64_t pending_rows = 200;  // pending-rewards rows built at most; the rest are counted in one row
  // [engine]
  double max_frame_delta = 0.3333;  // seconds: the most real time one frame moves the engine clock by
  // [net]
  int64_t max_frame_bytes = 16 * 1024 * 1024;
  int64_t inbox_bytes = 4 * 1024 * 1024;    // inbound messages waiting for the main thread
  int64_t drain_ms = 8;                     // the main thread's time for inbound messages per frame
  int64_t send_timeout_ms = 5000;           // a send that cannot complete within this ends the connection
  int64_t max_reply_bytes = 1024 * 1024;    // a longer HTTP reply body is stopped
  int64_t max_list_entries = 10000;         // entries read from one inbound list; the rest is dropped
  int64_t http_timeout_ms = 30000;          // a whole HTTP exchange; past it, a connection error
  int64_t http_connect_timeout_ms = 10000;  // an HTTP connection's set-up
  int64_t connect_deadline_ms = 10000;      // the whole game-server connect, handshake and configure wait included
  // [log]
  int64_t log_flush_ms = 1000;          // the console and the file are flushed this often
  int64_t log_file_bytes = 10485760;    // the log file rotates before it passes this size
  int64_t log_files = 5;                // rotated log files kept
  int64_t log_capture_bytes = 8388608;  // the scenario driver's window of log lines
  int64_t log_backlog_bytes = 4194304;  // lines held for the console and the file before a line waits
  int64_t log_console_bytes =
      67108864;  // written to a console that is not a terminal; then one line says where the rest is
  // [platform]
  std::string reachability;  // "auto", "online" or "offline"
  // [links]
  std::string faucet_video_link;
  std::string eula_link;            // the end-user licence agreement page
  std::string password_reset_link;  // the password-reset page
  std::string store_link;           // the app's page in the app store
  // The main screen's pages, each opened as it stands (the share pages with their query).
  std::string twitter_share_link;      // the share page of Twitter
  std::string facebook_sharer_link;    // the sharer page of Facebook
  std::string facebook_link;           // the maker's Facebook page
  std::string telegram_link;           // the maker's Telegram channel
  std::string discord_link;            // the invitation to the maker's Discord community
  std::string twitter_link;            // the maker's Twitter profile
  std::string more_games_link;         // the games section of the maker's website
  std::string privacy_link;            // the privacy policy
  std::string terms_link;              // the terms and conditions
  std::string pcversion_link;          // this app's page on the maker's website
  std::string stormkeep_link;          // the maker's other game on its website
  std::string skyloom_store_link;      // Skyloom on a PC game store
  std::string skyloom_website_link;    // Skyloom's website
  std::string mirefall_store_link;     // Mirefall on a PC game store
  std::string mirefall_website_link;   // Mirefall's website
  std::string tidewatch_store_link;    // Tidewatch on a PC game store
  std::string tidewatch_website_link;  // Tidewatch's website

  // Throws crowns::engine::SettingsError naming the first key that is missing or malformed.
  static AppConfig from(const crowns::engine::Settings& s);

  // The HTTP client's options for the app's transfers.
  crowns::engine::HttpOptions http_options() const;
};
