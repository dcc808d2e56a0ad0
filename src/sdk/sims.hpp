#pragma once
// The simulated stand-ins of the three ad networks' SDKs and of the consent SDK's TCF
// request. Each records every call the app makes on it, delivers its events on the main
// thread at a frame boundary after the call that caused them, and, unless switched to
// manual, behaves like a live network: each holds at most one loaded advert, which a fill
// request brings (answered after a latency, now and then with no fill) and which expires
// after a while; a play consumes it and runs a timeline in engine time with an overlay
// above the app; a play asked for with nothing loaded is refused with the network's own
// failure event; odeeo's initialisation succeeds after a short delay, and a gadsme preload
// becomes ready after a while. How a play's reward and end arrive (their order, twice, the
// reward late) can be scripted, as networks differ in it. Scripts drive them with
// `sdk NETWORK ...` (command()).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "engine/overlay.hpp"
#include "sdk/ads_link.hpp"
#include "sdk/audiomob.hpp"
#include "sdk/consent.hpp"
#include "sdk/events.hpp"
#include "sdk/gadsme.hpp"
#include "sdk/odeeo.hpp"
#include "sdk/sim_settings.hpp"
#include "sdk/tcf.hpp"

namespace crowns::engine {
class Engine;
class Preferences;
}  // namespace crowns::engine

namespace crowns::sdk {

// What every network's stand-in has: its settings, the shared delivery queue, the call
// record, the loaded advert and its fill requests, the overlay of a play, and how a play's
// reward and end are delivered.
class NetworkSim {
 public:
  NetworkSim(std::string network, NetworkSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays);
  virtual ~NetworkSim() = default;
  NetworkSim(const NetworkSim&) = delete;
  NetworkSim& operator=(const NetworkSim&) = delete;

  const std::string& network() const { return network_; }
  const CallLog& calls() const { return calls_; }
  bool auto_play() const { return auto_play_; }
  void set_auto(bool on) { auto_play_ = on; }
  // A scripted answer to every availability question; none: fill requests decide. A forced
  // yes means an advert is always loaded (a play consumes one and the next is there); a
  // forced no drops the loaded advert and any fill request under way.
  void force_available(std::optional<bool> v);
  bool playing() const { return overlay_ != 0; }
  // An advert is loaded and has not expired.
  bool loaded() const;
  // A fill request has been sent and not answered yet.
  bool filling() const { return filling_; }

  // How a play's reward and its end are delivered: `close_first` puts the end before the
  // reward at the same frame boundary; `duplicate` delivers each twice; `late` seconds
  // (0 or more) puts the reward that long after the end.
  void set_close_first(bool on) { close_first_ = on; }
  void set_duplicate(bool on) { duplicate_ = on; }
  void set_late(double seconds) { late_ = seconds; }

  // Server mode: the network's server at `ads_url` fills and hears each play's end, through
  // `link`; `admin_url` is where `available yes|no` sets the network's fill.
  void use_server(AdsLink* link, std::string ads_url, std::string admin_url);
  bool server_mode() const { return link_ != nullptr; }
  // The publisher's user that fill requests name (the stand-ins share it: the signed-in player).
  void share_user(std::shared_ptr<std::string> user) { user_ = std::move(user); }
  // The loaded advert's impression id (server mode); empty when none.
  const std::string& impression() const { return impression_; }

 protected:
  // How the play just started tells its network how it ended (server mode; once, the first
  // call counts; local mode: nothing).
  using Report = std::function<void(bool completed)>;
  Report report_for_play();
  // Drops a fill request under way.
  void cancel_fill();
  // The network could not be reached for a fill: each network says so its own way.
  virtual void unreachable() {}
  double now() const { return deliveries_.now(); }
  void post(double delay, std::function<void()> fn, int tag = 0) {
    deliveries_.post(now() + delay, std::move(fn), tag);
  }
  // An availability question: yes while an advert is loaded; with nothing loaded and no
  // fill request under way, it sends one (answered inside this call when the latency is 0).
  bool ask_available();
  // Consumes the loaded advert for a play; false when there is none.
  bool take_advert();
  // An advert is loaded now, expiring after the settings' expiry.
  void load_advert();
  // Sends a fill request answered `delay` seconds from now (inside this call for 0): an
  // advert at the settings' share, else no fill. `answered` hears which.
  void request_fill(double delay, std::function<void(bool)> answered = {});
  // A play's last events, `delay` seconds from now, in group `tag`: the reward (none for a
  // play that earned nothing) and the end (none for a reward without a play), as the
  // order, duplicate and late switches say. A late reward belongs to no group, as it is
  // sent after the play: a later play does not cancel it nor does a pause hold it.
  void post_ending(double delay, std::function<void()> reward, std::function<void()> end, int tag);
  // The overlay of a play that ends `seconds` from now; `skip` is its skip control.
  void open_overlay(double seconds, std::function<void()> skip);
  void close_overlay();
  // The open overlay's expected end and text (a paused play: no end, and says so).
  void retime_overlay(double ends_at, std::string body);

  std::string network_;
  NetworkSimSettings settings_;
  Deliveries& deliveries_;
  engine::Overlays* overlays_;
  CallLog calls_;
  bool auto_play_;
  std::optional<bool> forced_available_;
  std::mt19937 rng_;
  int overlay_ = 0;
  engine::Overlay layer_;               // what the open overlay shows
  int play_tag_;                        // the deliveries of the current play's timeline
  int fill_tag_;                        // the answer of the fill request under way
  std::optional<double> loaded_until_;  // the loaded advert's expiry; none: nothing loaded
  bool filling_ = false;
  bool close_first_ = false;
  bool duplicate_ = false;
  double late_ = 0;
  AdsLink* link_ = nullptr;
  std::string ads_url_, admin_url_;
  std::shared_ptr<std::string> user_ = std::make_shared<std::string>();
  std::string impression_;   // the loaded advert's (server mode)
  std::string custom_data_;  // what the last play call carried: the app's play id
  int fill_generation_ = 0;  // a fill answer of an older generation was cancelled
  Report current_report_;    // the last started play's
};

class AudiomobSim final : public NetworkSim, public audiomob::Sdk, public audiomob::Plugin {
 public:
  AudiomobSim(NetworkSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays);

  audiomob::Plugin* plugin_instance() override { return missing_ ? nullptr : this; }
  void set_custom_user(const std::string& type, const std::string& id) override;
  void send_stored_consent(bool on) override;
  bool is_available(const std::string& ad_unit) override;
  void play(const std::string& ad_unit, const std::string& custom_data = {}) override;

  // Scripts and tests: each fires at the next frame boundary.
  void set_missing(bool m) { missing_ = m; }
  // Where the consent layer stores its answer as the IAB's in-app keys; the stored consent
  // that send_stored_consent(true) sends is read from there.
  void set_preferences(engine::Preferences* p) { preferences_ = p; }
  // The TC string the last send_stored_consent(true) sent; empty when none was stored.
  const std::string& sent_consent() const { return sent_consent_; }
  void fire_status(int status);
  void fire_failed(int reason);
  void fire_paid(double ecpm);

 private:
  void unreachable() override;
  bool missing_ = false;
  int sequence_ = 0;
  engine::Preferences* preferences_ = nullptr;
  std::string sent_consent_;
};

class OdeeoSim final : public NetworkSim, public odeeo::Sdk {
 public:
  OdeeoSim(NetworkSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays);

  void initialize(const std::string& app_key) override;
  void set_publisher_user_id(const std::string& id) override;
  void create_placement(const std::string& placement) override;
  void set_icon_position(const std::string& placement, odeeo::IconPosition position, int x, int y) override;
  void set_icon_size(const std::string& placement, int size) override;
  void track_rewarded(const std::string& placement) override;
  Event<float>& reward_callback(const std::string& placement) override;
  Event<>& close_callback(const std::string& placement) override;
  void remove_placement(const std::string& placement) override;
  bool is_available(const std::string& placement) override;
  void show(const std::string& placement, const std::string& custom_data = {}) override;
  void pause(bool paused) override;

  // `sdk odeeo init ...`: at once when the app has asked and had no answer, else when it asks.
  void answer_init(bool ok, int code, std::string text);
  // The reward of the play under way, which ends it; with no play, the reward alone.
  void fire_reward(float amount);
  bool initialised() const { return initialised_; }
  bool paused() const { return paused_; }
  std::size_t reward_subscriptions() const;

 private:
  struct InitAnswer {
    bool ok;
    int code;
    std::string text;
  };
  void deliver_init(const InitAnswer& a);

  // The end of a play of `placement`: the overlay closes and the close callback fires.
  std::function<void()> end_of(const std::string& placement);

  std::optional<InitAnswer> scripted_init_;
  bool init_asked_ = false;  // asked and not answered yet
  bool initialised_ = false;
  std::string shown_placement_;
  bool play_running_ = false;  // shown and not ended yet
  bool paused_ = false;
  double play_left_ = 0;  // while paused: what the running play had left
  std::map<std::string, Event<float>> rewards_;
  std::map<std::string, Event<>> closes_;
  odeeo::IconPosition icon_position_ = odeeo::IconPosition::TopLeft;
  int icon_x_ = 0, icon_y_ = 0, icon_size_ = 0;
};

class GadsmeSim final : public NetworkSim, public gadsme::Sdk {
 public:
  GadsmeSim(NetworkSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays);

  void initialize() override;
  void allow_consent_dialog(bool allow) override;
  void preload() override;
  void start(std::function<void(bool)> completion, const std::string& custom_data = {}) override;
  void set_gdpr_consent(const std::string& consent) override;

  // An advert is loaded and ready (any preload under way is dropped).
  void fire_ready();
  void fire_play();
  void fire_incomplete();
  void fire_cancel(int reason);
  // The finish event, then the started advert's completion callback with the same value.
  void fire_finish(bool complete);

 private:
  void unreachable() override;
  gadsme::AudioAdInfo info() const { return gadsme::AudioAdInfo{advert_}; }
  // A play's end without its reward: the finish event with false and the completion
  // callback with false.
  std::function<void()> unfinished(std::function<void(bool)> done);
  // The reward: the finish event with true and the completion callback with true.
  std::function<void()> finished(std::function<void(bool)> done);
  int advert_ = 0;
  std::function<void(bool)> completion_;
};

// The consent-management SDK's stand-in. Its first layer is an overlay that covers the
// screen until the player (a click in the window, `sdk cmp ...` in a script) answers it;
// each answer becomes a real TCF v2.2 string, stored with the IAB's in-app keys in the
// preferences as phones store them. Before the SDK is initialised a TCF request answers
// with the stored string, or the empty text when there is none.
class ConsentSim final : public consent::Sdk {
 public:
  ConsentSim(ConsentSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays,
             engine::Preferences* preferences);
  ~ConsentSim() override;
  ConsentSim(const ConsentSim&) = delete;
  ConsentSim& operator=(const ConsentSim&) = delete;

  void initialize(std::function<void(int)> on_ready, std::function<void(const std::string&)> on_error) override;
  void show_first_layer(std::function<void(const consent::UserResponse&)> on_dismissed) override;
  void request_tcf_data(std::function<void(const consent::TcfData&)> callback) override;
  const CallLog& calls() const { return calls_; }

  // The UTC clock the TC strings are stamped with (the engine's, from attach()).
  void set_clock(std::function<std::int64_t()> now_deciseconds) { now_deciseconds_ = std::move(now_deciseconds); }

  // The player's answers, from the window's layer or a script. An answer given while no
  // layer is open is kept for the next one.
  void accept_all();
  void deny_all();
  void close_layer();
  void granular(const std::set<int>& purposes);
  // The next initialisation fails with this message.
  void fail_next_init(std::string message) { init_error_ = std::move(message); }
  // The TCF data answers inside the request call (true, the default) or a frame later.
  void answer_tcf_at_once(bool on) { tcf_at_once_ = on; }

  bool layer_open() const { return overlay_ != 0; }
  // The layer's settings page: a switch per purpose and "Save choices" (which answers with
  // the purposes switched on); `toggle_purpose` turns one switch.
  void show_settings();
  void show_first_page();  // the settings page's Back
  void toggle_purpose(int purpose);
  bool on_settings_page() const { return settings_page_; }
  bool initialised() const { return initialised_; }
  // The TC string that an answer of this kind writes now (what the layer stores).
  std::string tc_string_for(consent::Interaction interaction, const std::set<int>& purposes) const;
  const ConsentSimSettings& settings() const { return settings_; }

 private:
  struct Answer {
    consent::Interaction interaction;
    std::set<int> purposes;
  };
  void answer(Answer a);
  void dismiss(const Answer& a);
  engine::Overlay layer();  // the open page, as the window draws it
  void store(const tcf::Choice& choice, const std::string& tc);
  std::set<int> vendors() const;

  ConsentSimSettings settings_;
  Deliveries& deliveries_;
  engine::Overlays* overlays_;
  engine::Preferences* preferences_;
  CallLog calls_;
  std::function<std::int64_t()> now_deciseconds_;
  std::optional<std::string> init_error_;
  std::optional<Answer> pending_answer_;
  std::function<void(const consent::UserResponse&)> on_dismissed_;
  bool initialised_ = false;
  bool tcf_at_once_ = true;
  bool settings_page_ = false;
  std::set<int> switched_on_;  // the settings page's purposes
  int overlay_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The four stand-ins as a front end or a test installs them.
class Sims {
 public:
  Sims(const SimSettings& settings, engine::Overlays* overlays, engine::Preferences* preferences);
  // Provides the SDK interfaces as the engine's services and pumps the deliveries.
  void attach(engine::Engine& engine);

 private:
  std::unique_ptr<AdsLink> link_;  // server mode; outlives the stand-ins, whose answers it holds
  Deliveries deliveries_;          // before the stand-ins, which post to it

 public:
  Deliveries& deliveries() { return deliveries_; }
  AdsLink* link() { return link_.get(); }
  AudiomobSim audiomob;
  OdeeoSim odeeo;
  GadsmeSim gadsme;
  ConsentSim consent;

  // `sdk NETWORK ARGS...` of the scenario language; false with the reason when it cannot.
  bool command(const std::vector<std::string>& args, std::string& why);
  // The same command only checked, for the script reader.
  static bool check_command(const std::vector<std::string>& args, std::string& why);
  // The call record of "audiomob", "odeeo", "gadsme" or "cmp"; none for any other name.
  const CallLog* calls(const std::string& network) const;
  // The operations `called` may name for a network; empty for an unknown network.
  static const std::vector<std::string>& operations(const std::string& network);
};

}  // namespace crowns::sdk
