/*
 * Shows the advert networks, selection cycle, consent and session in an ImGui window, with buttons
 * that drive the simulated SDKs. While the window is open, each draw copies the game's static
 * data, the sims and the session into state_ through read_inspector_state, and the section methods
 * print from that copy. A pressed button sends its command to the sims through act, and the
 * outcome is kept in last_action_ for the window's top line. The copy is not refreshed in between,
 * so the effects of a press show at the next draw. Buttons also record their centres, which
 * button_at looks up by name.
 */
#include "frontend/desktop/ad_debugger.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <imgui.h>

#include "app/ads/audio_ad_handler.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "frontend/desktop/fonts.hpp"
#include "wire/tag.hpp"

namespace crowns::frontend::desktop {

namespace {

// Which flag keeps a network from offering, as the controller's eligibility reads them
// (the first that is raised), then its count against its cap; empty when none does.
std::string stopped_by(int count, int cap) {
  // The order decides which reason is shown when several hold: with the vpn flag raised and the
  // cap reached, the text is "vpn".
  if (Data::vpn != 0) return "vpn";
  if (Data::proxy != 0) return "proxy";
  if (Data::tor != 0) return "tor";
  if (Data::relay != 0) return "relay";
  if (Data::device_id_string.empty()) return "no device id";
  // Reaching the cap is enough: 5 of 5 gives "cap", 4 of 5 does not, and a cap of 0 stops the
  // network from the start.
  if (count >= cap) return "cap";
  return {};
}

// The set is ordered, so the ids come out ascending: 7, 1 and 3 read "1, 3, 7".
std::string list_text(const std::set<int>& ids) {
  if (ids.empty()) return "none";
  std::string out;
  for (int id : ids) {
    if (!out.empty()) out += ", ";
    out += std::to_string(id);
  }
  return out;
}

std::string day_text(std::int64_t deciseconds) {
  // Tenths of a second are cut to whole seconds: 17000000000 becomes 1700000000, which prints as
  // 2023-11-14. gmtime_r keeps the date in UTC whatever the machine's time zone; it counts years
  // from 1900 and months from 0, hence the additions below.
  const std::time_t t = static_cast<std::time_t>(deciseconds / 10);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// A bar for a countdown: full when `left` is the whole period, empty when it is due.
void countdown(const char* label, double left, double period) {
  // An overdue timer gives a negative `left`, which is shown as 0.0 s; one beyond the period shows
  // as a full bar. With 12.5 left of 50 the bar stands at a quarter.
  const double clamped = std::clamp(left, 0.0, period);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f s", clamped);
  // A negative width makes ImGui end the bar 220 pixels short of the right edge, which leaves room
  // for the label on the same line. The period test avoids a division by zero.
  ImGui::ProgressBar(period > 0 ? static_cast<float>(clamped / period) : 0.0f, ImVec2(-220, 0), text);
  ImGui::SameLine();
  ImGui::TextUnformatted(label);
}

// The panel's actions: what the scenario language's `sdk` commands do, per network.
struct Action {
  const char* label;
  std::vector<std::string> args;
};

// The lists are static, so the returned reference stays valid after the call and the panel can
// walk it while running an action.
const std::vector<Action>& actions(AdNetwork n) {
  static const std::vector<Action> audiomob = {
      {"available yes", {"audiomob", "available", "yes"}},
      {"available no", {"audiomob", "available", "no"}},
      {"reward (Finished)", {"audiomob", "status", "Finished"}},
      {"skip", {"audiomob", "status", "Skipped"}},
      {"fail", {"audiomob", "fail", "1"}},
  };
  static const std::vector<Action> odeeo = {
      {"available yes", {"odeeo", "available", "yes"}}, {"available no", {"odeeo", "available", "no"}},
      {"reward 1", {"odeeo", "reward", "1"}},           {"init ok", {"odeeo", "init", "ok"}},
      {"init fail", {"odeeo", "init", "fail"}},
  };
  static const std::vector<Action> gadsme = {
      {"available yes", {"gadsme", "available", "yes"}},
      {"available no", {"gadsme", "available", "no"}},
      {"ready", {"gadsme", "ready"}},
      {"reward (finish true)", {"gadsme", "finish", "true"}},
      {"fail (cancel)", {"gadsme", "cancel", "1"}},
  };
  switch (n) {
    case AdNetwork::audiomob: return audiomob;
    case AdNetwork::odeeo: return odeeo;
    // Leaves the switch for the return below it, so the function has a return value on every path.
    case AdNetwork::gadsme: break;
  }
  return gadsme;
}

}  // namespace

// Builds the snapshot afresh, so a field whose source is absent now keeps its default instead of a
// value from an earlier draw. `prefs` may be null, which leaves the TC string empty.
InspectorState read_inspector_state(const engine::Engine& engine, const sdk::Sims& sims,
                                    const engine::Preferences* prefs) {
  InspectorState s;
  s.now = engine.precise_time();
  // These three arrays are indexed by the AdNetwork value, so their order must follow the enum's;
  // a new network needs an entry in each.
  const int counts[3] = {Data::player.audiomob, Data::player.odeeo, Data::player.gadsme};
  const int caps[3] = {Data::audiomob, Data::odeeo, Data::gadsme};
  const sdk::NetworkSim* sim[3] = {&sims.audiomob, &sims.odeeo, &sims.gadsme};
  for (AdNetwork n : kAdNetworks) {
    const auto i = static_cast<std::size_t>(n);
    InspectorState::Network& out = s.networks[i];
    out.name = network_key(n);
    // odeeo reports its own initialisation; for the other two it is inferred from a set-up call
    // that their sim has recorded.
    switch (n) {
      case AdNetwork::audiomob: out.initialised = sims.audiomob.calls().count("set_custom_user") > 0; break;
      case AdNetwork::odeeo: out.initialised = sims.odeeo.initialised(); break;
      case AdNetwork::gadsme: out.initialised = sims.gadsme.calls().count("initialize") > 0; break;
    }
    out.count = counts[i];
    out.cap = caps[i];
    out.stopped_by = stopped_by(out.count, out.cap);
    out.eligible = out.stopped_by.empty();
    out.loaded = sim[i]->loaded();
    // Both parts are needed: offer_of names a network, but it counts as an offer only while
    // ad_available is set.
    out.offered = AudioAdHandler::ad_available && AudioAdHandler::offer_of == n;
    // With no current play the id stays empty, which draw_network shows as "no play".
    if (const Play* p = AudioAdHandler::plays.current(n)) {
      out.play_id = p->id;
      out.play_state = std::string(to_text(p->state));
    }
    const auto& events = AudioAdHandler::events.of(n);
    out.events.assign(events.begin(), events.end());
  }

  s.cycle_running = AudioAdHandler::advert_timer_set;
  s.advert_period = AudioAdHandler::advert_increment_timer;
  // The timers hold the engine time at which they fall due, so the time left is a difference: due
  // at 42.0 with the clock at 40.5 leaves 1.5. It goes negative once overdue, and countdown clamps
  // it.
  s.advert_timer_left = AudioAdHandler::advert_timer - s.now;
  s.failsafe = AudioAdHandler::advert_failsafe;
  s.flash_left = AudioAdHandler::flashTime - s.now;
  s.vpn_timer_left = AudioAdHandler::vpn_timer - s.now;
  s.offer_open = AudioAdHandler::ad_available;

  const sdk::ConsentSim& cmp = sims.consent;
  // The first match wins, so an open settings page is named ahead of the first layer, and plain
  // "initialised" means that neither is open.
  s.consent_layer = !cmp.initialised()       ? "not initialised"
                    : cmp.on_settings_page() ? "settings page open"
                    : cmp.layer_open()       ? "first layer open"
                                             : "initialised";
  s.user_consented = Data::UserConsented;
  if (prefs != nullptr) s.tc_string = engine::preference_text(*prefs, "IABTCF_TCString").value_or("");
  // tc_decoded is set only for a stored string that decodes; the id lists and the date are filled
  // in here alone, so they mean something only when it is true.
  if (const auto record = sdk::tcf::decode(s.tc_string); record && !s.tc_string.empty()) {
    s.tc_decoded = true;
    s.purposes = record->choice.purpose_consents;
    s.legitimate_interests = record->choice.purpose_legitimate_interests;
    s.special_features = record->choice.special_feature_optins;
    s.vendors = record->choice.vendor_consents;
    s.tc_created = day_text(record->created_deciseconds);
  }

  // The session may not exist yet, and its client is tested apart from it, so connection and
  // endpoints can stay unset while the rest is filled in.
  if (NetworkingManager* session = NetworkingManager::instance) {
    s.session = true;
    if (session->client) {
      s.connection = std::string(wire::to_text(session->client->state()));
      s.endpoints = session->client->endpoints();
    }
    const auto tag_text = [](std::optional<std::uint16_t> tag) {
      return tag ? std::string(wire::tag_name(*tag)) : std::string("none");
    };
    s.last_in = tag_text(session->last_received_tag());
    s.last_out = tag_text(session->last_sent_tag());
    s.bound_wallet = session->bound_wallet();
    s.receipts = session->receipts();
    s.offline = session->reports_offline();
    s.pending_crowns = session->pending_crowns();
    for (const AdvertReport& r : session->outbox().reports())
      s.outbox.push_back({r.network, r.play_id, r.wallet, r.crowns});
  }
  return s;
}

// `args` leaves out the leading "sdk", which is added here for display: a successful press reads
// "sdk audiomob available yes: done". On a refusal the sims' reason follows in brackets.
bool Inspector::act(const std::vector<std::string>& args) {
  std::string why;
  const bool ok = sims_.command(args, why);
  last_action_ = "sdk";
  for (const auto& a : args) {
    last_action_ += ' ';
    last_action_ += a;
  }
  last_action_ += ok ? ": done" : ": refused (";
  if (!ok) {
    last_action_ += why;
    last_action_ += ')';
  }
  return ok;
}

// The name is the owner and the label joined by a space, as button builds it: "cmp accept all".
// Nothing is returned for a button that was not laid out, for instance in a folded section.
std::optional<std::pair<float, float>> Inspector::button_at(const std::string& name) const {
  const auto it = buttons_.find(name);
  if (it == buttons_.end()) return std::nullopt;
  return it->second;
}

bool Inspector::button(const std::string& owner, const char* label) {
  const bool pressed = ImGui::SmallButton(label);
  // ImGui reports the rectangle of the last item, so this must directly follow the button. Corners
  // (10, 20) and (50, 40) store the centre (30, 30).
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  std::string name = owner;
  name += ' ';
  name += label;
  buttons_[name] = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  return pressed;
}

void Inspector::draw(FontCache& fonts, int window_width, int window_height) {
  if (!open_) return;
  // Emptied before each drawing so that buttons of a section folded since then do not keep an old
  // position.
  buttons_.clear();
  state_ = read_inspector_state(engine_, sims_, engine_.find_service<engine::Preferences>());

  // Sized to the window as the scene is: a 1080x1920 window reads 22-pixel text.
  const int pixels = FontCache::clamp_pixels(static_cast<float>(window_height) / 1920.0f * 22.0f);
  const ImFont* font = fonts.get(pixels, false, "");
  // A null font leaves ImGui's current one in use; the PopFont at the end repeats this test
  // because pushes and pops must balance.
  if (font != nullptr) ImGui::PushFont(const_cast<ImFont*>(font));
  const float w = static_cast<float>(window_width);
  const float h = static_cast<float>(window_height);
  // These settings apply to the next Begin, so they must come before it. ImGuiCond_Once gives a
  // starting place and size without undoing the user's later moves.
  ImGui::SetNextWindowPos(ImVec2(w * 0.02f, h * 0.02f), ImGuiCond_Once);
  ImGui::SetNextWindowSize(ImVec2(w * 0.96f, h * 0.7f), ImGuiCond_Once);
  ImGui::SetNextWindowBgAlpha(0.92f);
  // The close button clears open_ through the pointer, and the next draw then returns at once.
  // Begin is false when the window is collapsed, yet ImGui wants End called either way, so End
  // stands outside the test.
  if (ImGui::Begin("Advert inspector (F12)", &open_)) {
    ImGui::Text("engine time %.2f s", state_.now);
    if (!last_action_.empty()) {
      ImGui::SameLine();
      ImGui::TextDisabled("| %s", last_action_.c_str());
    }
    if (ImGui::CollapsingHeader("Networks", ImGuiTreeNodeFlags_DefaultOpen))
      for (const auto& n : state_.networks) draw_network(n);
    if (ImGui::CollapsingHeader("Selection cycle", ImGuiTreeNodeFlags_DefaultOpen)) draw_cycle();
    if (ImGui::CollapsingHeader("Consent", ImGuiTreeNodeFlags_DefaultOpen)) draw_consent();
    if (ImGui::CollapsingHeader("Session", ImGuiTreeNodeFlags_DefaultOpen)) draw_session();
  }
  ImGui::End();
  if (font != nullptr) ImGui::PopFont();
}

void Inspector::draw_network(const InspectorState::Network& n) {
  // Paired with the PopID at the end, which is reached whether or not the tree node is unfolded.
  // TreePop, by contrast, belongs inside the test, since it is due only for an open node.
  ImGui::PushID(n.name.c_str());
  const ImVec4 green(0.4f, 0.9f, 0.4f, 1), red(1.0f, 0.45f, 0.4f, 1), grey(0.7f, 0.7f, 0.7f, 1);
  if (ImGui::TreeNodeEx(n.name.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextColored(n.initialised ? green : red, n.initialised ? "initialised" : "not initialised");
    ImGui::SameLine();
    if (n.eligible)
      ImGui::TextColored(green, "| eligible");
    else
      ImGui::TextColored(red, "| not eligible: %s", n.stopped_by.c_str());
    ImGui::SameLine();
    ImGui::TextColored(n.loaded ? green : grey, n.loaded ? "| loaded" : "| nothing loaded");
    ImGui::SameLine();
    ImGui::Text("| %d / %d today", n.count, n.cap);
    if (n.offered) {
      ImGui::SameLine();
      ImGui::TextColored(green, "| offered");
    }
    if (n.play_id.empty())
      ImGui::TextDisabled("no play");
    else
      ImGui::Text("play %s: %s", n.play_id.c_str(), n.play_state.c_str());
    // The network is worked out from the element's position, so `n` must be an element of
    // state_.networks itself; a copy would give a meaningless index.
    const auto& list = actions(static_cast<AdNetwork>(&n - state_.networks.data()));
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      // Running the action in the middle of drawing leaves `n` and `list` intact, because act
      // changes neither state_ nor the static lists.
      if (button(n.name, list[i].label)) act(list[i].args);
    }
    // The events node has the fixed id "events" apart from its printed title, so it stays folded
    // or unfolded as the count in the title changes.
    if (n.events.empty()) {
      ImGui::TextDisabled("no events yet");
    } else if (ImGui::TreeNodeEx("events", ImGuiTreeNodeFlags_DefaultOpen, "events, newest first (%zu)",
                                 n.events.size())) {
      // Newest first.
      for (auto it = n.events.rbegin(); it != n.events.rend(); ++it) ImGui::Text("%9.2f  %s", it->at, it->text.c_str());
      ImGui::TreePop();
    }
    ImGui::TreePop();
  }
  ImGui::PopID();
}

void Inspector::draw_cycle() {
  const InspectorState& s = state_;
  // The bars below are drawn even when the cycle is stopped, from whatever the timers last held.
  if (!s.cycle_running) ImGui::TextDisabled("the cycle is not running");
  countdown("advert timer", s.advert_timer_left, s.advert_period);
  char text[32];
  std::snprintf(text, sizeof text, "%d / %d", s.failsafe, InspectorState::kFailsafeTurns);
  // The cast makes this a fractional division; between integers the bar would stay empty until the
  // last turn.
  ImGui::ProgressBar(static_cast<float>(s.failsafe) / InspectorState::kFailsafeTurns, ImVec2(-220, 0), text);
  ImGui::SameLine();
  ImGui::TextUnformatted("failsafe");
  // The 5.0 only sets the scale of the bar: 2.5 seconds left fills half of it.
  countdown("flash", s.flash_left, 5.0);
  countdown("VPN timer", s.vpn_timer_left, InspectorState::kVpnPeriod);
  ImGui::Text("offer open: %s", s.offer_open ? "yes" : "no");
}

void Inspector::draw_consent() {
  const InspectorState& s = state_;
  ImGui::Text("layer: %s | consented: %s", s.consent_layer.c_str(), s.user_consented ? "yes" : "no");
  // The buttons come before the early returns below, so consent can be given or denied while no
  // string is stored or the stored one cannot be read.
  if (button("cmp", "accept all")) act({"cmp", "accept"});
  ImGui::SameLine();
  if (button("cmp", "deny all")) act({"cmp", "deny"});
  if (s.tc_string.empty()) {
    ImGui::TextDisabled("no TC string stored");
    return;
  }
  ImGui::TextWrapped("TC string: %s", s.tc_string.c_str());
  if (!s.tc_decoded) {
    ImGui::TextColored(ImVec4(1, 0.45f, 0.4f, 1), "the stored TC string cannot be read");
    return;
  }
  ImGui::Text("created %s", s.tc_created.c_str());
  ImGui::Text("purposes consented: %s", list_text(s.purposes).c_str());
  ImGui::Text("legitimate interest: %s", list_text(s.legitimate_interests).c_str());
  ImGui::Text("special features: %s", list_text(s.special_features).c_str());
  ImGui::Text("vendors consented: %s", list_text(s.vendors).c_str());
}

void Inspector::draw_session() {
  const InspectorState& s = state_;
  if (!s.session) {
    ImGui::TextDisabled("no session yet");
    return;
  }
  ImGui::Text("connection: %s", s.connection.c_str());
  // Passed through "%s" rather than as the format, so a percent sign in the text is printed as it
  // stands.
  if (!s.endpoints.empty()) ImGui::TextWrapped("%s", s.endpoints.c_str());
  ImGui::Text("last in: %s | last out: %s", s.last_in.c_str(), s.last_out.c_str());
  // An empty wallet means the session is bound to none, shown as "nobody".
  ImGui::Text("bound to: %s | receipts: %s", s.bound_wallet.empty() ? "nobody" : s.bound_wallet.c_str(),
              s.receipts ? "on" : "off");
  ImGui::Text("outbox: %zu report(s), %.2f crowns on their way%s", s.outbox.size(), s.pending_crowns,
              s.offline ? " (offline)" : "");
  for (const auto& r : s.outbox)
    ImGui::BulletText("%s %s %.2f  %s", r.network.c_str(), r.play_id.c_str(), r.crowns, r.wallet.c_str());
}

}  // namespace crowns::frontend::desktop
