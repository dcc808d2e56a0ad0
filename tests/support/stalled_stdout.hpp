#pragma once
// A test's stand-in for a stalled disk under the log: stdout made the write end of a pipe
// that nobody reads for a while.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.hpp"

namespace crowns::testing {

// The process's stdout as the write end of a pipe that nobody reads until release() (or
// ten seconds, so that a failing test cannot hang): the log's writer then blocks in its
// write, as on a stalled disk. Nothing else may write to stdout while it is held.
class StalledStdout {
 public:
  StalledStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    read_end_ = fds[0];
    reader_ = std::thread([this] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!released_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      reading_ = true;
      char buffer[65536];
      for (ssize_t n; (n = ::read(read_end_, buffer, sizeof buffer)) > 0;)
        text_.append(buffer, static_cast<std::size_t>(n));
    });
  }
  ~StalledStdout() { restore(); }

  void release() { released_ = true; }
  // Whether the pipe is being read (released, or the ten seconds have passed).
  bool reading() const { return reading_; }

  // Writes out what the log holds, gives stdout back and returns everything it received.
  std::vector<std::string> restore() {
    if (saved_ >= 0) {
      release();
      engine::flush_log();
      std::fflush(stdout);
      ::dup2(saved_, STDOUT_FILENO);  // the pipe's last write end closes: the reader ends
      ::close(saved_);
      saved_ = -1;
      reader_.join();
      ::close(read_end_);
    }
    std::vector<std::string> out;
    std::istringstream in(text_);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

 private:
  int saved_ = -1;
  int read_end_ = -1;
  std::atomic<bool> released_{false};
  std::atomic<bool> reading_{false};
  std::string text_;
  std::thread reader_;
};

}  // namespace crowns::testing
