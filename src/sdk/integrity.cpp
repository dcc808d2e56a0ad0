/*
 * Gathers what the host shows of itself into a DeviceSignals and turns that into a JSON record.
 * check_device reads its sources afresh on each call and keeps nothing between calls; a source it
 * cannot read counts as giving no evidence. Signs of virtual hardware collect as texts in
 * emulator_evidence. The emulator flag comes from that list, and the classification from that flag
 * and the tracer flag, so both must be worked out after the probes.
 */
#include "sdk/integrity.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace crowns::sdk {

namespace {

// A file that cannot be opened reads as the empty text, like an empty file. Reading the stream to
// its end, not by file size, matters because files under /proc report a size of 0.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string lower(std::string s) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative char values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The process's tracer from the "TracerPid:" line; 0 (none) when the line is absent or
// unreadable, since a missing line proves nothing.
bool traced(const std::string& status) {
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("TracerPid:", 0) != 0) continue;
    // The label is 10 characters long, and >> skips the tab after it: "TracerPid:\t4321" gives
    // 4321, so true.
    std::istringstream value(line.substr(10));
    long pid = 0;
    value >> pid;
    return pid != 0;
  }
  return false;
}

bool has_hypervisor_flag(const std::string& cpuinfo) {
  std::istringstream lines(cpuinfo);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line);
    std::string word;
    // Compares whole words, so a longer flag that merely contains the text does not match.
    while (words >> word)
      if (word == "hypervisor") return true;
  }
  return false;
}

}  // namespace

DeviceSignals check_device(const std::string& package, const IntegritySources& sources) {
  DeviceSignals s;
#ifdef __ANDROID__
  s.platform = "android";
#else
  s.platform = "linux";
#endif
  utsname u{};
  if (uname(&u) == 0) {
    s.os = u.sysname;
    s.os_version = u.release;
    s.kernel_version = u.version;
    s.cpu_architecture = u.machine;
  }
  // sysconf returns -1 on failure, which becomes 0 here.
  s.cpu_count = std::max(0L, sysconf(_SC_NPROCESSORS_ONLN));
  s.debugger = traced(read_file(sources.proc_status));

  const std::string cpuinfo = read_file(sources.cpuinfo);
  if (has_hypervisor_flag(cpuinfo)) s.emulator_evidence.push_back("cpu hypervisor flag");
  const std::string hardware = lower(cpuinfo);
  for (const char* board : {"goldfish", "ranchu"})
    if (hardware.find(board) != std::string::npos) s.emulator_evidence.push_back(std::string("board ") + board);
  for (const char* field : {"sys_vendor", "product_name"}) {
    // A vendor file holding "QEMU" adds "sys_vendor qemu". One value may match several makers and
    // adds an entry for each.
    const std::string value = lower(read_file(sources.dmi_dir / field));
    for (const char* maker : {"qemu", "kvm", "virtualbox", "vmware", "bochs", "xen", "android sdk", "hyper-v"})
      if (value.find(maker) != std::string::npos) s.emulator_evidence.push_back(std::string(field) + " " + maker);
  }
  for (const auto& device : sources.emulator_devices) {
    // With an error code, exists() does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code ec;
    if (std::filesystem::exists(device, ec)) s.emulator_evidence.push_back(device.string());
  }
  s.emulator = !s.emulator_evidence.empty();
  s.package = package;
  s.classification = s.debugger || s.emulator ? "suspicious" : "clean";
  return s;
}

engine::JsonRecord to_record(const DeviceSignals& s) {
  engine::JsonRecord r = engine::JsonRecord::object();
  r["platform"] = s.platform;
  r["os"] = s.os;
  r["os_version"] = s.os_version;
  r["kernel_version"] = s.kernel_version;
  r["cpu_architecture"] = s.cpu_architecture;
  r["cpu_count"] = s.cpu_count;
  r["debugger"] = s.debugger;
  r["emulator"] = s.emulator;
  r["emulator_evidence"] = s.emulator_evidence;
  r["package"] = s.package;
  r["classification"] = s.classification;
  return r;
}

}  // namespace crowns::sdk
