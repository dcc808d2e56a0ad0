// The gadsme adapter: the SDK's initialisation, the try and play operations the screen's controls call, the five
// handlers subscribed at initialisation, and the delayed preload.

#include <memory>

#include "app/ads/adapters.hpp"
#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/models.hpp"
#include "app/money.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "sdk/consent.hpp"
#include "sdk/gadsme.hpp"

using namespace crowns::engine;
namespace gadsme = crowns::sdk::gadsme;

namespace ads {

void GadsmeAdapter::initialise() {
  if (!AudioAdHandler::eligible()) {
    Data::player.gadsme = money::kIneligibleCount;
  } else {
    try {
      auto& sdk = ads::sdk<gadsme::Sdk>(c_.engine(), "gadsme");
      sdk.initialize();
      sdk.allow_consent_dialog(true);
      sdk.OnCancelAudioAd.subscribe(c_.me("OnCancelAudioAd"),
                                    [this](const gadsme::AudioAdInfo& i, gadsme::CancelReason r) {
                                      c_.note(AdNetwork::gadsme, "cancel ", gadsme::to_string(r));
                                      ads::sdk_guard("OnCancelAudioAd", [&] { OnCancelAudioAd(i, r); });
                                    });
      sdk.OnAudioAdReadyToPlay.subscribe(c_.me("OnAudioAdReadyToPlay"), [this](const gadsme::AudioAdInfo& i) {
        c_.note(AdNetwork::gadsme, "ready to play");
        ads::sdk_guard("OnAudioAdReadyToPlay", [&] { OnAudioAdReadyToPlay(i); });
      });
      sdk.OnPlayAudioAd.subscribe(c_.me("OnPlayAudioAd"), [this](const gadsme::AudioAdInfo& i) {
        c_.note(AdNetwork::gadsme, "playing");
        ads::sdk_guard("OnPlayAudioAd", [&] { OnPlayAudioAd(i); });
      });
      sdk.OnAudioAdIncompletePlaythrough.subscribe(
          c_.me("OnAudioAdIncompletePlaythrough"), [this](const gadsme::AudioAdInfo& i) {
            c_.note(AdNetwork::gadsme, "incomplete playthrough");
            ads::sdk_guard("OnAudioAdIncompletePlaythrough", [&] { OnAudioAdIncompletePlaythrough(i); });
          });
      sdk.OnFinishAudioAd.subscribe(c_.me("OnFinishAudioAd"), [this](const gadsme::AudioAdInfo& i, bool complete) {
        c_.note(AdNetwork::gadsme, complete ? "finish true" : "finish false");
        ads::sdk_guard("OnFinishAudioAd", [&] { OnFinishAudioAd(i, complete); });
      });
      sdk.preload();
      // The consent string: whatever the consent SDK has answered by the time its request
      // returns, which is the empty text unless it answered inside the request.
      auto holder = std::make_shared<std::string>();
      ads::sdk<crowns::sdk::consent::Sdk>(c_.engine(), "consent")
          .request_tcf_data([holder](const crowns::sdk::consent::TcfData& tcf) { *holder = tcf.tc_string; });
      sdk.set_gdpr_consent(*holder);
    } catch (const std::exception& e) {
      GameLog::LogMessage(std::string("ERROR ") + e.what());
    }
  }
}

void GadsmeAdapter::OnAudioAdReadyToPlay(const gadsme::AudioAdInfo& info) {
  GameLog::LogMessage("Audio: audio ad ready to play " + info.ToString());
  AudioAdHandler::gadsme_available = true;
}

void GadsmeAdapter::try_gadsme() {
  GameLog::LogMessage("try gadsme");
  if (AudioAdHandler::gadsme_available && Data::player.gadsme < Data::gadsme) {
    c_.show_offer(AudioAdHandler::Network::gadsme);
    return;
  }
  GameLog::LogMessage("gadsme not available");
  ads::sdk<gadsme::Sdk>(c_.engine(), "gadsme").preload();
}

void GadsmeAdapter::play_gadsme_audio() {
  GameLog::LogMessage("play_gadsme_audio ");
  try {
    if (NetworkingManager* session = NetworkingManager::Instance(c_.engine())) session->Connect();
    c_.hide_ads();
    const std::string play_id = AudioAdHandler::plays.start(AdNetwork::gadsme, Data::player.Wallet, Data::player.Id).id;
    AudioAdHandler::sync_audio_active();
    AudioAdHandler::gadsme_available = false;
    AudioAdHandler::advert_timer = AudioAdHandler::three_increments(c_.now());
    ads::sdk<gadsme::Sdk>(c_.engine(), "gadsme")
        .start(
            [](bool complete) { GameLog::LogMessage(complete ? "gadsme prize awarded" : "gadsme no prize awarded"); },
            play_id);
  } catch (const std::exception& e) {
    GameLog::LogMessage(std::string("ERROR ") + e.what());
  }
}

void GadsmeAdapter::OnPlayAudioAd(const gadsme::AudioAdInfo& info) {
  GameLog::LogMessage("Audio: play audio ad " + info.ToString());
}

void GadsmeAdapter::OnAudioAdIncompletePlaythrough(const gadsme::AudioAdInfo& info) {
  GameLog::LogMessage("Audio: incomplete playthrough " + info.ToString());
}

void GadsmeAdapter::OnCancelAudioAd(const gadsme::AudioAdInfo& info, gadsme::CancelReason reason) {
  GameLog::LogMessage("Audio: cancel audio ad " + info.ToString() + " (reason: " + gadsme::to_string(reason) + ")");
  if (reason == gadsme::CancelReason::AudioVolumeTooLowOrMuted) GameLog::LogMessage("audio too low");
  AudioAdHandler::advert_timer = c_.now() + AudioAdHandler::advert_increment_timer;
  // The offer is withdrawn with its play, so that the cycle offers again; the play itself
  // stays open until its finish or the failsafe.
  if (AudioAdHandler::offer_of == AdNetwork::gadsme) {
    AudioAdHandler::ad_available = false;
    AudioAdHandler::offer_of.reset();
  }
}

void GadsmeAdapter::OnFinishAudioAd(const gadsme::AudioAdInfo& info, bool complete) {
  GameLog::LogMessage("Audio: finish audio ad " + info.ToString() + " (complete: " + (complete ? "True" : "False") +
                      ")");
  const Play* play = AudioAdHandler::plays.current(AdNetwork::gadsme);
  const bool open = play != nullptr && play->state == PlayState::playing;
  if (complete) {
    // The credit, column gadsme: no refresh flag, no gem, no redraw, and the report is
    // sent in HTTP mode too. Only a started play of this network is credited, once.
    ads::sdk<gadsme::Sdk>(c_.engine(), "gadsme").preload();
    std::string id, wallet;
    bool shows = false;
    if (c_.book_credit(AdNetwork::gadsme, static_cast<float>(Data::gadsme_crowns), false, &id, &wallet, &shows)) {
      GameLog::LogMessage("gadsme prize awarded");
      if (shows) {
        raise_count(Data::player.audio);
        raise_count(Data::player.gadsme);
        Data::player.crowns += Data::gadsme_crowns;
      }
      try {
        c_.send_reports();
      } catch (...) {
        // Errors of the report are ignored; it waits in the outbox.
      }
    }
  } else {
    GameLog::LogMessage("gadsme no prize awarded");
  }
  // The finish ends this network's play, and the offer it stood for; another network's
  // play goes on, and a finish with no play of its own changes nothing.
  AudioAdHandler::plays.end(AdNetwork::gadsme, c_.now());
  if (open) c_.play_ended(AdNetwork::gadsme);
}

Routine GadsmeAdapter::loadNextGadsme() {
  co_await c_.engine().wait_seconds(15);
  ads::sdk<gadsme::Sdk>(c_.engine(), "gadsme").preload();
}

void GadsmeAdapter::loadNextGadsme_handler() { c_.start_routine(loadNextGadsme()); }

}  // namespace ads
