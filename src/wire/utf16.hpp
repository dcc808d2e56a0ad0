// Conversions between the UTF-8 text of the C++ side and the UTF-16 little-endian code units
// that texts carry on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace crowns::wire {

// The largest number of UTF-16LE bytes that `utf8` can turn into: one code unit (two bytes)
// per UTF-8 byte is the worst case, reached by ASCII.
constexpr std::size_t utf16le_capacity_for(std::string_view utf8) { return utf8.size() * 2; }

// Writes the UTF-16LE form of `utf8` to `out`, which must hold utf16le_capacity_for(utf8)
// bytes, and returns the number of bytes written. A byte sequence that is not valid UTF-8
// becomes U+FFFD, one replacement per maximal invalid subpart, so the writer never fails.
std::size_t encode_utf16le(std::string_view utf8, std::uint8_t* out);

// Appends the UTF-8 form of the UTF-16LE code units in `bytes` (an even number of bytes) to
// `out`. A surrogate that is not part of a high-low pair becomes U+FFFD.
void decode_utf16le(std::span<const std::uint8_t> bytes, std::string& out);

// Replaces `out` with the UTF-8 form of `bytes`. ASCII texts, the usual case, are narrowed
// straight into `out`, reusing its capacity: a string reused for the same kind of text
// allocates nothing.
void assign_utf16le(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace crowns::wire
