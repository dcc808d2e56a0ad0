/*
 * Wraps nlohmann::json so that malformed text and bad UTF-8 raise no exception; the typed readers
 * both walk the path through json_member and turn its null into nullopt.
 */
#include "engine/json.hpp"

#include <cstdint>

namespace crowns::engine {

std::string write_json(const JsonRecord& record) {
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string write_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> read_json(std::string_view body) {
  // The non-throwing parse: a body that is not JSON yields a "discarded" value.
  nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  // The text "null" is valid JSON and passes as a null value, not as nullopt.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The result points into `root`, so it must not outlive it; an empty path gives `root` itself.
const nlohmann::json* json_member(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
  const nlohmann::json* at = &root;
  for (std::string_view name : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(name);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

std::optional<int64_t> json_integer(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
  const nlohmann::json* v = json_member(root, path);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_integer()) {
    // Unsigned values count as integers too: 9223372036854775808 would convert to a negative
    // number.
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return v->get<int64_t>();
  }
  return std::nullopt;
}

std::optional<std::string> json_string(const nlohmann::json& root, std::initializer_list<std::string_view> path) {
  const nlohmann::json* v = json_member(root, path);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace crowns::engine
