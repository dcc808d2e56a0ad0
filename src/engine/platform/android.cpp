/*
 * Answers a read from the one stored id and fills either the value or the error, so ok() on the
 * result tells which branch ran.
 */
#include "engine/platform/android.hpp"

namespace crowns::engine {

SecureSettingRead AndroidBridge::secure_string(std::string_view name) const {
  SecureSettingRead read;
  if (name != "android_id") {
    read.error = "the secure setting \"" + std::string(name) + "\" is not available on this device";
  } else if (android_id_.empty()) {
    read.error = "the secure setting \"android_id\" could not be read: the device gives none";
  } else {
    read.value = android_id_;
  }
  return read;
}

}  // namespace crowns::engine
