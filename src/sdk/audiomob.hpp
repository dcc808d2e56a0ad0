#pragma once
// The audiomob network's SDK, as the app uses it: a plugin instance (which may be missing),
// three events, the custom user, the stored-consent switch, an availability question and a
// play request for an ad unit.

#include <string>

#include "sdk/events.hpp"

namespace crowns::sdk::audiomob {

enum class AdPlaybackStatus : int {
  RequestFailed = 0,
  PlaybackFailed = 1,
  Started = 2,
  Paused = 3,
  Resumed = 4,
  Skipped = 5,
  Stopped = 6,
  Cancelled = 7,
  Finished = 8,
};

enum class AdFailureReason : int {
  RequestFailed = 0,
  PlaybackFailed = 1,
};

// The names as the SDK spells them; a value outside the table is written as its number.
std::string to_string(AdPlaybackStatus s);
std::string to_string(AdFailureReason r);

// The SDK's rewarded rectangle ad unit.
inline constexpr const char* kRewardedRectangle = "RewardedRectangle";

// The advert sequence a status change belongs to; the app does not use it.
struct AdSequence {
  int id = 0;
};

// The advert of the paid event.
struct AudioAd {
  double ecpm = 0;
  double GetEcpm() const { return ecpm; }
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  Event<AdSequence, AdPlaybackStatus> OnAdPlaybackStatusChanged;
  Event<std::string, AdFailureReason> OnAdFailed;  // ad unit, reason
  Event<AudioAd> OnAdPaid;

  virtual void set_custom_user(const std::string& type, const std::string& id) = 0;
  virtual void send_stored_consent(bool on) = 0;
  virtual bool is_available(const std::string& ad_unit) = 0;
  // Plays an advert for the ad unit; no completion callback.
  // `custom_data` is the publisher's text that the network hands back in its server's
  // reward callback (the app's play id).
  virtual void play(const std::string& ad_unit, const std::string& custom_data = {}) = 0;
};

class Sdk {
 public:
  virtual ~Sdk() = default;
  // The plugin instance; none when the SDK is not there.
  virtual Plugin* plugin_instance() = 0;
};

}  // namespace crowns::sdk::audiomob
