// The dev server's HTTP side: the app's API host, web host and second web host, over the same
// accounts as the game slots, and the admin routes that steer them.
//
//   API host   POST /unityZIBFaucet_cookiedata2.php      pre-login query and in-play refresh
//              POST /unityZIBFaucet_login.php            sign-in
//              POST /unityZIBFaucet_get_rates.php        rates
//              POST /unityZIBFaucet_request_withdraw.php withdrawal
//              POST /unityZIBFaucet_submit_referral.php  referral code
//              POST /unityZIBFaucet_pending_crowns.php   pending rewards
//              POST /unityZIBFaucet_set_consents.php     consent result
//              POST /device_data.php                     device report (JSON)
//              GET  /theorem_load.php, /cpxresearch_load.php, /myappfree_load.php   offer walls
//   Web host   POST|GET /get_ip.php                      public-IP service (JSON)
//              GET  /pages/...                           pages the app opens in the browser
//   Web host 2 POST /unityEE_wallet_checker.php          Enjin wallet check
//              GET  /adscend_load.php                    offer wall
//              GET  /Faucet/<id>                         a player's referral link
//
// Every request to the three hosts goes into the request log and may be answered by a forced
// answer (http_controls.hpp). The admin routes are listed above mount_http_admin.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "devserver/accounts.hpp"
#include "devserver/http_controls.hpp"
#include "devserver/http_state.hpp"

namespace httplib {
class Server;
}

namespace crowns::devserver {

// One log line per request; called from httplib's worker threads.
using HttpLogFn = std::function<void(std::string_view)>;

// Adds the hosts' routes to three servers that the caller binds and runs, and sets the
// servers' limits (body sizes, time-outs) and their handler of errors. `store`, `state` and
// `controls` must outlive the servers.
// `more_api` adds further routes to the API host before its catch-all (the ad networks'
// callbacks, s2s_game.hpp).
using MountFn = std::function<void(httplib::Server&)>;
void mount_http_hosts(httplib::Server& api, httplib::Server& web, httplib::Server& web2, AccountStore& store,
                      HttpState& state, HttpControls& controls, HttpLogFn log = {}, const MountFn& more_api = {});

// Adds the admin routes of the HTTP side to an existing admin server:
//
//   POST /admin/http/profile        scope=all|device|wallet [key=ID] NAME=VALUE...
//                                   sets profile values (names in http_controls.hpp)
//   POST /admin/http/profile/clear  scope [key]
//   GET  /admin/http/profile        scope [key]            that profile's own values
//   GET  /admin/http/resolved       [device_id] [wallet]   what the replies would carry
//   POST /admin/http/public-ip      ip=ADDRESS             empty restores the peer's address
//   POST /admin/http/force          path=/x.php [answer=empty|wrong_version|body] [body=TEXT]
//                                   [status=N] [content_type=T] [times=N|always]
//   POST /admin/http/force/clear    [path]                 no path clears every path
//   GET  /admin/http/forced                                the answers still queued
//   GET  /admin/http/log            [after=SEQ] [path=P] [host=api|web|web2]
//   POST /admin/http/log/clear
//
// Answers are JSON; a bad parameter is 400 with {"error": ...} and changes nothing.
void mount_http_admin(httplib::Server& admin, HttpControls& controls);
// GET /admin/http/consent?user_id=N: the consent result a player last reported ("1" accepted
// all, "2" anything else; null before any report).
void mount_consent_admin(httplib::Server& admin, HttpState& state);

// The three hosts on threads of their own, for the executable and for tests.
class HttpHosts {
 public:
  HttpHosts(AccountStore& store, HttpState& state, HttpControls& controls, HttpLogFn log = {},
            const MountFn& more_api = {});
  ~HttpHosts();
  HttpHosts(const HttpHosts&) = delete;
  HttpHosts& operator=(const HttpHosts&) = delete;

  // Binds the three ports on `address` (0 picks a free port) and serves each on a thread.
  // Only requests addressed to this machine's loopback names are served (loopback_guard.hpp).
  // Returns the reason when a port cannot be bound; no thread is started then.
  std::optional<std::string> start(const std::string& address, std::uint16_t api_port, std::uint16_t web_port,
                                   std::uint16_t web2_port);
  void stop();

  std::uint16_t api_port() const { return ports_[0]; }
  std::uint16_t web_port() const { return ports_[1]; }
  std::uint16_t web2_port() const { return ports_[2]; }

 private:
  std::unique_ptr<httplib::Server> servers_[3];
  std::thread threads_[3];
  std::uint16_t ports_[3] = {0, 0, 0};
  HttpLogFn log_;
};

}  // namespace crowns::devserver
