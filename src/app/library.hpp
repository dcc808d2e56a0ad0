#pragma once
// The persistent "Library" object: the mailbox of flags between the server session and
// the screens, the app-wide retry budget, and the colour table.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/object.hpp"
#include "engine/widgets.hpp"

// A colour as four bytes, red, green, blue, alpha.
struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  crowns::engine::Colour to_colour() const {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            static_cast<float>(a) / 255.0f};
  }
  bool operator==(const Color32&) const = default;
};

// Keys in the order they were added; lookups compare keys exactly.
class ColourTable {
 public:
  void add(std::string key, Color32 c) { entries_.emplace_back(std::move(key), c); }
  const Color32* find(const std::string& key) const {
    for (const auto& [k, c] : entries_)
      if (k == key) return &c;
    return nullptr;
  }
  // A key that is not in the table reads as "blank".
  Color32 operator[](const std::string& key) const {
    const Color32* c = find(key);
    return c != nullptr ? *c : Color32{};
  }
  std::size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, Color32>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, Color32>> entries_;
};

class Library : public crowns::engine::Component {
 public:
  // The first Library object created; a later copy is destroyed at its creation.
  static inline Library* libraryInstance = nullptr;

  std::atomic<bool> login{false};
  std::atomic<bool> check_login{false};
  std::atomic<bool> update_received{false};
  std::atomic<bool> fetch_update_required{false};
  std::atomic<bool> logs_received{false};
  std::atomic<bool> account_delete{false};
  std::atomic<bool> versionMissmatch{false};
  std::atomic<bool> versionMissmatchMain{false};
  std::atomic<bool> device_error{false};
  std::atomic<bool> INACTIVITY_DISCONNECT{false};
  std::atomic<bool> video_finished{false};
  std::atomic<bool> loading{false};
  std::atomic<bool> failed_to_connect_to_server{false};
  std::atomic<bool> Maintenance{false};
  std::atomic<bool> login_fail{false};
  std::atomic<bool> server_port{false};
  int32_t FailSafe = 0;
  ColourTable colors;

  void awake() override;
  void start() override;
  void on_destroy() override;

  // The flags by name, for scripts and the state dump.
  static const std::vector<std::pair<const char*, std::atomic<bool> Library::*>>& flags();
};
