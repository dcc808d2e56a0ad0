#pragma once
// The gadsme network's SDK, as the app uses it: initialisation, its own consent dialog, the
// GDPR consent string, five audio-advert events, and the preload and start of a rewarded
// audio advert.

#include <functional>
#include <string>

#include "sdk/events.hpp"

namespace crowns::sdk::gadsme {

enum class CancelReason : int {
  Unknown = 0,
  NetworkError = 1,
  InvalidData = 2,
  AudioVolumeTooLowOrMuted = 4,
  AnotherAudioAdActive = 8,
  CurrentAudioAdPlayingAudio = 16,
};
// The name as the SDK spells it; a value outside the table is written as its number.
std::string to_string(CancelReason r);

// What the SDK tells of an advert; the app uses only its text form.
struct AudioAdInfo {
  int id = 0;
  std::string ToString() const;
};

class Sdk {
 public:
  virtual ~Sdk() = default;

  Event<AudioAdInfo, CancelReason> OnCancelAudioAd;
  Event<AudioAdInfo> OnAudioAdReadyToPlay;
  Event<AudioAdInfo> OnPlayAudioAd;
  Event<AudioAdInfo> OnAudioAdIncompletePlaythrough;
  Event<AudioAdInfo, bool> OnFinishAudioAd;

  virtual void initialize() = 0;
  virtual void allow_consent_dialog(bool allow) = 0;
  virtual void preload() = 0;  // a rewarded audio advert
  // `custom_data`: the publisher's text for the network's server callback (the play id).
  virtual void start(std::function<void(bool)> completion, const std::string& custom_data = {}) = 0;
  virtual void set_gdpr_consent(const std::string& consent) = 0;
};

}  // namespace crowns::sdk::gadsme
