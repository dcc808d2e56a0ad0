#pragma once
// The outbox of advert reports: every credited advert's report waits here, on the device,
// until the game server has it. A report is written before its credit shows, so a killed
// app loses none; it is sent only over a connection bound to the wallet that earned it, in
// the order the credits came, and removed when sent (or, on a connection that announced
// reward receipts, when the server acknowledged its play id).
//
// Each report is one value of the preferences store, under "crowns.ads.outbox." and a
// sequence number that keeps the order: a credit writes only its own report, in one
// transaction, however many wait; the reports a send or a batch of receipts settled are
// deleted together, in one transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crowns::engine {
class Preferences;
}

struct AdvertReport {
  std::string play_id;  // the play's UUID text
  std::string network;  // "audiomob", "odeeo" or "gadsme"
  std::string wallet;   // the sign-in identifier that started the play
  int32_t player_id = 0;
  double crowns = 0;      // what the credit showed, for the pending display
  std::int64_t at = 0;    // UTC seconds when the credit was made, for the expiry
  std::uint64_t seq = 0;  // its place in the outbox (the store's key), given by add()
};

class RewardOutbox {
 public:
  static constexpr const char* kPrefix = "crowns.ads.outbox.";

  struct Limits {
    std::size_t max_reports = 1000;  // ads.outbox_max
    int days = 7;                    // ads.outbox_days
  };

  // Reads what an earlier run left, in order; a value that cannot be read stays where it
  // is, with a warning, so that nothing is lost silently, and is not sent.
  RewardOutbox(crowns::engine::Preferences* store, Limits limits);

  // Stores the report; past the bound the oldest report is dropped with a warning. False
  // when the store could not keep it (the report is still held in memory and sent).
  bool add(AdvertReport report);
  // Removes the reports with these play ids in one write; unknown ids are ignored.
  void remove(const std::vector<std::string>& play_ids);
  // Drops reports older than the expiry, with a warning for each. Returns how many.
  std::size_t expire(std::int64_t now_utc_seconds);

  const std::vector<AdvertReport>& reports() const { return reports_; }
  bool holds(std::string_view play_id) const;
  // The reports of one wallet, in order.
  std::vector<const AdvertReport*> of(std::string_view wallet) const;
  // The crowns of one wallet's reports.
  double crowns_of(std::string_view wallet) const;
  bool empty() const { return reports_.empty(); }

 private:
  static std::string key_of(std::uint64_t seq);
  void erase_where(const std::function<bool(const AdvertReport&)>& settled);

  crowns::engine::Preferences* store_;
  Limits limits_;
  std::vector<AdvertReport> reports_;
  std::uint64_t next_seq_ = 1;
};
