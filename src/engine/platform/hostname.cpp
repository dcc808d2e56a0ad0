/*
 * Asks the system for its host name, passes that name to the resolver and turns each IPv4 or IPv6
 * entry of the answer into text. If either call fails, the function returns early with error set
 * and no addresses; otherwise error stays empty, which is what ok() tests.
 */
#include "engine/platform/hostname.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace crowns::engine {

HostAddressLookup resolve_own_host_name() {
  HostAddressLookup lookup;
  std::array<char, 256> name{};
  // The last byte is held back, so the zeroed array still ends the name if it fills all 255 bytes
  // offered.
  if (gethostname(name.data(), name.size() - 1) != 0) {
    lookup.error = std::string("the host name is not known: ") + std::strerror(errno);
    return lookup;
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, or every address comes back once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(name.data(), nullptr, &hints, &list);
  if (rc != 0) {
    lookup.error = std::string("\"") + name.data() + "\" does not resolve: " + gai_strerror(rc);
    return lookup;
  }
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    HostAddress address{HostAddress::Family::ipv4, {}};
    if (a->ai_family == AF_INET) {
      // Copied out rather than cast, so that no pointer is read through the wrong type.
      sockaddr_in in4{};
      std::memcpy(&in4, a->ai_addr, sizeof in4);
      if (inet_ntop(AF_INET, &in4.sin_addr, text.data(), text.size()) == nullptr) continue;
    } else if (a->ai_family == AF_INET6) {
      sockaddr_in6 in6{};
      std::memcpy(&in6, a->ai_addr, sizeof in6);
      address.family = HostAddress::Family::ipv6;
      if (inet_ntop(AF_INET6, &in6.sin6_addr, text.data(), text.size()) == nullptr) continue;
    } else {
      continue;
    }
    address.text = text.data();
    // Compared as text without a scope, so fe80::1 found on two interfaces is kept once, at its
    // first place.
    const bool seen = std::any_of(lookup.addresses.begin(), lookup.addresses.end(),
                                  [&](const HostAddress& h) { return h.text == address.text; });
    if (!seen) lookup.addresses.push_back(std::move(address));
  }
  // The entries were copied into lookup as text, so nothing there points into the freed list.
  freeaddrinfo(list);
  return lookup;
}

}  // namespace crowns::engine
