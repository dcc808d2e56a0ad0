// The payload codec: one writer and one reader for the value types that messages carry
// (int32, double, unsigned 16-bit, text, list of text).
//
// [SECTION] PayloadWriter: appends values; never fails.
// [SECTION] MessageWriter: a payload writer that leaves room for the frame header, so that a
//           finished message is one contiguous frame ready for a single socket write.
// [SECTION] PayloadReader: reads values back; every read checks what is left and fails as a
//           result value (an empty optional), leaving the position where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/byte_buffer.hpp"
#include "wire/byte_order.hpp"
#include "wire/message.hpp"
#include "wire/utf16.hpp"

namespace crowns::wire {

// ---------------------------------------------------------------------------------------------
// [SECTION] PayloadWriter
// ---------------------------------------------------------------------------------------------

class PayloadWriter {
 public:
  PayloadWriter() = default;

  void write_int32(std::int32_t value) { store_be_i32(buffer_.grow(4), value); }
  void write_double(double value) { store_be_f64(buffer_.grow(8), value); }
  void write_uint16(std::uint16_t value) { store_be16(buffer_.grow(2), value); }
  // Texts are UTF-8 on this side and UTF-16LE on the wire.
  void write_text(std::string_view utf8);
  void write_text_list(std::span<const std::string> entries);
  // Bytes that are already in wire form (a payload built elsewhere, a test's raw bytes).
  void write_bytes(std::span<const std::uint8_t> bytes);

  // The payload written so far.
  std::span<const std::uint8_t> payload() const { return {buffer_.data() + start_, buffer_.size() - start_}; }
  std::size_t payload_size() const { return buffer_.size() - start_; }
  // Forgets the payload and keeps the capacity, so that a reused writer does not allocate.
  void clear() { buffer_.resize_down(start_); }

 protected:
  explicit PayloadWriter(std::size_t reserved_prefix) : buffer_(reserved_prefix), start_(reserved_prefix) {}

  ByteBuffer buffer_;
  std::size_t start_ = 0;
};

// ---------------------------------------------------------------------------------------------
// [SECTION] MessageWriter
// ---------------------------------------------------------------------------------------------

// Builds one TCP frame: length, flags, tag, optional ping code, payload. The client's own
// messages use the defaults (flags 0, no ping code); the other forms serve the dev server.
class MessageWriter : public PayloadWriter {
 public:
  explicit MessageWriter(std::uint16_t tag, std::uint8_t flags = 0, std::optional<std::uint16_t> ping_code = {});
  explicit MessageWriter(Tag tag) : MessageWriter(to_u16(tag)) {}

  // Starts a new message in the same buffer.
  void reset(std::uint16_t tag, std::uint8_t flags = 0, std::optional<std::uint16_t> ping_code = {});

  std::uint16_t tag() const { return tag_; }
  // The whole frame, length prefix included. Valid until the writer is changed.
  std::span<const std::uint8_t> frame();
  // The message without the length prefix: what one UDP datagram carries.
  std::span<const std::uint8_t> datagram();

 private:
  void write_header();

  std::uint16_t tag_;
  std::uint8_t flags_;
  std::optional<std::uint16_t> ping_code_;
};

// ---------------------------------------------------------------------------------------------
// [SECTION] PayloadReader
// ---------------------------------------------------------------------------------------------

class PayloadReader {
 public:
  explicit PayloadReader(std::span<const std::uint8_t> payload) : data_(payload) {}

  // Each read comes in two forms: into a variable the caller owns (returns false and leaves
  // the variable alone on failure; the form for handlers that store as they read), and as an
  // optional. The fixed-size reads are forced inline: a reply of forty values is forty of
  // them in a row, and each is one bounds check, one load and one step.
  CROWNS_WIRE_HOT bool read(std::int32_t& out) {
    if (remaining() < 4) return false;
    out = load_be_i32(data_.data() + pos_);
    pos_ += 4;
    return true;
  }
  CROWNS_WIRE_HOT bool read(double& out) {
    if (remaining() < 8) return false;
    out = load_be_f64(data_.data() + pos_);
    pos_ += 8;
    return true;
  }
  CROWNS_WIRE_HOT bool read(std::uint16_t& out) {
    if (remaining() < 2) return false;
    out = load_be16(data_.data() + pos_);
    pos_ += 2;
    return true;
  }
  // A text, replacing the content of `out` and reusing its capacity.
  CROWNS_WIRE_HOT bool read(std::string& out) { return read_text(out); }

  std::optional<std::int32_t> read_int32() {
    std::int32_t v;
    return read(v) ? std::optional<std::int32_t>(v) : std::nullopt;
  }
  std::optional<double> read_double() {
    double v;
    return read(v) ? std::optional<double>(v) : std::nullopt;
  }
  std::optional<std::uint16_t> read_uint16() {
    std::uint16_t v;
    return read(v) ? std::optional<std::uint16_t>(v) : std::nullopt;
  }
  // Fails when the byte count is negative, odd, or more than what is left.
  std::optional<std::string> read_text();
  // The same into `out`, replacing its content and reusing its capacity: a handler that
  // reads into a long-lived string allocates nothing in the steady state. On failure `out`
  // is left as it was.
  CROWNS_WIRE_HOT bool read_text(std::string& out) {
    const std::ptrdiff_t count = text_bytes();
    if (count < 0) return false;
    assign_utf16le(data_.subspan(pos_ + 4, static_cast<std::size_t>(count)), out);
    pos_ += 4 + static_cast<std::size_t>(count);
    return true;
  }
  // Checks a text as read_text does and steps over it without decoding: for values a reader
  // must consume but does not keep.
  CROWNS_WIRE_HOT bool skip_text() {
    const std::ptrdiff_t count = text_bytes();
    if (count < 0) return false;
    pos_ += 4 + static_cast<std::size_t>(count);
    return true;
  }
  // Fails when the entry count is negative or more than what is left could hold (every
  // entry needs at least its 4-byte count), or when any entry fails. All or nothing.
  std::optional<std::vector<std::string>> read_text_list();
  // The same with at most `max_entries` entries read: the list's count is checked as
  // above, then only the first `max_entries` entries are read (all or nothing) and the
  // position is left after them, the rest unread. `announced` is set to the list's count.
  std::optional<std::vector<std::string>> read_text_list(std::size_t max_entries, std::size_t& announced);

  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  std::size_t position() const { return pos_; }

 private:
  // The byte count of the text at the position, or -1 when it is negative, odd, or more
  // than what follows it: the count is checked against the bytes actually present before
  // anything is reserved for it.
  CROWNS_WIRE_HOT std::ptrdiff_t text_bytes() const {
    if (remaining() < 4) return -1;
    const std::int32_t count = load_be_i32(data_.data() + pos_);
    if (count < 0 || (count & 1) != 0 || static_cast<std::size_t>(count) > remaining() - 4) return -1;
    return count;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace crowns::wire
