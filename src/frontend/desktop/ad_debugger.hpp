#pragma once
// The advert inspector: a Dear ImGui panel over the app (F12, or --inspector to start with
// it open) for the people who test and ship it. It reads the app's own state each frame it
// is open: per network whether it is initialised and eligible (and which flag stops it), an
// advert loaded, its count against its cap, its play and the last SDK events; the
// selection cycle's timers; the consent layer and the stored TC string decoded; the
// session and its outbox of reports. Its buttons issue the same actions as the scenario
// language's `sdk ...` commands, so a case can be reproduced by hand.
//
// Closed it reads nothing and draws nothing: the window's idle frame stays as it was.

#include <array>
#include <map>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ads/event_log.hpp"
#include "engine/engine.hpp"
#include "engine/preferences.hpp"
#include "sdk/sims.hpp"

namespace crowns::frontend::desktop {

class FontCache;

// What the inspector shows, read from the app in one go.
struct InspectorState {
  struct Network {
    std::string name;          // "audiomob", "odeeo", "gadsme"
    bool initialised = false;  // the app's initialisation reached the SDK (odeeo: it answered)
    bool eligible = false;
    std::string stopped_by;  // the flag that keeps it from offering ("vpn", "cap", ...); empty when eligible
    bool loaded = false;     // the SDK holds an advert
    int count = 0;           // adverts credited today
    int cap = 0;
    bool offered = false;         // the open offer is this network's
    std::string play_id;          // the network's current play, empty when none
    std::string play_state;       // "offered", "playing", "rewarded", "ended"
    std::vector<AdEvent> events;  // oldest first
  };
  std::array<Network, 3> networks;
  double now = 0;  // engine seconds

  // The selection cycle.
  bool cycle_running = false;
  double advert_timer_left = 0;  // seconds to the next turn
  double advert_period = 10;
  int failsafe = 0;           // turns an advert has been playing; given up at kFailsafeTurns
  double flash_left = 0;      // seconds to the offer's next flash
  double vpn_timer_left = 0;  // seconds to the next public-address check
  bool offer_open = false;
  static constexpr int kFailsafeTurns = 10;
  static constexpr double kVpnPeriod = 300;

  // Consent.
  std::string consent_layer;  // "not initialised", "initialised", "first layer open", "settings page open"
  bool user_consented = false;
  std::string tc_string;  // as stored (IABTCF_TCString); empty when none
  bool tc_decoded = false;
  std::set<int> purposes;  // consented
  std::set<int> legitimate_interests;
  std::set<int> special_features;
  std::set<int> vendors;   // consented vendors
  std::string tc_created;  // "yyyy-mm-dd"

  // The session.
  bool session = false;    // a session object exists
  std::string connection;  // "Disconnected", "Connected", ...
  std::string endpoints;
  std::string last_in, last_out;  // the tags of the last message handled and sent
  std::string bound_wallet;
  bool receipts = false;
  bool offline = false;
  double pending_crowns = 0;
  struct Report {
    std::string network, play_id, wallet;
    double crowns = 0;
  };
  std::vector<Report> outbox;
};

InspectorState read_inspector_state(const engine::Engine& engine, const sdk::Sims& sims,
                                    const engine::Preferences* prefs);

class Inspector {
 public:
  Inspector(engine::Engine& engine, sdk::Sims& sims) : engine_(engine), sims_(sims) {}

  bool is_open() const { return open_; }
  void set_open(bool on) { open_ = on; }
  void toggle() { open_ = !open_; }

  // Between ImGui::NewFrame and ImGui::Render: reads the app and draws the panel.
  void draw(FontCache& fonts, int window_width, int window_height);
  // What the last drawn frame showed.
  const InspectorState& shown() const { return state_; }

  // One of the panel's actions, as `sdk ARGS...` would run it; the outcome is shown.
  bool act(const std::vector<std::string>& args);
  const std::string& last_action() const { return last_action_; }
  // Where the last drawn frame put a button, in window pixels: "audiomob available no",
  // "cmp accept all", ... (the network, then the button's label). None when not drawn.
  std::optional<std::pair<float, float>> button_at(const std::string& name) const;

 private:
  void draw_network(const InspectorState::Network& n);
  void draw_cycle();
  void draw_consent();
  void draw_session();
  // A button of the panel; true when pressed. Its place is kept for button_at.
  bool button(const std::string& owner, const char* label);

  engine::Engine& engine_;
  sdk::Sims& sims_;
  bool open_ = false;
  InspectorState state_;
  std::string last_action_;
  std::map<std::string, std::pair<float, float>> buttons_;
};

}  // namespace crowns::frontend::desktop
