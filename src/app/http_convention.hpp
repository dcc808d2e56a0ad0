#pragma once
// The HTTP convention that every screen's form-endpoint routines follow, in one place:
//
//   - the failures: a connection error or an empty body is logged and handed to the
//     screen's retry dispatcher by name; an HTTP error status is not a failure, its body
//     is read like any other;
//   - the reply record: the body is logged in full, then cut at every ";", and only the
//     first piece is read, with GetDataValue, key by key;
//   - numbers in a reply are read in the app's one culture;
//   - the retry budget: Library.FailSafe, shared by every screen and never reset, lets at
//     most 51 retries through in one run of the app.
//
// A lookup or a number that cannot be read throws ReplyError. Inside a routine that ends
// the routine at that key, with what it stored before kept; the engine writes the reason
// to its log. Nothing here ever reads past the end of a text.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http.hpp"

class Library;

namespace http_convention {

// A reply value that is missing past the end of the record, or is not the number its
// key asks for.
class ReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The budget rule of every retry dispatcher.
inline constexpr int32_t kRetryBudget = 50;

// The failure test of an exchange: true when it failed (a connection error, or an empty
// body); the client's error text or "empty response" has then been logged, and the
// caller hands its routine's name to its screen's retry dispatcher (http_request does both). A body longer than
// the setting net.max_reply_bytes is a connection error: its transfer was stopped, and
// the error text gives its size and its first 200 bytes in place of the body.
bool failed(const crowns::engine::HttpResult& result);

// Writes the whole body to the log before anything of it is read.
void log_body(const std::string& body);

// The pieces of a body cut at every ";", empty pieces kept; a body without ";" is one
// piece. Never empty: the first piece of an empty body is the empty text.
std::vector<std::string> cut_reply(std::string_view body);

// The value after the first occurrence of `index` anywhere in `data`, up to the next "|"
// or the end. A key that does not occur is not detected: the lookup then starts at
// (length of `index` - 1), as a search result of -1 would make it. A start beyond the
// end of `data` throws ReplyError.
std::string GetDataValue(std::string_view data, std::string_view index);

// GetDataValue, then the value read as a signed 32-bit integer or as a decimal in the
// app's culture; throws ReplyError naming the key when it is not one.
int32_t read_int(std::string_view data, std::string_view index);
double read_decimal(std::string_view data, std::string_view index);

// The retry budget: false when Library.FailSafe is already above 50 (or there is no
// Library to hold the budget); otherwise adds 1 to it and returns true.
bool take_retry(Library* library);

// The EVM-address test: an optional lower-case "0x" and exactly 40 hexadecimal digits of
// either case, and nothing else.
bool IsValidETHAddress(std::string_view address);

// The text with the space character (U+0020) removed from both ends; tabs, line breaks
// and other white space stay.
std::string trim_spaces(std::string_view text);

}  // namespace http_convention
