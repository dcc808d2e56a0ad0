#pragma once
// Time sources. The engine never reads a clock deep inside: the frame loop asks its
// TimeSource once per frame, and everything that needs the wall clock asks the
// injected UtcClock. Tests swap both for manual ones and step time exactly.

#include <chrono>
#include <ctime>

namespace crowns::engine {

// Monotonic seconds, the real time that drives the engine clock.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual double now() = 0;
};

class SteadyTimeSource final : public TimeSource {
 public:
  double now() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
};

// A clock that moves only when told to; Engine::advance() drives it.
class ManualTimeSource final : public TimeSource {
 public:
  double now() override { return now_; }
  void advance(double seconds) { now_ += seconds; }

 private:
  double now_ = 0.0;
};

// The UTC wall clock: log lines, keep-alive timing, payout dates.
class UtcClock {
 public:
  virtual ~UtcClock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
};

// The system's wall clock, read through the coarse clock: every user of the UTC clock
// (log stamps, keep-alive timing, payout dates) works in whole seconds, and the coarse
// clock costs a fraction of a precise read, which matters for the log's many lines.
class SystemUtcClock final : public UtcClock {
 public:
  std::chrono::system_clock::time_point now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
  }
};

class FixedUtcClock final : public UtcClock {
 public:
  explicit FixedUtcClock(std::chrono::system_clock::time_point t) : t_(t) {}
  std::chrono::system_clock::time_point now() override { return t_; }
  void set(std::chrono::system_clock::time_point t) { t_ = t; }
  void advance(std::chrono::system_clock::duration d) { t_ += d; }

 private:
  std::chrono::system_clock::time_point t_;
};

}  // namespace crowns::engine
