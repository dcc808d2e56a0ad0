// The client's connect, send, disconnect and receive thread.
//
// [SECTION] States and small helpers
// [SECTION] Connect: TCP, UDP, the handshake block and its echo, the configure wait
// [SECTION] Send and disconnect (main thread)
// [SECTION] Receive thread: both channels, frames, commands, pings, the inbox
#include "wire/client.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "wire/assert.hpp"
#include "wire/byte_order.hpp"
#include "wire/messages.hpp"

namespace crowns::wire {

// ---------------------------------------------------------------------------------------------
// [SECTION] States and small helpers
// ---------------------------------------------------------------------------------------------

std::string_view to_text(State state) {
  switch (state) {
    case State::Disconnected: return "Disconnected";
    case State::Connecting: return "Connecting";
    case State::Connected: return "Connected";
    case State::Disconnecting: return "Disconnecting";
    case State::Interrupted: return "Interrupted";
  }
  return "unknown";
}

namespace {
constexpr std::size_t kHandshakeBlockBytes = 9;

std::string ms_text(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

// One step of the connect waits for its own limit or for what is left of the whole connect's
// deadline, whichever is shorter, and says which of the two it was.
struct StepLimit {
  std::chrono::milliseconds wait;
  bool deadline_binds;
};

StepLimit step_limit(std::chrono::milliseconds own, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left < own) return {std::max(left, std::chrono::milliseconds(0)), true};
  return {own, false};
}
}  // namespace

Client::Client(ClientOptions options)
    : options_(std::move(options)), inbox_(options_.inbox_bytes, [this] { room_.wake(); }) {
  CROWNS_WIRE_ASSERT(options_.read_buffer_bytes > 0, "read buffer must not be empty");
  CROWNS_WIRE_ASSERT(options_.inbox_bytes > 0, "the inbox must hold something");
}

Client::~Client() { disconnect(); }

void Client::log(std::string_view line) const {
  if (options_.log) options_.log(line);
}

std::optional<std::uint16_t> Client::client_number() const {
  std::lock_guard lock(connect_mutex_);
  return client_number_;
}

std::optional<std::chrono::microseconds> Client::round_trip() const {
  std::lock_guard lock(ping_mutex_);
  return rtt_;
}

std::string Client::endpoints() const { return endpoints_; }

void Client::close_sockets() {
  tcp_.reset();
  udp_.reset();
  if (wake_.valid()) wake_.drain();
  if (room_.valid()) room_.drain();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Connect
// ---------------------------------------------------------------------------------------------

ConnectResult Client::fail(EndReason reason, std::string text) {
  close_sockets();
  EndReason none = EndReason::none;
  end_reason_.compare_exchange_strong(none, reason, std::memory_order_acq_rel);
  return ConnectResult{reason, std::move(text)};
}

int Client::wait_step(int fd, short events, std::chrono::milliseconds limit) {
  pollfd fds[2] = {{fd, events, 0}, {wake_.read_fd(), POLLIN, 0}};
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const int r = ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (fds[1].revents != 0) return -2;
    return r == 0 ? 0 : 1;
  }
}

void Client::stop_receiver() {
  if (!receiver_.joinable()) return;
  wake_.wake();
  receiver_.join();
}

void Client::start_connect(std::string_view ipv4, std::uint16_t port) {
  const State before = state();
  CROWNS_WIRE_ASSERT(before == State::Disconnected || before == State::Interrupted,
                     "start_connect() called while connecting or connected");
  // A connect thread already collected, and a receive thread that ended by itself (the
  // server closed), are joined here.
  if (connector_.joinable()) connector_.join();
  if (receiver_.joinable()) receiver_.join();
  close_sockets();
  {
    std::lock_guard lock(connect_mutex_);
    configured_ = false;
    cancel_ = false;
    ended_in_connect_ = false;
    client_number_.reset();
  }
  {
    std::lock_guard lock(ping_mutex_);
    pings_ = {};
    rtt_.reset();
  }
  end_reason_.store(EndReason::none, std::memory_order_release);
  state_.store(State::Connecting, std::memory_order_release);
  dropped_datagrams_.store(0, std::memory_order_relaxed);
  drops_unreported_ = 0;
  configured_here_ = false;
  outcome_.reset();
  connect_lines_.clear();
  connect_endpoints_.clear();
  collect_ = true;
  connector_done_.store(false, std::memory_order_relaxed);
  connector_ = std::thread([this, address = std::string(ipv4), port] {
    outcome_ = run_connect(address, port);
    connector_done_.store(true, std::memory_order_release);
  });
}

void Client::collect_connector() {
  connector_.join();
  for (const std::string& line : connect_lines_) log(line);
  connect_lines_.clear();
  endpoints_ = connect_endpoints_;
  std::lock_guard lock(connect_mutex_);
  // A disconnect() since has already settled the state and the outcome.
  if (state() != State::Connecting) return;
  const bool up = outcome_ && outcome_->reason == EndReason::none && !ended_in_connect_;
  if (!up && outcome_ && outcome_->reason == EndReason::none) {
    // Configured, then ended before this collect: the end's own reason stands.
    const EndReason why = end_reason();
    outcome_ = ConnectResult{why, std::string(to_text(why))};
  }
  state_.store(up ? State::Connected : State::Disconnected, std::memory_order_release);
}

std::optional<ConnectResult> Client::poll_connect() {
  if (connector_.joinable()) {
    if (!connector_done_.load(std::memory_order_acquire)) return std::nullopt;
    collect_connector();
  }
  if (!collect_) return std::nullopt;
  collect_ = false;
  std::optional<ConnectResult> r = std::move(outcome_);
  outcome_.reset();
  return r;
}

ConnectResult Client::connect(std::string_view ipv4, std::uint16_t port) {
  start_connect(ipv4, port);
  collect_connector();
  auto r = poll_connect();
  return r ? std::move(*r) : ConnectResult{EndReason::closed_by_client, "connect cancelled"};
}

ConnectResult Client::run_connect(const std::string& ipv4, std::uint16_t port) {
  // One deadline over every step; a step cut short by it fails as a short read does.
  const auto deadline = std::chrono::steady_clock::now() + options_.connect_deadline;
  const std::string past_deadline = "connect deadline of " + ms_text(options_.connect_deadline) + " reached ";
  const auto cancelled = [this] { return fail(EndReason::closed_by_client, "connect cancelled"); };

  if (!wake_.valid() || !room_.valid()) return fail(EndReason::socket_error, "cannot create the wake-up pipes");
  const auto server = make_ipv4(ipv4, port);
  if (!server) return fail(EndReason::bad_address, "not an IPv4 address: " + ipv4);

  // TCP, with the no-delay option left off as the protocol's peers expect. The connect runs
  // non-blocking only so that it can be given a time limit.
  tcp_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!tcp_) return fail(EndReason::socket_error, "tcp socket: " + errno_text(errno));
  set_nonblocking(tcp_.get(), true);
  if (::connect(tcp_.get(), reinterpret_cast<const sockaddr*>(&*server), sizeof *server) != 0) {
    if (errno != EINPROGRESS) return fail(EndReason::socket_error, "tcp connect: " + errno_text(errno));
    const StepLimit limit = step_limit(options_.connect_timeout, deadline);
    const int r = wait_step(tcp_.get(), POLLOUT, limit.wait);
    if (r == -2) return cancelled();
    if (r == 0) {
      return fail(EndReason::connect_timeout,
                  limit.deadline_binds ? "tcp connect: " + past_deadline
                                       : "tcp connect: no answer within " + ms_text(options_.connect_timeout));
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (r < 0)
      err = errno;
    else
      ::getsockopt(tcp_.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return fail(EndReason::socket_error, "tcp connect: " + errno_text(err));
  }
  set_nonblocking(tcp_.get(), false);

  // UDP from the TCP connection's own local address, associated with the same server port.
  auto local = local_address(tcp_.get());
  if (!local) return fail(EndReason::socket_error, "tcp local address: " + errno_text(errno));
  sockaddr_in udp_local = *local;
  udp_local.sin_port = 0;
  udp_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!udp_) return fail(EndReason::socket_error, "udp socket: " + errno_text(errno));
  if (::bind(udp_.get(), reinterpret_cast<const sockaddr*>(&udp_local), sizeof udp_local) != 0)
    return fail(EndReason::socket_error, "udp bind: " + errno_text(errno));
  if (::connect(udp_.get(), reinterpret_cast<const sockaddr*>(&*server), sizeof *server) != 0)
    return fail(EndReason::socket_error, "udp connect: " + errno_text(errno));
  const auto udp_bound = local_address(udp_.get());
  connect_endpoints_ = "tcp " + to_string(*local) + " -> " + to_string(*server) + ", udp " +
                       (udp_bound ? to_string(*udp_bound) : std::string("?")) + " -> " + to_string(*server);

  // The handshake block: one read of at most 9 bytes that must yield exactly 9, first byte 0.
  std::uint8_t block[kHandshakeBlockBytes];
  StepLimit limit = step_limit(options_.handshake_timeout, deadline);
  int r = wait_step(tcp_.get(), POLLIN, limit.wait);
  if (r == -2) return cancelled();
  if (r < 0) return fail(EndReason::socket_error, "tcp poll: " + errno_text(errno));
  if (r == 0 && limit.deadline_binds)
    return fail(EndReason::handshake_aborted, past_deadline + "before the handshake block");
  if (r == 0)
    return fail(EndReason::handshake_timeout, "no handshake block within " + ms_text(options_.handshake_timeout));
  ssize_t n;
  do {
    n = ::recv(tcp_.get(), block, sizeof block, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(EndReason::socket_error, "tcp read: " + errno_text(errno));
  if (n != static_cast<ssize_t>(kHandshakeBlockBytes))
    return fail(EndReason::handshake_aborted, "handshake block of " + std::to_string(n) + " bytes, expected 9");
  if (block[0] != 0)
    return fail(EndReason::handshake_aborted,
                "handshake block starts with " + std::to_string(block[0]) + ", expected 0");

  // Its echo over UDP, answered by a single 0 byte.
  do {
    n = ::send(udp_.get(), block, sizeof block, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(EndReason::socket_error, "udp send: " + errno_text(errno));
  limit = step_limit(options_.handshake_timeout, deadline);
  r = wait_step(udp_.get(), POLLIN, limit.wait);
  if (r == -2) return cancelled();
  if (r < 0) return fail(EndReason::socket_error, "udp poll: " + errno_text(errno));
  if (r == 0 && limit.deadline_binds)
    return fail(EndReason::handshake_aborted, past_deadline + "before the udp answer");
  if (r == 0) return fail(EndReason::handshake_timeout, "no udp answer within " + ms_text(options_.handshake_timeout));
  std::uint8_t answer = 0xFF;
  do {
    n = ::recv(udp_.get(), &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(EndReason::socket_error, "udp read: " + errno_text(errno));
  if (n != 1 || answer != 0)
    return fail(EndReason::handshake_aborted,
                n != 1 ? std::string("empty udp answer") : "udp answer " + std::to_string(answer) + ", expected 0");

  // The handshake is done: the receive thread takes over both sockets while the state is
  // still Connecting, so that a server that closes at once is seen, and its messages kept.
  receiver_ = std::thread([this] { receive_loop(); });

  // The configure wait: its own limit, or the end of the deadline, ends it the same way.
  limit = step_limit(options_.configure_timeout, deadline);
  std::unique_lock lock(connect_mutex_);
  const bool done = configured_cv_.wait_for(
      lock, limit.wait, [this] { return configured_ || cancel_ || ended_in_connect_ || state() != State::Connecting; });
  const bool configured = configured_;
  const bool cut = cancel_ || state() != State::Connecting;
  const bool ended = ended_in_connect_;
  lock.unlock();
  if (cut) {
    stop_receiver();
    return cancelled();
  }
  if (configured && !ended) return {};
  if (ended) {
    // The connection ended during the wait; the receive thread said why and has left.
    const EndReason why = end_reason();
    return ConnectResult{why, std::string(to_text(why))};
  }
  (void)done;
  const std::string no_configure = limit.deadline_binds
                                       ? past_deadline + "before the configure command"
                                       : "no configure command within " + ms_text(options_.configure_timeout);
  connect_lines_.push_back("wire: " + no_configure + "; disconnecting");
  {
    std::lock_guard end_lock(connect_mutex_);
    EndReason none = EndReason::none;
    end_reason_.compare_exchange_strong(none, EndReason::configure_timeout, std::memory_order_acq_rel);
  }
  stop_receiver();
  close_sockets();
  // A server that closed just as the wait ran out keeps its own reason.
  const EndReason why = end_reason();
  if (why == EndReason::configure_timeout) return ConnectResult{why, no_configure};
  return ConnectResult{why, std::string(to_text(why))};
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Send and disconnect
// ---------------------------------------------------------------------------------------------

bool Client::send(MessageWriter& message) {
  if (!is_connected()) return false;
  const auto frame = message.frame();
  // A server that stops reading must not stop the caller: the frame goes out within the send
  // limit or the connection ends, as a lost one does (half a frame is of no use to the server).
  const auto deadline = std::chrono::steady_clock::now() + options_.send_timeout;
  std::size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = ::send(tcp_.get(), frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;  // the receive thread sees the broken connection
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() > 0 && wait_writable(tcp_.get(), left) >= 0) continue;
    end_here(EndReason::send_timeout, "wire: a send of " + std::to_string(frame.size()) +
                                          " bytes did not complete within " + ms_text(options_.send_timeout) + " (" +
                                          std::to_string(done) + " sent); connection ended");
    return false;
  }
  return true;
}

bool Client::send(std::uint16_t tag, std::span<const std::uint8_t> payload) {
  MessageWriter m(tag);
  m.write_bytes(payload);
  return send(m);
}

bool Client::send_ping() {
  std::uint16_t code;
  {
    std::lock_guard lock(ping_mutex_);
    code = next_ping_code_++;
    pings_[code % pings_.size()] = PingRecord{code, true, std::chrono::steady_clock::now()};
  }
  ping_writer_.reset(to_u16(Tag::PING_SERVER), flag::ping, code);
  return send(ping_writer_);
}

void Client::disconnect() {
  {
    std::lock_guard lock(connect_mutex_);
    const State s = state();
    if (s == State::Connected || s == State::Connecting) state_.store(State::Disconnecting, std::memory_order_release);
    cancel_ = true;
    configured_cv_.notify_all();
  }
  if (connector_.joinable() || receiver_.joinable()) wake_.wake();
  // A connect in progress sees the wake-up (or the flag, in its configure wait), ends its
  // receive thread if it started one, and leaves.
  if (connector_.joinable()) {
    connector_.join();
    for (const std::string& line : connect_lines_) log(line);
    connect_lines_.clear();
    endpoints_ = connect_endpoints_;
    if (collect_) outcome_ = ConnectResult{EndReason::closed_by_client, "connect cancelled"};
  }
  const bool had_connection = static_cast<bool>(tcp_);
  if (receiver_.joinable()) receiver_.join();
  close_sockets();
  std::lock_guard lock(connect_mutex_);
  EndReason none = EndReason::none;
  if (had_connection) end_reason_.compare_exchange_strong(none, EndReason::closed_by_client, std::memory_order_acq_rel);
  state_.store(State::Disconnected, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Receive thread
// ---------------------------------------------------------------------------------------------

void Client::end_from_receiver(EndReason reason, std::string_view line, Inbox::Batch& batch) {
  // The end is published together with the messages of the read that caused it, under the
  // inbox lock: a main thread that sees the state Disconnected finds them and the end's log
  // line in the inbox. Under the connect mutex the reason is stored before the state, so
  // neither a reader of state() nor the configure wait can see Disconnected without it.
  batch.publish_with([&] {
    std::lock_guard lock(connect_mutex_);
    // A disconnect() in progress owns the ending; the receive thread then just leaves.
    const State s = state();
    if (s != State::Connected && s != State::Connecting) return;
    EndReason none = EndReason::none;
    end_reason_.compare_exchange_strong(none, reason, std::memory_order_acq_rel);
    if (options_.while_ending) options_.while_ending();
    // Before the main thread has collected the connect, the state is its to settle.
    if (s == State::Connecting)
      ended_in_connect_ = true;
    else
      state_.store(State::Disconnected, std::memory_order_release);
    batch.push_log(line);
    configured_cv_.notify_all();
  });
}

void Client::end_here(EndReason reason, std::string_view line) {
  {
    std::lock_guard lock(connect_mutex_);
    EndReason none = EndReason::none;
    end_reason_.compare_exchange_strong(none, reason, std::memory_order_acq_rel);
  }
  log(line);
  disconnect();
}

void Client::on_message(Channel channel, const MessageView& m, Inbox::Batch& batch) {
  if (m.is_ping_ack() && m.ping_code) {
    std::lock_guard lock(ping_mutex_);
    PingRecord& rec = pings_[*m.ping_code % pings_.size()];
    if (rec.open && rec.code == *m.ping_code) {
      rec.open = false;
      const auto sample =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - rec.sent);
      // The same smoothing as TCP's own estimate: seven parts history, one part sample.
      rtt_ = rtt_ ? (*rtt_ * 7 + sample) / 8 : sample;
    }
  }
  if (m.is_command()) {
    if (m.tag == kConfigureCommand) {
      Configure configure;
      if (!decode(m.payload, configure)) {
        batch.push_log("wire: configure command without a client number ignored");
        return;
      }
      configured_here_ = true;
      std::lock_guard lock(connect_mutex_);
      client_number_ = configure.client_number;
      configured_ = true;
      configured_cv_.notify_all();
    }
    return;  // other commands are the protocol layer's and of no use to this client
  }
  if (channel == Channel::udp) {
    if (inbox_.full()) {
      ++drops_unreported_;
      dropped_datagrams_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    report_drops(batch);
  }
  batch.push(channel, m.flags, m.tag, m.payload);
}

void Client::report_drops(Inbox::Batch& batch) {
  if (drops_unreported_ == 0) return;
  batch.push_log("wire: " + std::to_string(drops_unreported_) + " udp datagram" + (drops_unreported_ == 1 ? "" : "s") +
                 " dropped while the inbox was full");
  drops_unreported_ = 0;
}

bool Client::on_tcp_frame(std::span<const std::uint8_t> frame, Inbox::Batch& batch) {
  const auto m = parse_message(frame);
  if (!m) {
    // Its length was sound, so the framing holds: this message alone is lost.
    batch.push_log("wire: tcp message of " + std::to_string(frame.size()) + " bytes with tag " +
                   std::to_string(load_be16(frame.data() + 1)) + " too short for its ping code dropped");
    return true;
  }
  on_message(Channel::tcp, *m, batch);
  return true;
}

void Client::receive_loop() {
  std::vector<std::uint8_t> buffer(options_.read_buffer_bytes);
  std::vector<std::uint8_t> datagram(kMaxDatagramBytes);
  FrameDecoder decoder(options_.max_frame_bytes);
  // Until the configure command, what an earlier connection left in the inbox must not keep
  // this connection from being read (a blocking connect drains nothing while it waits).
  const std::size_t backlog = inbox_.held_bytes();
  pollfd fds[4] = {
      {tcp_.get(), POLLIN, 0}, {udp_.get(), POLLIN, 0}, {wake_.read_fd(), POLLIN, 0}, {room_.read_fd(), POLLIN, 0}};

  for (;;) {
    // While the inbox is full, TCP is not read (poll leaves out a negative descriptor): the
    // kernel's buffers fill and the server's sends wait, until a drain makes room and
    // writes to the room pipe.
    const bool wait_for_room = inbox_.receiver_must_wait(configured_here_ ? 0 : backlog);
    fds[0].fd = wait_for_room ? -1 : tcp_.get();
    if (!wait_for_room && drops_unreported_ > 0) {
      Inbox::Batch batch(inbox_);
      report_drops(batch);
    }
    const int r = ::poll(fds, 4, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      Inbox::Batch batch(inbox_);
      end_from_receiver(EndReason::receive_error, "wire: poll failed: " + errno_text(errno), batch);
      return;
    }
    if (fds[2].revents != 0) return;  // disconnect() asked the thread to leave
    if (fds[3].revents != 0) room_.drain();

    if (fds[0].revents != 0) {
      const ssize_t n = ::recv(tcp_.get(), buffer.data(), buffer.size(), 0);
      if (n == 0) {
        std::string line = "wire: server closed the connection";
        if (decoder.buffered() > 0) {
          line += " in the middle of a frame (" + std::to_string(decoder.buffered()) + " bytes of it received)";
        }
        Inbox::Batch batch(inbox_);
        end_from_receiver(EndReason::closed_by_server, line, batch);
        return;
      }
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        Inbox::Batch batch(inbox_);
        end_from_receiver(EndReason::receive_error, "wire: tcp read failed: " + errno_text(errno), batch);
        return;
      }
      Inbox::Batch batch(inbox_);
      const bool ok = decoder.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)),
                                   [&](std::span<const std::uint8_t> frame) { return on_tcp_frame(frame, batch); });
      if (!ok) {
        // Only a rejected length stops the decoder: the framing is lost from here on.
        end_from_receiver(EndReason::bad_frame_length,
                          "wire: frame length " + std::to_string(decoder.rejected_length()) +
                              " rejected (allowed 3 to " + std::to_string(decoder.max_frame_bytes()) +
                              "); connection ended",
                          batch);
        return;
      }
    }

    if (fds[1].revents != 0) {
      // Take every datagram that is waiting, up to a bound so TCP gets its turn.
      for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::recv(udp_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK) break;
          // The system reports an unreachable server port as a refused datagram; UDP
          // has no connection to lose, so that report is not an error here.
          if (errno == EINTR || errno == ECONNREFUSED) continue;
          Inbox::Batch batch(inbox_);
          end_from_receiver(EndReason::receive_error, "wire: udp read failed: " + errno_text(errno), batch);
          return;
        }
        if (n == 0) continue;  // empty datagrams carry nothing
        const auto m = parse_message(std::span<const std::uint8_t>(datagram.data(), static_cast<std::size_t>(n)));
        Inbox::Batch batch(inbox_);
        if (!m) {
          batch.push_log("wire: malformed datagram of " + std::to_string(n) + " bytes dropped");
          continue;
        }
        on_message(Channel::udp, *m, batch);
      }
    }
  }
}

}  // namespace crowns::wire
