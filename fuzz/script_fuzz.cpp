// The scenario parser against any script: a script or an error naming a line of it, and
// every command it yields can be described again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/headless/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace crowns::frontend;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Script script;
  ScriptError error;
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (!parse_script(text, script, error)) {
    if (error.line < 1 || error.line > lines || error.message.empty()) std::abort();
    return 0;
  }
  int last = 0;
  for (const Command& c : script.commands) {
    if (c.line <= last || c.line > lines || c.verb.empty()) std::abort();
    last = c.line;
    if ((c.verb == "expect" || c.verb == "until") && c.condition.kind != "called") {
      const auto arity = condition_arity(c.condition.kind);
      if (!arity || c.condition.args.size() != *arity) std::abort();
      (void)c.condition.describe();
    }
  }
  return 0;
}
