// The layout of one message, the same on both channels: flags, tag, an optional ping code,
// then the payload. The TCP length prefix is framing.hpp's; a UDP datagram is one message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "wire/byte_order.hpp"
#include "wire/tag.hpp"

namespace crowns::wire {

namespace flag {
inline constexpr std::uint8_t command = 0x80;    // a message of the protocol layer itself
inline constexpr std::uint8_t ping_mask = 0x60;  // the two bits that give the ping kind
inline constexpr std::uint8_t ping = 0x40;       // also: a ping code follows the tag
inline constexpr std::uint8_t ping_ack = 0x60;
}  // namespace flag

inline constexpr std::size_t kLengthBytes = 4;  // TCP length prefix
inline constexpr std::size_t kHeaderBytes = 3;  // flags and tag
inline constexpr std::size_t kPingCodeBytes = 2;
inline constexpr std::size_t kMaxDatagramBytes = 65535;

// Command tags of the protocol layer. Only the configure command is acted on.
inline constexpr std::uint16_t kConfigureCommand = 0;

struct MessageView {
  std::uint8_t flags = 0;
  std::uint16_t tag = 0;
  std::optional<std::uint16_t> ping_code;
  std::span<const std::uint8_t> payload;  // after the ping code, if any

  bool is_command() const { return (flags & flag::command) != 0; }
  bool is_ping() const { return (flags & flag::ping_mask) == flag::ping; }
  bool is_ping_ack() const { return (flags & flag::ping_mask) == flag::ping_ack; }
};

// Splits one message into its fields. Fails when the bytes are too short for the flags and
// the tag, or for the ping code that the flags announce. The view borrows `bytes`.
// Inline: it runs once per inbound frame.
inline std::optional<MessageView> parse_message(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes) return std::nullopt;
  MessageView m;
  m.flags = bytes[0];
  m.tag = load_be16(bytes.data() + 1);
  std::size_t at = kHeaderBytes;
  // Bit 6 alone decides whether a ping code is present, for pings and acknowledgements alike.
  if ((m.flags & flag::ping) != 0) {
    if (bytes.size() < kHeaderBytes + kPingCodeBytes) return std::nullopt;
    m.ping_code = load_be16(bytes.data() + at);
    at += kPingCodeBytes;
  }
  m.payload = bytes.subspan(at);
  return m;
}

}  // namespace crowns::wire
