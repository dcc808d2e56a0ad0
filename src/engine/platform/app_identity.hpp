#pragma once
// What the platform reports about the running app: its version text and its package
// identifier, both from the settings.

#include <string>

namespace crowns::engine {

struct AppIdentity {
  std::string version;  // the version text, e.g. "57"
  std::string package;  // the package identifier, e.g. "com.example.app"
};

}  // namespace crowns::engine
