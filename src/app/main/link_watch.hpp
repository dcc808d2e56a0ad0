#pragma once
// Whether the player is told that the server cannot be reached: the offline banner of the
// main screen. It shows once something has waited on the network (an HTTP request, an
// advert report, a connect, a referral code, a withdrawal's answer) and kQuietSeconds have
// passed since with nothing answered, and goes at the next answer, of an HTTP host or of the
// session. A session that is simply down, as it is in HTTP mode, waits on nothing and so
// never shows it by itself.

#include <optional>

namespace crowns::app {

class LinkWatch {
 public:
  static constexpr float kQuietSeconds = 5.0f;

  // One look, every fixed step: the engine clock, whether anything waits on the network
  // now, and whether any answer came since the last look. Returns whether the banner shows.
  bool observe(float now, bool waiting, bool answered) {
    if (answered) {
      offline_ = false;
      waiting_since_.reset();
      if (waiting) waiting_since_ = now;
      return offline_;
    }
    // A wait that ended unanswered (a request that failed, a connect refused) still
    // counts: the span runs from the first unanswered wait to the next answer.
    if (waiting && !waiting_since_) waiting_since_ = now;
    if (waiting_since_ && now - *waiting_since_ >= kQuietSeconds) offline_ = true;
    return offline_;
  }

  bool offline() const { return offline_; }

 private:
  std::optional<float> waiting_since_;  // since when something has waited unanswered
  bool offline_ = false;
};

}  // namespace crowns::app
