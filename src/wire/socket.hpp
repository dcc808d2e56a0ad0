// A thin layer over POSIX sockets: an owning descriptor and the few calls that the client,
// the dev server and the tests' scripted peers share. Addresses are IPv4 only.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crowns::wire {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The text of an errno value, for log lines and results.
std::string errno_text(int err);

std::optional<sockaddr_in> make_ipv4(std::string_view dotted, std::uint16_t port);
// "a.b.c.d:port"
std::string to_string(const sockaddr_in& addr);
std::optional<sockaddr_in> local_address(int fd);

void set_nonblocking(int fd, bool on);

// Waits until `fd` is readable (or has an error or hang-up to report). Returns 1 when it is,
// 0 on timeout, -1 with errno on failure. A negative timeout waits without limit.
int wait_readable(int fd, std::chrono::milliseconds timeout);
// The same for room to write.
int wait_writable(int fd, std::chrono::milliseconds timeout);

// A pipe whose write end wakes a poll() on its read end from another thread.
class WakePipe {
 public:
  WakePipe();
  bool valid() const { return static_cast<bool>(read_); }
  int read_fd() const { return read_.get(); }
  void wake();
  void drain();

 private:
  Fd read_;
  Fd write_;
};

}  // namespace crowns::wire
