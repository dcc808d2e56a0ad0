// The game side of the dev server: the slots (TCP and UDP on one port each), the server half
// of the handshake, framing, and the server's side of every client message. One thread runs
// all slots with poll(); the admin interface reaches in through the push calls, which take
// the same mutex.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devserver/accounts.hpp"
#include "wire/framing.hpp"
#include "wire/inbox.hpp"
#include "wire/message.hpp"
#include "wire/payload.hpp"
#include "wire/socket.hpp"

namespace crowns::devserver {

using LogFn = std::function<void(std::string_view)>;

struct GameServerOptions {
  std::string bind_address = "127.0.0.1";
  // Slot N listens on base_port + N - 1. With 0 every slot takes a free port of its own.
  std::uint16_t base_port = 7851;
  int slot_count = 10;
  // The login reply carries the address count as value 41 unless this is empty.
  std::optional<int> ip_count = 1;
  std::size_t max_frame_bytes = wire::kDefaultMaxFrameBytes;
  // Reward receipts (PROTOCOL.md): announced after each bind, and ADVERT_COMPLETED_ID booked
  // and acknowledged. Off, the server is an old one: no announcement, tag 21 not handled.
  bool reward_receipts = true;
  LogFn log;  // called from the server's thread and from admin calls
  // Where the ad networks' callbacks credit (s2s_game.hpp): asked of each ADVERT_COMPLETED_ID;
  // true when the report is joined with its callback there instead of crediting here.
  std::function<bool(std::int64_t account_id, std::string_view network, std::string_view play_id)> ads_report;
};

struct ConnectionInfo {
  std::uint64_t id = 0;
  int slot = 0;
  std::uint16_t port = 0;
  std::uint16_t client_number = 0;
  std::string peer;
  bool handshake_done = false;    // the UDP echo arrived and the configure command went out
  std::string identifier;         // bound account, empty before a login or reconnect
  std::string last_in, last_out;  // the tag names of the last message read and sent; empty before any
};

class GameServer {
 public:
  GameServer(AccountStore& store, GameServerOptions options);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Binds every slot and starts the server's thread. Returns the reason when a slot
  // cannot be bound.
  std::optional<std::string> start();
  void stop();

  std::vector<std::uint16_t> ports() const;
  std::vector<ConnectionInfo> connections() const;

  // Admin: send to the connections bound to `identifier`, or to every connection that has
  // finished its handshake when `identifier` is "*". Each returns how many got it.
  std::size_t push_message(std::string_view identifier, wire::Channel channel, std::uint16_t tag, std::uint8_t flags,
                           std::optional<std::uint16_t> ping_code, std::span<const std::uint8_t> payload);
  std::size_t push_update(std::string_view identifier);
  // Raw bytes written to the TCP stream as they are (hostile lengths for tests).
  std::size_t push_raw(std::string_view identifier, std::span<const std::uint8_t> bytes);
  // A refused slot closes every new connection at once, before the handshake.
  bool set_slot_refused(int slot, bool refused);
  // Reward receipts on or off from now on: for the binds after it and every
  // ADVERT_COMPLETED_ID handled after it, on connections old and new.
  void set_reward_receipts(bool on) { receipts_.store(on); }
  bool reward_receipts() const { return receipts_.load(); }
  // The answers of the next `times` WITHDRAW messages are lost: each is handled (booked or
  // refused) and answered with nothing, as when the reply does not reach the player.
  void lose_withdraw_answers(int times) { lost_withdraw_answers_.store(times); }

 private:
  struct Slot {
    int number = 0;
    std::uint16_t port = 0;
    wire::Fd tcp;
    wire::Fd udp;
    bool refused = false;
    std::uint16_t next_client = 1;
  };
  struct Connection {
    std::uint64_t id = 0;
    Slot* slot = nullptr;
    wire::Fd tcp;
    sockaddr_in peer{};
    std::array<std::uint8_t, 9> block{};
    std::optional<sockaddr_in> udp_peer;
    std::uint16_t client_number = 0;
    wire::FrameDecoder decoder;
    std::vector<std::uint8_t> out;
    std::optional<std::int64_t> account_id;
    std::string identifier;
    bool closing = false;
    // Set when a write found the peer gone: what it sent before is still read and handled
    // (its reports are booked even if their answers cannot reach it), then it is closed.
    std::string write_error;
    std::string last_in, last_out;  // tag names, for the admin listing
    explicit Connection(std::size_t max_frame) : decoder(max_frame) {}
  };

  void run();
  void accept_on(Slot& slot);
  void read_udp(Slot& slot);
  void read_tcp(Connection& c);
  void flush(Connection& c);
  void close(Connection& c, std::string_view why);
  void send(Connection& c, wire::MessageWriter& m);
  void send_udp(Connection& c, std::span<const std::uint8_t> datagram);
  void log(std::string_view line) const;
  template <class F>
  std::size_t for_each_target(std::string_view identifier, F&& f);

  // game_session.cpp: the server's side of each client message.
  void handle(Connection& c, const wire::MessageView& m);
  void answer_update(Connection& c, const Account& a, double withdraw = 0);
  void login(Connection& c, wire::PayloadReader& r, bool enjin);
  // After a bind: the empty REWARD_RECEIPT, when receipts are on.
  void announce_receipts(Connection& c);
  void send_receipt(Connection& c, std::string_view play_id);
  void advert_with_id(Connection& c, std::string_view network, std::string_view play_id);

  AccountStore& store_;
  GameServerOptions options_;
  mutable std::mutex mutex_;  // guards everything below once the thread runs
  std::vector<std::unique_ptr<Slot>> slots_;
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::uint64_t next_connection_ = 1;
  std::mt19937_64 random_{std::random_device{}()};
  wire::WakePipe wake_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> receipts_;
  std::atomic<int> lost_withdraw_answers_{0};
  std::thread thread_;
  std::vector<std::uint8_t> read_buffer_ = std::vector<std::uint8_t>(64 * 1024);
};

}  // namespace crowns::devserver
