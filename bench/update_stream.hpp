#pragma once
// The balance updates the benchmarks stream: framed UPDATE messages for one wallet, each
// carrying its running number in Player.audio, so that a run can tell how many were handled.
//
// The values are one of three kinds. `halves` are n + i/2, exact binary fractions, the
// case the number writer handles fastest (a short shortest form). `cents` are amounts to
// the cent, as balances and rates are: most have no short binary form. `mixed`, the
// default, is what a live stream looks like: mostly cents, some large balances (millions,
// to the cent), and a few exact halves.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/framing.hpp"
#include "wire/payload.hpp"

namespace crowns::bench {

inline const char* kWallet = "0x52908400098527886E0F7030069857D2E4169EE7";

// The fields of one update, in order: d a double, i an int32, t a text.
inline constexpr std::string_view kUpdateFields =
    "diidddddddddddddddd"
    "tid"
    "ddddddddd";

enum class Values { halves, cents, mixed };

// The kind named `name` ("halves", "cents", "mixed"), or none.
inline std::optional<Values> parse_values(std::string_view name) {
  if (name == "halves") return Values::halves;
  if (name == "cents") return Values::cents;
  if (name == "mixed") return Values::mixed;
  return std::nullopt;
}

inline const char* to_text(Values v) { return v == Values::halves ? "halves" : v == Values::cents ? "cents" : "mixed"; }

// The double field `i` of update `n`.
inline double update_value(int n, std::size_t i, Values kind) {
  // A cheap mix of the two numbers, so that neighbouring fields and updates differ.
  const std::uint64_t h = (static_cast<std::uint64_t>(n) * 2654435761u) ^ (i * 40503u + 977u);
  const double halves = static_cast<double>(n) + static_cast<double>(i) * 0.5;
  const double cents = static_cast<double>(h % 10000000u) / 100.0;  // 0.00 to 99999.99
  if (kind == Values::halves) return halves;
  if (kind == Values::cents) return cents;
  switch (h % 10u) {
    case 0: return halves;  // a few exact halves
    case 1:
    case 2: return static_cast<double>(h % 100000000000u) / 100.0 + 1e6;  // large balances, to the cent
    default: return cents;
  }
}

inline std::vector<std::uint8_t> update_stream(int count, Values kind = Values::mixed) {
  std::vector<std::uint8_t> out;
  for (int n = 0; n < count; ++n) {
    wire::MessageWriter m(wire::Tag::UPDATE);
    m.write_text(kWallet);
    for (std::size_t i = 0; i < kUpdateFields.size(); ++i) {
      if (kUpdateFields[i] == 'i')
        m.write_int32(n);  // Player.audio carries the update's number
      else if (kUpdateFields[i] == 't')
        m.write_text("t");
      else
        m.write_double(update_value(n, i, kind));
    }
    auto f = m.frame();
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// What a tuned client does with an update's payload (the frame less its length, flags and
// tag): the wallet into a reused buffer, then every field by its type. Returns the sum of
// the numbers, or none when the payload is not a whole update for the wallet: a peer that
// hands over the wrong bytes decodes nothing.
inline std::optional<double> decode_update(std::span<const std::uint8_t> payload, std::string& wallet,
                                           std::string& text) {
  wire::PayloadReader r(payload);
  if (!r.read_text(wallet) || wallet != kWallet) return std::nullopt;
  double sum = 0;
  for (const char type : kUpdateFields) {
    if (type == 'd') {
      const auto d = r.read_double();
      if (!d) return std::nullopt;
      sum += *d;
    } else if (type == 'i') {
      const auto v = r.read_int32();
      if (!v) return std::nullopt;
      sum += *v;
    } else if (!r.read_text(text)) {
      return std::nullopt;
    }
  }
  if (r.remaining() != 0) return std::nullopt;
  return sum;
}

}  // namespace crowns::bench
