/*
 * Wraps descriptors, IPv4 addresses and poll() for code that talks over sockets. An Fd closes what
 * it holds when it is reset, assigned to or destroyed, and WakePipe keeps both of its ends in one
 * each. The two public waits share wait_for and differ only in the event they ask for.
 */
#include "wire/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace crowns::wire {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string errno_text(int err) {
  char buf[256];
  // The GNU variant returns a pointer that may or may not be `buf`.
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return text;
}

std::optional<sockaddr_in> make_ipv4(std::string_view dotted, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // inet_pton reads up to a terminating zero, which a string_view does not promise.
  const std::string text(dotted);
  if (::inet_pton(AF_INET, text.c_str(), &addr.sin_addr) != 1) return std::nullopt;
  return addr;
}

std::string to_string(const sockaddr_in& addr) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr.sin_addr, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(addr.sin_port));
}

std::optional<sockaddr_in> local_address(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
  return addr;
}

void set_nonblocking(int fd, bool on) {
  const int fl = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK));
}

namespace {
// The deadline is fixed once, so signals cannot stretch the wait: a 100 ms wait interrupted after
// 30 ms polls again for about 70 ms.
int wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int ms = -1;
    if (timeout.count() >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Clamped to zero because poll() takes a negative value as no limit.
      ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}
}  // namespace

int wait_readable(int fd, std::chrono::milliseconds timeout) { return wait_for(fd, POLLIN, timeout); }

int wait_writable(int fd, std::chrono::milliseconds timeout) { return wait_for(fd, POLLOUT, timeout); }

WakePipe::WakePipe() {
  int fds[2];
  // Non-blocking mode is what lets drain() stop at an empty pipe and keeps wake() from hanging on
  // a full one. If the call fails, both ends stay at -1 and valid() is false.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_.reset(fds[0]);
    write_.reset(fds[1]);
  }
}

void WakePipe::wake() {
  const char b = 1;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const auto n = ::write(write_.get(), &b, 1);
}

void WakePipe::drain() {
  char buf[64];
  while (::read(read_.get(), buf, sizeof buf) > 0) {
  }
}

}  // namespace crowns::wire
