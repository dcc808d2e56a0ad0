// The client against a scripted peer on loopback: the handshake and its faults, both
// channels, pings, hostile lengths, and what disconnecting sends.
//
// [SECTION] ScriptedPeer: a server half that runs one script on its own thread
// [SECTION] Handshake faults, as a table
// [SECTION] A connected client: channels, order, pings, sends
// [SECTION] Hostile input from the peer
// [SECTION] The connect beside the caller
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "wire/byte_order.hpp"
#include "wire/client.hpp"
#include "wire/payload.hpp"
#include "wire/socket.hpp"

namespace crowns::wire {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

}  // namespace

// Readable names in failure messages.
void PrintTo(EndReason r, std::ostream* os) { *os << to_text(r); }
// GoogleTest finds PrintTo through the namespace of the argument's type. Inside the unnamed
// namespace these two would not be found, and failures would show raw values.
void PrintTo(State s, std::ostream* os) { *os << to_text(s); }

namespace {

// ---------------------------------------------------------------------------------------------
// [SECTION] ScriptedPeer
// ---------------------------------------------------------------------------------------------

class ScriptedPeer {
 public:
  // TCP and UDP have to share one port number. The kernel picks a free TCP port, and the UDP
  // socket then asks for the same one. If another process holds that UDP port, the next round
  // closes the listener and starts over with a new port, for up to 20 rounds. The listener is
  // ready once this returns, so a client may connect before any script runs.
  ScriptedPeer() {
    for (int attempt = 0; attempt < 20 && !udp_; ++attempt) {
      listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      auto addr = *make_ipv4("127.0.0.1", 0);
      if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
      ::listen(listener_.get(), 4);
      // The bind asked for port 0, so the number really given has to be read back before the UDP
      // socket can use it.
      port_ = ntohs(local_address(listener_.get())->sin_port);
      Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      addr.sin_port = htons(port_);
      if (::bind(udp.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) udp_ = std::move(udp);
    }
  }
  // The script works on this object's sockets, so its thread must end before they go. The scripts'
  // waits on the network have time limits, so a client left open delays this join but does not
  // block it for good.
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t port() const { return port_; }
  // The script starts at once on its own thread. What it writes into this object or into a test's
  // locals may be read after join(); a test that looks earlier needs an atomic. One peer runs one
  // script, since assigning over a thread still running ends the process.
  void run(std::function<void(ScriptedPeer&)> script) {
    thread_ = std::thread([this, script = std::move(script)] { script(*this); });
  }
  void join() { thread_.join(); }

  // --- script steps, on the peer's thread ---
  bool accept() {
    // A client that never connects makes the step fail after three seconds and lets the script go
    // on to its end.
    if (wait_readable(listener_.get(), 3000ms) != 1) return false;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    conn_.reset(::accept(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &len));
    tcp_peer = peer;
    return static_cast<bool>(conn_);
  }
  // Without MSG_NOSIGNAL, sending to a client that has already closed would raise SIGPIPE and kill
  // the whole test program. The call blocks while the send buffer is full, which the test of the
  // full inbox relies on.
  void send_tcp(const Bytes& b) { ::send(conn_.get(), b.data(), b.size(), MSG_NOSIGNAL); }
  std::optional<Bytes> recv_udp(std::chrono::milliseconds limit) {
    if (wait_readable(udp_.get(), limit) != 1) return std::nullopt;
    // The buffer is larger than any UDP payload, so no datagram is cut. An empty datagram gives an
    // empty vector, and only a timeout or an error gives no value.
    Bytes b(65536);
    socklen_t len = sizeof udp_from;
    const auto n = ::recvfrom(udp_.get(), b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&udp_from), &len);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<std::size_t>(n));
    return b;
  }
  // Answers the sender of the last datagram received, so recv_udp must have succeeded before this.
  void send_udp(const Bytes& b) {
    ::sendto(udp_.get(), b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&udp_from), sizeof udp_from);
  }
  // The server half of the handshake, with the usual answers unless told otherwise.
  bool handshake(bool configure = true, std::uint16_t number = 7) {
    // The order is fixed: the block goes out over TCP, the client returns it over UDP, a single
    // zero byte accepts it over UDP, and the configure command follows over TCP. The command
    // carries the client's number with the high byte first, so 7 becomes 0, 7 and 0x1234 becomes
    // 0x12, 0x34.
    if (!accept()) return false;
    send_tcp(block);
    const auto echo = recv_udp(3000ms);
    if (!echo) return false;
    // Kept so that a test can compare it with the block after join().
    echo_ = *echo;
    send_udp({0});
    if (configure)
      send_tcp(frame(0x80, 0, {}, {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)}));
    return true;
  }
  // Reads one length-prefixed message from the client; empty on timeout or close.
  std::optional<Bytes> read_frame() {
    // The length is big-endian and does not count its own four bytes. A ping, with one byte of
    // flags, two of tag and two of code, arrives as a length of 5 and a body of 5.
    Bytes len(4);
    if (!read_exact(len)) return std::nullopt;
    Bytes body(load_be32(len.data()));
    if (!read_exact(body)) return std::nullopt;
    return body;
  }
  // True when the client closed the connection, with the bytes it sent before that.
  bool wait_closed(Bytes* got = nullptr) {
    std::uint8_t buf[256];
    for (;;) {
      // The three seconds start again with each piece of data, so this limits the silence and not
      // the total time.
      if (wait_readable(conn_.get(), 3000ms) != 1) return false;
      const auto n = ::recv(conn_.get(), buf, sizeof buf, 0);
      // Zero is an orderly close by the client. A negative result, such as a reset connection,
      // counts as not closed properly.
      if (n <= 0) return n == 0;
      if (got) got->insert(got->end(), buf, buf + n);
    }
  }
  void close() { conn_.reset(); }
  // Keeps the kernel from growing this side's send buffer, so a client that stops reading
  // soon makes the peer's sends wait.
  void small_send_buffer() {
    const int bytes = 32 * 1024;
    ::setsockopt(conn_.get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  }
  // A fixed receive buffer stops the kernel from growing it, so a client sending to a script that
  // does not read is held up after a few large messages. It needs an accepted connection.
  void small_receive_buffer() {
    const int bytes = 32 * 1024;
    ::setsockopt(conn_.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }

  // Built with the client's own writer, so the scripts follow the same framing as the code under
  // test. In the tests flag 0x80 marks a command, 0x40 a ping and 0x60 its acknowledgement; the
  // last two carry a code between tag and payload.
  static Bytes frame(std::uint8_t flags, std::uint16_t tag, std::optional<std::uint16_t> code, const Bytes& payload) {
    MessageWriter m(tag, flags, code);
    m.write_bytes(payload);
    const auto f = m.frame();
    return Bytes(f.begin(), f.end());
  }

  // Nine bytes that begin with zero. The fault table shows that a different first byte or a block
  // one byte short ends the handshake.
  Bytes block = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  sockaddr_in tcp_peer{};
  sockaddr_in udp_from{};
  Bytes echo_;

 private:
  bool read_exact(Bytes& out) {
    std::size_t done = 0;
    // TCP may deliver a message in pieces, so reading goes on until the vector is full. On false,
    // part of it may already be filled. A vector of size zero succeeds without touching the
    // socket.
    while (done < out.size()) {
      if (wait_readable(conn_.get(), 3000ms) != 1) return false;
      const auto n = ::recv(conn_.get(), out.data() + done, out.size() - done, 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  Fd listener_;
  // Also the sign that the constructor found a port pair: its loop goes on while this is empty.
  Fd udp_;
  Fd conn_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Short limits let the timeout cases end in a fraction of a second, and the small frame limit puts
// a length of 1025 just out of range. The log function writes through the given pointer, so the
// vector must outlive the client.
ClientOptions quick_options(std::vector<std::string>* log = nullptr) {
  ClientOptions o;
  o.connect_timeout = 1000ms;
  o.handshake_timeout = 200ms;
  o.configure_timeout = 300ms;
  o.max_frame_bytes = 1024;
  if (log) o.log = [log](std::string_view line) { log->emplace_back(line); };
  return o;
}

// A message with its own copy of the payload, so it can be kept after the drain. The defaulted
// comparison covers channel, flags, tag and payload, so one check of a list covers all four.
struct Received {
  Channel channel;
  std::uint8_t flags;
  std::uint16_t tag;
  Bytes payload;
  bool operator==(const Received&) const = default;
};

// Drains on this (the "main") thread until `want` messages arrived or two seconds passed.
std::vector<Received> drain_until(Client& c, std::size_t want) {
  // The result may hold more than was asked for, because a drain hands over whatever is waiting,
  // or fewer when time runs out. Callers therefore check the size themselves.
  std::vector<Received> got;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < deadline) {
    c.drain([&](const InboundMessage& m) {
      got.push_back({m.channel, m.flags, m.tag, Bytes(m.payload.begin(), m.payload.end())});
    });
    if (got.size() >= want) break;
    std::this_thread::sleep_for(2ms);
  }
  return got;
}

// The condition is checked on the calling thread, at least once and then about every two
// milliseconds. It may have side effects, and some callers drain the client inside it.
bool eventually(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Handshake faults
// ---------------------------------------------------------------------------------------------

struct FaultCase {
  // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::function<void(ScriptedPeer&)> script;
  EndReason reason;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class WireHandshakeFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WireHandshakeFaults, EndDisconnectedWithTheReason) {
  ScriptedPeer peer;
  // The peer has been listening since its construction, so the connect below cannot be refused
  // even if the script's thread has not started yet.
  peer.run(GetParam().script);
  Client client(quick_options());
  const auto result = client.connect("127.0.0.1", peer.port());
  peer.join();
  EXPECT_EQ(result.reason, GetParam().reason) << result.text;
  // Whether the outcome counts as an error depends on the reason alone: a missing configure
  // command leaves the client disconnected, yet is no error.
  EXPECT_EQ(result.is_error(), is_connect_error(GetParam().reason));
  EXPECT_FALSE(result.text.empty());
  EXPECT_EQ(client.state(), State::Disconnected);
  EXPECT_FALSE(client.send(*std::make_unique<MessageWriter>(Tag::PING_SERVER)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WireHandshakeFaults,
    ::testing::Values(FaultCase{"FirstByteOne",
                                [](ScriptedPeer& p) {
                                  p.accept();
                                  // The right length with a wrong first byte, so that byte alone
                                  // causes the abort.
                                  p.send_tcp({1, 1, 2, 3, 4, 5, 6, 7, 8});
                                  p.wait_closed();
                                },
                                EndReason::handshake_aborted},
                      FaultCase{"FirstReadOfEightBytes",
                                [](ScriptedPeer& p) {
                                  p.accept();
                                  // The connection stays open after eight of nine bytes. The
                                  // expected reason is an abort and not a timeout, so the client
                                  // does not wait for a ninth byte.
                                  p.send_tcp({0, 1, 2, 3, 4, 5, 6, 7});
                                  p.wait_closed();
                                },
                                EndReason::handshake_aborted},
                      FaultCase{"ClosedBeforeTheBlock",
                                [](ScriptedPeer& p) {
                                  p.accept();
                                  p.close();
                                },
                                EndReason::handshake_aborted},
                      FaultCase{"NoBlockWithinTheLimit",
                                [](ScriptedPeer& p) {
                                  p.accept();
                                  // Nothing is sent, so the 200 ms handshake limit of the quick
                                  // options runs out first, well before this step's own three
                                  // seconds.
                                  p.wait_closed();
                                },
                                EndReason::handshake_timeout},
                      FaultCase{"NoUdpAnswerWithinTheLimit",
                                [](ScriptedPeer& p) {
                                  p.accept();
                                  p.send_tcp(p.block);
                                  // The echo is taken and left unanswered, which puts the client
                                  // in its wait for the UDP answer.
                                  p.recv_udp(1000ms);
                                  p.wait_closed();
                                },
                                EndReason::handshake_timeout},
                      FaultCase{"UdpAnswerNotZero",
                                [](ScriptedPeer& p) {
                                  p.accept();
                                  p.send_tcp(p.block);
                                  p.recv_udp(1000ms);
                                  p.send_udp({1});
                                  p.wait_closed();
                                },
                                EndReason::handshake_aborted},
                      // Not an error: the connect returns normally and leaves the client disconnected.
                      FaultCase{"NoConfigureCommand",
                                [](ScriptedPeer& p) {
                                  p.handshake(false);
                                  Bytes sent;
                                  EXPECT_TRUE(p.wait_closed(&sent));
                                  // Only TCP bytes after the handshake can land here, as the echo
                                  // came over UDP. The giving-up client has to close without a
                                  // farewell message.
                                  EXPECT_TRUE(sent.empty()) << "disconnecting sends nothing";
                                },
                                EndReason::configure_timeout},
                      FaultCase{"ServerClosesDuringTheConfigureWait",
                                [](ScriptedPeer& p) {
                                  p.handshake(false);
                                  // The close comes right after the handshake, inside the 300 ms
                                  // configure wait, so the client has to report the server's close
                                  // and not a timeout.
                                  p.close();
                                },
                                EndReason::closed_by_server}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Peers that answer every step of the handshake within its own limit but, taken together,
// later than the whole connect's deadline. Each step comes after its delay, or never.
struct SlowCase {
  const char* name;
  // A step without a delay never comes, and the steps after it are not reached either:
  // slow_handshake nests them in the order of the protocol.
  std::optional<std::chrono::milliseconds> block, answer, configure;
  EndReason reason;
  const char* text;
};

void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class WireConnectDeadline : public ::testing::TestWithParam<SlowCase> {};

// Plays the handshake with a pause before each step, then waits for the client to hang up. The
// steps are written out here because handshake() has no place for pauses between them.
void slow_handshake(ScriptedPeer& p, const SlowCase& c) {
  p.accept();
  if (c.block) {
    std::this_thread::sleep_for(*c.block);
    p.send_tcp(p.block);
    p.recv_udp(1000ms);
    if (c.answer) {
      std::this_thread::sleep_for(*c.answer);
      p.send_udp({0});
      if (c.configure) {
        std::this_thread::sleep_for(*c.configure);
        p.send_tcp(ScriptedPeer::frame(0x80, 0, {}, {0, 7}));
      }
    }
  }
  p.wait_closed();
}

TEST_P(WireConnectDeadline, EndsTheConnectAtTheStepItReaches) {
  ScriptedPeer peer;
  peer.run([](ScriptedPeer& p) { slow_handshake(p, GetParam()); });
  ClientOptions o;
  o.connect_timeout = o.handshake_timeout = o.configure_timeout = 3000ms;
  // Every single step may take three seconds, so only this deadline can end the connect early.
  // With delays of 200 and 200 ms, the block is in at 200 and the answer would come at 400, so 300
  // falls in the wait for the answer. With 150, 100 and 200, the answer is in at 250 and the
  // command due at 450, so it falls in the configure wait.
  o.connect_deadline = 300ms;
  Client client(o);
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = client.connect("127.0.0.1", peer.port());
  const auto took = std::chrono::steady_clock::now() - t0;
  peer.join();
  EXPECT_EQ(r.reason, GetParam().reason) << r.text;
  EXPECT_NE(r.text.find(GetParam().text), std::string::npos) << r.text;
  EXPECT_EQ(client.state(), State::Disconnected);
  // Two seconds lie far from both the 300 ms deadline and the 3 s limits, so a slow machine does
  // not blur which of them ended the connect.
  EXPECT_LT(took, 2000ms) << "the deadline ended the connect, not a step's own limit of 3 s";
}

// The overall deadline is reported differently from a step's own limit: during the handshake it
// gives handshake_aborted, where the step's limit gives handshake_timeout. In the configure wait
// both give configure_timeout, and the text names the step that was reached.
INSTANTIATE_TEST_SUITE_P(
    Table, WireConnectDeadline,
    ::testing::Values(
        SlowCase{"DuringTheHandshakeBlock", {}, {}, {}, EndReason::handshake_aborted, "before the handshake block"},
        SlowCase{"DuringTheUdpAnswer", 200ms, 200ms, {}, EndReason::handshake_aborted, "before the udp answer"},
        // Not an error, as when the configure wait's own 10 s run out.
        SlowCase{"DuringTheConfigureWait", 150ms, 100ms, 200ms, EndReason::configure_timeout,
                 "before the configure command"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WireClient, RefusedTcpConnectIsASocketError) {
  std::uint16_t port;
  {
    // This peer never runs a script, so its destructor has no thread to join and closes the
    // sockets at the end of the block.
    ScriptedPeer closed;  // bound and closed again: nothing listens on the port now
    port = closed.port();
  }
  Client client(quick_options());
  const auto r = client.connect("127.0.0.1", port);
  EXPECT_EQ(r.reason, EndReason::socket_error);
  EXPECT_NE(r.text.find("refused"), std::string::npos) << r.text;
  // The same client object is used again after a failed connect. Text that is no address gets its
  // own reason, distinct from a socket error.
  EXPECT_EQ(client.connect("not-an-address", 1).reason, EndReason::bad_address);
}

TEST(WireClient, DefaultLimitsAreTheProtocols) {
  const ClientOptions o;
  EXPECT_EQ(o.handshake_timeout, 5000ms);
  EXPECT_EQ(o.configure_timeout, 10000ms);
  // This covers the whole connect and equals the configure limit alone, so time spent on the
  // handshake comes off the configure wait: after 4 s of handshake, 6 s remain.
  EXPECT_EQ(o.connect_deadline, 10000ms);
  EXPECT_EQ(o.send_timeout, 5000ms);
  EXPECT_EQ(o.max_frame_bytes, 16u * 1024 * 1024);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] A connected client
// ---------------------------------------------------------------------------------------------

TEST(WireClient, HandshakeUsesOneAddressForBothChannelsAndStoresTheNumber) {
  ScriptedPeer peer;
  peer.run([](ScriptedPeer& p) {
    // The two bytes of 0x1234 differ, so reading them in the wrong order would give 0x3412 and
    // fail below. A fatal assertion in a script leaves only the script; the test's own thread goes
    // on.
    ASSERT_TRUE(p.handshake(true, 0x1234));
    p.wait_closed();
  });
  Client client(quick_options());
  const auto r = client.connect("127.0.0.1", peer.port());
  EXPECT_FALSE(r.is_error()) << r.text;
  EXPECT_EQ(r.reason, EndReason::none);
  EXPECT_EQ(client.state(), State::Connected);
  EXPECT_EQ(client.client_number(), 0x1234);
  // The disconnect has to come before join(), since the script is waiting for exactly this close.
  client.disconnect();
  EXPECT_EQ(client.state(), State::Disconnected);
  EXPECT_EQ(client.end_reason(), EndReason::closed_by_client);
  peer.join();
  EXPECT_EQ(peer.echo_, peer.block) << "the block is echoed unchanged";
  // Only the IP addresses are compared; the port numbers of the two channels are left open.
  EXPECT_EQ(peer.udp_from.sin_addr.s_addr, peer.tcp_peer.sin_addr.s_addr);
}

TEST(WireClient, MessagesOfBothChannelsArriveInOrderWithoutCommands) {
  ScriptedPeer peer;
  const Bytes update_payload = {0, 0, 0, 2, 'x', 0};
  peer.run([&](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    Bytes burst;
    for (const std::uint16_t tag : {std::uint16_t{1}, std::uint16_t{7}, std::uint16_t{8}, std::uint16_t{300}}) {
      // The payload is the low byte of the tag, which makes each message recognisable: 300 is
      // 0x012C, so its payload is 0x2C, or 44.
      const auto f = ScriptedPeer::frame(0, tag, {}, {static_cast<std::uint8_t>(tag)});
      burst.insert(burst.end(), f.begin(), f.end());
    }
    // Commands, whatever their payload, are the protocol's own and never reach the inbox.
    const auto cmd = ScriptedPeer::frame(0x80, 0, {}, {0, 9, 1, 2, 3});
    burst.insert(burst.end(), cmd.begin(), cmd.end());
    const auto cmd2 = ScriptedPeer::frame(0x80, 5, {}, {});
    burst.insert(burst.end(), cmd2.begin(), cmd2.end());
    // The code 0xBEEF stands between tag and payload. The expected message holds the payload
    // alone, so the client has to take the code out before delivery.
    const auto ping = ScriptedPeer::frame(0x40, 1, 0xBEEF, update_payload);
    burst.insert(burst.end(), ping.begin(), ping.end());
    // All seven frames go out in one send, so the client must find the frame borders itself inside
    // whatever each read returns.
    p.send_tcp(burst);
    p.send_udp({});                              // empty: dropped
    p.send_udp({0x00, 0x00});                    // too short: dropped
    p.send_udp({0x00, 0x00, 0x12, 0xAA});        // DEVICE_LIMIT with a payload
    p.send_udp({0x40, 0x00, 0x01, 0x00, 0x05});  // ping-flagged UPDATE, empty payload
    p.wait_closed();
  });
  std::vector<std::string> log;
  Client client(quick_options(&log));
  ASSERT_FALSE(client.connect("127.0.0.1", peer.port()).is_error());
  // Seven is the number of messages that should arrive, five over TCP and two over UDP, so the
  // wait ends without running out its two seconds.
  auto got = drain_until(client, 7);
  EXPECT_EQ(client.client_number(), 9) << "a later configure command renumbers the client";
  client.disconnect();
  peer.join();

  std::vector<Received> tcp, udp;
  // Order is kept within a channel but not between the two, so the messages are sorted by channel
  // before they are compared.
  for (const auto& m : got) (m.channel == Channel::tcp ? tcp : udp).push_back(m);
  const std::vector<Received> want_tcp = {
      {Channel::tcp, 0, 1, {1}},
      {Channel::tcp, 0, 7, {7}},
      {Channel::tcp, 0, 8, {8}},
      {Channel::tcp, 0, 300, {44}},
      {Channel::tcp, 0x40, 1, update_payload},
  };
  const std::vector<Received> want_udp = {{Channel::udp, 0, 18, {0xAA}}, {Channel::udp, 0x40, 1, {}}};
  EXPECT_EQ(tcp, want_tcp);
  EXPECT_EQ(udp, want_udp);
  // Of everything dropped here, only the two-byte datagram earns a log line. The empty datagram
  // and both commands pass without one.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("malformed datagram of 2 bytes"), std::string::npos) << log[0];
}

TEST(WireClient, PingAcknowledgementUpdatesTheRoundTrip) {
  ScriptedPeer peer;
  peer.run([](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    const auto ping = p.read_frame();
    ASSERT_TRUE(ping);
    ASSERT_EQ(ping->size(), 5u);
    EXPECT_EQ((*ping)[0], 0x40);
    // The code follows one byte of flags and two of tag, hence the offset of 3.
    const std::uint16_t code = load_be16(ping->data() + 3);
    // An acknowledgement of a code never sent changes nothing; the right one counts.
    p.send_tcp(ScriptedPeer::frame(0x60, 20, static_cast<std::uint16_t>(code + 100), {}));
    // The pause lets the test drain the first acknowledgement before the right one arrives. If
    // both came together, the round trip would already be set at the check that the unknown code
    // was ignored.
    std::this_thread::sleep_for(20ms);
    p.send_tcp(ScriptedPeer::frame(0x60, 20, code, {}));
    p.wait_closed();
  });
  Client client(quick_options());
  ASSERT_FALSE(client.connect("127.0.0.1", peer.port()).is_error());
  EXPECT_FALSE(client.round_trip());
  ASSERT_TRUE(client.send_ping());
  auto got = drain_until(client, 1);
  EXPECT_FALSE(client.round_trip()) << "the unknown code was ignored";
  got = drain_until(client, 1);
  ASSERT_TRUE(client.round_trip());
  // The time includes the peer's pause of 20 ms, so it is well above zero.
  EXPECT_GT(client.round_trip()->count(), 0);
  EXPECT_LT(*client.round_trip(), 1s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].flags, 0x60) << "acknowledgements still reach the inbox";
  client.disconnect();
  peer.join();
}

TEST(WireClient, SendsAreWholeFramesAndDisconnectSendsNothing) {
  ScriptedPeer peer;
  Bytes received;
  bool closed = false;
  peer.run([&](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    // Everything the client sends until it closes is collected, so any extra bytes at the
    // disconnect would show in the comparison below.
    closed = p.wait_closed(&received);
  });
  Client client(quick_options());
  ASSERT_FALSE(client.connect("127.0.0.1", peer.port()).is_error());
  MessageWriter advert(Tag::ADVERT_COMPLETED);
  advert.write_text("odeeo");
  EXPECT_TRUE(client.send(advert));
  MessageWriter ping(Tag::PING_SERVER);
  EXPECT_TRUE(client.send(ping));
  client.disconnect();
  EXPECT_FALSE(client.send(ping)) << "a disconnected client sends nothing";
  peer.join();
  EXPECT_TRUE(closed);
  // The first length is 0x11, or 17: one byte of flags, two of tag, four of text length and ten of
  // text, as the five characters take two bytes each with the high byte first. The second frame
  // has length 3: flags and tag 0x0014, with no payload.
  const Bytes want = {0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A, 0x6F, 0x00, 0x64,
                      0x00, 0x65, 0x00, 0x65, 0x00, 0x6F, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x14};
  EXPECT_EQ(received, want);
}

// A peer that sends faster than the main thread drains: the inbox stops at its capacity, the
// receive thread stops reading, the peer's sends wait, and in the end every TCP message
// arrives once and in order. Datagrams that come while the inbox is full are dropped.
TEST(WireClient, AFullInboxPushesBackOnTcpAndDropsDatagrams) {
  // Each frame takes 103 bytes: 4 of length, 3 of flags and tag, and 96 of payload. Together that
  // is about 3 MB, far more than the 16 KB inbox and the 32 KB send buffer can hold, so the peer
  // has to stall. The total must be a multiple of the frames per send.
  constexpr std::uint32_t kFrames = 30000;
  constexpr std::uint32_t kPerSend = 100;
  std::atomic<std::uint32_t> sent{0};
  ScriptedPeer peer;
  peer.run([&](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.small_send_buffer();
    sent.store(0, std::memory_order_release);  // the handshake's results are visible from here
    Bytes burst;
    for (std::uint32_t i = 0; i < kFrames; i += kPerSend) {
      burst.clear();
      for (std::uint32_t k = i; k < i + kPerSend; ++k) {
        Bytes payload(96, 0x5A);
        // The running number in the first four bytes is what the test later uses to find losses,
        // repeats and changes of order.
        store_be32(payload.data(), k);
        const auto f = ScriptedPeer::frame(0, 1, {}, payload);
        burst.insert(burst.end(), f.begin(), f.end());
      }
      p.send_tcp(burst);  // blocks while the client does not read
      // Counts frames already handed to the kernel, so a value below the total shows that a send
      // is still blocked.
      sent.store(i + kPerSend, std::memory_order_release);
    }
    p.wait_closed();
  });
  std::vector<std::string> log;
  ClientOptions o = quick_options(&log);
  o.inbox_bytes = 16 * 1024;
  o.read_buffer_bytes = 4096;
  Client client(o);
  ASSERT_FALSE(client.connect("127.0.0.1", peer.port()).is_error());

  ASSERT_TRUE(eventually([&] { return client.inbox_bytes() >= o.inbox_bytes; }));
  std::this_thread::sleep_for(200ms);  // the main thread is busy elsewhere; nothing is drained
  // In numbers, 16384 + 2 * 4096 = 24576 bytes: the check leaves room for two read buffers above
  // the capacity.
  EXPECT_LE(client.inbox_bytes(), o.inbox_bytes + 2 * o.read_buffer_bytes) << "at most one read beyond the capacity";
  // This acquire load pairs with the script's release stores. It makes the client's UDP address,
  // written on the peer's thread during the handshake, visible here for the sends below.
  EXPECT_LT(sent.load(std::memory_order_acquire), kFrames) << "the peer's sends are held back";
  // Three bytes, flags and tag, make a complete datagram, so these are dropped for lack of room
  // and not as malformed. They are sent from the test's thread because the script's thread is
  // stuck in its TCP send.
  for (int i = 0; i < 5; ++i) peer.send_udp({0x00, 0x00, 0x12});
  EXPECT_TRUE(eventually([&] { return client.dropped_datagrams() == 5; })) << client.dropped_datagrams();

  std::vector<std::uint32_t> order;
  bool only_tcp = true;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (order.size() < kFrames && std::chrono::steady_clock::now() < deadline) {
    // The callback only records, and the checks follow after the loop. One failure then gives one
    // message instead of thousands.
    const auto n = client.drain([&](const InboundMessage& m) {
      only_tcp = only_tcp && m.channel == Channel::tcp;
      order.push_back(load_be32(m.payload.data()));
    });
    if (n == 0) std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(order.size(), kFrames);
  bool in_order = true;
  for (std::uint32_t i = 0; i < kFrames; ++i) in_order = in_order && order[i] == i;
  EXPECT_TRUE(in_order) << "every message once, in the order sent";
  EXPECT_TRUE(only_tcp);
  EXPECT_EQ(client.state(), State::Connected);
  // The drops are reported once the inbox has room again.
  EXPECT_TRUE(eventually([&] {
    // The report becomes visible through a drain, so each try drains again before it searches the
    // log.
    client.drain([](const InboundMessage&) {});
    return std::find(log.begin(), log.end(), "wire: 5 udp datagrams dropped while the inbox was full") != log.end();
  }));
  client.disconnect();
  peer.join();
}

TEST(WireClient, AConnectAfterAFullInboxStillGetsItsConfigureCommand) {
  // The backlog of an earlier connection fills the inbox while the main thread is blocked in
  // the next connect: that connect must still read its configure command.
  ClientOptions o = quick_options();
  // The 100 frames below take 107 bytes each, 10700 in all, so this inbox is full before half of
  // them are in.
  o.inbox_bytes = 4096;
  Client client(o);
  Bytes burst;
  // The tags run from 0 to 99, so the 500 sent by the second peer cannot be mistaken for part of
  // the backlog.
  for (std::uint16_t i = 0; i < 100; ++i) {
    const auto f = ScriptedPeer::frame(0, i, {}, Bytes(100, 0x11));
    burst.insert(burst.end(), f.begin(), f.end());
  }
  ScriptedPeer first;
  first.run([&](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.send_tcp(burst);
    p.wait_closed();
  });
  ASSERT_FALSE(client.connect("127.0.0.1", first.port()).is_error());
  // Nothing is drained here, so the old messages are still waiting when the next connect begins.
  ASSERT_TRUE(eventually([&] { return client.inbox_bytes() >= o.inbox_bytes; }));
  client.disconnect();
  first.join();

  ScriptedPeer second;
  second.run([](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake(true, 8));
    p.send_tcp(ScriptedPeer::frame(0, 500, {}, {}));
    p.wait_closed();
  });
  // This call blocks the only thread that drains, so the inbox cannot empty meanwhile. If reading
  // waited for room, the configure command would stay unread and the connect would time out.
  const auto r = client.connect("127.0.0.1", second.port());
  EXPECT_EQ(r.reason, EndReason::none) << r.text;
  EXPECT_EQ(client.state(), State::Connected);
  EXPECT_EQ(client.client_number(), 8);
  std::vector<std::uint16_t> tags;
  eventually([&] {
    client.drain([&](const InboundMessage& m) { tags.push_back(m.tag); });
    return !tags.empty() && tags.back() == 500;
  });
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags.back(), 500) << "the new connection's message follows the old backlog";
  // The oldest message is still first, so neither the disconnect nor the new connect throws the
  // backlog away. How much of it survives in between is not checked.
  EXPECT_EQ(tags.front(), 0);
  client.disconnect();
  second.join();
}

TEST(WireClient, ASendThatCannotCompleteEndsTheConnection) {
  // Holds the peer's connection open, without reading, until the test has seen a send fail.
  std::atomic<bool> done{false};
  ScriptedPeer peer;
  peer.run([&](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.small_receive_buffer();
    while (!done.load()) std::this_thread::sleep_for(5ms);  // reads nothing
    p.close();
  });
  std::vector<std::string> log;
  ClientOptions o = quick_options(&log);
  o.send_timeout = 300ms;
  Client client(o);
  ASSERT_FALSE(client.connect("127.0.0.1", peer.port()).is_error());
  MessageWriter big(Tag::ADVERT_COMPLETED);
  // A quarter of a megabyte per message: the kernel's buffers take a few, then a send has to wait.
  // The 1024-byte limit of the quick options concerns frames that are received.
  big.write_bytes(Bytes(256 * 1024, 0x41));
  int sent = 0;
  auto took = std::chrono::steady_clock::duration{};
  for (; sent < 256; ++sent) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = client.send(big);
    // Overwritten on each round, so after the loop it holds the time of the send that failed.
    took = std::chrono::steady_clock::now() - t0;
    if (!ok) break;
  }
  // This has to come before the next assertion. If that one left the test first, the peer would
  // loop for ever and its destructor would never finish joining.
  done = true;
  ASSERT_LT(sent, 256) << "the peer never stopped the sends";
  EXPECT_LT(took, 3s) << "the send gave up at its limit";
  EXPECT_EQ(client.state(), State::Disconnected);
  EXPECT_EQ(client.end_reason(), EndReason::send_timeout);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("did not complete within 300 ms"), std::string::npos) << log[0];
  MessageWriter ping(Tag::PING_SERVER);
  EXPECT_FALSE(client.send(ping));
  peer.join();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Hostile input from the peer
// [SECTION] The connect beside the caller
// ---------------------------------------------------------------------------------------------

class WireHostileLength : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(WireHostileLength, EndsTheConnectionAndTheNextOneWorks) {
  const std::int32_t length = GetParam();
  ScriptedPeer peer;
  peer.run([&](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    Bytes b = ScriptedPeer::frame(0, 1, {}, {});
    // A raw length is appended behind a good frame, because the writer would not produce such a
    // value itself.
    b.resize(b.size() + 4);
    store_be_i32(b.data() + b.size() - 4, length);
    // These bytes look like the start of a message. A client that ignored the bad length and read
    // on would have something to deliver, and the count below would show it.
    b.insert(b.end(), {0, 0, 1, 2, 3, 4});
    p.send_tcp(b);
    p.wait_closed();
  });
  std::vector<std::string> log;
  Client client(quick_options(&log));
  ASSERT_FALSE(client.connect("127.0.0.1", peer.port()).is_error());
  ASSERT_TRUE(eventually([&] { return client.state() == State::Disconnected; }));
  EXPECT_EQ(client.end_reason(), EndReason::bad_frame_length);
  // The connection is already over here, yet what was received before the fault can still be
  // drained.
  const auto got = drain_until(client, 1);
  EXPECT_EQ(got.size(), 1u) << "the frame before the bad length is delivered";
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("length " + std::to_string(length)), std::string::npos) << log[0];
  client.disconnect();
  peer.join();

  ScriptedPeer next;
  next.run([](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.send_tcp(ScriptedPeer::frame(0, 2, {}, {}));
    p.wait_closed();
  });
  ASSERT_FALSE(client.connect("127.0.0.1", next.port()).is_error());
  // A successful connect clears the reason the last connection left behind.
  EXPECT_EQ(client.end_reason(), EndReason::none);
  EXPECT_EQ(drain_until(client, 1).size(), 1u);
  client.disconnect();
  next.join();
}

// Negative values, values below the three bytes that flags and tag need, one byte above the limit
// of 1024, and the largest value. The lengths are signed, so the check must catch both ends.
INSTANTIATE_TEST_SUITE_P(Table, WireHostileLength, ::testing::Values(-1, INT32_MIN, 0, 2, 1025, INT32_MAX));

TEST(WireClient, ServerClosingMidFrameEndsTheConnection) {
  ScriptedPeer peer;
  peer.run([](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    Bytes b = ScriptedPeer::frame(0, 3, {}, {});
    const auto half = ScriptedPeer::frame(0, 1, {}, {1, 2, 3, 4, 5, 6});
    // The whole frame would be 13 bytes. The first six hold the length, the flags and half of the
    // tag, so the client knows how much is still to come when the peer closes.
    b.insert(b.end(), half.begin(), half.begin() + 6);
    p.send_tcp(b);
    std::this_thread::sleep_for(20ms);
    p.close();
  });
  std::vector<std::string> log;
  Client client(quick_options(&log));
  ASSERT_FALSE(client.connect("127.0.0.1", peer.port()).is_error());
  ASSERT_TRUE(eventually([&] { return client.state() == State::Disconnected; }));
  EXPECT_EQ(client.end_reason(), EndReason::closed_by_server);
  const auto got = drain_until(client, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tag, 3);
  ASSERT_EQ(log.size(), 1u);
  // The reason is the same as for a close between frames; only the log line tells that a message
  // was cut off.
  EXPECT_NE(log[0].find("middle of a frame"), std::string::npos) << log[0];
  peer.join();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] How an end is published
// ---------------------------------------------------------------------------------------------

// The receive thread is held up in the middle of ending the connection, so that a main thread
// looking at that moment sees whatever the order of the end's steps exposes. A main thread
// that sees Disconnected must already find the reason and the end's log line in the inbox.
struct EndCase {
  // One way for a connection to end, with the reason and a part of the log line that must both be
  // there once the state changes.
  const char* name;
  Bytes before_close;  // sent after the handshake; then the peer closes
  EndReason reason;
  const char* line;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class WireEndPublication : public ::testing::TestWithParam<EndCase> {};

ClientOptions slow_ending_options(std::vector<std::string>* log) {
  ClientOptions o = quick_options(log);
  // This runs on the receive thread in the middle of the ending and stretches a gap of
  // microseconds to 100 ms. The test polls every 2 ms, so a state published too early would be
  // seen.
  o.while_ending = [] { std::this_thread::sleep_for(100ms); };
  return o;
}

TEST_P(WireEndPublication, DisconnectedComesWithItsReasonAndLogLine) {
  ScriptedPeer peer;
  peer.run([&](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.send_tcp(GetParam().before_close);
    std::this_thread::sleep_for(20ms);
    p.close();
  });
  std::vector<std::string> log;
  Client client(slow_ending_options(&log));
  ASSERT_FALSE(client.connect("127.0.0.1", peer.port()).is_error());
  ASSERT_TRUE(eventually([&] { return client.state() == State::Disconnected; }));
  // Read straight after the state and before the drain, since any wait in between could hide a
  // reason that was set late.
  const EndReason seen = client.end_reason();
  // One single drain, and not drain_until, which would keep trying and let a late log line pass.
  client.drain([](const InboundMessage&) {});
  EXPECT_EQ(seen, GetParam().reason);
  ASSERT_EQ(log.size(), 1u) << "the end's line is in the inbox as soon as the state says Disconnected";
  EXPECT_NE(log[0].find(GetParam().line), std::string::npos) << log[0];
  peer.join();
}

INSTANTIATE_TEST_SUITE_P(
    Table, WireEndPublication,
    ::testing::Values(EndCase{"ClosedByServer", {}, EndReason::closed_by_server, "server closed the connection"},
                      EndCase{"BadLength", {0x7F, 0, 0, 0}, EndReason::bad_frame_length, "frame length"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WireClient, ServerClosingAsTheConfigureWaitEndsIsNotASuccess) {
  // The end is still being published when the configure wait runs out.
  ScriptedPeer peer;
  peer.run([](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake(false));
    p.close();
  });
  ClientOptions o = quick_options();
  // Longer than the 300 ms configure limit, so the wait runs out while the end that began with the
  // server's close is still being worked through.
  o.while_ending = [] { std::this_thread::sleep_for(500ms); };
  Client client(o);
  const auto r = client.connect("127.0.0.1", peer.port());
  peer.join();
  // Either a timeout or the server's close may be reported, depending on which the connect
  // notices. What must hold is that it is no success, and that the client and the result name the
  // same reason.
  EXPECT_NE(r.reason, EndReason::none) << r.text;
  EXPECT_EQ(client.state(), State::Disconnected);
  EXPECT_EQ(client.end_reason(), r.reason);
}

TEST(WireClient, ShortPingMessageOnTcpIsDroppedAndReadingGoesOn) {
  ScriptedPeer peer;
  peer.run([](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    // The ping flag with one byte where the code should be, then a good message, in one read.
    Bytes b = {0, 0, 0, 4, 0x40, 0, 1, 0};
    const auto good = ScriptedPeer::frame(0, 18, {}, {0xAA});
    b.insert(b.end(), good.begin(), good.end());
    p.send_tcp(b);
    p.wait_closed();
  });
  std::vector<std::string> log;
  Client client(quick_options(&log));
  ASSERT_FALSE(client.connect("127.0.0.1", peer.port()).is_error());
  const auto got = drain_until(client, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Received{Channel::tcp, 0, 18, {0xAA}}));
  // The length of 4 was valid, so the start of the next frame is still known and only the one
  // message is lost. A bad length ends the connection instead, because no later border can be
  // found.
  EXPECT_EQ(client.state(), State::Connected);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("tcp message of 4 bytes with tag 1 too short for its ping code dropped"), std::string::npos)
      << log[0];
  client.disconnect();
  peer.join();
}

}  // namespace
}  // namespace crowns::wire

// ---------------------------------------------------------------------------------------------
// [SECTION] The connect beside the caller: start_connect, poll_connect, disconnect midway
// ---------------------------------------------------------------------------------------------

namespace crowns::wire {
namespace {

// Peers that are slow, silent or broken at one step of the handshake. Each holds its
// connection until the client closes it.
struct AsyncCase {
  const char* name;
  std::function<void(ScriptedPeer&)> script;
  EndReason reason;  // what the connect ends with when left to run
};

void PrintTo(const AsyncCase& c, std::ostream* os) { *os << c.name; }

// With the quick options each handshake step may take 200 ms and the configure wait 300 ms. The
// delays below are chosen against these limits.
const AsyncCase kAsyncCases[] = {
    {"SilentAfterAccept",
     [](ScriptedPeer& p) {
       p.accept();
       p.wait_closed();
     },
     EndReason::handshake_timeout},
    {"NoUdpAnswer",
     [](ScriptedPeer& p) {
       p.accept();
       p.send_tcp(p.block);
       p.recv_udp(1000ms);
       p.wait_closed();
     },
     EndReason::handshake_timeout},
    {"NoConfigureCommand",
     [](ScriptedPeer& p) {
       p.handshake(false);
       p.wait_closed();
     },
     EndReason::configure_timeout},
    {"ClosedMidHandshake",
     [](ScriptedPeer& p) {
       p.accept();
       // Half the handshake limit, so the close comes first and the outcome is an abort and not a
       // timeout.
       std::this_thread::sleep_for(100ms);
       p.close();
     },
     EndReason::handshake_aborted},
    {"SlowButComplete",
     [](ScriptedPeer& p) {
       p.accept();
       // The pauses of 150 and 100 ms each stay inside their own limit, so this connect succeeds
       // after about a quarter of a second, long enough for a blocking call to be noticed.
       std::this_thread::sleep_for(150ms);
       p.send_tcp(p.block);
       p.recv_udp(1000ms);
       p.send_udp({0});
       std::this_thread::sleep_for(100ms);
       p.send_tcp(ScriptedPeer::frame(0x80, 0, {}, {0, 7}));
       p.wait_closed();
     },
     EndReason::none},
};

class WireConnectBeside : public ::testing::TestWithParam<AsyncCase> {};

TEST_P(WireConnectBeside, TheCallerNeverWaitsAndGetsTheSameOutcome) {
  ScriptedPeer peer;
  peer.run(GetParam().script);
  Client client(quick_options());
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  client.start_connect("127.0.0.1", peer.port());
  // Starting the connect is timed too, as the first candidate for the longest call.
  Clock::duration longest = Clock::now() - t0;
  std::optional<ConnectResult> r;
  const auto give_up = Clock::now() + 5s;
  while (!r && Clock::now() < give_up) {
    // Holds on each round, even when the connection is already up in the background: the state
    // leaves Connecting only when poll_connect hands over the outcome.
    EXPECT_EQ(client.state(), State::Connecting);
    EXPECT_TRUE(client.connect_pending());
    EXPECT_FALSE(client.send(*std::make_unique<MessageWriter>(Tag::PING_SERVER))) << "nothing goes before the collect";
    std::this_thread::sleep_for(2ms);
    t0 = Clock::now();
    r = client.poll_connect();
    longest = std::max(longest, Clock::now() - t0);
  }
  ASSERT_TRUE(r) << "the connect never ended";
  EXPECT_EQ(r->reason, GetParam().reason) << r->text;
  // The peers stay silent for 100 ms or more at some step, so a call that waited for one of them
  // would take longer than this.
  EXPECT_LT(longest, 50ms) << "a call of the caller waited on the network";
  EXPECT_FALSE(client.connect_pending());
  EXPECT_FALSE(client.poll_connect()) << "an outcome is reported once";
  EXPECT_EQ(client.state(), GetParam().reason == EndReason::none ? State::Connected : State::Disconnected);
  client.disconnect();
  peer.join();
}

TEST_P(WireConnectBeside, DisconnectCutsItShortAtOnceAndTheNextConnectWorks) {
  ScriptedPeer peer;
  // Set when the script's thread starts, which may be before the connection is accepted; the short
  // sleep below gives the connect time to get under way.
  std::atomic<bool> reached{false};
  const auto script = GetParam().script;
  peer.run([&](ScriptedPeer& p) {
    reached = true;
    script(p);
  });
  std::vector<std::string> log;
  Client client(quick_options(&log));
  client.start_connect("127.0.0.1", peer.port());
  ASSERT_TRUE(eventually([&] { return reached.load(); }));
  // Shorter than every delay and limit in the table, so the connect is still going on in each case
  // when it is cut off.
  std::this_thread::sleep_for(20ms);  // inside the peer's script, wherever it waits
  const auto t0 = std::chrono::steady_clock::now();
  client.disconnect();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms) << "the disconnect waited for the connect's limits";
  EXPECT_EQ(client.state(), State::Disconnected);
  // A connect that was cut short still leaves one outcome to collect. It names the client as the
  // one who ended it and is no error.
  const auto r = client.poll_connect();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, EndReason::closed_by_client) << r->text;
  EXPECT_FALSE(r->is_error());
  peer.join();

  // A fresh peer for the same client object: the connect that was broken off must leave nothing
  // behind that spoils the next one.
  ScriptedPeer good;
  good.run([](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.wait_closed();
  });
  EXPECT_FALSE(client.connect("127.0.0.1", good.port()).is_error());
  EXPECT_EQ(client.state(), State::Connected);
  client.disconnect();
  good.join();
}

INSTANTIATE_TEST_SUITE_P(Table, WireConnectBeside, ::testing::ValuesIn(kAsyncCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WireClient, AConnectionIsNotConnectedUntilItsConnectIsCollected) {
  // The peer configures the client and sends a message at once; until the caller collects
  // the connect, the client says Connecting and sends nothing, and the message waits.
  ScriptedPeer peer;
  peer.run([](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.send_tcp(ScriptedPeer::frame(0, 18, {}, {0x01}));
    p.wait_closed();
  });
  Client client(quick_options());
  client.start_connect("127.0.0.1", peer.port());
  // The number is set as soon as the configure command is read, before the collect, so it shows
  // from outside that the handshake is done.
  ASSERT_TRUE(eventually([&] { return client.client_number().has_value(); }));
  // Gives the background connect time to finish and the message time to arrive, so the Connecting
  // below is due to the missing collect and not to work still going on.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(client.state(), State::Connecting);
  EXPECT_FALSE(client.is_connected());
  const auto r = client.poll_connect();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason, EndReason::none) << r->text;
  EXPECT_EQ(client.state(), State::Connected);
  const auto got = drain_until(client, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tag, 18);
  client.disconnect();
  peer.join();
}

TEST(WireClient, AServerThatClosesBeforeTheCollectLeavesItDisconnectedWithItsReason) {
  ScriptedPeer peer;
  peer.run([](ScriptedPeer& p) {
    ASSERT_TRUE(p.handshake());
    p.close();
  });
  std::vector<std::string> log;
  Client client(quick_options(&log));
  client.start_connect("127.0.0.1", peer.port());
  peer.join();
  // The end may first show as a line waiting in the inbox, as a log line or as a reason, so any of
  // the three ends the wait.
  ASSERT_TRUE(
      eventually([&] { return client.inbox_bytes() > 0 || !log.empty() || client.end_reason() != EndReason::none; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(client.state(), State::Connecting);
  const auto r = client.poll_connect();
  ASSERT_TRUE(r);
  // The handshake itself was completed, but the collect reports how things stand when it is made,
  // so the caller never gets a success for a connection that is already gone.
  EXPECT_EQ(r->reason, EndReason::closed_by_server) << r->text;
  EXPECT_EQ(client.state(), State::Disconnected);
  EXPECT_EQ(client.end_reason(), EndReason::closed_by_server);
}

}  // namespace
}  // namespace crowns::wire
