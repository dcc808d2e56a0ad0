/*
 * Plays a scenario script against a live engine and turns the outcome into an exit status.
 * run_file reads and parses the script, run takes its commands in order, execute carries out one
 * by its verb, and holds judges the conditions of expect and until. Frames advance in wait and
 * until, which call hooks_.step. A failing command leaves its reason in `why`, and run prints it
 * with the script's line. Without a step hook from the front end, the constructor installs a paced
 * one that also times the frames.
 */
#include "frontend/headless/driver.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <thread>

#include "engine/json.hpp"
#include "engine/log.hpp"
#include "engine/widgets.hpp"
#include "frontend/controls.hpp"
#include "frontend/headless/sdk_script.hpp"

namespace crowns::frontend {

using engine::GameObject;

namespace {

// The whole string must be a number: "12.50" gives 12.5, while "12.5 s" leaves characters over and
// " 12" starts with a space that from_chars does not skip, so both give nothing.
std::optional<double> as_number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  double v = 0;
  const char* end = s.data() + s.size();
  auto r = std::from_chars(s.data(), end, v);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

bool same_number(double a, double b) {
  return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

std::string q(const std::string& s) { return "\"" + s + "\""; }

// The text a widget shows: a label's, an input field's, or a dropdown's chosen option.
std::optional<std::string> widget_text(const GameObject& obj) {
  if (auto* l = obj.get<engine::Label>()) return l->text;
  if (auto* i = obj.get<engine::InputField>()) return i->text;
  if (auto* d = obj.get<engine::Dropdown>()) {
    // An index outside the options, such as -1, gives an empty text and not nullopt, which is kept
    // for objects that have no text widget.
    if (d->value >= 0 && static_cast<std::size_t>(d->value) < d->options.size())
      return d->options[static_cast<std::size_t>(d->value)];
    return std::string();
  }
  return std::nullopt;
}

// An object with neither a button nor an input field gives nullopt, and holds then fails both
// `interactable` and `not-interactable`.
std::optional<bool> interactable(const GameObject& obj) {
  if (auto* b = obj.get<engine::Button>()) return b->interactable;
  if (auto* i = obj.get<engine::InputField>()) return i->interactable;
  return std::nullopt;
}

}  // namespace

std::string describe_screen(engine::Engine& engine) {
  // Every shown object with something to read, depth first in layout order, indented by
  // depth: what a player looking at the screen would see, as text.
  std::ostringstream out;
  out << "[" << engine.scene_name() << "]\n";
  std::function<void(const GameObject&, int)> walk = [&](const GameObject& o, int depth) {
    if (!o.shown()) return;
    std::string what;
    if (o.get<engine::Canvas>() != nullptr) what = "canvas";
    if (auto* b = o.get<engine::Button>()) what = b->interactable ? "button" : "button (greyed)";
    if (auto* t = o.get<engine::Toggle>()) what = std::string("toggle ") + (t->is_on ? "on" : "off");
    // The text is added to the kind: a greyed button whose own label reads OK gives `button
    // (greyed) "OK"`, and a bare label gives only its quoted text.
    if (auto text = widget_text(o); text && !text->empty()) what += (what.empty() ? "" : " ") + q(*text);
    if (!what.empty()) out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << o.name() << ": " << what << "\n";
    // An input field's placeholder is only seen while the field is empty.
    const auto* field = o.get<engine::InputField>();
    const std::string hidden = field != nullptr && !field->text.empty() ? field->placeholder : std::string();
    for (const auto& child : o.children())
      if (hidden.empty() || child->name() != hidden) walk(*child, what.empty() ? depth : depth + 1);
  };
  // Only roots start a walk, which reaches their descendants itself; starting at each object would
  // print nested ones repeatedly.
  engine.for_each_object([&](GameObject& o) {
    if (o.parent() == nullptr) walk(o, 0);
  });
  return out.str();
}

bool values_match(const std::string& expected, const std::string& actual) {
  auto e = as_number(expected);
  auto a = as_number(actual);
  if (e && a) return same_number(*e, *a);
  return expected == actual;
}

// The JSON type of the actual value decides. A number fails against text that is not a number, a
// string goes to the overload above, and null, arrays and objects are compared with what
// write_json prints.
bool values_match(const std::string& expected, const nlohmann::json& actual) {
  if (actual.is_number()) {
    auto e = as_number(expected);
    return e && same_number(*e, actual.get<double>());
  }
  if (actual.is_boolean()) return expected == (actual.get<bool>() ? "true" : "false");
  if (actual.is_string()) return values_match(expected, actual.get<std::string>());
  return expected == engine::write_json(actual);
}

Driver::Driver(engine::Engine& engine, DriverHooks hooks, std::ostream& out, std::ostream& err)
    : engine_(engine), hooks_(std::move(hooks)), out_(out), err_(err) {
  if (hooks_.step) return;
  // The paced frame sleeps to its deadline first; the wait notes when it woke, so that a
  // frame's time is its own work (work that holds the main thread shows in it) and
  // not the pacing.
  timed_ = true;
  engine_.set_idle_wait([this](Clock::time_point deadline) {
    std::this_thread::sleep_until(deadline);
    woke_ = Clock::now();
  });
  hooks_.step = [this] {
    // A starting value for a frame that does not go through the idle wait; when the wait runs, it
    // moves woke_ to the end of the sleep. A 10 ms sleep followed by 3 ms of work then counts as 3
    // ms.
    woke_ = Clock::now();
    engine_.run_paced_frame();
    const auto end = Clock::now();
    ++frames_;
    if (end - woke_ > longest_) {
      longest_ = end - woke_;
      longest_at_ = std::chrono::duration<double>(end - started_).count();
    }
  };
}

Driver::~Driver() {
  // The idle wait installed by the constructor captures `this`, so it must be gone before the
  // driver is. The engine has to outlive the driver for this call.
  if (timed_) engine_.set_idle_wait(nullptr);
}

int run_scenario(engine::Engine& engine, DriverHooks hooks, const std::string& path, std::ostream& out,
                 std::ostream& err) {
  Driver driver(engine, std::move(hooks), out, err);
  // One frame runs before the first command. The driver exists already, so an idle wait it
  // installed is in use, but the frame bypasses hooks_.step and is not in the `frames` count.
  engine.run_paced_frame();
  return driver.run_file(path);
}

int Driver::run_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err_ << path << ": cannot read the script\n";
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  Script script;
  ScriptError error;
  // The whole script is parsed before any command runs, so a bad last line also gives 2 with no
  // command executed.
  if (!parse_script(ss.str(), script, error)) {
    err_ << path << ":" << error.line << ": " << error.message << "\n";
    return 2;
  }
  return run(script, path);
}

int Driver::run(const Script& script, const std::string& name) {
  for (const Command& cmd : script.commands) {
    // An engine that quits between commands ends the script with 0 and leaves the rest unexecuted;
    // an until cut short by quitting has already failed with 1.
    if (engine_.quitting()) break;
    std::string why;
    // What the script prints follows the log lines before it: the console sink holds
    // lines back, so they go out first.
    engine::flush_log();
    const bool done = execute(cmd, why);
    if (!done) {
      engine::flush_log();
      err_ << name << ":" << cmd.line << ": " << cmd.source << "\n  failed: " << why << "\n";
      return 1;
    }
    if (cmd.verb == "quit") break;
  }
  return 0;
}

// Returns false with the reason in `why`. The argument indexes are not checked here: they rely on
// parse_script having checked the count for each verb, so a Script built by hand must keep to the
// same shapes.
bool Driver::execute(const Command& cmd, std::string& why) {
  const std::string& v = cmd.verb;
  // The controls are operated exactly as the desktop window operates them, and only
  // where a player could reach them: the window's hit test decides.
  if (v == "type" || v == "toggle" || v == "select" || v == "press") {
    GameObject* obj = controls::find_shown(engine_, cmd.args[0], why);
    if (obj == nullptr || !controls::reachable(engine_, *obj, why)) return false;
    if (v == "type") return controls::type(engine_, *obj, cmd.args[1], why);
    if (v == "toggle") return controls::set_toggle(engine_, *obj, cmd.args[1] == "on", why);
    if (v == "select") return controls::select(engine_, *obj, std::stoi(cmd.args[1]), why);  // parsed as a number
    return controls::press(engine_, *obj, why);
  }
  if (v == "scroll") {
    GameObject* obj = controls::find_shown(engine_, cmd.args[0], why);
    if (obj == nullptr) return false;
    return controls::scroll(engine_, *obj, cmd.timeout, why);
  }
  if (v == "call") {
    GameObject* obj = engine_.find(cmd.args[0]);
    if (obj == nullptr) return why = "no active object " + q(cmd.args[0]), false;
    // A null pointer stands for no argument at all, which differs from an empty text written as
    // "".
    const std::string* arg = cmd.args.size() > 2 ? &cmd.args[2] : nullptr;
    return engine_.invoke_on(*obj, cmd.args[1], &why, arg);
  }
  if (v == "set") {
    if (!hooks_.set) return why = "this front end cannot set the shared state", false;
    return hooks_.set(cmd.args[0], cmd.args[1], why);
  }
  if (v == "wait") {
    // The 1e-9 margin keeps a clock that rounding left just under the target, such as 0.9999999999
    // for 1, from costing another frame. `wait 0` runs no frame, and quitting ends the wait
    // without a failure.
    const double until = engine_.precise_time() + cmd.timeout;
    while (engine_.precise_time() + 1e-9 < until && !engine_.quitting()) hooks_.step();
    return true;
  }
  if (v == "expect") {
    std::string seen;
    if (holds(cmd.condition, seen)) return true;
    why = "expect " + cmd.condition.describe() + ": saw " + seen;
    return false;
  }
  if (v == "until") {
    std::string seen;
    if (run_until(cmd, seen)) return true;
    std::ostringstream s;
    s << "until " << cmd.condition.describe() << ": still not so after " << cmd.timeout << " s; saw " << seen;
    why = s.str();
    return false;
  }
  if (v == "sdk") {
    if (!hooks_.sdk) return why = "unknown SDK " + q(cmd.args[0]), false;
    return hooks_.sdk(cmd.args, why);
  }
  if (v == "pause") {
    engine_.notify_pause(cmd.args[0] == "on");
    return true;
  }
  if (v == "focus") {
    engine_.notify_focus(cmd.args[0] == "on");
    return true;
  }
  if (v == "show") {
    out_ << describe_screen(engine_);
    return true;
  }
  if (v == "state") {
    // The state holds texts that servers sent; invalid UTF-8 in them is printed as U+FFFD.
    out_ << engine::write_json(hooks_.state ? hooks_.state() : nlohmann::json::object()) << std::endl;
    return true;
  }
  if (v == "frames") {
    if (!timed_) return why = "frames needs the headless driver's own frame loop", false;
    const double since = std::chrono::duration<double>(Clock::now() - started_).count();
    const double longest_ms = std::chrono::duration<double, std::milli>(longest_).count();
    char line[160];
    std::snprintf(line, sizeof line, "frames: %lld in %.3f s, longest %.1f ms (ended at %.3f s)", frames_, since,
                  longest_ms, longest_at_);
    out_ << line << std::endl;
    return true;
  }
  if (v == "screenshot") {
    if (!hooks_.screenshot) return why = "screenshot needs the desktop window", false;
    return hooks_.screenshot(cmd.args[0], why);
  }
  if (v == "quit") {
    engine_.quit(0);
    return true;
  }
  why = "unknown command " + q(v);
  return false;
}

bool Driver::run_until(const Command& cmd, std::string& seen) {
  const double deadline = engine_.precise_time() + cmd.timeout;
  while (true) {
    // Checked before the deadline, so a timeout of 0 still gets one look and a condition that
    // comes true in the last frame counts. `seen` keeps the latest finding for the message.
    if (holds(cmd.condition, seen)) return true;
    if (engine_.precise_time() + 1e-9 >= deadline || engine_.quitting()) return false;
    hooks_.step();
  }
}

bool Driver::holds(const Condition& c, std::string& seen) {
  const std::string& k = c.kind;
  const auto& a = c.args;
  if (k == "shown" || k == "hidden") {
    GameObject* obj = engine_.find(a[0]);
    const bool shown = obj != nullptr && obj->shown();
    seen = obj == nullptr ? "no active object " + q(a[0]) : (shown ? "shown" : "present but hidden");
    // `hidden` also holds when no active object has the name, whereas `not-interactable` below
    // fails in that case.
    return k == "shown" ? shown : !shown;
  }
  if (k == "interactable" || k == "not-interactable") {
    GameObject* obj = engine_.find(a[0]);
    if (obj == nullptr) return seen = "no active object " + q(a[0]), false;
    auto on = interactable(*obj);
    if (!on) return seen = q(a[0]) + " is not a button or input field", false;
    seen = *on ? "interactable" : "not interactable";
    return k == "interactable" ? *on : !*on;
  }
  if (k == "scene") {
    seen = "scene " + q(engine_.scene_name());
    return engine_.scene_name() == a[0];
  }
  if (k == "text") {
    GameObject* obj = engine_.find(a[0]);
    if (obj == nullptr) return seen = "no active object " + q(a[0]), false;
    auto text = widget_text(*obj);
    if (!text) return seen = q(a[0]) + " shows no text", false;
    seen = q(*text);
    return values_match(a[1], *text);
  }
  if (k == "data") {
    auto value = hooks_.data ? hooks_.data(a[0]) : std::nullopt;
    if (!value) return seen = "no field " + q(a[0]), false;
    seen = engine::write_json(*value);
    return values_match(a[1], *value);
  }
  if (k == "log") {
    seen = "no such line in the log";
    return engine::log_contains(a[0]);
  }
  if (k == "pref" || k == "no-pref") {
    // Without the hook even `no-pref` fails, since nothing can be known about the preferences.
    if (!hooks_.pref) return seen = "no preferences in this front end", false;
    auto value = hooks_.pref(a[0]);
    if (k == "no-pref") {
      seen = value ? "the preference holds " + q(*value) : "no preference";
      return !value;
    }
    if (!value) return seen = "no preference " + q(a[0]), false;
    seen = q(*value);
    return values_match(a[1], *value);
  }
  if (k == "opened" || k == "clipboard") {
    auto& hook = k == "opened" ? hooks_.opened : hooks_.clipboard;
    auto value = hook ? hook() : std::nullopt;
    if (!value) return seen = k == "opened" ? "no address opened" : "an empty clipboard", false;
    seen = q(*value);
    // Addresses and clipboard texts must match exactly; the numeric rule does not apply, so "1.0"
    // differs from "1".
    return *value == a[0];
  }
  if (k == "called") return called_holds(c, hooks_.sdk_calls ? hooks_.sdk_calls(a[0]) : nullptr, seen);
  seen = "unknown condition " + q(k);
  return false;
}

}  // namespace crowns::frontend
