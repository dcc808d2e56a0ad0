// Text formats of the dev server's HTTP hosts: form fields in the order they were sent, the
// key-and-value reply record that the app reads, numbers as the app reads them, and the
// checks that classify what a client typed. Pure functions, tested without sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crowns::devserver::http {

// ---------------------------------------------------------------------------------------------
// Form fields
// ---------------------------------------------------------------------------------------------

struct Field {
  std::string name;
  std::string value;
};
using Fields = std::vector<Field>;

// "a=1&b=x+y" into its fields, in the order they were sent, percent-decoded ("+" is a space).
// A piece without "=" is a field with an empty value; empty pieces are skipped. At most
// `max_fields` are kept, so that a hostile body cannot make the log grow without bound.
Fields parse_form(std::string_view text, std::size_t max_fields = 256);

// The value of the first field called `name`, or nothing.
const std::string* find_field(const Fields& fields, std::string_view name);

// ---------------------------------------------------------------------------------------------
// The reply record
// ---------------------------------------------------------------------------------------------

// Entries "key:value" joined by "|". The app reads a key by the first place where its text
// occurs anywhere in the record, so the builder keeps the order given and `misread_key`
// proves that every key would be read at its own entry.
class ReplyRecord {
 public:
  // `key` includes its colon. A value loses any "|" or ";", which would end it early.
  ReplyRecord& text(std::string_view key, std::string_view value);
  ReplyRecord& integer(std::string_view key, std::int64_t value);
  ReplyRecord& decimal(std::string_view key, double value);

  // The first key whose first occurrence in the record is not its own entry (an earlier
  // key or value contains its text), or nothing when the app reads every key right.
  std::optional<std::string> misread_key() const;
  const std::string& str() const { return text_; }

 private:
  std::string text_;
  std::vector<std::pair<std::string, std::size_t>> keys_;  // key and where its entry starts
};

// ---------------------------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------------------------

// Shortest text that reads back as the same double, "." as the decimal point: plain digits
// from 1e-6 up to 1e15, the exponent form ("1e+20") beyond. A value that is not finite is
// written as 0, which the app can always read.
std::string decimal(double v);

// A whole number in 32-bit range: optional "-" or "+", digits, nothing around them.
std::optional<std::int32_t> parse_int32(std::string_view text);

// An account id: 1 to 18 digits and not 0.
std::optional<std::int64_t> parse_id(std::string_view text);

// ---------------------------------------------------------------------------------------------
// What a client typed
// ---------------------------------------------------------------------------------------------

// "^(0x)?[0-9a-fA-F]{40}$", the app's own test for an EVM address.
bool is_evm_address(std::string_view text);

// An Enjin wallet address as this server recognises one: 46 to 50 characters of the base58
// alphabet, the shape of an SS58 address. The checksum is not verified.
bool looks_like_enjin_address(std::string_view text);

// One "@" with text on both sides, a "." inside the domain, no white space or control bytes.
bool looks_like_email(std::string_view text);

// A region code as the replies carry it: 1 to 8 ASCII letters, or "-" for none.
bool is_region_code(std::string_view text);

// An IPv4 or IPv6 address in text form.
bool is_ip_text(std::string_view text);

// Text made safe to stand inside an HTML element or a double-quoted attribute.
std::string html_escape(std::string_view text);

}  // namespace crowns::devserver::http
