// The gadsme adapter: the try and play operations the screen's controls call, the five
// handlers subscribed at initialisation, and the delayed preload.

#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "sdk/gadsme.hpp"

using namespace crowns::engine;
namespace gadsme = crowns::sdk::gadsme;

void AudioAdHandler::OnAudioAdReadyToPlay(const gadsme::AudioAdInfo& info) {
  GameLog::LogMessage("Audio: audio ad ready to play " + info.ToString());
  gadsme_available = true;
}

void AudioAdHandler::try_gadsme() {
  GameLog::LogMessage("try gadsme");
  if (gadsme_available && Data::player.gadsme < Data::gadsme) {
    show_offer(Network::gadsme);
    return;
  }
  GameLog::LogMessage("gadsme not available");
  ads::sdk<gadsme::Sdk>(engine(), "gadsme").preload();
}

void AudioAdHandler::play_gadsme_audio() {
  GameLog::LogMessage("play_gadsme_audio ");
  try {
    if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->Connect();
    hide_ads();
    const std::string play_id = plays.start(AdNetwork::gadsme, Data::player.Wallet, Data::player.Id).id;
    sync_audio_active();
    gadsme_available = false;
    advert_timer = three_increments(now());
    ads::sdk<gadsme::Sdk>(engine(), "gadsme").start([](bool complete) {
      GameLog::LogMessage(complete ? "gadsme prize awarded" : "gadsme no prize awarded");
    }, play_id);
  } catch (const std::exception& e) {
    GameLog::LogMessage(std::string("ERROR ") + e.what());
  }
}

void AudioAdHandler::OnPlayAudioAd(const gadsme::AudioAdInfo& info) {
  GameLog::LogMessage("Audio: play audio ad " + info.ToString());
}

void AudioAdHandler::OnAudioAdIncompletePlaythrough(const gadsme::AudioAdInfo& info) {
  GameLog::LogMessage("Audio: incomplete playthrough " + info.ToString());
}

void AudioAdHandler::OnCancelAudioAd(const gadsme::AudioAdInfo& info, gadsme::CancelReason reason) {
  GameLog::LogMessage("Audio: cancel audio ad " + info.ToString() + " (reason: " + gadsme::to_string(reason) + ")");
  if (reason == gadsme::CancelReason::AudioVolumeTooLowOrMuted) GameLog::LogMessage("audio too low");
  advert_timer = now() + advert_increment_timer;
  // The offer is withdrawn with its play, so that the cycle offers again; the play itself
  // stays open until its finish or the failsafe.
  if (offer_of == AdNetwork::gadsme) {
    ad_available = false;
    offer_of.reset();
  }
}

void AudioAdHandler::OnFinishAudioAd(const gadsme::AudioAdInfo& info, bool complete) {
  GameLog::LogMessage("Audio: finish audio ad " + info.ToString() + " (complete: " + (complete ? "True" : "False") +
                      ")");
  const Play* play = plays.current(AdNetwork::gadsme);
  const bool open = play != nullptr && play->state == PlayState::playing;
  if (complete) {
    // The credit, column gadsme: no refresh flag, no gem, no redraw, and the report is
    // sent in HTTP mode too. Only a started play of this network is credited, once.
    ads::sdk<gadsme::Sdk>(engine(), "gadsme").preload();
    std::string id, wallet;
    bool shows = false;
    if (book_credit(AdNetwork::gadsme, static_cast<float>(Data::gadsme_crowns), false, &id, &wallet, &shows)) {
      GameLog::LogMessage("gadsme prize awarded");
      if (shows) {
        raise_count(Data::player.audio);
        raise_count(Data::player.gadsme);
        Data::player.crowns += Data::gadsme_crowns;
      }
      try {
        send_reports();
      } catch (...) {
        // Errors of the report are ignored; it waits in the outbox.
      }
    }
  } else {
    GameLog::LogMessage("gadsme no prize awarded");
  }
  // The finish ends this network's play, and the offer it stood for; another network's
  // play goes on, and a finish with no play of its own changes nothing.
  plays.end(AdNetwork::gadsme, now());
  if (open) play_ended(AdNetwork::gadsme);
}

WaitSeconds AudioAdHandler::WaitForSecondsAsync(float delay) { return engine().wait_seconds(delay); }

Routine AudioAdHandler::loadNextGadsme() {
  co_await WaitForSecondsAsync(15);
  ads::sdk<gadsme::Sdk>(engine(), "gadsme").preload();
}

void AudioAdHandler::loadNextGadsme_handler() { start_routine(loadNextGadsme()); }
