#pragma once
// The shared state by name, for the scenario driver: "Data.<field>", "Player.<field>"
// and "Library.<flag>" (plus "Library.FailSafe"). Numbers are JSON numbers, texts
// strings, lists arrays, the advert order an object.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

nlohmann::json app_state();
std::optional<nlohmann::json> app_state_value(const std::string& name);
