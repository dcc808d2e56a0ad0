// What the three ad-network stand-ins share, the enumerations' names, and the four
// stand-ins as one installable set.

#include "engine/engine.hpp"
#include "engine/json.hpp"
#include "engine/log.hpp"
#include "engine/preferences.hpp"
#include "sdk/sims.hpp"

namespace crowns::sdk {

// ---- Names as the SDKs spell them -------------------------------------------------------

std::string audiomob::to_string(AdPlaybackStatus s) {
  static const char* const names[] = {"RequestFailed", "PlaybackFailed", "Started",   "Paused",  "Resumed",
                                      "Skipped",       "Stopped",        "Cancelled", "Finished"};
  const int v = static_cast<int>(s);
  // The array is indexed by the enumeration's own number, so the bound and the order of names must
  // follow it. A number outside 0 to 8 prints as digits: 9 gives "9".
  return v >= 0 && v <= 8 ? names[v] : std::to_string(v);
}

std::string audiomob::to_string(AdFailureReason r) {
  const int v = static_cast<int>(r);
  if (v == 0) return "RequestFailed";
  if (v == 1) return "PlaybackFailed";
  return std::to_string(v);
}

std::string gadsme::to_string(CancelReason r) {
  switch (r) {
    case CancelReason::Unknown: return "Unknown";
    case CancelReason::NetworkError: return "NetworkError";
    case CancelReason::InvalidData: return "InvalidData";
    case CancelReason::AudioVolumeTooLowOrMuted: return "AudioVolumeTooLowOrMuted";
    case CancelReason::AnotherAudioAdActive: return "AnotherAudioAdActive";
    case CancelReason::CurrentAudioAdPlayingAudio: return "CurrentAudioAdPlayingAudio";
  }
  // The switch has no default, so a number cast to the type without a named reason ends up here
  // and prints as digits.
  return std::to_string(static_cast<int>(r));
}

std::string gadsme::AudioAdInfo::ToString() const { return "AudioAdInfo(id: " + std::to_string(id) + ")"; }

std::string odeeo::to_string(IconPosition p) {
  static const char* const names[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight",
                                      "Left",    "Right",    "Top",        "Bottom"};
  const int v = static_cast<int>(p);
  return v >= 0 && v <= 7 ? names[v] : std::to_string(v);
}

// ---- NetworkSim -------------------------------------------------------------------------

namespace {
int next_play_tag() {
  static int tag = 0;
  return ++tag;
}
}  // namespace

NetworkSim::NetworkSim(std::string network, NetworkSimSettings settings, Deliveries& deliveries,
                       engine::Overlays* overlays)
    : network_(std::move(network)),
      settings_(settings),
      deliveries_(deliveries),
      overlays_(overlays),
      auto_play_(settings.auto_play),
      rng_(settings.seed),
      play_tag_(next_play_tag()),
      fill_tag_(next_play_tag()) {}

void NetworkSim::use_server(AdsLink* link, std::string ads_url, std::string admin_url) {
  link_ = link;
  ads_url_ = std::move(ads_url);
  admin_url_ = std::move(admin_url);
}

// A local fill is a delivery under fill_tag_ and can be cancelled. A server's reply cannot be
// recalled, so the generation is raised and the reply, finding a different number, returns without
// calling its callback. Clearing filling_ lets the next availability question send a new request.
void NetworkSim::cancel_fill() {
  deliveries_.cancel(fill_tag_);
  ++fill_generation_;
  filling_ = false;
}

void NetworkSim::force_available(std::optional<bool> v) {
  if (server_mode()) {
    // The network's server decides fills: the script sets its share through the admin
    // interface, and a no drops what is loaded here too.
    if (v) {
      link_->post(admin_url_ + "/admin/ads/" + network_, {{"fill", *v ? "1" : "0"}},
                  [n = network_](const AdsLink::Reply& r) {
                    if (!r.reached || r.status != 200)
                      engine::log().warn("{}: the network's fill could not be set ({})", n, r.status);
                  });
    }
    if (v && !*v) {
      cancel_fill();
      loaded_until_.reset();
      impression_.clear();
    }
    return;
  }
  // A forced yes makes loaded() true with no advert behind it and outlasts plays, since
  // take_advert does not clear it. An empty value hands the answer back to the expiry time.
  forced_available_ = v;
  if (v && !*v) {
    cancel_fill();
    loaded_until_.reset();
  }
}

// The forced answer comes before the expiry, and the expiry moment itself is already too late:
// loaded at 10 s with an expiry of 60 s, the advert counts until just before 70 s.
bool NetworkSim::loaded() const {
  if (forced_available_) return *forced_available_;
  return loaded_until_ && now() < *loaded_until_;
}

void NetworkSim::load_advert() { loaded_until_ = now() + settings_.expiry_s; }

bool NetworkSim::ask_available() {
  if (loaded()) return true;
  if (forced_available_) return false;  // a forced no
  loaded_until_.reset();                // expired, if anything was loaded
  // filling_ keeps repeated questions from piling up requests. A local fill with no latency is
  // answered inside this call, which is why loaded() is asked once more below; otherwise a later
  // question sees the advert.
  if (!filling_) request_fill(settings_.fill_latency_ms / 1000.0);
  return loaded();
}

// Uses up the loaded advert for one play. With none loaded, current_report_ becomes null, so a
// caller must test the result or the report before calling it.
bool NetworkSim::take_advert() {
  if (!loaded()) {
    current_report_ = nullptr;
    return false;
  }
  loaded_until_.reset();
  // The report copies impression_, so it has to be built before the impression is cleared.
  current_report_ = report_for_play();
  impression_.clear();
  return true;
}

// Builds the call that tells the network's server how the play ended. Without a server or an
// impression it does nothing, so callers need no test of the mode. The sent flag is shared by all
// copies of the function, so a duplicated reward still posts one completion.
NetworkSim::Report NetworkSim::report_for_play() {
  if (!server_mode() || impression_.empty()) return [](bool) {};
  auto sent = std::make_shared<bool>(false);
  // The play is the user's who was signed in when it started, whoever the fill was for.
  return [this, sent, impression = impression_, play = custom_data_, user = *user_](bool completed) {
    if (*sent) return;
    *sent = true;
    link_->post(
        ads_url_ + "/" + network_ + "/complete",
        {{"impression_id", impression}, {"play_id", play}, {"completed", completed ? "1" : "0"}, {"user_id", user}},
        [n = network_, impression](const AdsLink::Reply& r) {
          if (!r.reached || r.status != 200) {
            engine::log().warn("{}: the end of impression {} did not reach the network ({})", n, impression,
                               r.reached ? std::to_string(r.status) : std::string("unreachable"));
          }
        });
  };
}

// The delay is in seconds and counts only for a local fill. The callback, when given, hears
// whether an advert was loaded, but not if a server request was dropped meanwhile.
void NetworkSim::request_fill(double delay, std::function<void(bool)> answered) {
  filling_ = true;
  if (server_mode()) {
    // The network's server answers after its own latency; its expiry holds.
    const int generation = ++fill_generation_;
    link_->post(ads_url_ + "/" + network_ + "/fill", {{"placement", network_}, {"device_id", ""}, {"user_id", *user_}},
                [this, generation, answered = std::move(answered)](const AdsLink::Reply& r) {
                  if (generation != fill_generation_) return;  // dropped meanwhile
                  filling_ = false;
                  bool filled = false;
                  if (!r.reached) {
                    engine::log().warn("{}: the network cannot be reached", network_);
                    unreachable();
                  } else if (const auto body = engine::read_json(r.body); body && r.status == 200) {
                    const auto* fill = engine::json_member(*body, {"fill"});
                    const auto id = engine::json_string(*body, {"impression_id"});
                    const auto* expiry = engine::json_member(*body, {"expires_in_s"});
                    // A fill needs a true flag, an impression id and a numeric expiry together. A
                    // 200 reply lacking one of them counts as no fill and is not logged. An expiry
                    // of 30 received at 100 s holds until 130 s.
                    if (fill && fill->is_boolean() && fill->get<bool>() && id && expiry && expiry->is_number()) {
                      filled = true;
                      impression_ = *id;
                      loaded_until_ = now() + expiry->get<double>();
                    }
                  } else {
                    engine::log().warn("{}: the network refused the fill request ({})", network_, r.status);
                  }
                  if (answered) answered(filled);
                });
    return;
  }
  auto answer = [this, answered = std::move(answered)] {
    filling_ = false;
    bool filled = false;
    // Shares of 1 and 0 do not draw from the generator, so they leave its sequence as it was. In
    // between, a share of 0.25 fills on a draw of 0.2 and not on 0.25.
    if (settings_.availability >= 1) {
      filled = true;
    } else if (settings_.availability > 0) {
      filled = std::uniform_real_distribution<double>(0, 1)(rng_) < settings_.availability;
    }
    if (filled) load_advert();
    if (answered) answered(filled);
  };
  // With no delay the callback runs before request_fill returns, so the caller's state must be
  // ready beforehand.
  if (delay <= 0) {
    answer();
    return;
  }
  post(delay, std::move(answer), fill_tag_);
}

// Posts the reward and the end of a play after the delay, in the order, number and lateness the
// script has set. These settings are read here, so a later change does not alter an ending already
// posted. A null reward posts the end alone, as for a skipped play.
void NetworkSim::post_ending(double delay, std::function<void()> reward, std::function<void()> end, int tag) {
  const int copies = duplicate_ ? 2 : 1;
  auto post_copies = [&](const std::function<void()>& fn, double at, int group) {
    for (int i = 0; i < copies; ++i) post(at, fn, group);
  };
  if (!reward) {
    if (end) post_copies(end, delay, tag);
    return;
  }
  if (late_ > 0) {
    if (end) post_copies(end, delay, tag);
    // Tag 0 is no play's group, so nothing will hold this ending back and the reward's time can be
    // fixed at once: a delay of 0 with 5 s late gives the reward at 5 s.
    if (tag == 0) {
      post_copies(reward, delay + late_, 0);
      return;
    }
    // The play's end may move (a pause), so the reward is timed from the end as delivered.
    post(
        delay,
        [this, reward, late = late_, copies] {
          // These posts leave out the play's tag: once the end has come, cancelling that group for
          // the next play must not take the late reward with it.
          for (int i = 0; i < copies; ++i) post(late, reward);
        },
        tag);
    return;
  }
  // Both are posted for the same moment, so the order of posting is all that tells close-first
  // from reward-first.
  if (end && close_first_) post_copies(end, delay, tag);
  post_copies(reward, delay, tag);
  if (end && !close_first_) post_copies(end, delay, tag);
}

void NetworkSim::open_overlay(double seconds, std::function<void()> skip) {
  close_overlay();
  if (overlays_ == nullptr) return;
  engine::Overlay o;
  o.owner = network_;
  o.title = network_ + " advert";
  o.ends_at = now() + seconds;
  o.skip_label = "Skip";
  o.skip = std::move(skip);
  // A copy is kept because update() takes the whole overlay, and the original is moved away on the
  // next line.
  layer_ = o;
  overlay_ = overlays_->open(std::move(o));
}

// An id of 0 means no overlay is open, so closing twice does nothing the second time.
void NetworkSim::close_overlay() {
  if (overlays_ != nullptr && overlay_ != 0) overlays_->close(overlay_);
  overlay_ = 0;
}

void NetworkSim::retime_overlay(double ends_at, std::string body) {
  if (overlays_ == nullptr || overlay_ == 0) return;
  layer_.ends_at = ends_at;
  layer_.body = std::move(body);
  overlays_->update(overlay_, layer_);
}

// ---- Sims -------------------------------------------------------------------------------

Sims::Sims(const SimSettings& settings, engine::Overlays* overlays, engine::Preferences* preferences)
    : audiomob(settings.audiomob, deliveries_, overlays),
      odeeo(settings.odeeo, deliveries_, overlays),
      gadsme(settings.gadsme, deliveries_, overlays),
      consent(settings.consent, deliveries_, overlays, preferences) {
  audiomob.set_preferences(preferences);
  // All three networks hold this one string, so a user id written through one of them is the user
  // the others send with their requests.
  const auto user = std::make_shared<std::string>();
  const std::pair<NetworkSim*, bool> networks[] = {
      {&audiomob, settings.audiomob.server}, {&odeeo, settings.odeeo.server}, {&gadsme, settings.gadsme.server}};
  for (const auto& [sim, server] : networks) {
    sim->share_user(user);
    if (!server) continue;
    // The link is made for the first network in server mode and shared by the rest. If all are
    // local it stays null, which attach tests.
    if (!link_) link_ = std::make_unique<AdsLink>();
    sim->use_server(link_.get(), settings.ads_url, settings.admin_url);
  }
}

void Sims::attach(engine::Engine& engine) {
  deliveries_.attach(engine);
  if (link_) link_->attach(engine);
  consent.set_clock([&engine] {
    // Milliseconds divided by 100 give tenths of a second, rounded down: 1234 ms becomes 12. The
    // engine is held by reference and must outlive the clock's use.
    return std::chrono::duration_cast<std::chrono::milliseconds>(engine.utc().now().time_since_epoch()).count() / 100;
  });
  engine.provide<audiomob::Sdk>(audiomob);
  engine.provide<odeeo::Sdk>(odeeo);
  engine.provide<gadsme::Sdk>(gadsme);
  engine.provide<consent::Sdk>(consent);
}

const CallLog* Sims::calls(const std::string& network) const {
  if (network == "audiomob") return &audiomob.calls();
  if (network == "odeeo") return &odeeo.calls();
  if (network == "gadsme") return &gadsme.calls();
  if (network == "cmp") return &consent.calls();
  return nullptr;
}

// The result is a reference, so an unknown network gets a static empty list rather than a
// temporary. The lists are not everything that is logged: odeeo's icon calls are left out.
const std::vector<std::string>& Sims::operations(const std::string& network) {
  static const std::vector<std::string> none;
  static const std::map<std::string, std::vector<std::string>> table = {
      {"audiomob", {"set_custom_user", "send_stored_consent", "play", "is_available"}},
      {"odeeo",
       {"initialize", "set_publisher_user_id", "create_placement", "remove_placement", "is_available", "show",
        "pause"}},
      {"gadsme", {"initialize", "allow_consent_dialog", "preload", "start", "set_gdpr_consent"}},
      {"cmp", {"initialize", "show_first_layer", "request_tcf_data"}},
  };
  auto it = table.find(network);
  return it == table.end() ? none : it->second;
}

}  // namespace crowns::sdk
