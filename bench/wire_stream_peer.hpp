// A loopback peer for the inbound-rate benchmarks: it accepts one connection, optionally plays
// the server half of the handshake, then writes a prepared byte stream over and over until a
// given number of frames is out or the reader hangs up. Shared by the wire's bare-loop
// benchmark and the app's inbound-path benchmark, so that both read the same stream.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "wire/message.hpp"
#include "wire/payload.hpp"
#include "wire/socket.hpp"

namespace crowns::bench {

class StreamPeer {
 public:
  // `chunk` is whole frames, `frames_per_chunk` of them.
  StreamPeer(std::vector<std::uint8_t> chunk, std::size_t frames_per_chunk)
      : chunk_(std::move(chunk)), frames_per_chunk_(frames_per_chunk) {
    for (int attempt = 0; attempt < 20 && !udp_; ++attempt) {
      listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      auto addr = *wire::make_ipv4("127.0.0.1", 0);
      if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
      ::listen(listener_.get(), 4);
      port_ = ntohs(wire::local_address(listener_.get())->sin_port);
      wire::Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      addr.sin_port = htons(port_);
      if (::bind(udp.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) udp_ = std::move(udp);
    }
  }
  ~StreamPeer() { join(); }

  std::uint16_t port() const { return port_; }

  // Starts serving one connection on a thread of its own.
  void serve(std::size_t frames, bool handshake) {
    thread_ = std::thread([this, frames, handshake] { run(frames, handshake); });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::size_t chunk_frames() const { return frames_per_chunk_; }

 private:
  void run(std::size_t frames, bool handshake) {
    if (wire::wait_readable(listener_.get(), std::chrono::milliseconds(5000)) != 1) return;
    wire::Fd conn(::accept(listener_.get(), nullptr, nullptr));
    if (!conn) return;
    if (handshake) {
      const std::uint8_t block[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
      ::send(conn.get(), block, sizeof block, MSG_NOSIGNAL);
      std::uint8_t echo[16];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      if (wire::wait_readable(udp_.get(), std::chrono::milliseconds(5000)) != 1) return;
      ::recvfrom(udp_.get(), echo, sizeof echo, 0, reinterpret_cast<sockaddr*>(&from), &len);
      const std::uint8_t zero = 0;
      ::sendto(udp_.get(), &zero, 1, 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
      wire::MessageWriter configure(wire::kConfigureCommand, wire::flag::command);
      configure.write_uint16(1);
      const auto f = configure.frame();
      ::send(conn.get(), f.data(), f.size(), MSG_NOSIGNAL);
    }
    for (std::size_t sent = 0; sent < frames; sent += frames_per_chunk_) {
      std::size_t done = 0;
      while (done < chunk_.size()) {
        const auto n = ::send(conn.get(), chunk_.data() + done, chunk_.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;  // the reader went away
        done += static_cast<std::size_t>(n);
      }
    }
    ::shutdown(conn.get(), SHUT_WR);
    // Wait for the reader to close, so the last bytes are not lost to a reset.
    std::uint8_t sink[256];
    while (wire::wait_readable(conn.get(), std::chrono::milliseconds(5000)) == 1 &&
           ::recv(conn.get(), sink, sizeof sink, 0) > 0) {
    }
  }

  std::vector<std::uint8_t> chunk_;
  std::size_t frames_per_chunk_;
  wire::Fd listener_;
  wire::Fd udp_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace crowns::bench
