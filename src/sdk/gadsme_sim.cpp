// The gadsme stand-in. A preload (auto) with nothing loaded and none under way is a fill
// request, answered after the settings' preload delay plus the fill latency: an advert
// (ready to play) at the availability share, else no fill, which says nothing. A loaded
// advert expires after the settings' expiry. A start (auto) consumes the loaded advert,
// reports playing, then after the play length fires the finish with true and the
// completion callback with true (the reward) and closes its overlay (the end); the
// overlay's skip control closes it and reports an incomplete playthrough, the finish with
// false and the completion callback with false. A start with no advert loaded is cancelled
// with InvalidData and its completion callback answers false, as every started advert's
// does once it ends unrewarded.

#include <utility>

#include "sdk/sims.hpp"

namespace crowns::sdk {

using gadsme::CancelReason;

GadsmeSim::GadsmeSim(NetworkSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays)
    : NetworkSim("gadsme", settings, deliveries, overlays) {}

void GadsmeSim::initialize() { calls_.add("initialize"); }

void GadsmeSim::allow_consent_dialog(bool allow) { calls_.add("allow_consent_dialog", {allow ? "true" : "false"}); }

void GadsmeSim::set_gdpr_consent(const std::string& consent) { calls_.add("set_gdpr_consent", {consent}); }

void GadsmeSim::unreachable() {
  // The preload's advert cannot come: the SDK cancels with a network error.
  post(0, [this] { OnCancelAudioAd.fire(info(), CancelReason::NetworkError); });
}

void GadsmeSim::preload() {
  calls_.add("preload");
  if (!auto_play_ || loaded() || filling()) return;
  const double delay = settings_.ready_seconds + settings_.fill_latency_ms / 1000.0;
  request_fill(delay, [this, delay](bool filled) {
    if (!filled) return;
    ++advert_;
    // Answered inside the call: the event still waits for a frame boundary.
    if (delay <= 0) {
      post(0, [this] { OnAudioAdReadyToPlay.fire(info()); });
    } else {
      OnAudioAdReadyToPlay.fire(info());
    }
  });
}

std::function<void()> GadsmeSim::finished(std::function<void(bool)> done) {
  return [this, done = std::move(done)] {
    OnFinishAudioAd.fire(info(), true);
    if (done) done(true);
  };
}

std::function<void()> GadsmeSim::unfinished(std::function<void(bool)> done) {
  return [this, done = std::move(done)] {
    OnFinishAudioAd.fire(info(), false);
    if (done) done(false);
  };
}

void GadsmeSim::start(std::function<void(bool)> completion, const std::string& custom_data) {
  calls_.add("start");
  completion_ = std::move(completion);
  custom_data_ = custom_data;
  const bool had_advert = take_advert();
  const Report report = current_report_;
  if (!auto_play_) return;
  deliveries_.cancel(play_tag_);
  if (!had_advert) {
    fire_cancel(static_cast<int>(CancelReason::InvalidData));
    post(0, [this] {
      if (auto done = std::exchange(completion_, nullptr)) done(false);
    });
    return;
  }
  post(
      0,
      [this, report] {
        open_overlay(settings_.play_seconds, [this, report] {
          deliveries_.cancel(play_tag_);
          close_overlay();
          fire_incomplete();
          report(false);
          post_ending(0, nullptr, unfinished(std::exchange(completion_, nullptr)), 0);
        });
        OnPlayAudioAd.fire(info());
      },
      play_tag_);
  // The completion callback is this play's, whatever a later start sets; the play's end
  // lets it go, so a scripted finish after the end finds none.
  post_ending(
      settings_.play_seconds,
      [report, done = finished(completion_)] {
        report(true);
        done();
      },
      [this] {
        close_overlay();
        completion_ = nullptr;
      },
      play_tag_);
}

void GadsmeSim::fire_ready() {
  cancel_fill();
  post(0, [this] {
    load_advert();
    ++advert_;
    OnAudioAdReadyToPlay.fire(info());
  });
}

void GadsmeSim::fire_play() {
  post(0, [this] { OnPlayAudioAd.fire(info()); });
}

void GadsmeSim::fire_incomplete() {
  post(0, [this] { OnAudioAdIncompletePlaythrough.fire(info()); });
}

void GadsmeSim::fire_cancel(int reason) {
  deliveries_.cancel(play_tag_);
  if (current_report_) current_report_(false);
  close_overlay();
  const auto r = static_cast<CancelReason>(reason);
  post(0, [this, r] { OnCancelAudioAd.fire(info(), r); });
}

void GadsmeSim::fire_finish(bool complete) {
  deliveries_.cancel(play_tag_);
  auto done = std::exchange(completion_, nullptr);
  const Report report = current_report_ ? current_report_ : Report([](bool) {});
  if (complete) {
    post_ending(
        0,
        [report, f = finished(std::move(done))] {
          report(true);
          f();
        },
        [this] { close_overlay(); }, 0);
    return;
  }
  close_overlay();
  report(false);
  post_ending(0, nullptr, unfinished(std::move(done)), 0);
}

}  // namespace crowns::sdk
