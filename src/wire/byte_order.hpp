// Big-endian loads and stores. Every multi-byte number on the wire goes through these
// functions, so that the byte order of the protocol is decided in exactly one place.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// These run for every value of every message; they are forced inline so that a long reader
// (a reply of forty values) does not pay a call for each of them.
#if defined(__GNUC__) || defined(__clang__)
#define CROWNS_WIRE_HOT [[gnu::always_inline]] inline
#else
#define CROWNS_WIRE_HOT inline
#endif

namespace crowns::wire {

CROWNS_WIRE_HOT std::uint16_t load_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

CROWNS_WIRE_HOT std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

CROWNS_WIRE_HOT std::uint64_t load_be64(const std::uint8_t* p) {
  return (std::uint64_t{load_be32(p)} << 32) | std::uint64_t{load_be32(p + 4)};
}

CROWNS_WIRE_HOT void store_be16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

CROWNS_WIRE_HOT void store_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

CROWNS_WIRE_HOT void store_be64(std::uint8_t* p, std::uint64_t v) {
  store_be32(p, static_cast<std::uint32_t>(v >> 32));
  store_be32(p + 4, static_cast<std::uint32_t>(v));
}

// Signed values travel as their two's-complement bit pattern; doubles as their IEEE 754 bits.
CROWNS_WIRE_HOT std::int32_t load_be_i32(const std::uint8_t* p) { return std::bit_cast<std::int32_t>(load_be32(p)); }
CROWNS_WIRE_HOT void store_be_i32(std::uint8_t* p, std::int32_t v) { store_be32(p, std::bit_cast<std::uint32_t>(v)); }
CROWNS_WIRE_HOT double load_be_f64(const std::uint8_t* p) { return std::bit_cast<double>(load_be64(p)); }
CROWNS_WIRE_HOT void store_be_f64(std::uint8_t* p, double v) { store_be64(p, std::bit_cast<std::uint64_t>(v)); }

}  // namespace crowns::wire
