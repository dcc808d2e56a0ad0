#pragma once
// Frames on a test's virtual clock while loopback peers answer on threads of their own, in
// real time: each frame is followed by a millisecond of real time, until `done` holds or
// `limit` of real time has passed (false then).

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

inline bool frames_until(const std::function<void()>& frame, const std::function<bool()>& done,
                         std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
