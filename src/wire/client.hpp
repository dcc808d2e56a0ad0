// The game-server client: one connection of two channels (TCP for everything the client
// sends, TCP and UDP for what it receives), the blocking connect with its handshake, reliable
// sends, and one receive thread that fills the inbox (see inbox.hpp for the thread rule).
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
    std::chrono::milliseconds connect_timeout{5000};    // TCP connection accepted
    std::chrono::milliseconds handshake_timeout{5000};  // each of the two handshake reads
    std::chrono::milliseconds configure_timeout{10000}; // the configure command after the handshake
    // The whole connect, every step above included: a peer that answers each step just in
    // time cannot hold the caller longer than this.
    std::chrono::milliseconds connect_deadline{10000};
    std::size_t max_frame_bytes = kDefaultMaxFrameBytes;
    std::size_t read_buffer_bytes = 64 * 1024;          // one TCP read carries many frames
    // A send that cannot hand all its bytes to the system within this ends the connection.
    std::chrono::milliseconds send_timeout{5000};
    // What the inbox may hold before the receive thread stops reading TCP (see inbox.hpp).
    std::size_t inbox_bytes = kDefaultInboxBytes;
    // The wire's own log lines. Called on the main thread only: inside connect() and
    // disconnect(), and inside drain() for lines that the receive thread wrote.
    LogFn log;
    // Test seam: run on the receive thread in the middle of ending a connection, after the
    // end has begun and before it is complete. Tests put a delay here to widen that window.
    std::function<void()> while_ending;
};

// What connect() reports. A connect that returns without error may still leave the client
// disconnected (no configure command in time): the caller looks at state() afterwards.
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

    // Blocks through the whole handshake and the wait for the configure command. Must be
    // called on the main thread while the client is not Connecting or Connected.
    ConnectResult connect(std::string_view ipv4, std::uint16_t port);

    // Closes both sockets; sends nothing. Messages already in the inbox stay there.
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
        return inbox_.drain(on_message, [this](std::string_view line) { log(line); }, deadline);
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

    ConnectResult fail(EndReason reason, std::string text);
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

    // Sockets: opened and closed on the main thread only, while no receive thread runs; the
    // receive thread reads them, the main thread writes TCP.
    Fd tcp_;
    Fd udp_;
    WakePipe wake_;
    std::thread receiver_;
    std::string endpoints_;  // main thread only

    // Also held while the end of a connection is stored (the reason, then the state), so that
    // the configure wait and disconnect() see an end whole or not at all.
    mutable std::mutex connect_mutex_;
    std::condition_variable configured_cv_;
    std::optional<std::uint16_t> client_number_;  // guarded by connect_mutex_
    bool configured_ = false;                     // guarded by connect_mutex_

    mutable std::mutex ping_mutex_;
    std::array<PingRecord, 16> pings_{};          // guarded by ping_mutex_
    std::uint16_t next_ping_code_ = 0;            // guarded by ping_mutex_
    std::optional<std::chrono::microseconds> rtt_;  // guarded by ping_mutex_

    MessageWriter ping_writer_{to_u16(Tag::PING_SERVER)};  // main thread only
};

}  // namespace crowns::wire
