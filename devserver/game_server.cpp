// The slots' sockets and the server's thread.
//
// [SECTION] Start and stop: binding the slots
// [SECTION] The loop: poll over every slot and connection
// [SECTION] The handshake: the block over TCP, its echo over UDP, the configure command
// [SECTION] Reading and writing a connection
// [SECTION] Admin pushes
#include "devserver/game_server.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wire/messages.hpp"

namespace crowns::devserver {

using wire::Fd;

// receipts_ reads the member options_, since the parameter has been moved from by then; options_
// must therefore stay declared before receipts_ in the class.
GameServer::GameServer(AccountStore& store, GameServerOptions options)
    : store_(store), options_(std::move(options)), receipts_(options_.reward_receipts) {}

// Destroying a std::thread that is still joinable ends the process, so the thread is joined first.
GameServer::~GameServer() { stop(); }

void GameServer::log(std::string_view line) const {
  if (options_.log) options_.log(line);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Start and stop
// ---------------------------------------------------------------------------------------------

namespace {

// Gives the error text on failure and nothing on success; the caller keeps the socket either way.
std::optional<std::string> bind_socket(const Fd& fd, const std::string& address, std::uint16_t port, bool stream) {
  const auto addr = wire::make_ipv4(address, port);
  if (!addr) return "not an IPv4 address: " + address;
  // SO_REUSEADDR lets a restarted server bind over TCP connections in TIME_WAIT. On a UDP
  // socket it would let a second process bind the same port, so it is set on TCP only.
  const int one = 1;
  if (stream) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return "bind " + address + ":" + std::to_string(port) + ": " + wire::errno_text(errno);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> GameServer::start() {
  if (!wake_.valid()) return "cannot create the wake-up pipe";
  for (int n = 1; n <= options_.slot_count; ++n) {
    auto slot = std::make_unique<Slot>();
    slot->number = n;
    // A free port for TCP is not always free for UDP too; a few tries settle it.
    std::optional<std::string> error;
    for (int attempt = 0; attempt < 20; ++attempt) {
      // Slots take consecutive ports: with base_port 7000, slot 3 gets 7002. A base_port of 0 asks
      // the system for a free port for each slot.
      const std::uint16_t want = options_.base_port == 0 ? 0 : static_cast<std::uint16_t>(options_.base_port + n - 1);
      slot->tcp.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      slot->udp.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!slot->tcp || !slot->udp) return "socket: " + wire::errno_text(errno);
      error = bind_socket(slot->tcp, options_.bind_address, want, true);
      if (!error && ::listen(slot->tcp.get(), 64) != 0) error = "listen: " + wire::errno_text(errno);
      if (error) return error;
      // With a wanted port of 0 the number is known only after the bind, so it is read back from
      // the TCP socket, and UDP then has to take the same one.
      slot->port = ntohs(wire::local_address(slot->tcp.get())->sin_port);
      error = bind_socket(slot->udp, options_.bind_address, slot->port, false);
      // Only a port the system chose is worth another try; a fixed one would be the same again, so
      // its error ends the start.
      if (!error || options_.base_port != 0) break;
    }
    if (error) return error;
    slots_.push_back(std::move(slot));
  }
  // The thread starts last, when slots_ is complete, so the loop sees every slot from its first
  // pass.
  thread_ = std::thread([this] { run(); });
  return std::nullopt;
}

void GameServer::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (!thread_.joinable()) return;
  // The flag is set before the wake-up, so that the loop finds it set when poll returns.
  stopping_.store(true);
  wake_.wake();
  thread_.join();
  // Taken only after the join: run() needs this mutex to finish its pass, and holding it while
  // joining would deadlock.
  std::lock_guard lock(mutex_);
  // Connections go before the slots because each holds a pointer to its slot.
  connections_.clear();
  slots_.clear();
}

std::vector<std::uint16_t> GameServer::ports() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint16_t> out;
  for (const auto& s : slots_) out.push_back(s->port);
  return out;
}

std::vector<ConnectionInfo> GameServer::connections() const {
  std::lock_guard lock(mutex_);
  std::vector<ConnectionInfo> out;
  for (const auto& [id, c] : connections_) {
    // A closing connection stays in the map until the loop's pass ends, but is no longer reported.
    if (c->closing) continue;
    out.push_back(ConnectionInfo{id, c->slot->number, c->slot->port, c->client_number, wire::to_string(c->peer),
                                 c->udp_peer.has_value(), c->identifier, c->last_in, c->last_out});
  }
  return out;
}

bool GameServer::set_slot_refused(int slot, bool refused) {
  std::lock_guard lock(mutex_);
  for (auto& s : slots_) {
    if (s->number == slot) {
      // accept_on reads this for new clients only; connections already open on the slot stay. The
      // result is false when no slot has the number.
      s->refused = refused;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The loop
// ---------------------------------------------------------------------------------------------

void GameServer::run() {
  std::vector<pollfd> fds;
  // Ids rather than pointers, so that each one is looked up again once the lock has been released
  // and retaken around poll.
  std::vector<std::uint64_t> owners;  // connection id per pollfd after the slots' entries
  while (!stopping_.load()) {
    fds.clear();
    owners.clear();
    {
      std::lock_guard lock(mutex_);
      fds.push_back({wake_.read_fd(), POLLIN, 0});
      for (const auto& s : slots_) {
        fds.push_back({s->tcp.get(), POLLIN, 0});
        fds.push_back({s->udp.get(), POLLIN, 0});
      }
      for (const auto& [id, c] : connections_) {
        // POLLOUT is asked for only while bytes wait: a socket with room is writable all the time,
        // and poll would return at once on every pass.
        const short events = static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT));
        fds.push_back({c->tcp.get(), events, 0});
        owners.push_back(id);
      }
    }
    // Waits without a timeout and without the lock, so pushes from other threads can get in. A
    // stop, or bytes a push left over, reach a sleeping loop through the wake-up pipe.
    const int r = ::poll(fds.data(), fds.size(), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      log("game: poll failed: " + wire::errno_text(errno));
      return;
    }
    // Held for the rest of the pass, so handle() and everything it calls run with the mutex
    // locked.
    std::lock_guard lock(mutex_);
    if (fds[0].revents != 0) wake_.drain();
    // Walks fds in the order it was filled: the pipe at 0, two entries per slot, then the
    // connections. With 3 slots the first connection is at 1 + 2 * 3 = 7. Clients accepted in this
    // pass have no entry until the next one.
    std::size_t at = 1;
    for (auto& s : slots_) {
      if (fds[at++].revents != 0) accept_on(*s);
      if (fds[at++].revents != 0) read_udp(*s);
    }
    for (std::size_t i = 0; i < owners.size(); ++i, ++at) {
      const auto it = connections_.find(owners[i]);
      if (it == connections_.end() || fds[at].revents == 0) continue;
      Connection& c = *it->second;
      if ((fds[at].revents & POLLOUT) != 0) flush(c);
      const bool readable = (fds[at].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      // A hang-up or error also goes to read_tcp, where recv tells what happened. A failed write
      // goes there even with nothing to read, since read_tcp is what closes such a connection.
      if ((readable || !c.write_error.empty()) && !c.closing) read_tcp(c);
    }
    // The loop removes connections only here; close() just marks them, so references held during
    // the pass stay valid.
    std::erase_if(connections_, [](const auto& kv) { return kv.second->closing; });
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The handshake
// ---------------------------------------------------------------------------------------------

void GameServer::accept_on(Slot& slot) {
  // Accepts until none is waiting; the listening socket is non-blocking, so the last call fails
  // instead of stalling the loop.
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    Fd fd(::accept4(slot.tcp.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return;
    if (slot.refused) {
      log("game: slot " + std::to_string(slot.number) + " refused " + wire::to_string(peer));
      continue;  // closing the socket is the refusal
    }
    auto c = std::make_unique<Connection>(options_.max_frame_bytes);
    // This id is unique across the slots and keys the map, while client_number counts within one
    // slot.
    c->id = next_connection_++;
    c->slot = &slot;
    c->tcp = std::move(fd);
    c->peer = peer;
    c->client_number = slot.next_client++;
    // A counter that wraps skips 0, so the next client gets 1.
    if (slot.next_client == 0) slot.next_client = 1;
    // Byte 0 is always 0; the other 8 are this connection's token, matched by the UDP echo.
    const std::uint64_t token = random_();
    c->block[0] = 0;
    std::memcpy(c->block.data() + 1, &token, sizeof token);
    // The block is queued before anything else, so it is the first thing the client reads.
    c->out.assign(c->block.begin(), c->block.end());
    log("game: slot " + std::to_string(slot.number) + " client " + std::to_string(c->client_number) +
        " connected from " + wire::to_string(peer));
    // Taken before the move below; the Connection itself stays at its address when the map takes
    // over the unique_ptr.
    Connection& ref = *c;
    connections_.emplace(c->id, std::move(c));
    flush(ref);
    if (!ref.write_error.empty()) close(ref, ref.write_error);
  }
}

void GameServer::read_udp(Slot& slot) {
  std::uint8_t buf[wire::kMaxDatagramBytes];
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        ::recvfrom(slot.udp.get(), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      return;
    }
    // Only the handshake echo means anything here: the client sends its messages over TCP.
    if (n != 9) continue;
    for (auto& [id, c] : connections_) {
      // The echo must arrive on the slot the client's TCP connection belongs to, and all 9 bytes
      // must match.
      if (c->slot != &slot || c->closing || std::memcmp(c->block.data(), buf, 9) != 0) continue;
      // Every matching echo is answered, also a repeated one, because a datagram may get lost.
      const std::uint8_t answer = 0;
      ::sendto(slot.udp.get(), &answer, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from), sizeof from);
      // The first echo fixes the UDP address and sends the configure command over TCP; later ones
      // do neither. From here on send_udp and a push to "*" reach this client.
      if (!c->udp_peer) {
        c->udp_peer = from;
        wire::MessageWriter configure(wire::kConfigureCommand, wire::flag::command);
        wire::encode(wire::Configure{c->client_number}, configure);
        send(*c, configure);
      }
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Reading and writing a connection
// ---------------------------------------------------------------------------------------------

void GameServer::close(Connection& c, std::string_view why) {
  // Only the first reason is logged. The socket stays open until the loop erases the connection.
  if (c.closing) return;
  c.closing = true;
  log("game: slot " + std::to_string(c.slot->number) + " client " + std::to_string(c.client_number) + ": " +
      std::string(why));
}

void GameServer::read_tcp(Connection& c) {
  // Reads once per call; if more is waiting, poll reports the socket again on the next pass, so
  // one busy client cannot hold up the others.
  const ssize_t n = ::recv(c.tcp.get(), read_buffer_.data(), read_buffer_.size(), 0);
  if (n == 0) return close(c, "closed by the client");
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      // Nothing more to read from a peer that is gone: it goes now.
      if (!c.write_error.empty()) close(c, c.write_error);
      return;
    }
    return close(c, "read failed: " + wire::errno_text(errno));
  }
  // One read may hold several frames, or part of one, which the decoder puts together. The
  // callback gives false for a frame that does not parse and also when handling it closed the
  // connection, so the checks below tell the two apart.
  const bool ok = c.decoder.feed(std::span<const std::uint8_t>(read_buffer_.data(), static_cast<std::size_t>(n)),
                                 [&](std::span<const std::uint8_t> frame) {
                                   const auto m = wire::parse_message(frame);
                                   if (!m) return false;
                                   handle(c, *m);
                                   return !c.closing;
                                 });
  if (!c.closing && !c.write_error.empty()) return close(c, c.write_error);
  if (ok || c.closing) return;
  if (c.decoder.length_rejected()) {
    close(c, "frame length " + std::to_string(c.decoder.rejected_length()) + " rejected; closed");
  } else {
    close(c, "malformed message; closed");
  }
}

// Sends until the queue is empty or the socket is full, and keeps the rest in order. With 1000
// bytes queued, a send that takes 600 and a next one that would block leave 400 for the next
// POLLOUT.
void GameServer::flush(Connection& c) {
  std::size_t done = 0;
  while (done < c.out.size()) {
    const ssize_t n = ::send(c.tcp.get(), c.out.data() + done, c.out.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // Closed once what the peer sent before it went has been read (read_tcp).
        if (c.write_error.empty()) c.write_error = "write failed: " + wire::errno_text(errno);
        // The bytes can no longer be delivered, and an empty queue keeps the loop from asking for
        // POLLOUT on a broken socket.
        c.out.clear();
        return;
      }
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(done));
}

void GameServer::send(Connection& c, wire::MessageWriter& m) {
  if (c.closing || !c.write_error.empty()) return;
  c.last_out = wire::tag_name(m.tag());
  const auto frame = m.frame();
  // Queued behind any bytes still waiting, so a frame never lands in the middle of an earlier one.
  c.out.insert(c.out.end(), frame.begin(), frame.end());
  flush(c);
  // What the socket did not take now goes out when the loop sees it writable.
  if (!c.out.empty()) wake_.wake();
}

void GameServer::send_udp(Connection& c, std::span<const std::uint8_t> datagram) {
  // Without an echo there is no address to send to, and the datagram is dropped silently. It
  // leaves from the slot's own UDP socket, the one the client's echo came in on.
  if (c.closing || !c.udp_peer) return;
  ::sendto(c.slot->udp.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&*c.udp_peer), sizeof *c.udp_peer);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Admin pushes
// ---------------------------------------------------------------------------------------------

template <class F>
std::size_t GameServer::for_each_target(std::string_view identifier, F&& f) {
  // Held while f runs on each match, so the loop cannot erase a connection under it.
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (auto& [id, c] : connections_) {
    if (c->closing) continue;
    // "*" takes the clients whose UDP echo has arrived; otherwise the identifier must be equal,
    // and a connection without one never matches. The count is of matches, not of deliveries.
    const bool match =
        identifier == "*" ? c->udp_peer.has_value() : (!c->identifier.empty() && c->identifier == identifier);
    if (!match) continue;
    f(*c);
    ++count;
  }
  return count;
}

std::size_t GameServer::push_message(std::string_view identifier, wire::Channel channel, std::uint16_t tag,
                                     std::uint8_t flags, std::optional<std::uint16_t> ping_code,
                                     std::span<const std::uint8_t> payload) {
  // Built once, before the lock is taken, and used for every target.
  wire::MessageWriter m(tag, flags, ping_code);
  m.write_bytes(payload);
  return for_each_target(identifier, [&](Connection& c) {
    if (channel == wire::Channel::udp)
      send_udp(c, m.datagram());
    else
      send(c, m);
  });
}

std::size_t GameServer::push_update(std::string_view identifier) {
  return for_each_target(identifier, [&](Connection& c) {
    // A connection with no account gets nothing but still counts as a match.
    if (!c.account_id) return;
    if (const auto a = store_.find(*c.account_id)) answer_update(c, *a);
  });
}

std::size_t GameServer::push_raw(std::string_view identifier, std::span<const std::uint8_t> bytes) {
  return for_each_target(identifier, [&](Connection& c) {
    // The bytes go into the TCP stream as they are, with no frame added, so the caller supplies
    // any length and header. last_out keeps its earlier value.
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    flush(c);
    if (!c.out.empty()) wake_.wake();
  });
}

}  // namespace crowns::devserver
