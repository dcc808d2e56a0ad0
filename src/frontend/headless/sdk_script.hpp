#pragma once
// The scenario language's lines about the SDKs and the app's platform notifications:
//
//   sdk NETWORK ARGS...          drive a stand-in SDK (checked when the script is read)
//   pause on|off                 on: the app goes to the background
//   focus on|off                 off: the app loses focus
//   called NETWORK OPERATION [ARG ...]   a condition: the stand-in has recorded that call
//
// In `until`, a last token of `called` that is a number is the timeout, so a numeric
// argument there needs the timeout after it.

#include <string>
#include <vector>

#include "frontend/headless/script.hpp"
#include "sdk/events.hpp"

namespace crowns::frontend {

// Fills `cmd` for a `sdk`, `pause` or `focus` line; false with the reason when it is bad.
bool parse_sdk_command(const std::vector<std::string>& words, Command& cmd, std::string& why);

// Fills `cmd.condition` (and an until's timeout) from the words after `expect`/`until`
// ("called", NETWORK, OPERATION, ARGS...); false with the reason when it is bad.
bool parse_called_condition(const std::vector<std::string>& words, bool is_until, Command& cmd, std::string& why);

// Whether `calls` hold the condition's operation, with its arguments when given (each
// compared by the scripts' rule). `seen` says what was recorded instead.
bool called_holds(const Condition& c, const sdk::CallLog* calls, std::string& seen);

}  // namespace crowns::frontend
