#include "engine/platform/reachability.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace crowns::engine {

std::optional<ReachabilityMode> parse_reachability_mode(std::string_view text) {
  if (text == "auto") return ReachabilityMode::automatic;
  if (text == "online") return ReachabilityMode::online;
  if (text == "offline") return ReachabilityMode::offline;
  return std::nullopt;
}

bool Reachability::any_outside_interface_up(const ifaddrs* list) {
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned flags = i->ifa_flags;
    if ((flags & IFF_LOOPBACK) != 0) continue;
    // Up is what the administrator set; running is whether the link carries anything.
    if ((flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0) return true;
  }
  return false;
}

bool Reachability::reachable() const {
  switch (mode_) {
    case ReachabilityMode::online: return true;
    case ReachabilityMode::offline: return false;
    case ReachabilityMode::automatic: break;
  }
  ifaddrs* list = nullptr;
  // With no list of interfaces there is nothing to say the device is connected.
  if (getifaddrs(&list) != 0) return false;
  const bool up = any_outside_interface_up(list);
  freeifaddrs(list);
  return up;
}

}  // namespace crowns::engine
