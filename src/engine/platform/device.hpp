#pragma once
// The engine's device unique identifier.
//
// A configured text is used as it stands; the text "n/a" says that the platform has no
// identifier, which is what a phone without one reports. An empty setting asks for one
// derived from this machine's id, so that a desktop run keeps the same identifier from
// start to start without anyone typing one in.

#include <filesystem>
#include <string>
#include <vector>

namespace crowns::engine {

class DeviceIdentity {
 public:
  static constexpr const char* kNone = "n/a";

  // `configured` is the setting's text. `machine_id_files` are tried in order when it is
  // empty; the default list is the systemd file and the older D-Bus one.
  explicit DeviceIdentity(std::string configured,
                          std::vector<std::filesystem::path> machine_id_files = default_machine_id_files());

  // The identifier, or "n/a" when there is none (no setting and no readable machine id).
  const std::string& unique_identifier() const { return id_; }

  static std::vector<std::filesystem::path> default_machine_id_files();

 private:
  std::string id_;
};

}  // namespace crowns::engine
