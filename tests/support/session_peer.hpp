#pragma once
// A scripted game-server peer on loopback for the session's tests: it speaks the
// handshake (optionally wrongly), records every message the client sends, and sends
// whatever frames a test gives it. One connection at a time; a new one replaces the last.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "wire/framing.hpp"
#include "wire/payload.hpp"

namespace crowns::testing {

struct Recorded {
  std::uint16_t tag;
  std::vector<std::uint8_t> payload;
};

class SessionPeer {
 public:
  SessionPeer() {
    tcp_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(tcp_, 8);
    socklen_t len = sizeof a;
    ::getsockname(tcp_, reinterpret_cast<sockaddr*>(&a), &len);
    // Port 0 let the kernel choose, and getsockname wrote its choice back into the address, so the
    // UDP bind below asks for the same number.
    port_ = ntohs(a.sin_port);
    udp_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    thread_ = std::thread([this] { run(); });
  }
  ~SessionPeer() {
    // The loop sees the flag after its 20 ms poll at the latest, unless a handshake is waiting up
    // to 2 s for its datagram. The descriptors are closed only after the join, when nothing polls
    // them any more.
    stop_ = true;
    thread_.join();
    if (conn_ >= 0) ::close(conn_);
    ::close(tcp_);
    ::close(udp_);
  }

  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  bool send_configure = true;  // set before the client connects
  // A slow peer: the handshake block comes this long after the accept. A silent one accepts
  // and never sends it.
  std::atomic<int> handshake_delay_ms{0};
  std::atomic<bool> silent{false};

  std::vector<Recorded> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::uint16_t> tags() const {
    std::vector<std::uint16_t> t;
    // Works on the copy that received() returns, so the lock is not held here; taking it as well
    // would deadlock, as the mutex is not recursive.
    for (const auto& r : received()) t.push_back(r.tag);
    return t;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }
  // Sends bytes as they are on the current connection's TCP stream.
  void send_raw(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (conn_ >= 0) (void)!::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void send(wire::MessageWriter& m) { send_raw(m.frame()); }
  void drop_connection() {
    std::lock_guard lock(mutex_);
    // Shutdown wakes the thread's poll, and its recv then ends the connection and closes the
    // descriptor there.
    if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
  }

 private:
  void run() {
    std::vector<std::uint8_t> buf(65536);
    wire::FrameDecoder decoder;
    while (!stop_) {
      pollfd fds[2] = {{tcp_, POLLIN, 0}, {conn_, POLLIN, 0}};
      if (::poll(fds, conn_ >= 0 ? 2 : 1, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = ::accept(tcp_, nullptr, nullptr);
        if (c >= 0) {
          handshake(c);
          decoder.reset();
          continue;
        }
      }
      if (conn_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::recv(conn_, buf.data(), buf.size(), 0);
        if (n <= 0) {
          std::lock_guard lock(mutex_);
          ::close(conn_);
          conn_ = -1;
          continue;
        }
        decoder.feed(
            std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)),
            [this](std::span<const std::uint8_t> frame) {
              // frame: flags, tag, payload (the client never sends a ping code)
              if (frame.size() < 3) return true;
              Recorded r{static_cast<std::uint16_t>((frame[1] << 8) | frame[2]), {frame.begin() + 3, frame.end()}};
              std::lock_guard lock(mutex_);
              received_.push_back(std::move(r));
              return true;
            });
      }
    }
  }

  void handshake(int c) {
    {
      std::lock_guard lock(mutex_);
      if (conn_ >= 0) ::close(conn_);
      conn_ = c;
    }
    ++connections_;
    if (silent) return;
    if (handshake_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(handshake_delay_ms.load()));
    const std::uint8_t block[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    (void)!::send(c, block, sizeof block, MSG_NOSIGNAL);
    pollfd p{udp_, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return;
    std::uint8_t echo[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(udp_, echo, sizeof echo, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n != 9) return;
    const std::uint8_t ok = 0;
    ::sendto(udp_, &ok, 1, 0, reinterpret_cast<sockaddr*>(&from), len);
    if (send_configure) {
      const std::uint8_t configure[] = {0, 0, 0, 5, 0x80, 0, 0, 0, 7};
      (void)!::send(c, configure, sizeof configure, MSG_NOSIGNAL);
    }
  }

  int tcp_ = -1, udp_ = -1, conn_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<Recorded> received_;
  std::thread thread_;
};

}  // namespace crowns::testing
