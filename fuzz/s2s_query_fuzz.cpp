// The game server's reading of an ad network's callback against any query: the split into
// fields must hold exactly what the signature covers (a prefix of the query, up to
// "&signature="), base64url must read back what it writes, and checking a signature over
// anything with a fixed key must answer, never fail in the library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devserver/s2s_sign.hpp"

namespace s2s = crowns::devserver::s2s;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const s2s::Key key = s2s::Key::generate();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  if (const auto p = s2s::parse_query(text, why)) {
    if (text.substr(0, p->signed_bytes.size()) != p->signed_bytes) __builtin_trap();
    if (text.substr(p->signed_bytes.size(), 11) != "&signature=") __builtin_trap();
    (void)key.verify(p->signed_bytes, p->signature);
    // A callback built from what was read reads back the same fields.
    const auto again = s2s::parse_query(s2s::signed_query(p->fields, key), why);
    if (!again || again->fields.impression_id != p->fields.impression_id ||
        again->fields.play_id != p->fields.play_id || again->fields.user_id != p->fields.user_id ||
        again->fields.timestamp_ms != p->fields.timestamp_ms || again->fields.key_id != p->fields.key_id)
      __builtin_trap();
  }
  if (const auto bytes = s2s::from_base64url(text)) {
    if (s2s::base64url(*bytes) != text) __builtin_trap();
  }
  return 0;
}
