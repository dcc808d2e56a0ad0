// The audiomob adapter: the try operation, the two play operations, and the three handlers
// subscribed to the SDK at initialisation.

#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/models.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"

using namespace crowns::engine;
namespace audiomob = crowns::sdk::audiomob;
using audiomob::AdPlaybackStatus;

namespace {
audiomob::Plugin* plugin_of(const Engine& engine) {
  auto* s = engine.find_service<audiomob::Sdk>();
  return s != nullptr ? s->plugin_instance() : nullptr;
}
}  // namespace

void AudioAdHandler::try_audiomob() {
  // 1. and 2.
  if (Data::player.audiomob >= Data::audiomob) return;
  audiomob::Plugin* plugin = plugin_of(engine());
  if (plugin == nullptr) return;
  if (plugin->is_available(audiomob::kRewardedRectangle)) {
    // 3.
    show_offer(Network::audiomob);
    return;
  }
  // 4.
  GameLog::LogMessage("ADVERT NOT AVAILABLE");
  ads::show_canvas(engine(), "Canvas_AudioMob", false);
  ads::show_canvas(engine(), "Canvas_AudioAdAvailable", false);
  ads::show_canvas(engine(), "Canvas_AudioAdNotAvailable", false);
  ad_available = false;
}

void AudioAdHandler::playAudioMobAd() {
  GameLog::LogMessage("playAudioMobAd ");
  try {
    hide_ads();
    Data::player.focus_lost_during_advert = false;
    ad_available = false;
    offer_of.reset();
    advert_timer = three_increments(now());
    // The play is the player's from the press on; it plays once the SDK says it started.
    // The play id goes with the play as the publisher's custom data, so the network's
    // server callback names it.
    const std::string play_id = plays.start(AdNetwork::audiomob, Data::player.Wallet, Data::player.Id, false).id;
    audiomob::Plugin* plugin = plugin_of(engine());
    if (plugin == nullptr) throw std::runtime_error("the audiomob SDK has no plugin instance");
    plugin->play(audiomob::kRewardedRectangle, play_id);
  } catch (const std::exception& e) {
    GameLog::LogMessage(std::string("====> ") + e.what());
    ads::show_canvas(engine(), "Canvas_AudioAdNotAvailable", true);
  }
}

void AudioAdHandler::showAudioAdOptions() {
  ad_available = false;
  playAudioMobAd();
}

void AudioAdHandler::OnAdPlaybackStatusChanged(audiomob::AdSequence /*adSequence*/, AdPlaybackStatus adPlaybackStatus) {
  GameLog::LogMessage("====> " + audiomob::to_string(adPlaybackStatus));
  switch (adPlaybackStatus) {
    case AdPlaybackStatus::RequestFailed:
    case AdPlaybackStatus::PlaybackFailed:
    case AdPlaybackStatus::Skipped:
    case AdPlaybackStatus::Stopped:
    case AdPlaybackStatus::Cancelled:
      advert_timer = now() + advert_increment_timer;
      ads::show_canvas(engine(), "Canvas_AudioAdNotAvailable", true);
      return;
    case AdPlaybackStatus::Started:
      GameLog::LogMessage("Ad Started Playing");
      // A start the app did not ask for is a play all the same, of whoever is signed in.
      if (plays.mark_playing(AdNetwork::audiomob) == nullptr)
        plays.start(AdNetwork::audiomob, Data::player.Wallet, Data::player.Id);
      sync_audio_active();
      Data::player.focus_lost_during_advert = false;
      advert_timer = three_increments(now());
      return;
    case AdPlaybackStatus::Paused:
    case AdPlaybackStatus::Resumed:
      return;
    case AdPlaybackStatus::Finished: {
      // The credit, column audiomob: everything at once, once per started play. The
      // report goes in HTTP mode too, through the session, or the server never has it.
      std::string id, wallet;
      bool shows = false;
      if (!book_credit(AdNetwork::audiomob, static_cast<float>(Data::audiomob_crowns), false, &id, &wallet, &shows))
        return;
      sync_audio_active();
      if (!shows) {
        send_reports();
        return;
      }
      raise_count(Data::player.audio);
      raise_count(Data::player.audiomob);
      Data::player.crowns += Data::audiomob_crowns;
      ads::library_of(library).fetch_update_required = true;
      send_reports();
      visualise_gem(static_cast<float>(Data::audiomob_crowns));
      redraw_balances();
      return;
    }
  }
  // A value outside the table: nothing more.
}

void AudioAdHandler::OnAdFailed(const std::string& /*adUnitId*/, audiomob::AdFailureReason adFailureReason) {
  GameLog::LogMessage("====> " + audiomob::to_string(adFailureReason));
  advert_timer = now() + advert_increment_timer;
}

void AudioAdHandler::OnAdPaid(const audiomob::AudioAd& audioAd) {
  GameLog::LogMessage("====> OnAdPaid ====> " + crowns::culture::format_general(audioAd.GetEcpm()));
}
