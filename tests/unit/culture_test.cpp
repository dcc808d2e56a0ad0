// The "en-GB" culture: every rule of design.md's "Numbers and dates", one table per
// behaviour. The expected texts are those of the reference platform.

#include "engine/culture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace culture = crowns::culture;
using culture::DateTime;

namespace {

// One row: the text to read and the value it must give, nullopt where the text must be refused.
struct IntCase {
  const char* text;
  std::optional<int32_t> expected;
};

// White space may stand around the number, but not inside it or after the sign. One sign and any
// leading zeros are accepted; separators, decimals, exponents and hex are not. The limit is on the
// value, not on the number of digits: "0000000000002147483647" is read, while 2147483648, one
// above the int32_t maximum, gives nullopt.
TEST(CultureParseInt, Table) {
  const IntCase cases[] = {
      {"0", 0},
      {"42", 42},
      {" 42 ", 42},
      {"\t\r\n42\n", 42},
      {"+7", 7},
      {"-7", -7},
      {"-0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"0000000000002147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"4,2", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"4 2", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    // Compares optionals, so a refusal and a zero are different results: "" must give nullopt,
    // "-0" must give 0. The quotes in the message make white space at the ends of a failing text
    // visible.
    EXPECT_EQ(culture::parse_int(c.text), c.expected) << '"' << c.text << '"';
  }
}

struct DoubleCase {
  const char* text;
  // Compared exactly, with no tolerance: the parser must return the same double that the compiler
  // makes of the literal.
  std::optional<double> expected;
};

// Once a digit has come, commas in the whole part are skipped without regard to groups of three:
// "1,2,3" is 123 and "1,,2" is 12. Before the first digit (",5") or after the point ("1.2,3") they
// spoil the text. Digits on one side of the point are enough, and an exponent needs a digit of its
// own. A value too large for a double is refused, but one too small, "1e-400", reads as 0.
TEST(CultureParseDouble, Table) {
  const DoubleCase cases[] = {
      {"0", 0.0},
      {"12.5", 12.5},
      {" 12.5 ", 12.5},
      {"\t-12.5\n", -12.5},
      {"+3", 3.0},
      {"1,2,3", 123.0},
      {"1,234,567.891", 1234567.891},
      {"1,,2", 12.0},
      {"5,", 5.0},
      {"5,.5", 5.5},
      {"-1,000", -1000.0},
      {"12.", 12.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"1e3", 1000.0},
      {"1E3", 1000.0},
      {"1e+3", 1000.0},
      {"-1.5E-2", -0.015},
      {"2.5e0", 2.5},
      {"0.1", 0.1},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"1e-400", 0.0},
      {"0e99999999999999999999", 0.0},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"1.7976931348623159e308", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {",5", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"abc", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2,3", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {".e5", std::nullopt},
      {"1 000", std::nullopt},
      {"12a", std::nullopt},
      {"--1", std::nullopt},
      {"0x1p3", std::nullopt},
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
      {"-Infinity", std::nullopt},
      {"+NaN", std::nullopt},
      {"inf", std::nullopt},
  };
  for (const auto& c : cases) {
    // The names that format() writes for NaN and the infinities are among the refused texts, so
    // such values do not survive being written and read back.
    EXPECT_EQ(culture::parse_double(c.text), c.expected) << '"' << c.text << '"';
  }
}

// Covers zeros written as such and one that comes from underflow: "-1e-400" is too small for a
// double, becomes zero and must lose its minus as well.
TEST(CultureParseDouble, AZeroReadHasNoSign) {
  for (const char* text : {"-0", "-0.000", "-0e5", "-1e-400", "0", "+0"}) {
    const auto zero = culture::parse_double(text);
    // Stops here on a refused text, since the lines below dereference the optional.
    ASSERT_TRUE(zero.has_value()) << text;
    EXPECT_EQ(*zero, 0.0) << text;
    // Needed beside the comparison above, because -0.0 == 0.0 is true and would hide the sign.
    EXPECT_FALSE(std::signbit(*zero)) << text;
  }
  // The counterpart: -1e-300 is tiny but still a normal double, not a zero, so its sign must stay.
  EXPECT_TRUE(std::signbit(*culture::parse_double("-1e-300")));
}

struct FormatCase {
  double value;
  // A letter and, for F and N, an optional number of decimals, two when left out: "N" writes
  // 1234.5 as 1,234.50. An empty spec acts as "G". The lower-case letters work too, and "g" also
  // makes the exponent's letter small.
  const char* spec;
  const char* expected;
};

// Every form through format(), and so through format_general / format_fixed /
// format_number, which it dispatches to.
TEST(CultureFormatNumber, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  // The fixed and grouped rows depend on rounding twice. The double nearest to 1.005 lies slightly
  // below it, so rounding its exact value to two decimals would give 1.00. Cut to 15 digits first
  // it is 1.00500000000000, and that half then goes away from zero to 1.01. The same first step
  // turns 1234567890123456789 into 1234567890123460000 under F0.
  const FormatCase cases[] = {
      // General: 15 significant digits, trailing zeros dropped.
      {1.0 / 3.0, "G", "0.333333333333333"},
      {2.0 / 3.0, "G", "0.666666666666667"},
      {0.1 + 0.2, "G", "0.3"},
      {0.0, "G", "0"},
      {-0.0, "G", "0"},
      {-1e-300, "G", "-1E-300"},
      {12.5, "", "12.5"},
      {-12.5, "G", "-12.5"},
      {100.0, "G", "100"},
      {1.0000000000000002, "G", "1"},
      {123456789012345.0, "G", "123456789012345"},
      {999999999999999.0, "G", "999999999999999"},
      {9999999999999998.0, "G", "1E+16"},
      {1234567890123456.0, "G", "1.23456789012346E+15"},
      {1e15, "G", "1E+15"},
      {-1e15, "G", "-1E+15"},
      {1e100, "G", "1E+100"},
      {1.5e300, "G", "1.5E+300"},
      {1e-5, "G", "1E-05"},
      {1.25e-7, "G", "1.25E-07"},
      {0.0001, "G", "0.0001"},
      {0.00012345, "G", "0.00012345"},
      {5e-324, "G", "4.94065645841247E-324"},
      // The edges of the short path for plain values: the smallest plain value, the
      // largest integer below the exponent form, halves, and a value of 15 digits whose
      // 16th digit decides the rounding.
      {0.0005, "G", "0.0005"},
      {0.00010000000000000002, "G", "0.0001"},
      {99999999999999.5, "G", "99999999999999.5"},
      {0.5, "G", "0.5"},
      {2.5, "G", "2.5"},
      {-1234.5, "G", "-1234.5"},
      {0.30000000000000004, "G", "0.3"},
      {123.45678901234567, "G", "123.456789012346"},
      {1e14 + 0.25, "G", "100000000000000"},
      {9.9999999999999995e14, "G", "1E+15"},
      {1e15, "g", "1e+15"},
      // Halfway at the 16th digit: decided on the exact binary value, ties away from zero.
      {6.450642776594175, "G", "6.45064277659417"},  // just below halfway
      {4025.984355548705, "G", "4025.98435554871"},  // just above halfway
      {123456789012344.5, "G", "123456789012345"},   // exactly halfway
      {std::nan(""), "G", "NaN"},
      {inf, "G", "Infinity"},
      {-inf, "G", "-Infinity"},
      // Fixed: 15 digits first, then half away from zero on the decimal digits.
      {2.5, "F0", "3"},
      {3.5, "F0", "4"},
      {-2.5, "F0", "-3"},
      {0.4, "F0", "0"},
      {0.5, "F0", "1"},
      {9.5, "F0", "10"},
      {12.25, "F1", "12.3"},
      {12.0, "F1", "12.0"},
      {0.125, "F2", "0.13"},
      {1.005, "F2", "1.01"},
      {2.675, "F2", "2.68"},
      {-2.675, "F2", "-2.68"},
      {0.1 + 0.2, "F2", "0.30"},
      {99.995, "F2", "100.00"},
      {12.5, "F2", "12.50"},
      {0.0005, "F3", "0.001"},
      {0.0004, "F3", "0.000"},
      {1234.5678, "F3", "1234.568"},
      {1234567.891, "F2", "1234567.89"},
      {0.0, "F2", "0.00"},
      // A negative value that rounds to zero has no sign; one that does not keeps it.
      {-0.001, "F0", "0"},
      {-0.001, "F1", "0.0"},
      {-0.001, "F2", "0.00"},
      {-0.001, "N0", "0"},
      {-0.001, "N2", "0.00"},
      {-0.0, "F0", "0"},
      {-0.0, "N2", "0.00"},
      {-0.4, "F0", "0"},
      {-0.5, "F0", "-1"},
      {-0.005, "F2", "-0.01"},
      {-0.0049, "F2", "0.00"},
      {-1e-20, "F3", "0.000"},
      // Beyond 15 digits only zeros are written.
      {1e20, "F2", "100000000000000000000.00"},
      {1234567890123456789.0, "F0", "1234567890123460000"},
      {12.345, "F", "12.35"},
      {12.345, "f1", "12.3"},
      {inf, "F2", "Infinity"},
      // Grouped.
      {1234567.891, "N2", "1,234,567.89"},
      {-1234567.891, "N2", "-1,234,567.89"},
      {1234567.891, "N0", "1,234,568"},
      {999.5, "N0", "1,000"},
      {999.0, "N2", "999.00"},
      {1000.0, "N0", "1,000"},
      {100000.0, "N0", "100,000"},
      {0.5, "N2", "0.50"},
      {0.0, "N0", "0"},
      {-0.004, "N2", "0.00"},
      {-999.9999, "N2", "-1,000.00"},
      {1e15, "N0", "1,000,000,000,000,000"},
      {1e20, "N2", "100,000,000,000,000,000,000.00"},
      {1.005, "N2", "1.01"},
      {1234.5, "N", "1,234.50"},
      {1234.5, "n1", "1,234.5"},
  };
  for (const auto& c : cases) {
    // The value is streamed with the default six significant digits, so 1.0000000000000002 shows
    // as 1 in a failure; the expected text tells such rows apart.
    EXPECT_EQ(culture::format(c.value, c.spec), c.expected) << "value " << c.value << " format \"" << c.spec << '"';
  }
}

// Calls the named forms directly with values that the table above sends through format(), and
// expects the same texts.
TEST(CultureFormatNumber, NamedFormsMatchTheDispatcher) {
  EXPECT_EQ(culture::format_general(1.0 / 3.0), "0.333333333333333");
  EXPECT_EQ(culture::format_fixed(1.005, 2), "1.01");
  // A negative number of decimals counts as zero: 2.5 gives "3", as with F0. Only the direct call
  // takes it; the spec "N-1" is refused in the next test.
  EXPECT_EQ(culture::format_fixed(2.5, -1), "3");
  EXPECT_EQ(culture::format_number(1234567.891, 2), "1,234,567.89");
}

TEST(CultureFormatNumber, RejectsUnknownFormats) {
  // Covers letters that are not served, a count of three digits, a sign, a count after G, a digit
  // pattern and a space inside the spec.
  const char* specs[] = {"X", "E2", "F123", "N-1", "G15", "0.00", "F 2"};
  for (const char* spec : specs) {
    EXPECT_THROW(culture::format(1.0, spec), std::invalid_argument) << spec;
  }
}

// The writers' fast path for plain values is held against the long way, which works on
// the decimal digit strings: every writer must give the long way's text, byte for byte.
void expect_fast_writers_match(double v) {
  // The long way is the yardstick here, so it has to be right itself; the table of hard values
  // checks it against written-out texts.
  const std::string reference = culture::format_general_long_way(v);
  // The eight bytes past kGeneralChars are a guard. They are filled with '#' and must still hold
  // it afterwards, so a writer that runs slightly over is caught while it is still inside the
  // array.
  char buf[culture::kGeneralChars + 8];
  std::fill(std::begin(buf), std::end(buf), '#');
  // The length comes from the returned end; nothing here relies on a terminating zero.
  const char* end = culture::write_general(v, buf);
  // Has to come before the string is built from buf: with an end too far on, that would read the
  // guard bytes or even past the array. A failure leaves only this helper, and the caller carries
  // on.
  ASSERT_LE(end - buf, static_cast<std::ptrdiff_t>(culture::kGeneralChars)) << reference;
  // Hexfloat shows the exact double, so a failing random value can be copied into the table below.
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(end - buf)), reference) << std::hexfloat << v;
  // The writer may use all of its room, never more.
  EXPECT_EQ(std::string(buf + culture::kGeneralChars, 8), "########") << "wrote past its room: " << reference;
  // The string form is held to the same text as the buffer writer, so the two cannot drift apart.
  EXPECT_EQ(culture::format_general(v), reference) << std::hexfloat << v;
}

struct GeneralCase {
  double value;
  const char* expected;
};

// Gathers the values where a shortcut is most likely to slip: the limits of the plain form,
// carries through a run of nines, ties, subnormals and the ends of the range.
TEST(CultureFormatGeneral, FastWritersOnHardValues) {
  const double max = std::numeric_limits<double>::max();
  const double min_normal = std::numeric_limits<double>::min();
  // The smallest positive double, 2^-1074. The largest subnormal is in the table too, as the
  // neighbour of min_normal towards zero.
  const double sub = std::numeric_limits<double>::denorm_min();
  // Plain or exponent form is chosen by the value after rounding to 15 digits. 999999999999999.4
  // stays 999999999999999, but 999999999999999.6 carries to a 1 with fifteen zeros and so becomes
  // 1E+15. At the small end 0.000099999999999999995 likewise carries up to the plain 0.0001, while
  // 9.99999999999999e-5 needs no rounding and keeps its exponent.
  const GeneralCase cases[] = {
      // Integers, up to the last one written without an exponent.
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-7.0, "-7"},
      {10.0, "10"},
      {100.0, "100"},
      {1e14, "100000000000000"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {4503599627370496.0, "4.5035996273705E+15"},
      {1e15, "1E+15"},
      {-1e15, "-1E+15"},
      {1e16, "1E+16"},
      // The exponent form below 10^-4, and the plain form from there on.
      {1e-5, "1E-05"},
      {-1e-5, "-1E-05"},
      {9.99999999999999e-5, "9.99999999999999E-05"},
      {0.0001, "0.0001"},
      {-0.0001, "-0.0001"},
      {0.00010000000000000002, "0.0001"},
      {0.000099999999999999995, "0.0001"},
      {0.00012345678901234567, "0.000123456789012346"},
      {0.001, "0.001"},
      {0.01, "0.01"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.3"},
      // Rounding at the 15th digit: the 17-digit text decides, or the exact value at "50".
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {0.1 + 0.7, "0.8"},
      {1.0000000000000002, "1"},
      {0.9999999999999999, "1"},
      {9.999999999999999, "10"},
      {99999.99999999999, "100000"},
      {0.00099999999999999999, "0.001"},
      {123.45678901234567, "123.456789012346"},
      {6.450642776594175, "6.45064277659417"},
      {4025.984355548705, "4025.98435554871"},
      {123456789012344.5, "123456789012345"},
      {99999999999999.5, "99999999999999.5"},
      {999999999999999.4, "999999999999999"},
      {999999999999999.6, "1E+15"},
      {9.9999999999999995e14, "1E+15"},
      {2.5, "2.5"},
      {0.5, "0.5"},
      {1234.5, "1234.5"},
      {-1234.5, "-1234.5"},
      // Exact binary fractions: written out in full up to 15 digits, rounded beyond.
      {4500.75, "4500.75"},
      {0.0001220703125, "0.0001220703125"},
      {0x1p-13 * 3, "0.0003662109375"},
      {99999999999999.75, "99999999999999.8"},
      {1.0 + 0x1p-20, "1.00000095367432"},
      {0x1p-14 * 3, "0.00018310546875"},
      {0x1p-21 * 1234567, "0.588687419891357"},
      {0.1 + 0.2 - 0.3, "5.55111512312578E-17"},
      // Special values, subnormals and the ends of the range.
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {sub, "4.94065645841247E-324"},
      {-sub, "-4.94065645841247E-324"},
      {min_normal, "2.2250738585072E-308"},
      {std::nextafter(min_normal, 0.0), "2.2250738585072E-308"},
      {max, "1.79769313486232E+308"},
      {-max, "-1.79769313486232E+308"},
      {std::nextafter(max, 0.0), "1.79769313486232E+308"},
  };
  for (const auto& c : cases) {
    // Checks the long way against the table first. Without this line both ways could agree on the
    // same wrong text and the test would pass.
    EXPECT_EQ(culture::format_general_long_way(c.value), c.expected) << std::hexfloat << c.value;
    expect_fast_writers_match(c.value);
  }
}

// Runs five families of values through the helper, each aimed at another part of the writers. No
// expected texts are needed, since the long way supplies them.
TEST(CultureFormatGeneral, FastWritersOnRandomValues) {
  // The fixed seed makes a failure repeat on the next run. Another standard library may still test
  // other values, because the distributions' algorithms are not laid down by the standard.
  std::mt19937_64 random(20240605);
  // Reports whether the test is still free of failures, so that each loop can stop at the first
  // bad value. The helper's own assertions do not end the test, and a single fault could otherwise
  // be printed many thousands of times.
  const auto check = [](double v) {
    expect_fast_writers_match(v);
    return !::testing::Test::HasFailure();
  };
  // Every bit pattern is a double: all exponents, subnormals, infinities and NaN.
  for (int i = 0; i < 100000; ++i)
    if (!check(std::bit_cast<double>(random()))) return;
  // The plain range of the fast path, spread evenly over its decades.
  std::uniform_real_distribution<double> decade(-4.5, 15.5);
  // Draws the exponent, not the value: an even draw of values up to 10^15.5 would almost never
  // give a small one. The range passes both limits of the plain form, 10^-4 and 10^15, by half a
  // decade, so the change to the exponent form is crossed as well. The sign alternates.
  for (int i = 0; i < 100000; ++i)
    if (!check((i % 2 == 0 ? 1 : -1) * std::pow(10.0, decade(random)))) return;
  // Short decimals (balances, prices): their trailing zeros and carries.
  std::uniform_int_distribution<int> digits(1, 17), places(0, 18);
  for (int i = 0; i < 100000; ++i) {
    // Shifting by 11 leaves 53 bits, as many as a double holds exactly, and ldexp scales them into
    // [0, 1). With a draw of 0.75, 4 digits and 2 places, whole is 7500 and the value tested is
    // 75, whose two decimals must both vanish.
    const double whole =
        std::floor(std::ldexp(static_cast<double>(random() >> 11), -53) * std::pow(10.0, digits(random)));
    if (!check(whole / std::pow(10.0, places(random)))) return;
  }
  // Whole numbers over a power of two (halves, quarters, ...): exact decimals of up to 15
  // digits, and ones just too long to be.
  std::uniform_int_distribution<int> bits(1, 53), binary_places(1, 30);
  for (int i = 0; i < 100000; ++i) {
    // Keeps the top 1 to 53 bits, so the cast to double is exact and the shift stays between 11
    // and 63, below the 64 at which it would be undefined. Dividing by a power of two then loses
    // nothing: 3 with 13 binary places is exactly 0.0003662109375.
    const double numerator = static_cast<double>(random() >> (64 - bits(random)));
    if (!check(std::ldexp(numerator, -binary_places(random)))) return;
  }
  // Next to the halfway points of the 15th digit, where the exact value decides.
  std::uniform_int_distribution<int64_t> fifteen(100000000000000, 999999999999999);
  // These powers take the 15-digit numbers from about 0.0001 to nearly 10^16: the whole plain
  // range and the first decade of the exponent form.
  std::uniform_int_distribution<int> scale(-18, 1);
  for (int i = 0; i < 50000; ++i) {
    // A 15-digit whole number plus 0.5 is still exact in a double, whose steps are at most 0.125
    // at this size. Scaling may round it, so the result is on a halfway point or very near one.
    const double half = (static_cast<double>(fifteen(random)) + 0.5) * std::pow(10.0, scale(random));
    // Tries the adjacent doubles below and above as well, since a tie and its two neighbours can
    // round to different digits.
    if (!check(half) || !check(std::nextafter(half, 0.0)) || !check(std::nextafter(half, 1e300))) return;
  }
}

struct IntegerCase {
  int64_t value;
  const char* expected;
};

// Integers are written with all their digits. Through a double, the largest int64_t would come out
// as 9.22337203685478E+18. The smallest has no positive counterpart in int64_t, so a writer that
// simply negates it overflows.
TEST(CultureFormatInteger, Table) {
  const IntegerCase cases[] = {
      {0, "0"},
      {42, "42"},
      {-42, "-42"},
      {1234567, "1234567"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(culture::format_general(c.value), c.expected);
  // Narrower integer types take the integer form too, not the double one.
  EXPECT_EQ(culture::format_general(7), "7");
  // The subtraction stays within int; the literal 2147483648 alone would not fit in one.
  EXPECT_EQ(culture::format_general(int32_t{-2147483647 - 1}), "-2147483648");
  // The largest uint64_t, 2^64 - 1; a detour through int64_t would write it as -1.
  EXPECT_EQ(culture::format_general(uint64_t{18446744073709551615u}), "18446744073709551615");
}

struct RoundCase {
  double value;
  double half_even;
  double floor;
};

// A tie goes to the even neighbour: 2.5 to 2, 3.5 to 4 and -2.5 to -2, where floor goes down to
// -3. This is not the rule of F0, which writes 2.5 as 3. The last row is 2^52 + 1, already whole;
// adding 0.5 there rounds up to 2^52 + 2, so a floor(x + 0.5) shortcut would fail on it.
TEST(CultureRounding, Table) {
  const RoundCase cases[] = {
      {2.5, 2.0, 2.0},
      {3.5, 4.0, 3.0},
      {-2.5, -2.0, -3.0},
      {-3.5, -4.0, -4.0},
      {0.5, 0.0, 0.0},
      {1.5, 2.0, 1.0},
      {2.4, 2.0, 2.0},
      {2.6, 3.0, 2.0},
      {-2.6, -3.0, -3.0},
      {7.0, 7.0, 7.0},
      {0.0, 0.0, 0.0},
      {12.99, 13.0, 12.0},
      {4503599627370497.0, 4503599627370497.0, 4503599627370497.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(culture::round_half_even(c.value), c.half_even) << c.value;
    EXPECT_EQ(culture::floor_value(c.value), c.floor) << c.value;
  }
  // The result is -0.0, unlike a parsed zero, which has no sign. The table cannot show this,
  // because == takes both zeros as equal.
  EXPECT_TRUE(std::signbit(culture::round_half_even(-0.4)));
}

struct DateCase {
  const char* text;
  // The fields run year, month, day, hour, minute, second, whichever order the text has.
  std::optional<DateTime> expected;
};

// Slashes mean day first, so 05/03/2025 is 5 March; dashes mean year first, and only that form may
// take a "T" or an offset. An offset is subtracted: 10:15 at +01:00 is 09:15 UTC, and 23:30 on 31
// December at -01:00 falls in the next year. The rows accept +14:00 and refuse +15:00. A result
// outside the years 1 to 9999 is refused, even when the written date is inside them.
TEST(CultureParseDate, Table) {
  const DateCase cases[] = {
      {"05/03/2025 14:07:09", DateTime{2025, 3, 5, 14, 7, 9}},
      {"05/03/2025 14:07", DateTime{2025, 3, 5, 14, 7, 0}},
      {"2025-03-05 14:07:09", DateTime{2025, 3, 5, 14, 7, 9}},
      {"2025-03-05T14:07:09", DateTime{2025, 3, 5, 14, 7, 9}},
      {"5/3/2025 4:07:09", DateTime{2025, 3, 5, 4, 7, 9}},
      {"5/3/2025 4:7", DateTime{2025, 3, 5, 4, 7, 0}},
      {"2025-3-5 4:07:09", DateTime{2025, 3, 5, 4, 7, 9}},
      {"  31/12/1999 23:59:59\n", DateTime{1999, 12, 31, 23, 59, 59}},
      {"01/01/2024  00:00:00", DateTime{2024, 1, 1, 0, 0, 0}},
      {"29/02/2024 00:00:00", DateTime{2024, 2, 29, 0, 0, 0}},
      {"29/02/2000 12:00:00", DateTime{2000, 2, 29, 12, 0, 0}},
      // Without seconds, with a fraction of a second (dropped), a date alone (midnight).
      {"2024-03-05 10:15", DateTime{2024, 3, 5, 10, 15, 0}},
      {"2024-03-05T10:15", DateTime{2024, 3, 5, 10, 15, 0}},
      {"2024-03-05 10:15:00.5", DateTime{2024, 3, 5, 10, 15, 0}},
      {"2024-03-05T10:15:00.123", DateTime{2024, 3, 5, 10, 15, 0}},
      {"2024-03-05T10:15:59.9999999", DateTime{2024, 3, 5, 10, 15, 59}},
      {"05/03/2024 10:15:07.25", DateTime{2024, 3, 5, 10, 15, 7}},
      {"2024-03-05", DateTime{2024, 3, 5, 0, 0, 0}},
      {"05/03/2024", DateTime{2024, 3, 5, 0, 0, 0}},
      {" 5/3/2024 ", DateTime{2024, 3, 5, 0, 0, 0}},
      // "Z" or an offset, converted to UTC.
      {"2024-03-05T10:15:00Z", DateTime{2024, 3, 5, 10, 15, 0}},
      {"2024-03-05T10:15:00+01:00", DateTime{2024, 3, 5, 9, 15, 0}},
      {"2024-03-05T10:15:00-05:30", DateTime{2024, 3, 5, 15, 45, 0}},
      {"2024-03-05T10:15:00.5+0100", DateTime{2024, 3, 5, 9, 15, 0}},
      {"2024-03-05T00:15:00+01", DateTime{2024, 3, 4, 23, 15, 0}},
      {"2024-03-05 10:15:00Z", DateTime{2024, 3, 5, 10, 15, 0}},
      {"2024-12-31T23:30:00-01:00", DateTime{2025, 1, 1, 0, 30, 0}},
      {"2024-03-01T00:00:00+14:00", DateTime{2024, 2, 29, 10, 0, 0}},
      {"03/13/2024 10:00:00", std::nullopt},
      {"31/02/2024 10:00:00", std::nullopt},
      {"29/02/2023 10:00:00", std::nullopt},
      {"29/02/1900 10:00:00", std::nullopt},
      {"31/04/2024 10:00:00", std::nullopt},
      {"00/01/2024 10:00:00", std::nullopt},
      {"01/00/2024 10:00:00", std::nullopt},
      {"01/01/0000 10:00:00", std::nullopt},
      {"01/01/2024 24:00:00", std::nullopt},
      {"01/01/2024 10:60:00", std::nullopt},
      {"01/01/2024 10:00:60", std::nullopt},
      {"2024-13-01 10:00:00", std::nullopt},
      {"2024-02-30T10:00:00", std::nullopt},
      // After "T" every field of the time has two digits.
      {"2024-03-05T9:15:00", std::nullopt},
      {"2024-03-05T09:5:00", std::nullopt},
      {"2024-03-05T09:15:0", std::nullopt},
      {"2024-03-05T10:15:00.", std::nullopt},
      {"2024-03-05 10:15.5", std::nullopt},
      {"2024-03-05T10:15:00 Z", std::nullopt},
      {"2024-03-05T10:15:00z", std::nullopt},
      {"2024-03-05T10:15:00+1:00", std::nullopt},
      {"2024-03-05T10:15:00+15:00", std::nullopt},
      {"2024-03-05T10:15:00+01:60", std::nullopt},
      {"2024-03-05T10:15:00+01:0", std::nullopt},
      {"2024-03-05Z", std::nullopt},
      {"2024-03-05T", std::nullopt},
      {"05/03/2024 10:15:00Z", std::nullopt},
      {"0001-01-01T00:30:00+01:00", std::nullopt},
      {"9999-12-31T23:30:00-01:00", std::nullopt},
      {"01/01/24 10:00:00", std::nullopt},
      {"001/01/2024 10:00:00", std::nullopt},
      {"01/01/2024T10:00:00", std::nullopt},
      {"01/01/2024 10:00:00 x", std::nullopt},
      {"01-01-2024 10:00:00", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    // Days are checked against the real month, leap years included: 29 February is read for 2000
    // and 2024 but refused for 1900 and 2023.
    EXPECT_EQ(culture::parse_date(c.text), c.expected) << '"' << c.text << '"';
  }
}

struct DateFormatCase {
  DateTime value;
  const char* general;
  const char* month_day;
};

// The general form pads each field, the year to four digits ("0999"), while the month-day form
// leaves the day unpadded ("Mar 5").
TEST(CultureFormatDate, Table) {
  const DateFormatCase cases[] = {
      {{2025, 3, 5, 14, 7, 9}, "05/03/2025 14:07:09", "Mar 5"},
      {{2024, 1, 31, 0, 0, 0}, "31/01/2024 00:00:00", "Jan 31"},
      {{2024, 12, 1, 23, 59, 59}, "01/12/2024 23:59:59", "Dec 1"},
      {{999, 6, 15, 9, 5, 1}, "15/06/0999 09:05:01", "Jun 15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(culture::format_general(c.value), c.general);
    EXPECT_EQ(culture::format_month_day(c.value), c.month_day);
  }
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The table has only four of the month names, so this goes through the whole year. Months count
  // from 1 and the array from 0, hence m - 1.
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(culture::format_month_day(DateTime{2024, m, 9, 0, 0, 0}), std::string(months[m - 1]) + " 9");
  }
}

struct EpochCase {
  DateTime value;
  int64_t seconds;
};

// Each row is converted both ways, so the two functions must undo each other. Second -1 must
// become 23:59:59 of the day before 1970; a division that truncates towards zero would put it on
// the wrong day. The last two rows are the first and last moments of the years 1 to 9999.
TEST(CultureDateConversion, Table) {
  const EpochCase cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},           {{1969, 12, 31, 23, 59, 59}, -1},
      {{2025, 3, 5, 14, 7, 9}, 1741183629}, {{2024, 2, 29, 0, 0, 0}, 1709164800},
      {{1, 1, 1, 0, 0, 0}, -62135596800},   {{9999, 12, 31, 23, 59, 59}, 253402300799},
  };
  for (const auto& c : cases) {
    const std::chrono::sys_seconds t{std::chrono::seconds{c.seconds}};
    EXPECT_EQ(culture::to_sys_seconds(c.value), t) << c.seconds;
    EXPECT_EQ(culture::from_sys_seconds(t), c.value) << c.seconds;
  }
  // The payout date of the pending-rewards list: a read date plus 30 days.
  const auto read = culture::parse_date("31/01/2024 10:15:00");
  ASSERT_TRUE(read.has_value());
  // The days are added to a time point, so the calendar does the carrying. From 31 January 2024,
  // 29 days lead to 29 February and the 30th to 1 March; in a year without a leap day it would be
  // 2 March.
  const auto payout = culture::from_sys_seconds(culture::to_sys_seconds(*read) + std::chrono::days{30});
  EXPECT_EQ(culture::format_general(payout), "01/03/2024 10:15:00");
  EXPECT_EQ(culture::format_month_day(payout), "Mar 1");
}

TEST(CultureDateConversion, ComparesChronologically) {
  // The earlier date has the larger month, day and time, so this fails unless the year is compared
  // first. The extra parentheses keep the commas inside the braces from splitting the macro's
  // arguments.
  EXPECT_LT((DateTime{2024, 12, 31, 23, 59, 59}), (DateTime{2025, 1, 1, 0, 0, 0}));
  EXPECT_LT((DateTime{2025, 1, 1, 0, 0, 0}), (DateTime{2025, 1, 1, 0, 0, 1}));
  EXPECT_EQ((DateTime{2025, 1, 1, 0, 0, 0}), (DateTime{2025, 1, 1, 0, 0, 0}));
}

}  // namespace
