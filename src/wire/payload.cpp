/*
 * Encodes and decodes payloads whose integers are big-endian, with a byte count before each text
 * and an entry count before each list. Writers append to one shared buffer_. A MessageWriter keeps
 * the first start_ bytes for the header, which is filled in when frame() or datagram() is called,
 * since the length is known only then. The reader moves pos_ forward and puts it back when a read
 * fails.
 */
#include "wire/payload.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "wire/assert.hpp"
#include "wire/byte_order.hpp"
#include "wire/utf16.hpp"

namespace crowns::wire {

// ---------------------------------------------------------------------------------------------
// [SECTION] PayloadWriter
// ---------------------------------------------------------------------------------------------

void PayloadWriter::write_text(std::string_view utf8) {
  // A text whose byte count does not fit the signed 32-bit count field cannot be sent; no
  // message of the protocol comes near that, so reaching it is a caller fault.
  CROWNS_WIRE_ASSERT(utf16le_capacity_for(utf8) <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                     "text too long for its 32-bit byte count");
  // Room is taken for the worst case and the excess given back, because the real size is known
  // only after encoding. A two-byte é reserves 4 + 4 bytes but encodes to 2, so the stored count
  // is 2 and the buffer ends at `at` + 6.
  const std::size_t at = buffer_.size();
  std::uint8_t* p = buffer_.grow(4 + utf16le_capacity_for(utf8));
  const std::size_t bytes = encode_utf16le(utf8, p + 4);
  store_be_i32(p, static_cast<std::int32_t>(bytes));
  buffer_.resize_down(at + 4 + bytes);
}

void PayloadWriter::write_text_list(std::span<const std::string> entries) {
  CROWNS_WIRE_ASSERT(entries.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                     "list too long for its 32-bit count");
  write_int32(static_cast<std::int32_t>(entries.size()));
  for (const auto& e : entries) write_text(e);
}

void PayloadWriter::write_bytes(std::span<const std::uint8_t> bytes) {
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes. No
  // count is stored, so the reading side has to know the length.
  if (!bytes.empty()) std::memcpy(buffer_.grow(bytes.size()), bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------------------------
// [SECTION] MessageWriter
// ---------------------------------------------------------------------------------------------

namespace {
std::size_t prefix_bytes(std::optional<std::uint16_t> ping_code) {
  return kLengthBytes + kHeaderBytes + (ping_code ? kPingCodeBytes : 0);
}
}  // namespace

MessageWriter::MessageWriter(std::uint16_t tag, std::uint8_t flags, std::optional<std::uint16_t> ping_code)
    : PayloadWriter(prefix_bytes(ping_code)), tag_(tag), flags_(flags), ping_code_(ping_code) {
  buffer_.reserve(256);
}

void MessageWriter::reset(std::uint16_t tag, std::uint8_t flags, std::optional<std::uint16_t> ping_code) {
  tag_ = tag;
  flags_ = flags;
  ping_code_ = ping_code;
  start_ = prefix_bytes(ping_code);
  // Emptied completely before growing, since the prefix changes size when a ping code comes or
  // goes.
  buffer_.resize_down(0);
  buffer_.grow(start_);
}

void MessageWriter::write_header() {
  // The length leaves out its own 4 bytes. Calling this again only overwrites the prefix, so more
  // values may be appended between two calls of frame().
  const std::size_t message_bytes = buffer_.size() - kLengthBytes;
  CROWNS_WIRE_ASSERT(message_bytes <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
                     "message too long for its 32-bit length");
  std::uint8_t* p = buffer_.data();
  store_be_i32(p, static_cast<std::int32_t>(message_bytes));
  p[4] = flags_;
  store_be16(p + 5, tag_);
  if (ping_code_) store_be16(p + 7, *ping_code_);
}

std::span<const std::uint8_t> MessageWriter::frame() {
  write_header();
  return {buffer_.data(), buffer_.size()};
}

std::span<const std::uint8_t> MessageWriter::datagram() {
  write_header();
  return {buffer_.data() + kLengthBytes, buffer_.size() - kLengthBytes};
}

// ---------------------------------------------------------------------------------------------
// [SECTION] PayloadReader
// ---------------------------------------------------------------------------------------------

std::optional<std::string> PayloadReader::read_text() {
  std::string out;
  if (!read_text(out)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> PayloadReader::read_text_list() {
  std::size_t announced = 0;
  return read_text_list(std::numeric_limits<std::size_t>::max(), announced);
}

std::optional<std::vector<std::string>> PayloadReader::read_text_list(std::size_t max_entries, std::size_t& announced) {
  const std::size_t start = pos_;
  const auto count = read_int32();
  if (!count) return std::nullopt;
  // With 10 bytes left after the count, 10 / 4 = 2, so a count of 3 is refused before anything is
  // reserved.
  if (*count < 0 || static_cast<std::size_t>(*count) > remaining() / 4) {
    pos_ = start;
    return std::nullopt;
  }
  // Set as soon as the count is accepted, so the caller sees it even when an entry below fails.
  announced = static_cast<std::size_t>(*count);
  const std::size_t wanted = std::min(announced, max_entries);
  std::vector<std::string> entries;
  entries.reserve(wanted);  // bounded by the bytes present and by the caller
  for (std::size_t i = 0; i < wanted; ++i) {
    if (!read_text(entries.emplace_back())) {
      pos_ = start;
      return std::nullopt;
    }
  }
  return entries;
}

}  // namespace crowns::wire
