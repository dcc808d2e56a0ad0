// The audiomob stand-in. An availability question answers yes while an advert is loaded,
// and with none sends a fill request. A play (auto) consumes the loaded advert, reports
// Started and pays at the next frame boundary, then after the settings' play length
// reports Finished (the reward) and closes its overlay (the end); the overlay's skip
// control closes it and reports Skipped instead. A play with no advert loaded is refused:
// the status PlaybackFailed and the advert-failed event with PlaybackFailed.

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
  *user_ = id;
}

void AudiomobSim::unreachable() {
  // A fill that could not be asked for is the SDK's request failure.
  post(0, [this, seq = AdSequence{sequence_}] {
    OnAdPlaybackStatusChanged.fire(seq, AdPlaybackStatus::RequestFailed);
    OnAdFailed.fire(audiomob::kRewardedRectangle, AdFailureReason::RequestFailed);
  });
}

void AudiomobSim::send_stored_consent(bool on) {
  calls_.add("send_stored_consent", {on ? "true" : "false"});
  if (on) sent_consent_ = preferences_ != nullptr ? preferences_->get_string("IABTCF_TCString") : std::string();
}

bool AudiomobSim::is_available(const std::string& ad_unit) {
  calls_.add("is_available", {ad_unit});
  return ask_available();
}

void AudiomobSim::play(const std::string& ad_unit, const std::string& custom_data) {
  calls_.add("play", {ad_unit});
  custom_data_ = custom_data;
  const bool had_advert = take_advert();
  const Report report = current_report_;
  if (!auto_play_) return;
  if (!had_advert) {
    // Refused; a play already under way goes on.
    post(0, [this, seq = AdSequence{sequence_}, ad_unit] {
      OnAdPlaybackStatusChanged.fire(seq, AdPlaybackStatus::PlaybackFailed);
      OnAdFailed.fire(ad_unit, AdFailureReason::PlaybackFailed);
    });
    return;
  }
  deliveries_.cancel(play_tag_);
  const AdSequence seq{++sequence_};
  post(
      0,
      [this, seq, report] {
        open_overlay(settings_.play_seconds, [this, seq, report] {
          deliveries_.cancel(play_tag_);
          close_overlay();
          report(false);
          post_ending(
              0, nullptr, [this, seq] { OnAdPlaybackStatusChanged.fire(seq, AdPlaybackStatus::Skipped); }, 0);
        });
        OnAdPlaybackStatusChanged.fire(seq, AdPlaybackStatus::Started);
        OnAdPaid.fire(audiomob::AudioAd{2.5});
      },
      play_tag_);
  post_ending(
      settings_.play_seconds,
      [this, seq, report] {
        report(true);
        OnAdPlaybackStatusChanged.fire(seq, AdPlaybackStatus::Finished);
      },
      [this] { close_overlay(); }, play_tag_);
}

void AudiomobSim::fire_status(int status) {
  const auto s = static_cast<AdPlaybackStatus>(status);
  const AdSequence seq{sequence_};
  auto deliver = [this, seq, s] { OnAdPlaybackStatusChanged.fire(seq, s); };
  const bool known = status >= 0 && status <= 8;
  // A scripted end of the advert ends the stand-in's own timeline with it.
  const bool ends =
      known && s != AdPlaybackStatus::Started && s != AdPlaybackStatus::Paused && s != AdPlaybackStatus::Resumed;
  if (!ends) {
    post(0, deliver);
    return;
  }
  deliveries_.cancel(play_tag_);
  const Report report = current_report_ ? current_report_ : Report([](bool) {});
  if (s == AdPlaybackStatus::Finished) {
    post_ending(
        0,
        [deliver, report] {
          report(true);
          deliver();
        },
        [this] { close_overlay(); }, 0);
    return;
  }
  close_overlay();
  report(false);
  // A play that ran and ended without its reward reports that as its end; a failure is
  // reported once.
  if (s == AdPlaybackStatus::Skipped || s == AdPlaybackStatus::Stopped || s == AdPlaybackStatus::Cancelled) {
    post_ending(0, nullptr, deliver, 0);
  } else {
    post(0, deliver);
  }
}

void AudiomobSim::fire_failed(int reason) {
  const auto r = static_cast<AdFailureReason>(reason);
  post(0, [this, r] { OnAdFailed.fire(audiomob::kRewardedRectangle, r); });
}

void AudiomobSim::fire_paid(double ecpm) {
  post(0, [this, ecpm] { OnAdPaid.fire(audiomob::AudioAd{ecpm}); });
}

}  // namespace crowns::sdk
