// The culture's readers take text from the network (reply values, message texts): any
// input must give a value or none, never a crash, and a value read must print and read
// back to itself. The general form's fast writer must give the long way's text, for the
// values read and for the input's first eight bytes taken as a double.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/culture.hpp"

namespace {
void check_general_form(double v) {
  const std::string reference = crowns::culture::format_general_long_way(v);
  if (crowns::culture::format_general(v) != reference) std::abort();
  char text[crowns::culture::kGeneralChars];
  const char* end = crowns::culture::write_general(v, text);
  if (std::string_view(text, static_cast<std::size_t>(end - text)) != reference) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size >= 8) {
    double bits;
    std::memcpy(&bits, data, 8);
    check_general_form(bits);
  }
  if (auto i = crowns::culture::parse_int(text)) {
    if (crowns::culture::parse_int(crowns::culture::format_general(static_cast<std::int64_t>(*i))) != *i) std::abort();
  }
  if (auto d = crowns::culture::parse_double(text)) {
    check_general_form(*d);
    const std::string g = crowns::culture::format_general(*d);
    auto back = crowns::culture::parse_double(g);
    if (!back) std::abort();
    // The general form keeps 15 significant digits.
    if (*d != 0 && std::fabs(*back - *d) > std::fabs(*d) * 1e-14) std::abort();
    (void)crowns::culture::format_number(*d, 2);
    (void)crowns::culture::format_fixed(*d, 3);
  }
  // A date read is a real moment, and its general form reads back to it.
  if (auto date = crowns::culture::parse_date(text)) {
    if (!crowns::culture::is_valid(*date)) std::abort();
    if (crowns::culture::parse_date(crowns::culture::format_general(*date)) != date) std::abort();
  }
  return 0;
}
