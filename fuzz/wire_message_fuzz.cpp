// Every message description against arbitrary payloads: the first byte picks the direction
// (its low bit), the next two the tag (big end first), the rest is the payload. A payload that
// decodes encodes to bytes that decode again and encode to the same bytes, and printing it
// never fails; nothing may crash or read past the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wire/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace crowns::wire;
  if (size < 3) return 0;
  const Direction direction = (data[0] & 1) != 0 ? Direction::to_client : Direction::to_server;
  const auto tag = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
  const std::span<const std::uint8_t> payload(data + 3, size - 3);
  visit_message(direction, tag, [&](auto m) {
    if (!decode(payload, m)) return;
    (void)describe(m);
    PayloadWriter once;
    encode(m, once);
    decltype(m) back;
    if (!decode(once.payload(), back)) std::abort();
    PayloadWriter twice;
    encode(back, twice);
    const auto a = once.payload();
    const auto b = twice.payload();
    if (a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin())) std::abort();
  });
  // The configure command as well, under the tag byte pair 0xFFFF.
  if (tag == 0xFFFF) {
    Configure c;
    if (decode(payload, c)) {
      PayloadWriter w;
      encode(c, w);
      if (w.payload_size() != 2) std::abort();
    }
  }
  return 0;
}
