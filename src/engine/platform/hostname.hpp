#pragma once
// Resolution of this device's own host name to its addresses.

#include <string>
#include <vector>

namespace crowns::engine {

struct HostAddress {
  enum class Family { ipv4, ipv6 };
  Family family;
  std::string text;  // "192.168.1.20", "fe80::1"
};

struct HostAddressLookup {
  std::vector<HostAddress> addresses;  // in the resolver's order, each address once
  std::string error;                   // set when the lookup failed
  bool ok() const { return error.empty(); }
};

// gethostname, then getaddrinfo of that name. It may block on the system's resolver, as
// the platform call it stands for does; a host name is normally answered locally.
HostAddressLookup resolve_own_host_name();

}  // namespace crowns::engine
