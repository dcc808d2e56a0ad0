#pragma once
// Runs a scenario script against a running engine, between frames. Exit status: 0 when
// the script ran to its end, 1 when an expect or until failed (with the line, the
// condition and what was seen), 2 when the script cannot be read.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.hpp"
#include "frontend/headless/script.hpp"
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

class Driver {
 public:
  Driver(engine::Engine& engine, DriverHooks hooks, std::ostream& out, std::ostream& err);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  int run(const Script& script, const std::string& name);
  // Reads and runs a file; a file that cannot be read or parsed gives 2.
  int run_file(const std::string& path);

  // Whether the condition holds now; `seen` says what was found instead.
  bool holds(const Condition& c, std::string& seen);

 private:
  bool execute(const Command& cmd, std::string& why);
  bool run_until(const Command& cmd, std::string& seen);

  engine::Engine& engine_;
  DriverHooks hooks_;
  std::ostream& out_;
  std::ostream& err_;

  // What `frames` reports, kept by the driver's own paced step (none when the front end
  // gives its own): each frame's work is timed from the end of the sleep before it.
  using Clock = std::chrono::steady_clock;
  bool timed_ = false;
  Clock::time_point started_ = Clock::now();
  Clock::time_point woke_{};
  long long frames_ = 0;
  Clock::duration longest_{};
  double longest_at_ = 0;  // seconds since the script started, at the longest frame's end
};

// What the screen shows, as indented text: every shown object with a text, a button or a
// toggle, and the canvases that hold them.
std::string describe_screen(engine::Engine& engine);

// The scripts' comparison rule: numbers as numbers ("12.5" equals "12.50"), true and
// false as booleans, anything else as exact text.
bool values_match(const std::string& expected, const std::string& actual);
bool values_match(const std::string& expected, const nlohmann::json& actual);

}  // namespace crowns::frontend
