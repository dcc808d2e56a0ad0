// The 16-bit tag that says what a game-server message is. The names are the protocol's own
// and are kept exactly, spelling included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crowns::wire {

enum class Tag : std::uint16_t {
  LOGIN = 0,
  UPDATE = 1,
  VIDEO = 2,
  DELETE_ACCOUNT = 3,
  ADVERT_COMPLETED = 4,
  INACTIVITY_DISCONNECT = 5,
  ADVERT_COMPLETED_VIDEO = 6,
  DEVICE_ID = 7,
  VERSION_MISSMATCH = 8,
  FETCH_UPDATE = 9,
  CHECK_LOGIN = 10,
  PENDING_ZIB = 11,
  RECONNECT_ME = 12,
  WITHDRAW = 13,
  SET_REFERRER = 14,
  ENJ_LOGIN = 15,
  CLAIM_CROWNS = 16,
  SET_ADS = 17,
  IP_LIMIT = 18,
  DEVICE_LIMIT = 19,
  PING_SERVER = 20,
  // Reward receipts, which a server offers by announcing them on a bound connection: the
  // client then reports a completed advert with its play id, and the server acknowledges
  // each play id it has booked. A client that does not know them ignores both.
  ADVERT_COMPLETED_ID = 21,
  REWARD_RECEIPT = 22,
};

inline constexpr std::uint16_t kTagCount = 23;

constexpr std::uint16_t to_u16(Tag tag) { return static_cast<std::uint16_t>(tag); }

// The tag's name, or its decimal value when the value has no name.
std::string tag_name(std::uint16_t tag);
inline std::string tag_name(Tag tag) { return tag_name(to_u16(tag)); }

// The tag named `text` (exactly, as tag_name writes it) or given as a decimal number 0..65535.
std::optional<std::uint16_t> parse_tag(std::string_view text);

}  // namespace crowns::wire
