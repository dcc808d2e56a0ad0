// The audiomob adapter: the SDK's subscriptions, the try operation, the two play
// operations, and the three handlers subscribed to the SDK at initialisation.

#include "app/ads/adapters.hpp"
#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/models.hpp"
#include "app/money.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"

using namespace crowns::engine;
namespace audiomob = crowns::sdk::audiomob;
using audiomob::AdPlaybackStatus;

namespace {
// Null covers both a missing SDK service and a service without a plugin instance, so callers have
// one pointer to test.
audiomob::Plugin* plugin_of(const Engine& engine) {
  auto* s = engine.find_service<audiomob::Sdk>();
  return s != nullptr ? s->plugin_instance() : nullptr;
}
}  // namespace

namespace ads {

void AudiomobAdapter::initialise() {
  try {
    if (!AudioAdHandler::eligible()) {
      Data::player.audiomob = money::kIneligibleCount;
    } else if (auto* s = c_.engine().find_service<audiomob::Sdk>()) {
      if (audiomob::Plugin* plugin = s->plugin_instance()) {
        plugin->OnAdPlaybackStatusChanged.subscribe(
            c_.me("OnAdPlaybackStatusChanged"), [this](audiomob::AdSequence q, audiomob::AdPlaybackStatus st) {
              c_.note(AdNetwork::audiomob, "status ", audiomob::to_string(st));
              ads::sdk_guard("OnAdPlaybackStatusChanged", [&] { OnAdPlaybackStatusChanged(q, st); });
            });
        plugin->OnAdFailed.subscribe(c_.me("OnAdFailed"), [this](const std::string& unit, audiomob::AdFailureReason r) {
          c_.note(AdNetwork::audiomob, "failed ", audiomob::to_string(r));
          ads::sdk_guard("OnAdFailed", [&] { OnAdFailed(unit, r); });
        });
        plugin->OnAdPaid.subscribe(c_.me("OnAdPaid"), [this](const audiomob::AudioAd& ad) {
          c_.note(AdNetwork::audiomob, "paid");
          ads::sdk_guard("OnAdPaid", [&] { OnAdPaid(ad); });
        });
        SetCustomUser("Custom", Data::player.Wallet);
      }
    }
  } catch (...) {
    // Ignored without a line; the count stays unmarked.
  }
}

void AudiomobAdapter::SetCustomUser(const std::string& type, const std::string& id) {
  try {
    audiomob::Plugin* plugin = ads::sdk<audiomob::Sdk>(c_.engine(), "audiomob").plugin_instance();
    if (plugin == nullptr) throw std::runtime_error("the audiomob SDK has no plugin instance");
    plugin->set_custom_user(type, id);
    plugin->send_stored_consent(true);
  } catch (const std::exception& e) {
    GameLog::LogMessage(std::string("Error ") + e.what());
  }
}

void AudiomobAdapter::try_audiomob() {
  // Nothing at the cap or without the SDK's plugin.
  if (Data::player.audiomob >= Data::audiomob) return;
  audiomob::Plugin* plugin = plugin_of(c_.engine());
  if (plugin == nullptr) return;
  if (plugin->is_available(audiomob::kRewardedRectangle)) {
    c_.show_offer(AudioAdHandler::Network::audiomob);
    return;
  }
  // No advert to offer: every offer widget of it goes.
  GameLog::LogMessage("ADVERT NOT AVAILABLE");
  ads::show_canvas(c_.engine(), "Canvas_AudioMob", false);
  ads::show_canvas(c_.engine(), "Canvas_AudioAdAvailable", false);
  ads::show_canvas(c_.engine(), "Canvas_AudioAdNotAvailable", false);
  AudioAdHandler::ad_available = false;
}

void AudiomobAdapter::playAudioMobAd() {
  GameLog::LogMessage("playAudioMobAd ");
  try {
    c_.hide_ads();
    Data::player.focus_lost_during_advert = false;
    AudioAdHandler::ad_available = false;
    AudioAdHandler::offer_of.reset();
    AudioAdHandler::advert_timer = AudioAdHandler::three_increments(c_.now());
    // The play is the player's from the press on; it plays once the SDK says it started.
    // The play id goes with the play as the publisher's custom data, so the network's
    // server callback names it.
    const std::string play_id =
        AudioAdHandler::plays.start(AdNetwork::audiomob, Data::player.Wallet, Data::player.Id, false).id;
    audiomob::Plugin* plugin = plugin_of(c_.engine());
    if (plugin == nullptr) throw std::runtime_error("the audiomob SDK has no plugin instance");
    plugin->play(audiomob::kRewardedRectangle, play_id);
  } catch (const std::exception& e) {
    GameLog::LogMessage(std::string("====> ") + e.what());
    ads::show_canvas(c_.engine(), "Canvas_AudioAdNotAvailable", true);
  }
}

void AudiomobAdapter::showAudioAdOptions() {
  AudioAdHandler::ad_available = false;
  playAudioMobAd();
}

void AudiomobAdapter::OnAdPlaybackStatusChanged(audiomob::AdSequence /*adSequence*/,
                                                AdPlaybackStatus adPlaybackStatus) {
  GameLog::LogMessage("====> " + audiomob::to_string(adPlaybackStatus));
  switch (adPlaybackStatus) {
    case AdPlaybackStatus::RequestFailed:
    case AdPlaybackStatus::PlaybackFailed:
    case AdPlaybackStatus::Skipped:
    case AdPlaybackStatus::Stopped:
    case AdPlaybackStatus::Cancelled:
      AudioAdHandler::advert_timer = c_.now() + AudioAdHandler::advert_increment_timer;
      ads::show_canvas(c_.engine(), "Canvas_AudioAdNotAvailable", true);
      return;
    case AdPlaybackStatus::Started:
      GameLog::LogMessage("Ad Started Playing");
      // A start the app did not ask for is a play all the same, of whoever is signed in.
      if (AudioAdHandler::plays.mark_playing(AdNetwork::audiomob) == nullptr)
        AudioAdHandler::plays.start(AdNetwork::audiomob, Data::player.Wallet, Data::player.Id);
      AudioAdHandler::sync_audio_active();
      Data::player.focus_lost_during_advert = false;
      AudioAdHandler::advert_timer = AudioAdHandler::three_increments(c_.now());
      return;
    case AdPlaybackStatus::Paused:
    case AdPlaybackStatus::Resumed: return;
    case AdPlaybackStatus::Finished: {
      // The credit, column audiomob: everything at once, once per started play. The
      // report goes in HTTP mode too, through the session, or the server never has it.
      std::string id, wallet;
      bool shows = false;
      if (!c_.book_credit(AdNetwork::audiomob, static_cast<float>(Data::audiomob_crowns), false, &id, &wallet, &shows))
        return;
      AudioAdHandler::sync_audio_active();
      if (!shows) {
        c_.send_reports();
        return;
      }
      raise_count(Data::player.audio);
      raise_count(Data::player.audiomob);
      Data::player.crowns += Data::audiomob_crowns;
      ads::library_of(c_.library).fetch_update_required = true;
      c_.send_reports();
      c_.visualise_gem(static_cast<float>(Data::audiomob_crowns));
      c_.redraw_balances();
      return;
    }
  }
  // A value outside the table: nothing more.
}

void AudiomobAdapter::OnAdFailed(const std::string& /*adUnitId*/, audiomob::AdFailureReason adFailureReason) {
  GameLog::LogMessage("====> " + audiomob::to_string(adFailureReason));
  AudioAdHandler::advert_timer = c_.now() + AudioAdHandler::advert_increment_timer;
}

void AudiomobAdapter::OnAdPaid(const audiomob::AudioAd& audioAd) {
  GameLog::LogMessage("====> OnAdPaid ====> " + crowns::culture::format_general(audioAd.GetEcpm()));
}

}  // namespace ads
