// The odeeo stand-in. Initialisation (auto) succeeds after the settings' delay, unless a
// script has said how to answer. Availability is answered only once the initialisation has
// succeeded: yes while an advert is loaded, and with none a fill request is sent. A show
// (auto) consumes the loaded advert and, after the play length, fires the placement's
// reward callback and ends the play (its overlay closes and the close callback fires); the
// overlay's skip control ends the play without a reward. A show with no advert loaded ends
// the play at once without a reward, with a line in the log. The pause hook pauses the
// running play's timeline and its resumption resumes it.

#include "engine/log.hpp"
#include "sdk/sims.hpp"

namespace crowns::sdk {

OdeeoSim::OdeeoSim(NetworkSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays)
    : NetworkSim("odeeo", settings, deliveries, overlays) {}

// A scripted answer is used first, even in manual mode. Without one the request is marked as open;
// in auto mode success follows after ready_seconds, and in manual mode it waits for answer_init.
void OdeeoSim::initialize(const std::string& app_key) {
  calls_.add("initialize", {app_key});
  if (scripted_init_) {
    const InitAnswer a = *scripted_init_;
    // Cleared at once so that it answers one initialisation only; the next follows the normal path
    // or a newly scripted answer.
    scripted_init_.reset();
    post(0, [this, a] { deliver_init(a); });
    return;
  }
  init_asked_ = true;
  if (auto_play_) {
    post(settings_.ready_seconds, [this] {
      // Checked on delivery, since a script may have answered meanwhile. With a delay of 1 second
      // and a scripted failure delivered at 0.4, deliver_init has cleared the flag and this does
      // nothing.
      if (init_asked_) deliver_init(InitAnswer{true, 0, ""});
    });
  }
}

void OdeeoSim::answer_init(bool ok, int code, std::string text) {
  InitAnswer a{ok, code, std::move(text)};
  // With no open request the answer is kept for the next initialize; a later one replaces it.
  if (!init_asked_) {
    scripted_init_ = std::move(a);
    return;
  }
  post(0, [this, a] { deliver_init(a); });
}

void OdeeoSim::deliver_init(const InitAnswer& a) {
  // State changes before the events fire: a handler may call initialize again without its new
  // request being cleared here, and a success handler that asks is_available finds the SDK
  // initialised.
  init_asked_ = false;
  if (a.ok) {
    initialised_ = true;
    OnInitializationSuccess.fire();
  } else {
    OnInitializationFailed.fire(a.code, a.text);
  }
}

void OdeeoSim::set_publisher_user_id(const std::string& id) {
  calls_.add("set_publisher_user_id", {id});
  *user_ = id;
}

void OdeeoSim::create_placement(const std::string& placement) { calls_.add("create_placement", {placement}); }

void OdeeoSim::set_icon_position(const std::string& placement, odeeo::IconPosition position, int x, int y) {
  calls_.add("set_icon_position", {placement, odeeo::to_string(position), std::to_string(x), std::to_string(y)});
  icon_position_ = position;
  icon_x_ = x;
  icon_y_ = y;
}

// This call, not set_icon_position, hands the icon to the overlays, using the position stored so
// far. The position must therefore be set before the size to take effect.
void OdeeoSim::set_icon_size(const std::string& placement, int size) {
  calls_.add("set_icon_size", {placement, std::to_string(size)});
  icon_size_ = size;
  if (overlays_ == nullptr) return;
  // In IconPosition's order, since the enumerator's value is the index: BottomLeft is 2,
  // "bottom-left".
  static const char* const corners[] = {"top-left", "top-right", "bottom-left", "bottom-right",
                                        "left",     "right",     "top",         "bottom"};
  const int p = static_cast<int>(icon_position_);
  overlays_->set_icon(engine::OverlayIcon{network_, p >= 0 && p <= 7 ? corners[p] : "top-left",
                                          static_cast<float>(icon_x_), static_cast<float>(icon_y_),
                                          static_cast<float>(icon_size_)});
}

void OdeeoSim::track_rewarded(const std::string& placement) { calls_.add("track_rewarded", {placement}); }

// The first request for a placement creates its event. References into a std::map stay valid as
// other placements are added, so the caller may keep this one.
Event<float>& OdeeoSim::reward_callback(const std::string& placement) { return rewards_[placement]; }

Event<>& OdeeoSim::close_callback(const std::string& placement) { return closes_[placement]; }

std::size_t OdeeoSim::reward_subscriptions() const {
  std::size_t n = 0;
  for (const auto& [placement, event] : rewards_) n += event.count();
  return n;
}

void OdeeoSim::remove_placement(const std::string& placement) {
  calls_.add("remove_placement", {placement});
  // The loaded advert goes with the placement, and so does any fill request under way.
  take_advert();
  cancel_fill();
  if (overlays_ != nullptr) overlays_->remove_icon(network_);
}

bool OdeeoSim::is_available(const std::string& placement) {
  calls_.add("is_available", {placement});
  return initialised_ && ask_available();
}

std::function<void()> OdeeoSim::end_of(const std::string& placement) {
  return [this, placement] {
    close_overlay();
    closes_[placement].fire();
  };
}

void OdeeoSim::show(const std::string& placement, const std::string& custom_data) {
  calls_.add("show", {placement});
  shown_placement_ = placement;
  custom_data_ = custom_data;
  const bool had_advert = take_advert();
  const Report report = current_report_;
  if (!auto_play_) {
    play_running_ = true;
    return;
  }
  if (!had_advert) {
    // Refused; a play already under way goes on.
    engine::log().info("odeeo: no advert loaded for placement {}; the play ends without a reward", placement);
    post(0, [this, placement] { closes_[placement].fire(); });
    return;
  }
  deliveries_.cancel(play_tag_);
  play_running_ = true;
  open_overlay(settings_.play_seconds, [this, placement, report] {
    // Skipped: the play ends without a reward.
    deliveries_.cancel(play_tag_);
    close_overlay();
    play_running_ = false;
    report(false);
    post_ending(
        0, nullptr, [this, placement] { closes_[placement].fire(); }, 0);
  });
  if (paused_) {
    // Shown while paused: the play starts when the app comes back.
    play_left_ = settings_.play_seconds;
    retime_overlay(0, "Paused");
  }
  post(
      settings_.play_seconds, [this] { play_running_ = false; }, play_tag_);
  post_ending(
      settings_.play_seconds,
      [this, placement, report] {
        report(true);
        rewards_[placement].fire(1.0f);
      },
      end_of(placement), play_tag_);
}

void OdeeoSim::pause(bool paused) {
  calls_.add("pause", {paused ? "true" : "false"});
  if (paused == paused_) return;
  paused_ = paused;
  if (paused) {
    deliveries_.hold(play_tag_);
    if (playing()) play_left_ = layer_.ends_at - now();
    retime_overlay(0, "Paused");
  } else {
    deliveries_.release(play_tag_);
    retime_overlay(now() + play_left_, "");
  }
}

void OdeeoSim::fire_reward(float amount) {
  deliveries_.cancel(play_tag_);
  if (play_running_) {
    // The reward of the play under way, which ends with it.
    play_running_ = false;
    const Report report = current_report_ ? current_report_ : Report([](bool) {});
    post_ending(
        0,
        [this, p = shown_placement_, amount, report] {
          report(true);
          rewards_[p].fire(amount);
        },
        end_of(shown_placement_), 0);
    return;
  }
  close_overlay();
  // The reward of the placement last shown, else of every placement the app prepared.
  post_ending(
      0,
      [this, amount] {
        if (!shown_placement_.empty()) {
          rewards_[shown_placement_].fire(amount);
          return;
        }
        for (auto& [placement, event] : rewards_) event.fire(amount);
      },
      nullptr, 0);
}

}  // namespace crowns::sdk
