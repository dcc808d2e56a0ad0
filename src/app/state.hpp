#pragma once
// The shared state by name, for the scenario driver: "Data.<field>", "Player.<field>"
// and "Library.<flag>" (plus "Library.FailSafe"). Numbers are JSON numbers, texts
// strings, lists arrays, the advert order an object.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

nlohmann::json app_state();
std::optional<nlohmann::json> app_state_value(const std::string& name);
// `set FIELD VALUE`: a number, true/false or a text into the field of that name, read in
// the app's culture. False with `why` naming the field for an unknown field, a list or a
// map, or a value of the wrong kind.
bool app_set_state(const std::string& name, const std::string& value, std::string& why);
