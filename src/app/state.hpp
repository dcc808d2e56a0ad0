#pragma once
// The shared state by name, for the scenario driver: "Data.<field>", "Player.<field>"
// and "Library.<flag>" (plus "Library.FailSafe"). Numbers are JSON numbers, texts
// strings, lists arrays, the advert order an object.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

nlohmann::json app_state();
std::optional<nlohmann::json> app_state_value(const std::string& name);
// `set FIELD VALUE`: a number, true/false or a text into the field of that name, read in
// the app's culture. False with `why` naming the field for an unknown field, a list or a
// map, or a value of the wrong kind.
bool app_set_state(const std::string& name, const std::string& value, std::string& why);

// A field of the shared state: where it lives, of one of the kinds the dump and `set` know.
using StateField = std::variant<int32_t*, double*, float*, bool*, std::string*, std::vector<std::string>*,
                                std::map<int32_t, std::string>*>;

// What a part of the app with state of its own (the advert controller) shows: fields by
// name, for the dump and `set` alike, and what else the dump shows of it. This file knows
// no screen: app.cpp, the one place that knows them all, registers their sources.
struct StateSource {
  std::vector<std::pair<const char*, StateField>> fields;
  std::function<void(nlohmann::json&)> add_to_dump;
};
// Adds the source of that name, or replaces the one registered before under it.
void register_state_source(const std::string& name, StateSource source);
