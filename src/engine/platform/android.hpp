#pragma once
// The stand-in for the Android bridge: the secure system settings that a phone's
// current activity reads through its content resolver.
//
// Off the phone the only setting it knows is "android_id", answered from the program's
// settings. An empty answer is reported as a failure, as the phone's call fails when the
// setting cannot be read, so that the caller's failure path runs on the desktop too.

#include <optional>
#include <string>
#include <string_view>

namespace crowns::engine {

// The answer of one read: a value, or the reason there is none.
struct SecureSettingRead {
  std::optional<std::string> value;
  std::string error;  // set when value is empty
  bool ok() const { return value.has_value(); }
};

class AndroidBridge {
 public:
  explicit AndroidBridge(std::string android_id) : android_id_(std::move(android_id)) {}

  // Settings.Secure.getString(resolver, name) of the current activity.
  SecureSettingRead secure_string(std::string_view name) const;

 private:
  std::string android_id_;
};

}  // namespace crowns::engine
