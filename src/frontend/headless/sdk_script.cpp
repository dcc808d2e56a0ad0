#include "frontend/headless/sdk_script.hpp"

#include <algorithm>
#include <charconv>

#include "frontend/headless/driver.hpp"
#include "sdk/sims.hpp"

namespace crowns::frontend {

namespace {
bool is_number(const std::string& s, double& out) {
  const char* end = s.data() + s.size();
  auto r = std::from_chars(s.data(), end, out);
  return !s.empty() && r.ec == std::errc() && r.ptr == end;
}
}  // namespace

bool parse_sdk_command(const std::vector<std::string>& words, Command& cmd, std::string& why) {
  if (cmd.verb == "pause" || cmd.verb == "focus") {
    if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) return why = cmd.verb + " takes on or off", false;
    cmd.args = {words[1]};
    return true;
  }
  cmd.args.assign(words.begin() + 1, words.end());
  return sdk::Sims::check_command(cmd.args, why);
}

bool parse_called_condition(const std::vector<std::string>& words, bool is_until, Command& cmd, std::string& why) {
  // words: verb, "called", NETWORK, OPERATION, ARGS...
  std::vector<std::string> args(words.begin() + 2, words.end());
  if (args.size() < 2) return why = "called takes a network, an operation and optional arguments", false;
  const auto& ops = sdk::Sims::operations(args[0]);
  if (ops.empty()) return why = "called: unknown network \"" + args[0] + "\" (audiomob, odeeo, gadsme or cmp)", false;
  if (std::find(ops.begin(), ops.end(), args[1]) == ops.end()) {
    std::string list;
    for (const auto& o : ops) list += (list.empty() ? "" : ", ") + o;
    return why = "called: " + args[0] + " has no operation \"" + args[1] + "\" (" + list + ")", false;
  }
  double timeout = 0;
  // The size test keeps the operation itself from being taken as the timeout. With the arguments 3
  // and 20, 20 is the timeout and 3 remains; a lone 3 is the timeout, and any call of the
  // operation then matches.
  if (is_until && args.size() > 2 && is_number(args.back(), timeout)) {
    if (timeout < 0) return why = "until's timeout must be a number of seconds", false;
    cmd.timeout = timeout;
    args.pop_back();
  }
  cmd.condition.kind = "called";
  cmd.condition.args = std::move(args);
  return true;
}

bool called_holds(const Condition& c, const sdk::CallLog* calls, std::string& seen) {
  // A null log fails the condition; the driver also passes null when the front end has no
  // sdk_calls hook.
  if (calls == nullptr) return seen = "no stand-in \"" + c.args[0] + "\"", false;
  const std::string& op = c.args[1];
  const std::vector<std::string> want(c.args.begin() + 2, c.args.end());
  std::vector<const sdk::RecordedCall*> same_op;
  for (const auto& call : calls->calls()) {
    if (call.operation != op) continue;
    same_op.push_back(&call);
    if (want.empty()) return true;
    // The argument counts must be equal, so two wanted arguments do not match a call with three,
    // even if the first two agree.
    if (call.args.size() != want.size()) continue;
    bool all = true;
    for (std::size_t i = 0; i < want.size() && all; ++i) all = values_match(want[i], call.args[i]);
    if (all) return true;
  }
  if (same_op.empty()) {
    seen = "no call of " + op;
    return false;
  }
  // Lists every recorded call of the operation, in the form op("1", "2"); op("3"), so that a
  // failure shows which arguments differed.
  seen = "";
  for (const auto* call : same_op) {
    std::string line = op + "(";
    for (std::size_t i = 0; i < call->args.size(); ++i) line += (i ? ", " : "") + ("\"" + call->args[i] + "\"");
    seen += (seen.empty() ? "" : "; ") + line + ")";
  }
  return false;
}

}  // namespace crowns::frontend
