// The payload reader against arbitrary bytes, driven by a little program in the first bytes:
// every read either fails cleanly with the position unchanged or moves forward within the
// payload, and every text it yields survives a trip through the writer and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wire/payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t ops = std::min<std::size_t>(data[0], size - 1);
  const std::uint8_t* program = data + 1;
  const std::span<const std::uint8_t> payload(data + 1 + ops, size - 1 - ops);
  crowns::wire::PayloadReader r(payload);
  for (std::size_t i = 0; i < ops; ++i) {
    const std::size_t before = r.position();
    bool ok = false;
    std::string text;
    switch (program[i] % 6) {
      case 0: ok = r.read_int32().has_value(); break;
      case 1: ok = r.read_double().has_value(); break;
      case 2: ok = r.read_uint16().has_value(); break;
      case 3: ok = r.read_text(text); break;
      case 4: ok = r.skip_text(); break;
      case 5: {
        const auto list = r.read_text_list();
        ok = list.has_value();
        if (list) {
          if (list->size() * 4 > payload.size()) std::abort();
          for (const auto& e : *list) text += e;
        }
        break;
      }
    }
    if (!ok && r.position() != before) std::abort();
    if (ok && (r.position() <= before && program[i] % 6 != 5)) std::abort();
    if (r.position() > payload.size()) std::abort();
    if (!text.empty()) {
      // What the reader yields is valid UTF-8, so writing it and reading it back is exact.
      crowns::wire::PayloadWriter w;
      w.write_text(text);
      crowns::wire::PayloadReader back(w.payload());
      std::string again;
      if (!back.read_text(again) || again != text || !back.at_end()) std::abort();
    }
  }
  // The writer takes any bytes as text; what it makes must read back without failing.
  crowns::wire::PayloadWriter w;
  w.write_text(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  crowns::wire::PayloadReader back(w.payload());
  if (!back.read_text().has_value() || !back.at_end()) std::abort();
  return 0;
}
