// The gadsme stand-in. A preload (auto) becomes ready after the settings' delay when the
// availability draw allows. A start (auto) of a ready advert reports playing, then the
// finish with true and the completion callback after the play length; the overlay's skip
// control reports an incomplete playthrough and a finish with false. A start without a
// ready advert is cancelled.

#include <utility>

#include "sdk/sims.hpp"

namespace crowns::sdk {

using gadsme::CancelReason;

GadsmeSim::GadsmeSim(NetworkSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays)
    : NetworkSim("gadsme", settings, deliveries, overlays) {}

void GadsmeSim::initialize() { calls_.add("initialize"); }

void GadsmeSim::allow_consent_dialog(bool allow) { calls_.add("allow_consent_dialog", {allow ? "true" : "false"}); }

void GadsmeSim::set_gdpr_consent(const std::string& consent) { calls_.add("set_gdpr_consent", {consent}); }

void GadsmeSim::preload() {
  calls_.add("preload");
  if (!auto_play_ || loaded_) return;
  if (!draw_available()) return;
  post(settings_.ready_seconds, [this] {
    if (!loaded_) {
      loaded_ = true;
      ++advert_;
      OnAudioAdReadyToPlay.fire(info());
    }
  });
}

void GadsmeSim::start(std::function<void(bool)> completion) {
  calls_.add("start");
  completion_ = std::move(completion);
  if (!auto_play_) return;
  deliveries_.cancel(play_tag_);
  if (!loaded_) {
    fire_cancel(static_cast<int>(CancelReason::InvalidData));
    post(0, [this] {
      if (auto done = std::exchange(completion_, nullptr)) done(false);
    });
    return;
  }
  loaded_ = false;
  post(0, [this] {
    open_overlay(settings_.play_seconds, [this] {
      deliveries_.cancel(play_tag_);
      close_overlay();
      fire_incomplete();
      fire_finish(false);
    });
    OnPlayAudioAd.fire(info());
  }, play_tag_);
  post(settings_.play_seconds, [this] {
    close_overlay();
    OnFinishAudioAd.fire(info(), true);
    if (auto done = std::exchange(completion_, nullptr)) done(true);
  }, play_tag_);
}

void GadsmeSim::fire_ready() {
  post(0, [this] {
    loaded_ = true;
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
  close_overlay();
  const auto r = static_cast<CancelReason>(reason);
  post(0, [this, r] { OnCancelAudioAd.fire(info(), r); });
}

void GadsmeSim::fire_finish(bool complete) {
  deliveries_.cancel(play_tag_);
  close_overlay();
  post(0, [this, complete] {
    OnFinishAudioAd.fire(info(), complete);
    if (auto done = std::exchange(completion_, nullptr)) done(complete);
  });
}

}  // namespace crowns::sdk
