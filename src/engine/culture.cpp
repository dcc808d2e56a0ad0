#include "engine/culture.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "engine/compiler.hpp"

namespace crowns::culture {
namespace {

// The reference platform's white space for number and date reading: tab to carriage
// return, and space.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int digit_value(char c) { return c - '0'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

// ---- Decimal digit strings ------------------------------------------------------------
//
// Formatting works on the decimal digits of a value, never on scaled doubles: multiplying
// by a power of ten and rounding would round twice in binary and get 1.005 and 2.675
// wrong. A Decimal is the value 0.DIGITS x 10^scale, the form the reference platform's
// own number buffer uses, so 123.45 is {"12345", 3} and 0.001 is {"1", -2}.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  int scale = 0;
};

// Keeps the first `keep` significant digits, rounding half away from zero on the digits
// that follow. The digits must be the exact value (or one already rounded to its final
// decimal form): the decision reads only the first dropped digit.
void round_digits(Decimal& d, int keep) {
  if (keep < 0) {
    // The whole value lies below a tenth of the last kept place, so it rounds to zero.
    d.digits.clear();
  } else if (static_cast<size_t>(keep) < d.digits.size()) {
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
      while (!d.digits.empty() && d.digits.back() == '9') d.digits.pop_back();
      if (d.digits.empty()) {
        CROWNS_GCC_NO_RESTRICT_WARNING(d.digits = "1";)
        ++d.scale;
      } else {
        ++d.digits.back();
      }
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.scale = 0;
}

// The significant digits of a positive finite value as std::to_chars writes them in
// scientific form with `precision` digits after the point; returns the decimal exponent.
int scientific_digits(double a, int precision, std::string& digits) {
  // 767 significant digits is the longest exact expansion a double has; the rest is room
  // for the point and the exponent.
  std::array<char, 800> buf{};
  const char* begin = buf.data();
  const char* end = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific, precision).ptr;
  const char* e = std::find(begin, end, 'e');
  CROWNS_GCC_NO_RESTRICT_WARNING(digits.assign(begin, 1);)
  if (e - begin > 2) digits.append(begin + 2, e);
  const bool negative = e[1] == '-';
  int exponent = 0;
  for (const char* p = e + 2; p < end; ++p) exponent = exponent * 10 + digit_value(*p);
  return negative ? -exponent : exponent;
}

// The value rounded to 15 significant digits, as the reference platform does before every
// format used here. The correct 15-digit result comes from the exact binary value; the
// exact expansion is up to 767 digits, so the 17 correctly rounded digits are tried first.
// They decide the same way unless digits 16 and 17 read "50": the exact value may then lie
// on either side of the halfway point (6.450642776594175 lies just below it), so that case
// alone looks at the exact expansion. A value exactly halfway (123456789012344.5) rounds
// away from zero, like the reference platform's digit-string rounding.
Decimal to_decimal15(double v) {
  Decimal d;
  d.negative = std::signbit(v);
  if (v == 0.0) return d;
  const double a = std::fabs(v);
  // Fast path: when the shortest text that reads back as this double has at most 15
  // significant digits, those are the 15-digit rounding of the exact value too (the exact
  // value lies within half a unit in the last place of them, far less than half a step
  // of the 15th digit), so nothing longer need be looked at. Subnormal values carry fewer
  // digits than that and take the long way.
  if (a >= std::numeric_limits<double>::min()) {
    std::array<char, 32> buf{};
    const char* begin = buf.data();
    const char* end = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific).ptr;
    const char* e = std::find(begin, end, 'e');
    const auto mantissa_digits = (e - begin > 2) ? e - begin - 1 : 1;
    if (mantissa_digits <= 15) {
      CROWNS_GCC_NO_RESTRICT_WARNING(d.digits.assign(begin, 1);)
      if (e - begin > 2) d.digits.append(begin + 2, e);
      int exponent = 0;
      for (const char* p = e + 2; p < end; ++p) exponent = exponent * 10 + digit_value(*p);
      d.scale = (e[1] == '-' ? -exponent : exponent) + 1;
      while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
      return d;
    }
  }
  int exponent = scientific_digits(a, 16, d.digits);
  if (d.digits.compare(15, 2, "50") == 0) exponent = scientific_digits(a, 766, d.digits);
  d.scale = exponent + 1;
  round_digits(d, 15);
  return d;
}

// Infinities and NaN are written with the .NET Framework and Mono symbols of en-GB
// ("Infinity", not ICU's "∞"), which stay ASCII in logs.
std::optional<std::string> special(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  return std::nullopt;
}

// The general form of every value that is written without an exponent (balances, rates,
// counts: normal values from 10^-4 up to 10^15), written at `out` without the
// digit-string detour. Returns the end of the text, or nullptr when the value must take
// the long way.
//
// Why it is exact: |v| = mant * 2^e2 exactly. Let E be the decade of |v| (10^E <= |v| <
// 10^(E+1)) and K = 14 - E, so that the 15-significant-digit grid around |v| is the
// integers over 10^K. |v| * 10^K = mant * 10^K * 2^e2 is computed exactly as a 128-bit
// integer shifted right by -e2, and rounded half away from zero on the bits shifted out:
// that is the 15-digit rounding of the exact binary value, the same decision the long way
// takes on its digit strings. The first guess of E, from the binary exponent, may be one
// too low; the product then comes out at 10^15 or more and one step less is taken. A
// rounding that carries into the next decade (999999999999999.7 -> 1E+15) is left to the
// long way, which stays the reference.
__extension__ typedef unsigned __int128 Uint128;

constexpr uint64_t kPowersOfTenU64[] = {1u,
                                        10u,
                                        100u,
                                        1'000u,
                                        10'000u,
                                        100'000u,
                                        1'000'000u,
                                        10'000'000u,
                                        100'000'000u,
                                        1'000'000'000u,
                                        10'000'000'000u,
                                        100'000'000'000u,
                                        1'000'000'000'000u,
                                        10'000'000'000'000u,
                                        100'000'000'000'000u,
                                        1'000'000'000'000'000u,
                                        10'000'000'000'000'000u,
                                        100'000'000'000'000'000u,
                                        1'000'000'000'000'000'000u,
                                        10'000'000'000'000'000'000u};
constexpr uint64_t kFifteenDigits = 1'000'000'000'000'000u;  // 10^15

constexpr double kPowersOfTenDouble[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5, 1e6,
                                         1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

// The number of decimal digits of m (m < 10^15), at least 1.
inline int digit_count(uint64_t m) {
  // bit_width * log10(2) guesses the count or one more than it.
  const int guess = (static_cast<int>(std::bit_width(m | 1)) * 1233) >> 12;
  return guess + (m >= kPowersOfTenU64[guess] ? 1 : 0);
}

// Trailing zeros go by the divisibility test of Granlund and Montgomery: m * 5^-s modulo
// 2^64, rotated right by s, is m / 10^s when 10^s divides m, and above 2^64 / 10^s when it
// does not.
constexpr uint64_t inverse_of_five_to(int s) {
  uint64_t inverse = 1;
  for (int i = 0; i < s; ++i) inverse *= 0xcccccccccccccccdu;  // 5 * 0xcc..cd = 1 modulo 2^64
  return inverse;
}

// A value with f binary fraction digits is exactly a decimal with f fraction digits:
// odd / 2^f = odd * 5^f / 10^f. It is its own 15-digit rounding when that numerator has
// at most 15 digits, which 5^f leaves room for up to f = 21.
constexpr int kExactPlaces = 21;
constexpr std::array<uint64_t, kExactPlaces + 1> kPowersOfFive = [] {
  std::array<uint64_t, kExactPlaces + 1> p{};
  p[0] = 1;
  for (int i = 1; i <= kExactPlaces; ++i) p[i] = p[i - 1] * 5;
  return p;
}();

template <int S>
inline bool strip_zeros(uint64_t& m, int& k) {
  if (k < S) return false;
  const uint64_t r = std::rotr(m * inverse_of_five_to(S), S);
  if (r > UINT64_MAX / kPowersOfTenU64[S]) return false;
  m = r;
  k -= S;
  return true;
}

char* plain_general(double v, char* out) {
  const auto bits = std::bit_cast<uint64_t>(v);
  if ((bits << 1) == 0) {  // zero, -0.0 included, has no sign
    *out = '0';
    return out + 1;
  }
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const double a = std::fabs(v);
  // Subnormal values and everything below 10^-4 or from 10^15 on, infinities, NaN.
  if (!(a >= 1e-4 && a < 1e15)) return nullptr;
  const uint64_t mant = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = 1075 - biased;  // |v| = mant / 2^shift; from 3 to 66 here

  uint64_t m;  // the value is m / 10^k, m without trailing zeros in its k fraction digits
  int k = 0;
  const int binary_zeros = std::countr_zero(mant);
  const int places = shift - binary_zeros;  // binary fraction digits, none for an integer
  if (places <= 0) {
    m = mant >> shift;  // an integer (below 2^50 here) is its own 15-digit rounding
  } else if (places <= kExactPlaces && (mant >> binary_zeros) < kFifteenDigits / kPowersOfFive[places]) {
    // Halves, quarters and the like: the exact decimal, odd, so without trailing zeros.
    m = (mant >> binary_zeros) * kPowersOfFive[places];
    k = places;
  } else {
    // The decade of |v|: floor(e * log10(2)) for 2^e <= |v| < 2^(e+1), or one more. The
    // powers of ten compared with are exact from 1 on and lie above the true ones below it,
    // so no value is put a decade too high.
    int decade = ((biased - 1023) * 78913) >> 18;
    if (a >= kPowersOfTenDouble[decade + 5]) ++decade;
    k = 14 - decade;
    for (;;) {
      const Uint128 product = Uint128{mant} * kPowersOfTenU64[k];
      m = static_cast<uint64_t>((product + (Uint128{1} << (shift - 1))) >> shift);
      if (m < kFifteenDigits) break;
      // The rounding carried into the next decade, whose coarser grid rounds the exact
      // value to the same power of ten. At 10^15 the form turns scientific.
      if (k == 0) return nullptr;
      --k;
    }
    strip_zeros<8>(m, k);
    strip_zeros<4>(m, k);
    strip_zeros<2>(m, k);
    strip_zeros<1>(m, k);
  }

  // The text's length first, then its digits written from the end, two at a time: the k
  // fraction digits (with the zeros that open the fraction), the point, the integer digits
  // (at least "0"), the sign.
  const int digits = digit_count(m);
  const int whole = std::max(digits - k, 1);
  char* p = out + (std::signbit(v) ? 1 : 0) + whole + (k > 0 ? k + 1 : 0);
  char* const end = p;
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const auto pair = [&p](uint64_t two) {
    p -= 2;
    std::memcpy(p, kPairs + 2 * two, 2);
  };
  if (k > 0) {
    for (; k >= 2; k -= 2, m /= 100) pair(m % 100);
    if (k == 1) {
      *--p = static_cast<char>('0' + m % 10);
      m /= 10;
    }
    *--p = '.';
  }
  for (; m >= 100; m /= 100) pair(m % 100);
  if (m >= 10)
    pair(m);
  else
    *--p = static_cast<char>('0' + m);
  if (std::signbit(v)) *--p = '-';
  return end;
}

// The long way: every value, from its decimal digit strings. The reference that the fast
// path above is held against.
std::string long_general(double v, char exponent_char) {
  if (auto s = special(v)) return *s;
  const Decimal d = to_decimal15(v);
  // Zero has no sign: -0.0 writes "0", as the reference platform's en-GB culture does.
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  // The reference platform switches to scientific form when the point would sit more than
  // 15 places right of the first digit or more than 3 zeros left of it: 1E+15 and 1E-05
  // are scientific, 123456789012345 and 0.0001 are not.
  const int digit_count = static_cast<int>(d.digits.size());
  if (d.scale > 15 || d.scale < -3) {
    out += d.digits[0];
    if (digit_count > 1) out.append(".").append(d.digits, 1);
    const int exponent = d.scale - 1;
    out += exponent_char;
    out += exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += format_general(magnitude);
    return out;
  }
  if (d.scale > 0) {
    out.append(d.digits, 0, static_cast<size_t>(std::min(d.scale, digit_count)));
    if (d.scale > digit_count) out.append(static_cast<size_t>(d.scale - digit_count), '0');
  } else {
    out += '0';
  }
  if (digit_count > d.scale) {
    out += '.';
    if (d.scale < 0) out.append(static_cast<size_t>(-d.scale), '0');
    out.append(d.digits, static_cast<size_t>(std::max(d.scale, 0)));
  }
  return out;
}

std::string general(double v, char exponent_char) {
  char buf[kGeneralChars];
  if (char* end = plain_general(v, buf)) return std::string(buf, static_cast<std::size_t>(end - buf));
  return long_general(v, exponent_char);
}

std::string fixed(double v, int decimals, bool grouped) {
  if (auto s = special(v)) return *s;
  // The reference platform's format strings allow 0 to 99 decimals; clamping keeps a
  // careless caller from asking for a gigabyte of zeros.
  decimals = std::clamp(decimals, 0, 99);
  Decimal d = to_decimal15(v);
  round_digits(d, d.scale + decimals);
  auto digit_at = [&d](int i) {
    return i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0';
  };
  std::string whole;
  for (int i = 0; i < d.scale; ++i) whole += digit_at(i);
  if (whole.empty()) {
    CROWNS_GCC_NO_RESTRICT_WARNING(whole = "0";)
  }
  // A negative value that rounds to zero is written without a sign (-0.001 in F2 is
  // "0.00"), as the reference platform writes it: a balance never shows "-0.00".
  std::string out = d.negative && !d.digits.empty() ? "-" : "";
  if (grouped) {
    const size_t lead = (whole.size() - 1) % 3 + 1;
    out.append(whole, 0, lead);
    for (size_t i = lead; i < whole.size(); i += 3) out.append(",").append(whole, i, 3);
  } else {
    out += whole;
  }
  if (decimals > 0) {
    out += '.';
    for (int i = d.scale; i < d.scale + decimals; ++i) out += digit_at(i);
  }
  return out;
}

}  // namespace

// ---- Reading numbers ------------------------------------------------------------------

std::optional<int32_t> parse_int(std::string_view text) {
  const std::string_view t = trim(text);
  size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) ++i;
  if (i == t.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return std::nullopt;
    value = value * 10 + digit_value(t[i]);
    // Stopping just past the largest magnitude keeps long digit runs from overflowing.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<double> parse_double(std::string_view text) {
  const std::string_view t = trim(text);
  size_t i = 0;
  // What std::from_chars reads: the sign, the digits without separators, the fraction and
  // the exponent. Checking the grammar here first means from_chars never meets its own
  // extras ("inf", "nan") and the rules stay the culture's.
  std::string clean;
  clean.reserve(t.size() + 1);
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') clean += '-';
    ++i;
  }
  bool any_digit = false;
  int whole_digits = 0;    // integer digits from the first non-zero one on
  int fraction_zeros = 0;  // zeros that open the fraction, for a value below 1
  bool fraction_nonzero = false;
  // "," groups digits only after the first digit, and group sizes are not checked: the
  // reference platform reads "1,2,3" as 123 and "5," as 5, and fails ",5".
  for (; i < t.size(); ++i) {
    if (is_digit(t[i])) {
      clean += t[i];
      any_digit = true;
      if (whole_digits > 0 || t[i] != '0') ++whole_digits;
    } else if (t[i] != ',' || !any_digit) {
      break;
    }
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (i < t.size() && is_digit(t[i])) clean += '.';
    for (; i < t.size() && is_digit(t[i]); ++i) {
      clean += t[i];
      any_digit = true;
      if (t[i] != '0') fraction_nonzero = true;
      if (!fraction_nonzero) ++fraction_zeros;
    }
  }
  if (!any_digit) return std::nullopt;
  int exponent = 0;  // saturates; only its rough size matters below
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    clean += 'e';
    ++i;
    const bool negative_exponent = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
      if (negative_exponent) clean += '-';
      ++i;
    }
    // An "e" without digits is a stray character, so the text fails as a whole.
    if (i == t.size() || !is_digit(t[i])) return std::nullopt;
    for (; i < t.size() && is_digit(t[i]); ++i) {
      clean += t[i];
      exponent = std::min(exponent * 10 + digit_value(t[i]), 1'000'000);
    }
    if (negative_exponent) exponent = -exponent;
  }
  if (i != t.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  // A zero read has no sign: "-0" and "-0.00" read as 0, as on the reference platform.
  if (ec == std::errc{} && end == clean.data() + clean.size()) return value == 0.0 ? 0.0 : value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // from_chars reports both ends of the range alike and leaves `value` untouched. A value
  // of 1 or more that is out of range overflowed, which fails ("1e400"); anything else
  // underflowed and reads as zero, as on the reference platform ("1e-400", "-1e-400").
  const int magnitude = (whole_digits > 0 ? whole_digits : -fraction_zeros) + exponent;
  if (magnitude > 0) return std::nullopt;
  return 0.0;
}

// ---- Writing numbers ------------------------------------------------------------------

std::string format_general(double v) { return general(v, 'E'); }

char* write_general(double v, char* out) {
  if (char* end = plain_general(v, out)) return end;
  const std::string text = long_general(v, 'E');
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

std::string format_general_long_way(double v) { return long_general(v, 'E'); }

std::string format_general(int64_t v) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string format_fixed(double v, int decimals) { return fixed(v, decimals, false); }

std::string format_number(double v, int decimals) { return fixed(v, decimals, true); }

std::string format(double v, std::string_view spec) {
  if (spec.empty() || spec == "G") return general(v, 'E');
  if (spec == "g") return general(v, 'e');
  const char kind = spec[0];
  const std::string_view count = spec.substr(1);
  const bool known = kind == 'F' || kind == 'f' || kind == 'N' || kind == 'n';
  if (known && count.size() <= 2 && std::all_of(count.begin(), count.end(), is_digit)) {
    int decimals = 2;  // en-GB's NumberDecimalDigits, used when the string gives none
    if (!count.empty()) std::from_chars(count.data(), count.data() + count.size(), decimals);
    return fixed(v, decimals, kind == 'N' || kind == 'n');
  }
  throw std::invalid_argument("unsupported number format \"" + std::string(spec) + "\"");
}

// ---- Rounding -------------------------------------------------------------------------

// Written out rather than std::nearbyint, which follows the floating-point environment's
// rounding mode, a piece of global state this module does not rely on.
double round_half_even(double v) {
  if (!std::isfinite(v)) return v;
  const double below = std::floor(v);
  const double rest = v - below;  // exact for every double
  double r = below;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0)) r = below + 1.0;
  // A negative value that rounds to zero stays negative zero, as Math.Round gives.
  return std::copysign(r, v);
}

double floor_value(double v) { return std::floor(v); }

// ---- Dates ----------------------------------------------------------------------------

namespace {

constexpr std::array<const char*, 12> kMonthAbbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int days_in_month(int year, int month) {
  constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[static_cast<size_t>(month - 1)];
}

// A forward reader over a date text; each step either matches and moves on or fails.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return i_ == s_.size(); }
  bool literal(char c) {
    if (i_ == s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool white() {
    const size_t start = i_;
    while (i_ < s_.size() && is_white(s_[i_])) ++i_;
    return i_ > start;
  }
  bool at_digit() const { return i_ < s_.size() && is_digit(s_[i_]); }
  // Skips a run of digits; returns how many there were.
  size_t digits() {
    const size_t start = i_;
    while (at_digit()) ++i_;
    return i_ - start;
  }
  // Between `min` and `max` digits, as many as there are up to `max`.
  bool number(size_t min, size_t max, int& out) {
    size_t n = 0;
    out = 0;
    while (n < max && i_ < s_.size() && is_digit(s_[i_])) {
      out = out * 10 + digit_value(s_[i_]);
      ++i_;
      ++n;
    }
    return n >= min;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

void append_padded(std::string& out, int value, size_t width) {
  char buf[12];
  const char* end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  const auto length = static_cast<size_t>(end - buf);
  if (length < width) out.append(width - length, '0');
  out.append(buf, length);
}

}  // namespace

bool is_valid(const DateTime& d) {
  return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= days_in_month(d.year, d.month) && d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59 &&
         d.second >= 0 && d.second <= 59;
}

namespace {

// A time of day "H:m" or "H:m:s", seconds with an optional fraction that is dropped (the
// app keeps whole seconds). `two_digits` asks for exactly two digits in each field, as the
// ISO form after "T" has them.
bool read_time(Cursor& c, bool two_digits, DateTime& d) {
  const size_t least = two_digits ? 2 : 1;
  if (!c.number(least, 2, d.hour) || !c.literal(':') || !c.number(least, 2, d.minute)) return false;
  if (!c.literal(':')) return true;
  if (!c.number(least, 2, d.second)) return false;
  return !c.literal('.') || c.digits() > 0;
}

// "Z", or an offset "+HH:MM", "+HHMM" or "+HH" (or with "-"), in minutes east of UTC;
// nothing at all is UTC as well. False when a zone starts and is malformed.
bool read_zone(Cursor& c, int& offset_minutes) {
  offset_minutes = 0;
  if (c.literal('Z')) return true;
  const int sign = c.literal('+') ? 1 : c.literal('-') ? -1 : 0;
  if (sign == 0) return true;
  int hours = 0, minutes = 0;
  if (!c.number(2, 2, hours)) return false;
  if (c.literal(':')) {
    if (!c.number(2, 2, minutes)) return false;
  } else if (c.at_digit() && !c.number(2, 2, minutes)) {
    return false;
  }
  if (hours > 14 || minutes > 59) return false;
  offset_minutes = sign * (hours * 60 + minutes);
  return true;
}

// The moment `d` names at `offset_minutes` east of UTC, in UTC; nothing when that falls
// outside the years 1 to 9999.
std::optional<DateTime> to_utc(const DateTime& d, int offset_minutes) {
  if (!is_valid(d)) return std::nullopt;
  if (offset_minutes == 0) return d;
  const DateTime utc = from_sys_seconds(to_sys_seconds(d) - std::chrono::minutes{offset_minutes});
  if (!is_valid(utc)) return std::nullopt;
  return utc;
}

}  // namespace

// The forms a server may reasonably send for a date are read; anything else fails rather
// than being guessed at. Day-first is the en-GB reading, so "03/13/2024" fails rather than
// turning into 13 March. After "T" the reference platform takes only two-digit fields, so
// "2024-03-05T9:15:00" fails as well.
std::optional<DateTime> parse_date(std::string_view text) {
  const std::string_view t = trim(text);
  {
    Cursor c(t);
    DateTime d;
    if (c.number(1, 2, d.day) && c.literal('/') && c.number(1, 2, d.month) && c.literal('/') &&
        c.number(4, 4, d.year) && (c.done() || (c.white() && read_time(c, false, d))) && c.done() && is_valid(d))
      return d;
  }
  {
    Cursor c(t);
    DateTime d;
    int offset = 0;
    if (c.number(4, 4, d.year) && c.literal('-') && c.number(1, 2, d.month) && c.literal('-') &&
        c.number(1, 2, d.day)) {
      if (c.done()) return to_utc(d, 0);
      const bool iso_t = c.literal('T');
      if ((iso_t || c.white()) && read_time(c, iso_t, d) && read_zone(c, offset) && c.done()) return to_utc(d, offset);
    }
  }
  return std::nullopt;
}

std::string format_general(const DateTime& d) {
  std::string out;
  out.reserve(19);
  append_padded(out, d.day, 2);
  out += '/';
  append_padded(out, d.month, 2);
  out += '/';
  append_padded(out, d.year, 4);
  out += ' ';
  append_padded(out, d.hour, 2);
  out += ':';
  append_padded(out, d.minute, 2);
  out += ':';
  append_padded(out, d.second, 2);
  return out;
}

std::string format_month_day(const DateTime& d) {
  const bool known = d.month >= 1 && d.month <= 12;
  std::string out = known ? kMonthAbbreviations[static_cast<size_t>(d.month - 1)] : "???";
  out += ' ';
  out += format_general(d.day);
  return out;
}

DateTime from_sys_seconds(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  const sys_days day_point = floor<days>(t);
  const year_month_day ymd{day_point};
  const hh_mm_ss time{t - day_point};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

std::chrono::sys_seconds to_sys_seconds(const DateTime& d) {
  using namespace std::chrono;
  const sys_days day_point{
      year_month_day{year{d.year}, month{static_cast<unsigned>(d.month)}, day{static_cast<unsigned>(d.day)}}};
  return day_point + hours{d.hour} + minutes{d.minute} + seconds{d.second};
}

}  // namespace crowns::culture
