#pragma once
// A loopback HTTP peer that accepts every connection, reads what it is sent and never
// answers: what a host that hangs looks like to the app. It keeps each connection open
// until the client closes it, and counts the requests by path from their request lines.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace crowns::testing {

class HungHost {
 public:
  HungHost() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 128) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("the hung host could not listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~HungHost() {
    stop_ = true;
    thread_.join();
    for (const Conn& c : conns_) ::close(c.fd);
    ::close(listener_);
  }
  HungHost(const HungHost&) = delete;
  HungHost& operator=(const HungHost&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Requests whose request line named `path` so far.
  int requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = paths_.find(path);
    return it == paths_.end() ? 0 : it->second;
  }
  int all_requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& [path, count] : paths_) n += count;
    return n;
  }
  std::map<std::string, int> paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.clear();
  }

 private:
  struct Conn {
    int fd;
    std::string head;  // bytes up to the end of the request line
    bool counted = false;
  };

  void run() {
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const Conn& c : conns_) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if ((fds[0].revents & POLLIN) != 0) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd >= 0) conns_.push_back(Conn{fd, {}});
      }
      for (std::size_t i = fds.size() - 1; i >= 1; --i) {
        if (fds[i].revents == 0) continue;
        Conn& c = conns_[i - 1];
        char buf[4096];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) {  // the client gave up: its connection goes
          ::close(c.fd);
          conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(i - 1));
          continue;
        }
        if (c.counted) continue;
        c.head.append(buf, static_cast<std::size_t>(n));
        const auto eol = c.head.find("\r\n");
        if (eol == std::string::npos) continue;
        // "POST /path HTTP/1.1"
        const std::string line = c.head.substr(0, eol);
        const auto a = line.find(' ');
        const auto b = line.find(' ', a + 1);
        c.counted = true;
        if (a == std::string::npos || b == std::string::npos) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        ++paths_[line.substr(a + 1, b - a - 1)];
      }
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<Conn> conns_;  // the peer's thread only
  mutable std::mutex mutex_;
  std::map<std::string, int> paths_;
  std::thread thread_;
};

}  // namespace crowns::testing
