/*
 * Turns tags into text and back, using one table indexed by tag value, so parse_tag accepts
 * whatever tag_name returns.
 */
#include "wire/tag.hpp"

#include <array>
#include <charconv>

namespace crowns::wire {
namespace {

// The order must follow the values of Tag. A name missing at the end would still compile and leave
// an empty entry.
constexpr std::array<std::string_view, kTagCount> kNames = {
    "LOGIN",
    "UPDATE",
    "VIDEO",
    "DELETE_ACCOUNT",
    "ADVERT_COMPLETED",
    "INACTIVITY_DISCONNECT",
    "ADVERT_COMPLETED_VIDEO",
    "DEVICE_ID",
    "VERSION_MISSMATCH",
    "FETCH_UPDATE",
    "CHECK_LOGIN",
    "PENDING_ZIB",
    "RECONNECT_ME",
    "WITHDRAW",
    "SET_REFERRER",
    "ENJ_LOGIN",
    "CLAIM_CROWNS",
    "SET_ADS",
    "IP_LIMIT",
    "DEVICE_LIMIT",
    "PING_SERVER",
    "ADVERT_COMPLETED_ID",
    "REWARD_RECEIPT",
};

}  // namespace

std::string tag_name(std::uint16_t tag) {
  if (tag < kTagCount) return std::string(kNames[tag]);
  return std::to_string(tag);
}

std::optional<std::uint16_t> parse_tag(std::string_view text) {
  for (std::uint16_t i = 0; i < kTagCount; ++i) {
    if (kNames[i] == text) return i;
  }
  std::uint16_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be the number: "12x" stops early and "65536" is out of range, so both are
  // refused.
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

}  // namespace crowns::wire
