#pragma once
// The device integrity check: reads the device's hardware and software signals, classifies
// the device from them, and yields the record of signals that the device report sends.
//
// On a phone the signals come from the platform's own checks; this stand-in reads what a
// Linux system shows of the same things: uname for the operating system, the kernel and
// the CPU architecture, the online CPU count, the tracer of this process in
// /proc/self/status (a debugger attached), and the hypervisor flag of /proc/cpuinfo, the
// firmware's product names and the emulator pipes (an emulator or virtual machine).

#include <filesystem>
#include <string>
#include <vector>

#include "engine/json.hpp"

namespace crowns::sdk {

// Where the check looks; tests point these at files of their own.
struct IntegritySources {
  std::filesystem::path proc_status = "/proc/self/status";
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
  std::filesystem::path dmi_dir = "/sys/class/dmi/id";
  std::vector<std::filesystem::path> emulator_devices = {"/dev/qemu_pipe", "/dev/goldfish_pipe", "/dev/qemu_trace"};
};

struct DeviceSignals {
  std::string platform;                        // "android" on a phone, "linux" here
  std::string os;                              // uname: system name
  std::string os_version;                      // uname: release
  std::string kernel_version;                  // uname: version
  std::string cpu_architecture;                // uname: machine
  long cpu_count = 0;                          // CPUs online
  bool debugger = false;                       // a tracer is attached to this process
  bool emulator = false;                       // an emulator or a virtual machine is seen
  std::vector<std::string> emulator_evidence;  // what gave the emulator away
  std::string package;                         // the app's package identifier
  std::string classification;                  // "clean", or "suspicious" when either flag is up
};

DeviceSignals check_device(const std::string& package, const IntegritySources& sources = {});

// The record as the device report sends it, members in a fixed order.
engine::JsonRecord to_record(const DeviceSignals& signals);

}  // namespace crowns::sdk
