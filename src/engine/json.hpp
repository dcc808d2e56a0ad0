#pragma once
// JSON for the bodies the app sends and receives.
//
// Writing: a record is an ordered_json object, so its members go out in the order they
// were set, which is the order the receiving side documents. Reading: a body comes from
// the network and may be anything; nothing here throws on it, and a body that is not
// JSON, or a member that is absent or of another type, comes back as none.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace crowns::engine {

using JsonRecord = nlohmann::ordered_json;

// The record as compact JSON text in UTF-8. A text member that is not valid UTF-8 is
// written with U+FFFD in place of the bad bytes rather than throwing.
std::string write_json(const JsonRecord& record);
// The same for a value whose members are kept in name order (what scripts print).
std::string write_json(const nlohmann::json& value);

// The body as JSON, or none when it is not JSON (empty, truncated, bad UTF-8, ...).
std::optional<nlohmann::json> read_json(std::string_view body);

// A member reached by following names from `root`, e.g. {"risk", "score"}. None when a
// step is not an object or lacks the name.
const nlohmann::json* json_member(const nlohmann::json& root, std::initializer_list<std::string_view> path);

// The member as a JSON integer that fits 64 bits, or none (a float, a text of digits
// and a number out of range are none).
std::optional<int64_t> json_integer(const nlohmann::json& root, std::initializer_list<std::string_view> path);
std::optional<std::string> json_string(const nlohmann::json& root, std::initializer_list<std::string_view> path);

}  // namespace crowns::engine
