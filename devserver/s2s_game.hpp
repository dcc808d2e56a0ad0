// The game server's side of the ad networks' server-to-server callbacks (on the API host):
//
//   GET /s2s/NETWORK?impression_id=..&play_id=..&user_id=..&reward_amount=..&timestamp=..&key_id=..&signature=..
//
// A callback is verified (its key by key id and network, the signature over the query as
// sent, a timestamp within an hour, the impression known to that network with that play and
// player) and credits its transaction once: a duplicate answers 200 and credits nothing.
// Anything else is answered 403, counted, and credits nothing.
//
// While the ads host runs in server mode the app's report of a play (ADVERT_COMPLETED_ID) no
// longer credits by itself: the callback does, and the report is joined with it by play id;
// a report with no callback after the grace is marked held. In local mode a report credits as
// it always did.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/accounts.hpp"
#include "devserver/ads_store.hpp"
#include "devserver/s2s_sign.hpp"

namespace httplib {
class Server;
}

namespace crowns::devserver {

class S2sGame {
 public:
  using Log = std::function<void(std::string_view)>;
  S2sGame(AccountStore& accounts, AdsStore& ads, DevClock& clock, std::int64_t grace_ms, Log log = {});

  // Server mode (the default): callbacks credit and reports wait for them.
  void set_server_mode(bool on) { server_mode_.store(on); }
  // Hears each account a verified callback credited (the executable pushes its balance
  // update to the player's session). Set before the hosts start.
  void on_credit(std::function<void(const Account&)> fn) { on_credit_ = std::move(fn); }
  bool server_mode() const { return server_mode_.load(); }
  std::int64_t grace_ms() const { return grace_ms_; }

  struct Answer {
    int status = 403;
    std::string reason;  // why it was refused, or what a 200 did
    bool credited = false;
  };
  // One callback of `network` with its raw query (the bytes after '?').
  Answer callback(std::string_view network, std::string_view raw_query);

  // The app reported a play. True when the report must not credit by itself (server mode):
  // the callback credits it, or has done so.
  bool takes_report(std::int64_t account_id, std::string_view network, std::string_view play_id);

  // How long the checks of a callback took (parse, key, signature, timestamp, impression),
  // median over every callback that reached the signature check, in milliseconds.
  double median_verify_ms();
  std::size_t verified_count();

  // GET /s2s/:network on the API host; only loopback peers are answered.
  void mount(httplib::Server& api);
  // GET /admin/ledger?wallet=W, GET /admin/ledger/summary, POST /admin/ads/mode.
  void mount_admin(httplib::Server& admin);

 private:
  Answer refuse(std::string_view network, std::string reason, std::string_view play_id);
  const s2s::Key* public_key(const SigningKey& k);

  AccountStore& accounts_;
  AdsStore& ads_;
  DevClock& clock_;
  std::int64_t grace_ms_;
  Log log_;
  std::function<void(const Account&)> on_credit_;
  std::atomic<bool> server_mode_{true};
  std::mutex keys_mutex_;
  std::map<std::string, std::unique_ptr<s2s::Key>, std::less<>> keys_;  // parsed public keys by key id
  std::mutex credit_mutex_;  // one transaction at a time from callback to ledger
  std::mutex times_mutex_;
  std::vector<double> verify_ms_;
};

}  // namespace crowns::devserver
