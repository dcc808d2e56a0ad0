/*
 * Turns the text reply of a form post into values and judges whether the exchange worked at all. A
 * routine first passes its result to failed(); if that returns false, it logs the body, cuts it
 * and reads the first piece key by key, with read_int and read_decimal both going through
 * GetDataValue. No state is kept between calls: the one counter changed here belongs to the
 * Library handed to take_retry.
 */
#include "app/http_convention.hpp"

#include "app/library.hpp"
#include "app/models.hpp"
#include "engine/culture.hpp"

namespace http_convention {

using crowns::engine::HttpResult;

bool failed(const HttpResult& result) {
  if (result.outcome == HttpResult::connection_error) {
    GameLog::LogMessage(result.error);
    return true;
  }
  if (result.body.empty()) {
    GameLog::LogMessage("empty response");
    return true;
  }
  return false;
}

void log_body(const std::string& body) { GameLog::LogMessage(body); }

std::vector<std::string> cut_reply(std::string_view body) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t cut = body.find(';', from);
    if (cut == std::string_view::npos) {
      pieces.emplace_back(body.substr(from));
      return pieces;
    }
    pieces.emplace_back(body.substr(from, cut - from));
    // After a ";" at the very end, from equals the body's size; substr accepts that and yields an
    // empty last piece, so "a;b;" gives "a", "b" and "".
    from = cut + 1;
  }
}

std::string GetDataValue(std::string_view data, std::string_view index) {
  // The servers' replies are built around this lookup as it stands: the first place
  // where the key's text occurs wins, even inside a longer key or a value, and a key that
  // is absent reads from where a search result of -1 would put it.
  const std::size_t found = data.find(index);
  // With the record "id=7|crowns=12" and the key "crowns=", found is 5 and start is 5 + 7 = 12,
  // which reads "12".
  const std::size_t start = found == std::string_view::npos ? index.size() - 1 : found + index.size();
  if (start > data.size())
    throw ReplyError("reply key \"" + std::string(index) + "\": the record of " + std::to_string(data.size()) +
                     " characters ends before its value");
  const std::string_view rest = data.substr(start);
  return std::string(rest.substr(0, rest.find('|')));
}

int32_t read_int(std::string_view data, std::string_view index) {
  const std::string value = GetDataValue(data, index);
  if (auto v = crowns::culture::parse_int(value)) return *v;
  throw ReplyError("reply key \"" + std::string(index) + "\": \"" + value + "\" is not an integer");
}

double read_decimal(std::string_view data, std::string_view index) {
  const std::string value = GetDataValue(data, index);
  if (auto v = crowns::culture::parse_double(value)) return *v;
  throw ReplyError("reply key \"" + std::string(index) + "\": \"" + value + "\" is not a decimal number");
}

bool take_retry(Library* library) {
  if (library == nullptr || library->FailSafe > kRetryBudget) return false;
  library->FailSafe += 1;
  return true;
}

namespace {
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

bool IsValidETHAddress(std::string_view address) {
  // The prefix is dropped only at length 42. "0x" with 38 digits is also 40 characters long, but
  // keeps its prefix and fails on the "x".
  if (address.size() == 42 && address.substr(0, 2) == "0x") address.remove_prefix(2);
  if (address.size() != 40) return false;
  for (char c : address)
    if (!is_hex_digit(c)) return false;
  return true;
}

std::string trim_spaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  // Both positions are inclusive, hence the + 1: "  ab " has first 2 and last 3, so 2 characters
  // are kept.
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace http_convention
