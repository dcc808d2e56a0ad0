// The audiomob stand-in. A play (auto) reports Started at the next frame boundary, pays,
// then reports Finished after the settings' play length; the overlay's skip control
// reports Skipped instead. An advert that is not available fails the request.

#include "engine/preferences.hpp"
#include "sdk/sims.hpp"

namespace crowns::sdk {

using audiomob::AdFailureReason;
using audiomob::AdPlaybackStatus;
using audiomob::AdSequence;

AudiomobSim::AudiomobSim(NetworkSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays)
    : NetworkSim("audiomob", settings, deliveries, overlays) {}

void AudiomobSim::set_custom_user(const std::string& type, const std::string& id) {
  calls_.add("set_custom_user", {type, id});
}

void AudiomobSim::send_stored_consent(bool on) {
  calls_.add("send_stored_consent", {on ? "true" : "false"});
  if (on) sent_consent_ = preferences_ != nullptr ? preferences_->get_string("IABTCF_TCString") : std::string();
}

bool AudiomobSim::is_available(const std::string& ad_unit) {
  calls_.add("is_available", {ad_unit});
  return draw_available();
}

void AudiomobSim::play(const std::string& ad_unit) {
  calls_.add("play", {ad_unit});
  if (!auto_play_) return;
  deliveries_.cancel(play_tag_);
  if (!draw_available()) {
    fire_status(static_cast<int>(AdPlaybackStatus::RequestFailed));
    fire_failed(static_cast<int>(AdFailureReason::RequestFailed));
    return;
  }
  const AdSequence seq{++sequence_};
  post(0, [this, seq] {
    open_overlay(settings_.play_seconds, [this, seq] {
      deliveries_.cancel(play_tag_);
      close_overlay();
      post(0, [this, seq] { OnAdPlaybackStatusChanged.fire(seq, AdPlaybackStatus::Skipped); });
    });
    OnAdPlaybackStatusChanged.fire(seq, AdPlaybackStatus::Started);
    OnAdPaid.fire(audiomob::AudioAd{2.5});
  }, play_tag_);
  post(settings_.play_seconds, [this, seq] {
    close_overlay();
    OnAdPlaybackStatusChanged.fire(seq, AdPlaybackStatus::Finished);
  }, play_tag_);
}

void AudiomobSim::fire_status(int status) {
  const auto s = static_cast<AdPlaybackStatus>(status);
  // A scripted end of the advert ends the stand-in's own timeline with it.
  const bool ends = s != AdPlaybackStatus::Started && s != AdPlaybackStatus::Paused && s != AdPlaybackStatus::Resumed;
  if (ends && status >= 0 && status <= 8) {
    deliveries_.cancel(play_tag_);
    close_overlay();
  }
  const AdSequence seq{sequence_};
  post(0, [this, seq, s] { OnAdPlaybackStatusChanged.fire(seq, s); });
}

void AudiomobSim::fire_failed(int reason) {
  const auto r = static_cast<AdFailureReason>(reason);
  post(0, [this, r] { OnAdFailed.fire(audiomob::kRewardedRectangle, r); });
}

void AudiomobSim::fire_paid(double ecpm) {
  post(0, [this, ecpm] { OnAdPaid.fire(audiomob::AudioAd{ecpm}); });
}

}  // namespace crowns::sdk
