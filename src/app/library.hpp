#pragma once
// The persistent "Library" object: the mailbox of flags between the server session and
// the screens, the app-wide retry budget, and the colour table.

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

  // Plain flags: the session raises them and the screens take them, all on the main thread
  // (the wire's threads hand messages over through the inbox and never see these).
  bool login = false;
  bool check_login = false;
  bool update_received = false;
  bool fetch_update_required = false;
  bool logs_received = false;
  bool account_delete = false;
  bool versionMissmatch = false;
  bool versionMissmatchMain = false;
  bool device_error = false;
  bool INACTIVITY_DISCONNECT = false;
  bool video_finished = false;
  bool loading = false;
  bool failed_to_connect_to_server = false;
  bool Maintenance = false;
  bool login_fail = false;
  bool server_port = false;
  int32_t FailSafe = 0;

  // Whether the session fell back to the HTTP hosts, the game server out of reach: the
  // screens then make their requests over HTTP.
  static bool http_mode(const Library* library) { return library != nullptr && library->failed_to_connect_to_server; }
  ColourTable colors;

  void awake() override;
  void start() override;
  void on_destroy() override;

  // The flags by name, for scripts and the state dump.
  static const std::vector<std::pair<const char*, bool Library::*>>& flags();
};
