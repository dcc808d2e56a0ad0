#pragma once
// The scenario language: one command per line, "#" starts a comment.
//
//   type NAME TEXT...            the rest of the line is the text (may be empty)
//   toggle NAME on|off
//   select NAME INDEX
//   press NAME
//   scroll NAME LINES            a scrolling list, by LINES rows (positive: down)
//   call OBJECT HANDLER [TEXT]   TEXT: the one argument of a handler that takes one
//   set FIELD VALUE              a field of the shared state, as `state` names it
//   wait SECONDS                 engine seconds
//   until CONDITION ARGS [TIMEOUT]
//   expect CONDITION ARGS
//   sdk NETWORK ARGS...          (sdk_script.hpp: also pause, focus and `called`)
//   state | show | screenshot FILE | quit     (show: what the screen shows, as text)
//   frames                       the frames run so far, the real time since the script
//                                started and the longest frame's own work (headless)
//
// An argument is one word or a double-quoted text (\" for a quote inside).

#include <optional>
#include <string>
#include <vector>

namespace crowns::frontend {

struct Condition {
  std::string kind;  // shown, hidden, text, data, log, pref, ...
  std::vector<std::string> args;
  std::string describe() const;  // as written, for failure messages
};

struct Command {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;  // for type: {NAME, TEXT}
  Condition condition;            // expect, until
  double timeout = 10.0;          // until; the seconds of wait, the lines of scroll
  std::string source;             // the line as written, without comment
};

struct ScriptError {
  int line = 0;
  std::string message;
};

struct Script {
  std::vector<Command> commands;
};

// How many arguments each condition takes; unknown kinds are not in the table.
std::optional<std::size_t> condition_arity(const std::string& kind);

// Parses a whole script; the first bad line ends it with an error naming the line.
bool parse_script(const std::string& text, Script& out, ScriptError& error);

}  // namespace crowns::frontend
