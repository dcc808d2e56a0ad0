// The dev world's three ad networks as one HTTP host (`--ads-port`), a path prefix each:
//
//   POST /NETWORK/fill       placement, device_id, user_id: an advert or no fill, after the
//                            network's latency ({"fill": true, "impression_id", "duration_s",
//                            "reward", "expires_in_s"} or {"fill": false})
//   POST /NETWORK/complete   impression_id, play_id, completed: how the play ended; a completed
//                            one is followed by the signed callback to the game server
//   GET  /NETWORK/keys       {"KEY ID": "public key, PEM", ...}: every key that still verifies
//   GET  /NETWORK/callbacks  since=MS: every callback sent since then, signed afresh, so a game
//                            server that missed some can check them now
//
// A callback (s2s_sign.hpp) goes to the API host's /s2s/NETWORK and is sent again with
// back-off until it is answered 200, for up to `retry_hours`. The admin routes set each
// network's fill share, latency, expiry and callback behaviour, and rotate its key.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devserver/accounts.hpp"
#include "devserver/ads_store.hpp"

namespace httplib {
class Server;
}

namespace crowns::devserver {

struct AdNetworkSettings {
  double fill = 0.8;            // share of fill requests answered with an advert
  int latency_ms = 200;         // a fill is answered this long after it was asked
  double expiry_s = 600;        // an advert must start this long after its fill
  double duration_s = 15;       // the advert's length
  std::string callback = "on";  // on, late (after the game server's grace), never, twice
  double retry_hours = 24;      // callbacks are sent again until answered, this long at most
};

class AdsHost {
 public:
  using Log = std::function<void(std::string_view)>;
  // `grace_ms` is the game server's wait for a callback; a late callback comes after it.
  AdsHost(AccountStore& accounts, AdsStore& ads, DevClock& clock, std::int64_t grace_ms, Log log = {});
  ~AdsHost();
  AdsHost(const AdsHost&) = delete;
  AdsHost& operator=(const AdsHost&) = delete;

  std::optional<std::string> start(const std::string& address, std::uint16_t port);
  void stop();
  std::uint16_t port() const { return port_; }
  // Where callbacks go: the API host's port on the same address.
  void set_game_server(std::string address, std::uint16_t api_port);

  AdNetworkSettings settings(std::string_view network);
  void set_settings(std::string_view network, const AdNetworkSettings& s);

  // POST/GET /admin/ads/NETWORK, POST /admin/ads/NETWORK/rotate.
  void mount_admin(httplib::Server& admin);

  // Callbacks waiting to be sent (first sends and retries).
  std::size_t queued();

 private:
  struct Job {
    std::chrono::steady_clock::time_point due;
    std::string network, impression_id, play_id;
    std::int64_t user_id = 0;
    double amount = 0;
    std::int64_t first_ms = 0;  // dev time of the first attempt (0: not sent yet)
    int attempt = 0;
    bool operator>(const Job& o) const { return due > o.due; }
  };
  void routes();
  void schedule(Job job, std::chrono::milliseconds dev_delay);
  void sender();
  bool send(Job& job);

  AccountStore& accounts_;
  AdsStore& ads_;
  DevClock& clock_;
  std::int64_t grace_ms_;
  Log log_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  std::uint16_t port_ = 0;

  std::mutex mutex_;
  AdNetworkSettings settings_[3];
  std::mt19937_64 rng_{std::random_device{}()};
  std::string game_address_ = "127.0.0.1";
  std::uint16_t game_port_ = 0;

  std::mutex jobs_mutex_;
  std::condition_variable jobs_cv_;
  std::priority_queue<Job, std::vector<Job>, std::greater<>> jobs_;
  bool stopping_ = false;
  std::thread sender_;
};

}  // namespace crowns::devserver
