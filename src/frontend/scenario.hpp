#pragma once
// What a front end needs to run a scenario script: the hooks through which the driver
// steps and reads the app, and the one call that runs a script file. The headless driver
// (headless/driver.cpp) implements it; the desktop window runs its `--script` through it
// and so needs nothing of the headless front end itself.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "sdk/events.hpp"

namespace crowns::frontend {

struct DriverHooks {
  // One frame of the app; by default a paced real-time frame.
  std::function<void()> step;
  // The shared state by field name, and as a whole.
  std::function<std::optional<nlohmann::json>(const std::string&)> data;
  std::function<nlohmann::json()> state;
  // `set FIELD VALUE`; returns false with a reason for an unknown field or a value of the
  // wrong kind.
  std::function<bool(const std::string&, const std::string&, std::string&)> set;
  // `sdk NETWORK ARGS...`; returns false with a reason when it cannot.
  std::function<bool(const std::vector<std::string>&, std::string&)> sdk;
  // The calls a stand-in SDK has recorded ("audiomob", "odeeo", "gadsme"), for `called`.
  std::function<const sdk::CallLog*(const std::string&)> sdk_calls;
  // `screenshot FILE`; only the desktop window can.
  std::function<bool(const std::string&, std::string&)> screenshot;
  // Platform conditions: a preference's value as text (none when absent), the last
  // address opened in the browser, the clipboard's text.
  std::function<std::optional<std::string>(const std::string&)> pref;
  std::function<std::optional<std::string>()> opened;
  std::function<std::optional<std::string>()> clipboard;
};

// Runs the script file at `path`: one frame first, so that every component has started,
// then the script, a frame per `hooks.step`. Returns the script's exit status: 0 when it
// ran to its end, 1 when an expect or until failed, 2 when the file cannot be read.
int run_scenario(engine::Engine& engine, DriverHooks hooks, const std::string& path, std::ostream& out,
                 std::ostream& err);

}  // namespace crowns::frontend
