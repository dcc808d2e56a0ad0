// The frame decoder against arbitrary streams: it must never crash, never hold more than the
// stream gave it, and yield the same frames however the stream is cut into reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "wire/framing.hpp"
#include "wire/message.hpp"

namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;

struct Outcome {
  Frames frames;
  bool failed = false;
  std::int32_t rejected = 0;
};

Outcome decode(std::span<const std::uint8_t> stream, std::size_t cut) {
  crowns::wire::FrameDecoder d(4096);
  Outcome out;
  for (std::size_t at = 0; at < stream.size() && !out.failed; at += cut) {
    const std::size_t n = std::min(cut, stream.size() - at);
    const bool ok = d.feed(stream.subspan(at, n), [&](std::span<const std::uint8_t> f) {
      if (f.size() < crowns::wire::kHeaderBytes || f.size() > 4096) std::abort();
      // Parsing must be safe on every frame; a short ping frame is a clean failure.
      const auto m = crowns::wire::parse_message(f);
      if (m && m->payload.size() > f.size()) std::abort();
      out.frames.emplace_back(f.begin(), f.end());
      return true;
    });
    if (d.buffered() > stream.size()) std::abort();
    if (!ok) {
      out.failed = true;
      out.rejected = d.rejected_length();
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cut = 1 + data[0] % 64;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  const Outcome whole = decode(stream, stream.size() + 1);
  const Outcome pieces = decode(stream, cut);
  if (whole.frames != pieces.frames || whole.failed != pieces.failed || whole.rejected != pieces.rejected) std::abort();
  return 0;
}
