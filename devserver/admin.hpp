// The admin interface: HTTP on loopback, for tests and demos. It reaches the game slots only
// through GameServer's push calls and the accounts only through AccountStore.
//
//   GET  /admin                                  an index of every admin route (admin_index.cpp)
//   GET  /admin/connections                      every connection, as JSON
//   POST /admin/push/signal     to, tag [, payload, channel]
//   POST /admin/push/update     to               an UPDATE built from the bound account
//   POST /admin/push/version-mismatch  to
//   POST /admin/push/ping       to, tag [, code, payload, channel]
//   POST /admin/push/message    to, tag [, flags, code, payload, channel]
//   POST /admin/push/raw        to, hex          bytes written to the TCP stream as they are
//   POST /admin/slots/refuse    slot [, refused=1|0]
//   POST /admin/rates           name, value      a server-wide rate; or network, crowns_per_ad
//   POST /admin/game/receipts   on=1|0           reward receipts on or off from now on
//   POST /admin/game/lose-withdraw-answer [times=N]  the next WITHDRAW answers are lost
//   GET  /admin/ads/plays       wallet           a player's booked advert reports, in order
//
// `to` is a sign-in identifier, or "*" for every connection that finished its handshake.
// Payloads are hex; a tag is a name or a number; a channel is tcp (default) or udp.
// Answers are JSON: {"sent": N}, 404 when no connection matched, 400 for a bad parameter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "devserver/accounts.hpp"
#include "devserver/game_server.hpp"

namespace httplib {
class Server;
}

namespace crowns::devserver {

class AdminServer {
 public:
  AdminServer(GameServer& game, AccountStore& store, LogFn log);
  ~AdminServer();
  AdminServer(const AdminServer&) = delete;
  AdminServer& operator=(const AdminServer&) = delete;

  // Binds `address`:`port` (0 picks a free port) and serves on a thread of its own. Only
  // requests addressed to this machine's loopback names are served (loopback_guard.hpp).
  std::optional<std::string> start(const std::string& address, std::uint16_t port);
  void stop();
  std::uint16_t port() const { return port_; }
  // For further admin routes (the HTTP hosts' controls), mounted before start().
  httplib::Server& http() { return *http_; }
  // Made at each start of the server; a browser's admin requests must carry it
  // (admin_token.hpp). Never logged.
  const std::string& token() const { return token_; }

 private:
  void routes();

  GameServer& game_;
  AccountStore& store_;
  LogFn log_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::string token_;
};

}  // namespace crowns::devserver
