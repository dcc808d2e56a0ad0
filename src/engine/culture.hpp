#pragma once
// The app's one culture, "en-GB": day/month/year dates, "." as the decimal point and ","
// as the thousands separator. Every number and date the app reads or writes goes through
// here, so the rules of design.md ("Numbers and dates") live in one place. Nothing here
// reads the C or C++ global locale: the functions give the same text on every machine.

#include <charconv>
#include <chrono>
#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crowns::culture {

// Readers. They accept the whole text or nothing: trailing characters other than white
// space (tab, line feed, vertical tab, form feed, carriage return, space) make them fail.

// Optional white space, an optional "+" or "-", decimal digits, a value in the signed
// 32-bit range. No group separators, no fraction, no exponent.
std::optional<int32_t> parse_int(std::string_view text);

// Optional white space and sign, digits that may be grouped with "," after the first digit
// ("1,2,3" is 123, "5," is 5, ",5" fails), an optional "." with fraction digits ("12." and
// ".5" read), an optional exponent ("e" or "E", optional sign, digits). A value beyond the
// double range fails; one too small for it reads as zero. A zero has no sign ("-0" reads
// as 0). "NaN" and "Infinity" fail.
std::optional<double> parse_double(std::string_view text);

// Writers for numbers.

// "G": the value rounded to 15 significant digits, trailing zeros dropped, scientific form
// ("1E+15", "1E-05") when the decimal exponent is 15 or more or -5 or less; -0.0 is "0".
std::string format_general(double v);
// The longest text of the general form ("-1.23456789012345E-308") fits in this.
inline constexpr std::size_t kGeneralChars = 32;
// The same text written at `out`, which has room for kGeneralChars; returns its end.
char* write_general(double v, char* out);
// The general form by the long way alone, from the decimal digit strings of the value:
// the reference that the fast path of the writers above is tested against.
std::string format_general_long_way(double v);
// Integers in plain decimal. The template takes every other integer type, so that an
// `int` argument is not ambiguous between the int64_t and the double overloads.
std::string format_general(int64_t v);
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, int64_t>) std::string format_general(T v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

// "F<decimals>": 15 significant digits first, then `decimals` places half away from zero;
// no grouping. A negative `decimals` counts as 0. A negative value that rounds to zero is
// written without a sign ("0.00").
std::string format_fixed(double v, int decimals);
// "N<decimals>": as format_fixed, with the integer part grouped by thousands with ",".
std::string format_number(double v, int decimals);
// A .NET-style format string: "" or "G" (or "g", which writes a lower-case "e"), "F" or
// "N" followed by zero to two digits of decimals (no digits means 2, as en-GB's default).
// Any other text throws std::invalid_argument, like the reference platform's
// FormatException; a routine that passes one ends and is logged.
std::string format(double v, std::string_view spec);

// Rounding the app asks for by name.
double round_half_even(double v);  // banker's rounding to an integer: 2.5 -> 2, 3.5 -> 4
double floor_value(double v);      // "rounded down"

// A calendar date and time of day, read as UTC. Members compare in declaration order,
// which is chronological order for valid values.
struct DateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend auto operator<=>(const DateTime&, const DateTime&) = default;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// True when the fields name a real moment: year 1..9999, a day that the month has,
// 0..23 hours, 0..59 minutes and seconds.
bool is_valid(const DateTime& d);

// Reads "d/M/yyyy" and "yyyy-M-d", each alone (midnight) or followed by white space and a
// time "H:m" or "H:m:s", the seconds with an optional fraction (dropped); each field but
// the year has one or two digits and the year has four. The ISO form also takes "T" before
// the time, whose fields then have two digits each ("2024-03-05T10:15:00.123"), and after
// its time "Z" or an offset ("+01:00", "-0530", "+01"), converted to UTC. White space may
// surround the text. Out-of-range fields fail, and so does "03/13/2024".
std::optional<DateTime> parse_date(std::string_view text);

std::string format_general(const DateTime& d);    // "dd/MM/yyyy HH:mm:ss"
std::string format_month_day(const DateTime& d);  // "MMM d", e.g. "Mar 5"

DateTime from_sys_seconds(std::chrono::sys_seconds t);
std::chrono::sys_seconds to_sys_seconds(const DateTime& d);

}  // namespace crowns::culture
