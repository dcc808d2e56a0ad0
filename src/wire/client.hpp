// The game-server client: one connection of two channels (TCP for everything the client
// sends, TCP and UDP for what it receives), the connect with its handshake (on a thread of
// its own, or blocking), reliable sends, and one receive thread that fills the inbox (see
// inbox.hpp for the thread rule).
//
// Threads: the caller's thread (the "main thread": every public function), the connect
// thread (one per connect, from start_connect() until poll_connect() or disconnect() joins
// it) and the receive thread (from the end of the handshake until the connection ends).
// The state leaves Connecting only on the main thread, in poll_connect() or disconnect():
// a connection is never Connected before the main thread has collected its connect.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wire/end_reason.hpp"
#include "wire/framing.hpp"
#include "wire/inbox.hpp"
#include "wire/payload.hpp"
#include "wire/socket.hpp"

namespace crowns::wire {

// The connection states that the client reports. Interrupted exists for callers that expect
// the full set; this client never enters it (a lost connection goes straight to Disconnected).
enum class State : std::uint8_t { Disconnected, Connecting, Connected, Disconnecting, Interrupted };

std::string_view to_text(State state);

using LogFn = std::function<void(std::string_view line)>;

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{5000};     // TCP connection accepted
  std::chrono::milliseconds handshake_timeout{5000};   // each of the two handshake reads
  std::chrono::milliseconds configure_timeout{10000};  // the configure command after the handshake
  // The whole connect, every step above included: a peer that answers each step just in
  // time cannot hold the caller longer than this.
  std::chrono::milliseconds connect_deadline{10000};
  std::size_t max_frame_bytes = kDefaultMaxFrameBytes;
  std::size_t read_buffer_bytes = 64 * 1024;  // one TCP read carries many frames
  // A send that cannot hand all its bytes to the system within this ends the connection.
  std::chrono::milliseconds send_timeout{5000};
  // What the inbox may hold before the receive thread stops reading TCP (see inbox.hpp).
  std::size_t inbox_bytes = kDefaultInboxBytes;
  // The wire's own log lines. Called on the main thread only: inside poll_connect() (and so
  // connect()) for the connect thread's lines, inside disconnect(), and inside drain() for
  // lines that the receive thread wrote.
  LogFn log;
  // Test seam: run on the receive thread in the middle of ending a connection, after the
  // end has begun and before it is complete. Tests put a delay here to widen that window.
  std::function<void()> while_ending;
};

// What a connect reports. A connect that returns without error may still leave the client
// disconnected (no configure command in time): the caller looks at state() afterwards. A
// connect that disconnect() cut short reports closed_by_client, which is not an error.
struct ConnectResult {
  EndReason reason = EndReason::none;
  std::string text;  // readable detail; empty when connected

  bool is_error() const { return is_connect_error(reason); }
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts a connect on a thread of its own and returns at once: the TCP connect, the
  // handshake block, its UDP echo and the wait for the configure command, all within
  // connect_deadline. The state is Connecting until poll_connect() collects the outcome.
  // Must be called while the client is not Connecting or Connected.
  void start_connect(std::string_view ipv4, std::uint16_t port);
  // The outcome of the connect started last, once, after it has ended; empty while it runs
  // or when there is none to collect. Here, and only here, the state becomes Connected (or
  // Disconnected for a connect that failed or whose connection ended meanwhile).
  std::optional<ConnectResult> poll_connect();
  // True from start_connect() until poll_connect() has returned its outcome.
  bool connect_pending() const { return collect_; }

  // start_connect(), then blocks until that connect has ended and collects it.
  ConnectResult connect(std::string_view ipv4, std::uint16_t port);

  // Closes both sockets; sends nothing. Messages already in the inbox stay there. A connect
  // in progress is cut short (at once: its waits watch for this), and poll_connect() then
  // reports it as closed_by_client.
  void disconnect();

  State state() const { return state_.load(std::memory_order_acquire); }
  bool is_connected() const { return state() == State::Connected; }
  // Why the last connection ended, or none while it lasts.
  EndReason end_reason() const { return end_reason_.load(std::memory_order_acquire); }

  // Sends one message over TCP as one write. False when not connected or the write failed;
  // a write that cannot complete within send_timeout also ends the connection (send_timeout).
  bool send(MessageWriter& message);
  bool send(std::uint16_t tag, std::span<const std::uint8_t> payload);

  // Main thread: runs `on_message(const InboundMessage&)` for the queued messages in arrival
  // order, and passes the receive thread's log lines to the log callback, until all are
  // handled or `deadline` has passed; the rest waits for the next drain. Returns the count.
  template <class OnMessage>
  std::size_t drain(OnMessage&& on_message, Inbox::Deadline deadline = Inbox::kNoDeadline) {
    return inbox_.drain(
        on_message, [this](std::string_view line) { log(line); }, deadline);
  }

  // Bytes waiting in the inbox, as counted against ClientOptions::inbox_bytes.
  std::size_t inbox_bytes() const { return inbox_.held_bytes(); }
  // UDP datagrams dropped since connect() because the inbox was full.
  std::uint64_t dropped_datagrams() const { return dropped_datagrams_.load(std::memory_order_relaxed); }

  // The number the server gave this client in its configure command.
  std::optional<std::uint16_t> client_number() const;

  // Sends a protocol-level ping (flags 0x40 with a fresh ping code); the server's
  // acknowledgement of that code updates round_trip(). The app's own messages never use it.
  bool send_ping();
  // Smoothed round-trip estimate from ping acknowledgements; empty before the first one.
  std::optional<std::chrono::microseconds> round_trip() const;

  // "tcp <local> -> <server>, udp <local> -> <server>" of the last connect, for log lines.
  std::string endpoints() const;

 private:
  struct PingRecord {
    std::uint16_t code = 0;
    bool open = false;
    std::chrono::steady_clock::time_point sent;
  };

  // Connect thread: the whole connect; what it returns is the outcome poll_connect() reports.
  ConnectResult run_connect(const std::string& ipv4, std::uint16_t port);
  ConnectResult fail(EndReason reason, std::string text);
  // Connect thread: waits for `events` on `fd` within `limit`, watching for disconnect().
  // 1 ready, 0 timed out, -1 failed (errno), -2 cut short by disconnect().
  int wait_step(int fd, short events, std::chrono::milliseconds limit);
  // Connect thread: ends the receive thread that the handshake started.
  void stop_receiver();
  // Main thread: joins the connect thread (waiting for it when it still runs), logs its
  // lines and settles the state from its outcome.
  void collect_connector();
  void close_sockets();
  void receive_loop();
  bool on_tcp_frame(std::span<const std::uint8_t> frame, Inbox::Batch& batch);
  void on_message(Channel channel, const MessageView& m, Inbox::Batch& batch);
  // Receive thread: ends the connection that the read of `batch` found broken.
  void end_from_receiver(EndReason reason, std::string_view line, Inbox::Batch& batch);
  // Main thread: ends the connection from this side, keeping an earlier reason.
  void end_here(EndReason reason, std::string_view line);
  // Receive thread: one log line for the datagrams dropped since the last one.
  void report_drops(Inbox::Batch& batch);
  void log(std::string_view line) const;

  ClientOptions options_;
  std::atomic<State> state_{State::Disconnected};
  std::atomic<EndReason> end_reason_{EndReason::none};
  WakePipe room_;  // written by a drain that made room in the inbox; read by the receive thread
  Inbox inbox_;
  std::atomic<std::uint64_t> dropped_datagrams_{0};
  // Receive thread only (reset by connect() before it starts):
  std::uint64_t drops_unreported_ = 0;
  bool configured_here_ = false;  // this connection's configure command has been read

  // Sockets: opened by the connect thread and closed by it or by the main thread, each while
  // the other does not touch them (the main thread joins the connect thread first); the
  // receive thread reads them, the main thread writes TCP once connected.
  Fd tcp_;
  Fd udp_;
  WakePipe wake_;
  std::thread receiver_;   // started by the connect thread; joined by it or the main thread
  std::string endpoints_;  // main thread only

  // The connect thread and what it leaves for poll_connect(): written by it before
  // connector_done_ is set, read by the main thread after the join.
  std::thread connector_;
  std::atomic<bool> connector_done_{false};
  std::optional<ConnectResult> outcome_;
  std::vector<std::string> connect_lines_;
  std::string connect_endpoints_;
  bool collect_ = false;  // main thread only: an outcome not yet returned by poll_connect()

  // Also held while the end of a connection is stored (the reason, then the state), so that
  // the configure wait and disconnect() see an end whole or not at all.
  mutable std::mutex connect_mutex_;
  std::condition_variable configured_cv_;
  std::optional<std::uint16_t> client_number_;  // guarded by connect_mutex_
  bool configured_ = false;                     // guarded by connect_mutex_
  bool cancel_ = false;                         // guarded by connect_mutex_: disconnect() during a connect
  // Guarded by connect_mutex_: the receive thread found the connection ended while it was
  // still Connecting (it leaves the state to the main thread then).
  bool ended_in_connect_ = false;

  mutable std::mutex ping_mutex_;
  std::array<PingRecord, 16> pings_{};            // guarded by ping_mutex_
  std::uint16_t next_ping_code_ = 0;              // guarded by ping_mutex_
  std::optional<std::chrono::microseconds> rtt_;  // guarded by ping_mutex_

  MessageWriter ping_writer_{to_u16(Tag::PING_SERVER)};  // main thread only
};

}  // namespace crowns::wire
