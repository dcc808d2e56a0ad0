#pragma once
// Whether the device has a network to reach: true when some interface other than
// loopback is up and carries an address. A setting can force the answer, so that a
// demo or a test shows the offline paths on a connected machine.

#include <optional>
#include <string_view>

struct ifaddrs;

namespace crowns::engine {

enum class ReachabilityMode { automatic, online, offline };

// "auto", "online" or "offline"; anything else is none (the settings reader reports it).
std::optional<ReachabilityMode> parse_reachability_mode(std::string_view text);

class Reachability {
 public:
  explicit Reachability(ReachabilityMode mode = ReachabilityMode::automatic) : mode_(mode) {}

  // Asks the system each time: interfaces come and go while the app runs.
  bool reachable() const;
  ReachabilityMode mode() const { return mode_; }

  // The rule itself, over a list of interfaces as getifaddrs gives it.
  static bool any_outside_interface_up(const ifaddrs* list);

 private:
  ReachabilityMode mode_;
};

}  // namespace crowns::engine
