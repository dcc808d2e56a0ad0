// The dev world's ad networks and the game server's record of their callbacks, in the
// account file beside the accounts (own connection, own lock):
//
//   ads_keys         each network's signing keys, made at the first start (never shipped)
//   ads_impressions  every advert a network filled, and how its play ended
//   ads_callbacks    every callback a network sent, so that a missed one can be asked for
//   ads_ledger       the game server's join of a play's callback and the app's report
//   ads_refused      callbacks the game server refused, and why
//
// Times are milliseconds since 1970 on the dev server's clock (DevClock), which runs
// `--time-scale` times as fast as the wall clock from the start on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace crowns::devserver {

class DevClock {
 public:
  explicit DevClock(double scale = 1.0);
  std::int64_t now_ms() const;
  double scale() const { return scale_; }
  // A span of the dev server's own time as wall-clock time.
  std::chrono::steady_clock::duration real(std::chrono::milliseconds dev) const;
  // Tests move the clock on by this much.
  void advance(std::chrono::milliseconds by) { offset_ms_.fetch_add(by.count()); }

 private:
  double scale_;
  std::int64_t start_ms_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<std::int64_t> offset_ms_{0};
};

inline const char* const kAdNetworks[] = {"audiomob", "odeeo", "gadsme"};
bool is_ad_network(std::string_view n);

// A key rotated out still verifies for this long.
inline constexpr std::int64_t kRetiredKeyMs = 3600 * 1000;
// A callback's timestamp must be this close to the game server's clock.
inline constexpr std::int64_t kCallbackWindowMs = 3600 * 1000;

struct SigningKey {
  std::string key_id, network, private_pem, public_pem;
  std::int64_t created_ms = 0;
  std::optional<std::int64_t> retired_ms;
};

struct Impression {
  std::string impression_id, network, device_id, placement;
  std::int64_t user_id = 0;
  double reward = 0;
  std::int64_t filled_ms = 0, expires_ms = 0;
  std::optional<std::string> play_id;
  std::optional<bool> completed;  // none: not reported yet
  std::optional<std::int64_t> completed_ms;
};

struct SentCallback {
  std::int64_t id = 0;
  std::string network, impression_id, query;
  std::int64_t sent_ms = 0;
};

// One play as the ledger shows it.
struct LedgerRow {
  std::string play_id, network, impression_id;
  std::optional<std::int64_t> filled_ms;
  std::optional<bool> completed;
  std::string callback = "missing";  // verified, refused, missing
  std::string report = "missing";    // received, missing
  std::string credited = "no";       // yes, held, no
  double amount = 0;
  int credits = 0;  // how many times the play was credited
};

struct LedgerSummary {
  std::int64_t plays = 0, credited_once = 0, credited_twice = 0, lost = 0, held = 0, forged_refused = 0;
  std::int64_t callbacks_verified = 0, callbacks_missing = 0, reports_missing = 0;
};

class AdsStore {
 public:
  static std::unique_ptr<AdsStore> open(const std::string& path, std::string& error);
  ~AdsStore();
  AdsStore(const AdsStore&) = delete;
  AdsStore& operator=(const AdsStore&) = delete;

  // Keys. Every network has one signing key from its first start on.
  bool ensure_keys(std::int64_t now_ms);
  std::optional<SigningKey> signing_key(std::string_view network);
  // A new key signs from now on; the one before is retired now.
  std::optional<SigningKey> rotate(std::string_view network, std::int64_t now_ms);
  // The keys of a network that still verify at `now_ms`.
  std::vector<SigningKey> valid_keys(std::string_view network, std::int64_t now_ms);
  std::optional<SigningKey> key(std::string_view key_id);

  // The network side.
  bool add_impression(const Impression& i);
  std::optional<Impression> impression(std::string_view network, std::string_view impression_id);
  // Records how the play of an impression ended; false when it had ended before.
  // `user_id` (when given) is the player the play was for, in place of the fill's.
  bool complete(std::string_view network, std::string_view impression_id, std::string_view play_id, bool completed,
                std::int64_t now_ms, std::optional<std::int64_t> user_id = std::nullopt);
  std::int64_t add_sent(std::string_view network, std::string_view impression_id, std::string_view query,
                        std::int64_t now_ms);
  std::vector<SentCallback> sent_since(std::string_view network, std::int64_t since_ms);

  // The game side. A report of a play (tag 21) by `account_id`; true when its callback has
  // been verified already.
  bool note_report(std::int64_t account_id, std::string_view network, std::string_view play_id, std::int64_t now_ms);
  // Whether the callback of an impression has been verified (its transaction done).
  bool callback_done(std::string_view network, std::string_view impression_id);
  // A verified callback: the credit it made (`credited` false: the play was credited before,
  // or is over the cap) and its amount.
  void note_verified(std::string_view network, std::string_view impression_id, std::string_view play_id,
                     std::int64_t account_id, bool credited, double amount, std::int64_t now_ms);
  void note_refused(std::string_view network, std::string_view reason, std::string_view play_id, std::int64_t now_ms);
  // Reports with no callback for `grace_ms` are marked held.
  void mark_held(std::int64_t now_ms, std::int64_t grace_ms);

  std::vector<LedgerRow> ledger(std::int64_t account_id);
  LedgerSummary summary();

 private:
  explicit AdsStore(sqlite3* db) : db_(db) {}
  std::mutex mutex_;
  sqlite3* db_;
};

}  // namespace crowns::devserver
