/*
 * Makes the random admin token and decides whether a request must present it. A request without
 * both browser headers passes, and so does reading the two pages; whatever else a browser sends
 * has to carry the matching token.
 */
#include "devserver/admin_token.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>

namespace crowns::devserver {

std::string make_admin_token() {
  std::array<unsigned char, 16> bytes{};
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  // A source that cannot be opened or yields fewer than 16 bytes fails this test, and all the
  // bytes are then drawn again from random_device.
  if (!urandom.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xa7 becomes "a7".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

namespace {

// Compares in time that depends on the lengths only.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::optional<std::string> admin_token_refusal(std::string_view method, std::string_view path, std::string_view origin,
                                               std::string_view fetch_site, std::string_view sent_token,
                                               std::string_view token) {
  if (origin.empty() && fetch_site.empty()) return std::nullopt;  // not a browser
  const bool page = (method == "GET" || method == "HEAD") && (path == "/" || path == "/admin");
  if (page) return std::nullopt;
  // Two empty texts would compare equal, so an empty server token is ruled out first.
  if (token.empty() || !same_token(sent_token, token))
    return std::string("a browser's request needs the dashboard's ") + kAdminTokenHeader + " header";
  return std::nullopt;
}

}  // namespace crowns::devserver
