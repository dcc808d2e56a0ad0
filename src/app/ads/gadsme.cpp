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
  // Lets try_gadsme show an offer. play_gadsme_audio clears the flag, so another ready event is
  // needed before the next one.
  gadsme_available = true;
}

void AudioAdHandler::try_gadsme() {
  GameLog::LogMessage("try gadsme");
  // The cap is exclusive: with Data::gadsme at 5, a player count of 4 still gets an offer and 5
  // does not. A reached cap takes the same path below as an advert that is not ready.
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
    Data::player.audio_active = true;
    gadsme_available = false;
    advert_timer = three_increments(now());
    // This callback only logs; the prize is credited in OnFinishAudioAd.
    ads::sdk<gadsme::Sdk>(engine(), "gadsme").start([](bool complete) {
      GameLog::LogMessage(complete ? "gadsme prize awarded" : "gadsme no prize awarded");
    });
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
  // Replaces the three increments set when play began with one counted from now. With an increment
  // of 60, a play at 100 sets 280, and a cancel at 110 brings it forward to 170.
  advert_timer = now() + advert_increment_timer;
}

void AudioAdHandler::OnFinishAudioAd(const gadsme::AudioAdInfo& info, bool complete) {
  GameLog::LogMessage("Audio: finish audio ad " + info.ToString() + " (complete: " + (complete ? "True" : "False") +
                      ")");
  if (complete) {
    // The credit, column gadsme: no guard, no refresh flag, no gem, no redraw, and the
    // report is sent in HTTP mode too.
    ads::sdk<gadsme::Sdk>(engine(), "gadsme").preload();
    GameLog::LogMessage("gadsme prize awarded");
    raise_count(Data::player.audio);
    raise_count(Data::player.gadsme);
    Data::player.crowns += Data::gadsme_crowns;
    // The counts and crowns are already raised, so a failed report, such as one that throws for a
    // missing session, leaves the player's credit standing.
    try {
      report("gadsme");
    } catch (...) {
      // Errors of the report are ignored.
    }
  } else {
    GameLog::LogMessage("gadsme no prize awarded");
  }
  Data::player.audio_active = false;
}

WaitSeconds AudioAdHandler::WaitForSecondsAsync(float delay) { return engine().wait_seconds(delay); }

Routine AudioAdHandler::loadNextGadsme() {
  co_await WaitForSecondsAsync(15);
  // Looked up after the wait, so no SDK reference is held while the routine is suspended.
  ads::sdk<gadsme::Sdk>(engine(), "gadsme").preload();
}

// Each call starts a routine of its own, so two calls lead to two preloads.
void AudioAdHandler::loadNextGadsme_handler() { start_routine(loadNextGadsme()); }
