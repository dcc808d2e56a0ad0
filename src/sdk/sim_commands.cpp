// The scenario language's `sdk NETWORK ...` commands. One parser serves both the script
// reader (which only checks a line, so that a bad one is refused before anything runs) and
// the driver (which runs it).

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "sdk/sims.hpp"

namespace crowns::sdk {

namespace {

std::string lower(std::string s) {
  // The cast through unsigned char matters: tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::optional<int> whole(const std::string& s) {
  int v = 0;
  const char* end = s.data() + s.size();
  auto r = std::from_chars(s.data(), end, v);
  // The whole text must be used up, so "12x", " 5" and "+5" are refused, as are an empty text and
  // a number too large for int. "-3" is accepted, so callers check the range themselves.
  if (s.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

// As strict as whole(), but from_chars also reads "inf" and "nan", so a caller that needs a finite
// number has to test for it.
std::optional<double> number(const std::string& s) {
  double v = 0;
  const char* end = s.data() + s.size();
  auto r = std::from_chars(s.data(), end, v);
  if (s.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

// A playback status by its name in any letter case, or by its number.
std::optional<int> playback_status(const std::string& s) {
  // A number is taken as it is, even outside 0 to 8, so 42 comes back as 42. Only text that is no
  // whole number is compared with the names.
  if (auto n = whole(s)) return n;
  for (int v = 0; v <= 8; ++v)
    if (lower(audiomob::to_string(static_cast<audiomob::AdPlaybackStatus>(v))) == lower(s)) return v;
  return std::nullopt;
}

std::optional<bool> yes_no(const std::string& s) {
  if (s == "yes") return true;
  if (s == "no") return false;
  return std::nullopt;
}

// "1,3,7": purpose numbers 1 to 11, each at most once; an empty list is refused.
std::optional<std::set<int>> purpose_list(const std::string& s) {
  std::set<int> out;
  std::size_t start = 0;
  // The end is included so that the piece after a last comma is looked at too: "1," leaves an
  // empty piece, which whole() refuses. For "1,3,7" the pieces start at 0, 2 and 4, then start
  // becomes 6 and the loop ends.
  while (start <= s.size()) {
    const std::size_t comma = std::min(s.find(',', start), s.size());
    auto v = whole(s.substr(start, comma - start));
    // The insertion comes last, so it sees only numbers in range, and it fails on one already
    // there: "3,3" is refused.
    if (!v || *v < 1 || *v > tcf::kPurposes || !out.insert(*v).second) return std::nullopt;
    start = comma + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// `sdk cmp ...`: the consent layer's answers and the consent SDK's behaviour.
bool run_cmp(Sims* sims, const std::vector<std::string>& a, std::string& why) {
  // The comma stores the message and then yields false, so a branch can refuse in one return.
  // After success the message is left as the caller had it.
  auto fail = [&](const std::string& w) { return why = w, false; };
  if (a.size() < 2)
    return fail("sdk cmp needs what to do (accept, deny, close, granular, settings, init-error or tcf)");
  const std::string& what = a[1];
  // Counts what follows the command word. a[2] exists only when n is at least 1, so each branch
  // tests n before reading it.
  const std::size_t n = a.size() - 2;
  // Null means check only. Each branch judges its arguments before it looks at this pointer, so
  // checking and running accept the same lines.
  ConsentSim* cmp = sims == nullptr ? nullptr : &sims->consent;
  if (what == "accept" || what == "deny" || what == "close") {
    if (n != 0) return fail("sdk cmp " + what + " takes nothing more");
    if (cmp != nullptr) {
      if (what == "accept") cmp->accept_all();
      if (what == "deny") cmp->deny_all();
      if (what == "close") cmp->close_layer();
    }
    return true;
  }
  if (what == "granular") {
    auto purposes = n == 1 ? purpose_list(a[2]) : std::nullopt;
    if (!purposes) return fail("sdk cmp granular takes the purposes consented, such as 1,3,7 (each 1 to 11)");
    if (cmp != nullptr) cmp->granular(*purposes);
    return true;
  }
  if (what == "settings") {
    if (n != 0) return fail("sdk cmp settings takes nothing more");
    if (cmp != nullptr) cmp->show_settings();
    return true;
  }
  if (what == "init-error") {
    if (n != 1 || a[2].empty()) return fail("sdk cmp init-error takes the error's text (one word or a quoted text)");
    if (cmp != nullptr) cmp->fail_next_init(a[2]);
    return true;
  }
  if (what == "tcf") {
    if (n != 1 || (a[2] != "now" && a[2] != "later")) return fail("sdk cmp tcf takes now or later");
    if (cmp != nullptr) cmp->answer_tcf_at_once(a[2] == "now");
    return true;
  }
  return fail("unknown cmp command \"" + what + "\"");
}

// Runs the command on `sims`, or only checks it when `sims` is none.
bool run(Sims* sims, const std::vector<std::string>& a, std::string& why) {
  auto fail = [&](const std::string& w) { return why = w, false; };
  if (a.empty()) return fail("sdk needs a network and what to do");
  const std::string& net = a[0];
  if (net == "cmp") return run_cmp(sims, a, why);
  if (net != "audiomob" && net != "odeeo" && net != "gadsme")
    return fail("unknown SDK \"" + net + "\" (audiomob, odeeo, gadsme or cmp)");
  if (a.size() < 2) return fail("sdk " + net + " needs what to do");
  const std::string& what = a[1];
  const std::size_t n = a.size() - 2;
  NetworkSim* sim = sims == nullptr     ? nullptr
                    : net == "audiomob" ? static_cast<NetworkSim*>(&sims->audiomob)
                    : net == "odeeo"    ? static_cast<NetworkSim*>(&sims->odeeo)
                                        : static_cast<NetworkSim*>(&sims->gadsme);

  if (what == "auto" || what == "manual") {
    if (n != 0) return fail("sdk " + net + " " + what + " takes nothing more");
    if (sim != nullptr) sim->set_auto(what == "auto");
    return true;
  }
  if (what == "order") {
    if (n != 1 || (a[2] != "reward-first" && a[2] != "close-first"))
      return fail("sdk " + net + " order takes reward-first or close-first");
    // post_ending reads this setting when an ending is posted, so it applies from the next ending
    // on and not to one already waiting. The same goes for "duplicate" and "late".
    if (sim != nullptr) sim->set_close_first(a[2] == "close-first");
    return true;
  }
  if (what == "duplicate") {
    if (n != 1 || (a[2] != "on" && a[2] != "off")) return fail("sdk " + net + " duplicate takes on or off");
    if (sim != nullptr) sim->set_duplicate(a[2] == "on");
    return true;
  }
  if (what == "late") {
    auto v = n == 1 ? number(a[2]) : std::nullopt;
    // Infinity passes number() and is not below 0, and a comparison with NaN is false, so only the
    // isfinite test keeps both out.
    if (!v || !std::isfinite(*v) || *v < 0)
      return fail("sdk " + net + " late takes the seconds the reward comes after the play's end (0 or more)");
    if (sim != nullptr) sim->set_late(*v);
    return true;
  }
  // For gadsme this is skipped, and the line ends as an unknown gadsme command.
  if (what == "available" && net != "gadsme") {
    auto v = n == 1 ? yes_no(a[2]) : std::nullopt;
    if (!v) return fail("sdk " + net + " available takes yes or no");
    // A script gives yes or no here, never the empty value, so for a local network it can switch
    // the forced answer but not lift it.
    if (sim != nullptr) sim->force_available(*v);
    return true;
  }

  if (net == "audiomob") {
    if (what == "missing") {
      if (n != 0) return fail("sdk audiomob missing takes nothing more");
      if (sims != nullptr) sims->audiomob.set_missing(true);
      return true;
    }
    if (what == "status") {
      auto v = n == 1 ? playback_status(a[2]) : std::nullopt;
      // Only text that is neither a whole number nor a known name is refused, so a script can send
      // a status number that has no name.
      if (!v) return fail("sdk audiomob status takes a playback status's name or number");
      if (sims != nullptr) sims->audiomob.fire_status(*v);
      return true;
    }
    if (what == "fail") {
      auto v = n == 1 ? whole(a[2]) : std::nullopt;
      if (!v || (*v != 0 && *v != 1)) return fail("sdk audiomob fail takes 0 or 1");
      if (sims != nullptr) sims->audiomob.fire_failed(*v);
      return true;
    }
    if (what == "paid") {
      auto v = n == 1 ? number(a[2]) : std::nullopt;
      if (!v) return fail("sdk audiomob paid takes an eCPM number");
      if (sims != nullptr) sims->audiomob.fire_paid(*v);
      return true;
    }
    return fail("unknown audiomob command \"" + what + "\"");
  }

  if (net == "odeeo") {
    if (what == "init") {
      if (n < 1 || n > 3 || (a[2] != "ok" && a[2] != "fail"))
        return fail("sdk odeeo init takes ok or fail, then an optional code and text");
      // A missing code counts as 0, while one that is no whole number leaves this empty and is
      // refused. "init fail 7 offline" gives code 7 and the text "offline"; "init ok" gives 0 and
      // no text.
      std::optional<int> code = n >= 2 ? whole(a[3]) : std::optional<int>(0);
      if (!code) return fail("sdk odeeo init's code must be a whole number");
      // The line may come before or after the app initialises: answer_init delivers to a waiting
      // initialisation, or keeps the answer for the next one.
      if (sims != nullptr) sims->odeeo.answer_init(a[2] == "ok", *code, n == 3 ? a[4] : std::string());
      return true;
    }
    if (what == "reward") {
      auto v = n == 1 ? number(a[2]) : std::nullopt;
      if (!v) return fail("sdk odeeo reward takes an amount");
      // The reward callback carries a float, so the amount loses double precision here.
      if (sims != nullptr) sims->odeeo.fire_reward(static_cast<float>(*v));
      return true;
    }
    return fail("unknown odeeo command \"" + what + "\"");
  }

  // gadsme
  if (what == "ready" || what == "play" || what == "incomplete") {
    if (n != 0) return fail("sdk gadsme " + what + " takes nothing more");
    if (sims != nullptr) {
      if (what == "ready") sims->gadsme.fire_ready();
      if (what == "play") sims->gadsme.fire_play();
      if (what == "incomplete") sims->gadsme.fire_incomplete();
    }
    return true;
  }
  if (what == "cancel") {
    // Whole numbers without a named reason pass too, since only the form is checked.
    auto v = n == 1 ? whole(a[2]) : std::nullopt;
    if (!v) return fail("sdk gadsme cancel takes a cancel reason's number");
    if (sims != nullptr) sims->gadsme.fire_cancel(*v);
    return true;
  }
  if (what == "finish") {
    if (n != 1 || (a[2] != "true" && a[2] != "false")) return fail("sdk gadsme finish takes true or false");
    if (sims != nullptr) sims->gadsme.fire_finish(a[2] == "true");
    return true;
  }
  return fail("unknown gadsme command \"" + what + "\"");
}

}  // namespace

bool Sims::command(const std::vector<std::string>& args, std::string& why) { return run(this, args, why); }

bool Sims::check_command(const std::vector<std::string>& args, std::string& why) { return run(nullptr, args, why); }

}  // namespace crowns::sdk
