#pragma once
// Plays: every advert a network starts is a play, with its own id, its network, the wallet
// and player id signed in when it started, and its state. A network's reward or finish
// credits only that network's own play, once; the three networks' plays never touch one
// another. The book keeps one play per network, the newest: an offer makes one, a play
// request starts it, a newer play of the same network takes its place.
//
//   offered  --start-->  playing  --reward-->  rewarded (credited; nothing more counts)
//                           |
//                           +--end (close, finish without reward, the failsafe, logout)-->  ended
//
// An ended play still takes a reward that comes within the late window after its end
// (networks deliver rewards after the close, or late), unless it was credited already or a
// newer play of its network has started.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class AdNetwork { audiomob = 0, odeeo = 1, gadsme = 2 };
inline constexpr std::array<AdNetwork, 3> kAdNetworks = {AdNetwork::audiomob, AdNetwork::odeeo, AdNetwork::gadsme};
const std::string& network_key(AdNetwork n);  // "audiomob", "odeeo", "gadsme"

enum class PlayState { offered, playing, rewarded, ended };
std::string_view to_text(PlayState s);

struct Play {
  std::string id;  // UUID v4 text
  AdNetwork network = AdNetwork::audiomob;
  std::string wallet;
  int32_t player_id = 0;
  PlayState state = PlayState::offered;
  bool started = false;  // the play was requested (audiomob: the SDK reported it started)
  float ended_at = 0;    // engine seconds
};

// A new UUID v4 text ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower-case hex).
std::string new_play_id();

class PlayBook {
 public:
  // A new offered play of the network, in place of whatever play it had.
  Play& offer(AdNetwork n);
  // A new play of the network, started now for this wallet and player. Audiomob's play is requested first and starts
  // when the SDK says so: `playing` false stamps the play without starting it.
  Play& start(AdNetwork n, const std::string& wallet, int32_t player_id, bool playing = true);
  // Marks a requested play as playing (audiomob's started status).
  Play* mark_playing(AdNetwork n);

  Play* current(AdNetwork n);
  const Play* current(AdNetwork n) const;
  // The play a reward of this network may credit now, or none (with the reason).
  Play* creditable(AdNetwork n, float now, float late_window, std::string* why);

  // Ends the network's play if it is playing (or only requested); true when it was.
  bool end(AdNetwork n, float now);
  void end_all(float now);

  bool any_playing() const;

 private:
  std::array<std::optional<Play>, 3> plays_;
};
