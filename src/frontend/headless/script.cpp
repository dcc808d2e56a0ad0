/*
 * Turns script text into a list of commands, one line at a time. tokenize splits a line into
 * words, parse_script checks them against the verb's form and fills a Command, and condition_arity
 * gives the argument count for conditions; lines about SDKs, pause, focus and `called` go to the
 * parsers of sdk_script. The driver indexes the arguments without checking, so the counts have to
 * be enforced here. Parsing stops at the first bad line, and `out` then holds the commands before
 * it.
 */
#include "frontend/headless/script.hpp"

#include "frontend/headless/sdk_script.hpp"

#include <charconv>
#include <map>
#include <sstream>

namespace crowns::frontend {

namespace {

// Splits a line into words and quoted texts, stopping at a "#" outside quotes.
bool tokenize(const std::string& line, std::vector<std::string>& out, std::string& why) {
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Only reached where a word would start, so `a #b` ends after a, while `a#b` is a single word.
    if (c == '#') break;
    std::string word;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          word += line[i++];
        }
      }
      if (!closed) {
        why = "a quoted text is not closed";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    // An empty quoted text is pushed too, so `expect text NAME ""` has its two arguments.
    out.push_back(std::move(word));
  }
  return true;
}

bool parse_number(const std::string& s, double& out) {
  const char* end = s.data() + s.size();
  auto r = std::from_chars(s.data(), end, out);
  return r.ec == std::errc() && r.ptr == end;
}

// from_chars stops at the point in "2.5" and reports overflow for 99999999999, so both are
// refused, as is -1. The driver can therefore call std::stoi on the word without it throwing.
bool parse_index(const std::string& s, int& out) {
  const char* end = s.data() + s.size();
  auto r = std::from_chars(s.data(), end, out);
  return r.ec == std::errc() && r.ptr == end && out >= 0;
}

}  // namespace

std::optional<std::size_t> condition_arity(const std::string& kind) {
  // `called` is missing because its argument count varies; parse_script handles it before it looks
  // here.
  static const std::map<std::string, std::size_t> arity = {
      {"shown", 1}, {"hidden", 1}, {"interactable", 1}, {"not-interactable", 1}, {"scene", 1},  {"text", 2},
      {"data", 2},  {"log", 1},    {"pref", 2},         {"no-pref", 1},          {"opened", 1}, {"clipboard", 1},
  };
  auto it = arity.find(kind);
  if (it == arity.end()) return std::nullopt;
  return it->second;
}

std::string Condition::describe() const {
  std::string s = kind;
  for (const auto& a : args) {
    // An empty argument counts as not plain, since without quotes it would vanish from the
    // message.
    bool plain = !a.empty() && a.find_first_of(" \t\"#") == std::string::npos;
    s += plain ? " " + a : " \"" + a + "\"";
  }
  return s;
}

bool parse_script(const std::string& text, Script& out, ScriptError& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the \r of a CRLF line in place. tokenize would skip it, but `type` cuts its
    // text from the raw line and would include it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& why) {
      error = ScriptError{number, why};
      return false;
    };
    std::vector<std::string> words;
    std::string why;
    if (!tokenize(line, words, why)) return fail(why);
    if (words.empty()) continue;

    Command cmd;
    cmd.line = number;
    cmd.verb = words[0];
    cmd.source = line;
    const std::size_t n = words.size() - 1;
    auto need = [&](std::size_t count) { return n == count; };

    if (cmd.verb == "type") {
      // The text is the rest of the line after the name, exactly as written.
      std::size_t p = line.find_first_not_of(" \t");
      p = line.find_first_of(" \t", p);      // end of "type"
      p = line.find_first_not_of(" \t", p);  // start of the name
      if (p == std::string::npos) return fail("type needs an input field's name");
      std::size_t name_end = line.find_first_of(" \t", p);
      std::string name = line.substr(p, name_end == std::string::npos ? std::string::npos : name_end - p);
      std::string rest;
      // Only the one blank after the name is dropped: two spaces before hi give the text " hi",
      // and a # or quotes in the text are kept. A line that ends at the name gives an empty text.
      if (name_end != std::string::npos && name_end + 1 <= line.size()) rest = line.substr(name_end + 1);
      cmd.args = {name, rest};
    } else if (cmd.verb == "toggle") {
      if (!need(2) || (words[2] != "on" && words[2] != "off")) return fail("toggle takes a name and on or off");
      cmd.args = {words[1], words[2]};
    } else if (cmd.verb == "select") {
      // The number is parsed only to check it; the word itself is stored and converted when the
      // command runs.
      int index = 0;
      if (!need(2) || !parse_index(words[2], index)) return fail("select takes a name and an option number");
      cmd.args = {words[1], words[2]};
    } else if (cmd.verb == "press") {
      if (!need(1)) return fail("press takes one name");
      cmd.args = {words[1]};
    } else if (cmd.verb == "scroll") {
      double lines = 0;
      if (!need(2) || !parse_number(words[2], lines)) return fail("scroll takes a list's name and a number of lines");
      cmd.args = {words[1], words[2]};
      cmd.timeout = lines;  // the number as read, held where `wait` holds its seconds
    } else if (cmd.verb == "call") {
      if (!need(2) && !need(3)) return fail("call takes an object's name, a handler and an optional text");
      cmd.args.assign(words.begin() + 1, words.end());
    } else if (cmd.verb == "set") {
      if (!need(2)) return fail("set takes a field of the shared state and its value");
      cmd.args = {words[1], words[2]};
    } else if (cmd.verb == "wait") {
      double s = 0;
      if (!need(1) || !parse_number(words[1], s) || s < 0) return fail("wait takes a number of seconds");
      cmd.timeout = s;
    } else if (cmd.verb == "expect" || cmd.verb == "until") {
      if (n < 1) return fail(cmd.verb + " needs a condition");
      if (words[1] == "called") {
        if (!parse_called_condition(words, cmd.verb == "until", cmd, why)) return fail(why);
        // This branch stores its command itself, because the arity checks below do not apply to
        // `called`.
        out.commands.push_back(std::move(cmd));
        continue;
      }
      auto arity = condition_arity(words[1]);
      if (!arity) return fail("unknown condition \"" + words[1] + "\"");
      const std::size_t given = n - 1;
      cmd.condition.kind = words[1];
      // One word more than the arity is the timeout. In `until text Title Hello 5` three words
      // follow the kind and `text` takes two, so 5 becomes the timeout and is removed before the
      // arguments are copied. Without it the 10 s default stays, and `expect` refuses the extra
      // word.
      if (cmd.verb == "until" && given == *arity + 1) {
        if (!parse_number(words.back(), cmd.timeout) || cmd.timeout < 0)
          return fail("until's timeout must be a number of seconds");
        words.pop_back();
      } else if (given != *arity) {
        return fail(words[1] + " takes " + std::to_string(*arity) + (*arity == 1 ? " argument" : " arguments"));
      }
      cmd.condition.args.assign(words.begin() + 2, words.end());
    } else if (cmd.verb == "sdk" || cmd.verb == "pause" || cmd.verb == "focus") {
      if (!parse_sdk_command(words, cmd, why)) return fail(why);
    } else if (cmd.verb == "state" || cmd.verb == "quit" || cmd.verb == "show" || cmd.verb == "frames") {
      if (!need(0)) return fail(cmd.verb + " takes no arguments");
    } else if (cmd.verb == "screenshot") {
      if (!need(1)) return fail("screenshot takes a file name");
      cmd.args = {words[1]};
    } else {
      return fail("unknown command \"" + cmd.verb + "\"");
    }
    out.commands.push_back(std::move(cmd));
  }
  return true;
}

}  // namespace crowns::frontend
