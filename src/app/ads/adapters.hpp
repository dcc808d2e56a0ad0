#pragma once
// The controller's parts: the three networks' adapters, one object per network beside the
// controller's selection cycle, and the public-address check.
//
// An adapter subscribes the controller to its network's SDK, makes and plays that network's
// offer, and takes its SDK's events, the credit among them. It works through the controller
// that owns it: the open offer, the plays, the shared steps of a credit and the widgets are
// the controller's. Each function keeps the name the controller publishes it under (its
// handler, or the SDK subscription that calls it), so that a name found in a layout, a
// script or a stand-in's callback leads here.
//
// The subscriptions are the controller's own (the SDKs see the controller as subscriber and
// its lifetime as theirs); a part lives and dies with its controller.

#include <string>

#include "engine/routine.hpp"
#include "sdk/audiomob.hpp"
#include "sdk/gadsme.hpp"

class AudioAdHandler;

namespace ads {

class AudiomobAdapter {
 public:
  explicit AudiomobAdapter(AudioAdHandler& controller) : c_(controller) {}

  // The three SDK events subscribed and the custom user set; an ineligible player's count
  // is marked instead.
  void initialise();
  void try_audiomob();
  void playAudioMobAd();
  void showAudioAdOptions();
  void SetCustomUser(const std::string& type, const std::string& id);
  void OnAdPlaybackStatusChanged(crowns::sdk::audiomob::AdSequence adSequence,
                                 crowns::sdk::audiomob::AdPlaybackStatus adPlaybackStatus);
  void OnAdFailed(const std::string& adUnitId, crowns::sdk::audiomob::AdFailureReason adFailureReason);
  void OnAdPaid(const crowns::sdk::audiomob::AudioAd& audioAd);

 private:
  AudioAdHandler& c_;
};

class OdeeoAdapter {
 public:
  explicit OdeeoAdapter(AudioAdHandler& controller) : c_(controller) {}

  // The SDK initialised with the app key and the two initialisation events subscribed; an
  // ineligible player's count is marked instead.
  void initialise();
  void OnInitializationSucceed();
  void OnInitializationFailed(int errorParam, const std::string& error);
  void newLoadOdeeo();
  void try_odeeo();
  void playOdeeoAd();
  void AdOnReward(float amount);
  void AdOnClose();
  crowns::engine::Routine delayVisualGemForOdeeo(std::string play_id, std::string wallet);

 private:
  AudioAdHandler& c_;
};

class GadsmeAdapter {
 public:
  explicit GadsmeAdapter(AudioAdHandler& controller) : c_(controller) {}

  // The SDK initialised and preloaded, its five events subscribed and the consent string
  // handed over; an ineligible player's count is marked instead.
  void initialise();
  void try_gadsme();
  void play_gadsme_audio();
  void OnAudioAdReadyToPlay(const crowns::sdk::gadsme::AudioAdInfo& info);
  void OnPlayAudioAd(const crowns::sdk::gadsme::AudioAdInfo& info);
  void OnAudioAdIncompletePlaythrough(const crowns::sdk::gadsme::AudioAdInfo& info);
  void OnCancelAudioAd(const crowns::sdk::gadsme::AudioAdInfo& info, crowns::sdk::gadsme::CancelReason reason);
  void OnFinishAudioAd(const crowns::sdk::gadsme::AudioAdInfo& info, bool complete);
  crowns::engine::Routine loadNextGadsme();
  void loadNextGadsme_handler();

 private:
  AudioAdHandler& c_;
};

// The public-IP check every 300 seconds while the cycle runs, and the refresh of the caps
// and address flags when the address has changed (ip_check.cpp). Its failures go to the
// controller's retry dispatcher.
class AddressCheck {
 public:
  explicit AddressCheck(AudioAdHandler& controller) : c_(controller) {}

  void ip_check_timer();
  void start_ip_check();
  crowns::engine::Routine checkIPAddress();
  crowns::engine::Routine fetchCookieData();

 private:
  AudioAdHandler& c_;
};

}  // namespace ads
