#include "app/ads/plays.hpp"

#include <random>

namespace {
std::size_t slot(AdNetwork n) { return static_cast<std::size_t>(n); }
}  // namespace

const std::string& network_key(AdNetwork n) {
  static const std::string keys[] = {"audiomob", "odeeo", "gadsme"};
  return keys[slot(n)];
}

std::string_view to_text(PlayState s) {
  switch (s) {
    case PlayState::offered: return "offered";
    case PlayState::playing: return "playing";
    case PlayState::rewarded: return "rewarded";
    case PlayState::ended: return "ended";
  }
  return "?";
}

std::string new_play_id() {
  // Seeded once from the system's entropy; ids need to be unique, not secret.
  static std::mt19937_64 rng{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  std::uint64_t hi = rng(), lo = rng();
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant 10
  static const char* const hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  auto put = [&](std::uint64_t v, int from, int to) {
    for (int i = from; i < to; ++i) out.push_back(hex[(v >> (60 - 4 * i)) & 0xF]);
  };
  put(hi, 0, 8);
  out.push_back('-');
  put(hi, 8, 12);
  out.push_back('-');
  put(hi, 12, 16);
  out.push_back('-');
  put(lo, 0, 4);
  out.push_back('-');
  put(lo, 4, 16);
  return out;
}

Play& PlayBook::offer(AdNetwork n) {
  Play p;
  p.id = new_play_id();
  p.network = n;
  plays_[slot(n)] = std::move(p);
  return *plays_[slot(n)];
}

Play& PlayBook::start(AdNetwork n, const std::string& wallet, int32_t player_id, bool playing) {
  // Always a new play: whatever the network had before is superseded, late rewards and all.
  offer(n);
  auto& p = plays_[slot(n)];
  p->wallet = wallet;
  p->player_id = player_id;
  p->started = playing;
  p->state = playing ? PlayState::playing : PlayState::offered;
  // A requested play that has not started yet is told apart from a bare offer by its wallet.
  return *p;
}

Play* PlayBook::mark_playing(AdNetwork n) {
  auto& p = plays_[slot(n)];
  // A play asked for and not started yet, also one that a logout ended before its start: the
  // advert that starts is the one its player asked for.
  const bool requested =
      p && !p->wallet.empty() && !p->started && (p->state == PlayState::offered || p->state == PlayState::ended);
  if (!requested) return nullptr;
  p->state = PlayState::playing;
  p->started = true;
  return &*p;
}

Play* PlayBook::current(AdNetwork n) {
  auto& p = plays_[slot(n)];
  return p ? &*p : nullptr;
}

const Play* PlayBook::current(AdNetwork n) const {
  const auto& p = plays_[slot(n)];
  return p ? &*p : nullptr;
}

Play* PlayBook::creditable(AdNetwork n, float now, float late_window, std::string* why) {
  Play* p = current(n);
  auto no = [&](const char* reason) -> Play* {
    if (why != nullptr) *why = reason;
    return nullptr;
  };
  if (p == nullptr) return no("no play");
  switch (p->state) {
    case PlayState::playing: return p;
    case PlayState::rewarded: return no("its play was credited already");
    case PlayState::offered: return no("its play has not started");
    case PlayState::ended:
      if (!p->started) return no("its play never started");
      if (now - p->ended_at > late_window) return no("its play ended too long ago");
      return p;
  }
  return no("no play");
}

bool PlayBook::end(AdNetwork n, float now) {
  auto& p = plays_[slot(n)];
  if (!p) return false;
  const bool requested = p->state == PlayState::offered && !p->wallet.empty();
  if (p->state != PlayState::playing && !requested) return false;
  p->state = PlayState::ended;
  p->ended_at = now;
  return true;
}

void PlayBook::end_all(float now) {
  for (AdNetwork n : kAdNetworks) end(n, now);
}

bool PlayBook::any_playing() const {
  for (const auto& p : plays_)
    if (p && p->state == PlayState::playing) return true;
  return false;
}
