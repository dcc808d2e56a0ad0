#include "engine/platform/device.hpp"

#include <fstream>

#include "engine/platform/digest.hpp"

namespace crowns::engine {

namespace {

// The first line of the file with surrounding white space removed; empty when the file
// cannot be read.
std::string read_machine_id(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  const char* space = " \t\r\n";
  const auto first = line.find_first_not_of(space);
  if (first == std::string::npos) return {};
  const auto last = line.find_last_not_of(space);
  return line.substr(first, last - first + 1);
}

}  // namespace

DeviceIdentity::DeviceIdentity(std::string configured, std::vector<std::filesystem::path> machine_id_files)
    : id_(std::move(configured)) {
  if (!id_.empty()) return;
  for (const auto& file : machine_id_files) {
    const std::string machine_id = read_machine_id(file);
    if (machine_id.empty()) continue;
    // The digest, not the machine id itself, leaves the device: the id file is meant to
    // stay private to the machine, and the digest is just as stable.
    id_ = md5_hex(machine_id);
    return;
  }
  id_ = kNone;
}

std::vector<std::filesystem::path> DeviceIdentity::default_machine_id_files() {
  return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

}  // namespace crowns::engine
