#pragma once
// The balance updates the benchmarks stream: framed UPDATE messages for one wallet, each
// carrying its running number in Player.audio, so that a run can tell how many were handled.

#include <cstdint>
#include <string_view>
#include <vector>

#include "wire/framing.hpp"
#include "wire/payload.hpp"

namespace crowns::bench {

inline const char* kWallet = "0x52908400098527886E0F7030069857D2E4169EE7";

inline std::vector<std::uint8_t> update_stream(int count) {
  std::vector<std::uint8_t> out;
  for (int n = 0; n < count; ++n) {
    wire::MessageWriter m(wire::Tag::UPDATE);
    m.write_text(kWallet);
    const std::string_view types = "diidddddddddddddddd" "tid" "ddddddddd";
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (types[i] == 'i') m.write_int32(n);  // Player.audio carries the update's number
      else if (types[i] == 't') m.write_text("t");
      else m.write_double(static_cast<double>(n) + static_cast<double>(i) * 0.5);
    }
    auto f = m.frame();
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

}  // namespace crowns::bench
