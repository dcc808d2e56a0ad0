#pragma once
// The latest events each network's SDK brought the advert controller, with the engine time
// they came at: what a person looking at a running app (the window's advert inspector)
// reads to see what a network did last. A few per network are kept; the oldest go first.

#include <array>
#include <cstddef>
#include <deque>
#include <string>

#include "app/ads/plays.hpp"

struct AdEvent {
  float at = 0;  // engine seconds
  std::string text;
};

class AdEventLog {
 public:
  static constexpr std::size_t kKept = 20;

  void add(AdNetwork n, float at, std::string text) {
    auto& list = lists_[static_cast<std::size_t>(n)];
    if (list.size() == kKept) list.pop_front();
    list.push_back(AdEvent{at, std::move(text)});
  }
  // Oldest first.
  const std::deque<AdEvent>& of(AdNetwork n) const { return lists_[static_cast<std::size_t>(n)]; }
  void clear() {
    for (auto& l : lists_) l.clear();
  }

 private:
  std::array<std::deque<AdEvent>, 3> lists_;
};
