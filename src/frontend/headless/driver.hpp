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
#include "frontend/scenario.hpp"

namespace crowns::frontend {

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
