#include "wire/messages.hpp"

namespace crowns::wire {

void PrintStream::quoted(std::string_view v) {
  static constexpr char digits[] = "0123456789abcdef";
  out_ += '"';
  for (const char ch : v) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out_ += '\\';
      out_ += ch;
    } else if (u < 0x20 || u == 0x7F) {
      out_ += "\\x";
      out_ += digits[u >> 4];
      out_ += digits[u & 15];
    } else {
      out_ += ch;
    }
  }
  out_ += '"';
}

std::optional<std::string> describe_payload(Direction direction, std::uint16_t tag,
                                            std::span<const std::uint8_t> payload) {
  std::optional<std::string> out;
  visit_message(direction, tag, [&](auto m) {
    if (decode(payload, m)) out = describe(m);
  });
  return out;
}

}  // namespace crowns::wire
