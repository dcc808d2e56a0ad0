// The device integrity check's signals, from status and hardware files of the test's own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sdk/integrity.hpp"

namespace fs = std::filesystem;
using namespace crowns::sdk;

namespace {

// Points the check at files in a directory of its own, so that the results do not depend on the
// machine running the tests. The process id in the name keeps test processes running at the same
// time apart.
class Integrity : public ::testing::Test {
 protected:
  // Only the directories are made. The files are named but absent until a test writes them, and
  // "dmi" must exist because an ofstream does not create directories.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("crowns-integrity-" + std::to_string(::getpid()));
    fs::create_directories(dir / "dmi");
    sources.proc_status = dir / "status";
    sources.cpuinfo = dir / "cpuinfo";
    sources.dmi_dir = dir / "dmi";
    sources.emulator_devices = {dir / "qemu_pipe"};
  }
  void TearDown() override { fs::remove_all(dir); }
  // The stream is a temporary, so the text is flushed and the file closed before the next
  // statement reads it. Writing again replaces the old content.
  void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  fs::path dir;
  IntegritySources sources;
};

TEST_F(Integrity, APlainDeviceIsClean) {
  // In a Linux status file TracerPid is the process tracing this one, and 0 means there is none.
  write(sources.proc_status, "Name:\tcrowns\nState:\tR (running)\nTracerPid:\t0\nUid:\t1000\n");
  write(sources.cpuinfo, "processor\t: 0\nflags\t\t: fpu vme sse2\n");
  write(sources.dmi_dir / "sys_vendor", "Framework\n");
  const DeviceSignals s = check_device("com.crowns.rewards", sources);
  EXPECT_FALSE(s.debugger);
  EXPECT_FALSE(s.emulator);
  EXPECT_EQ(s.classification, "clean");
  EXPECT_EQ(s.platform, "linux");
  EXPECT_EQ(s.os, "Linux");
  EXPECT_FALSE(s.os_version.empty());
  EXPECT_FALSE(s.cpu_architecture.empty());
  EXPECT_GE(s.cpu_count, 1);
  EXPECT_EQ(s.package, "com.crowns.rewards");

  const auto r = to_record(s);
  std::vector<std::string> members;
  for (const auto& [k, v] : r.items()) members.push_back(k);
  // Compared as a list, so the order of the members counts as well as their names.
  EXPECT_EQ(members,
            (std::vector<std::string>{"platform", "os", "os_version", "kernel_version", "cpu_architecture", "cpu_count",
                                      "debugger", "emulator", "emulator_evidence", "package", "classification"}));
  EXPECT_EQ(r["package"], "com.crowns.rewards");
}

TEST_F(Integrity, ATracerIsADebugger) {
  write(sources.proc_status, "Name:\tcrowns\nTracerPid:\t4711\n");
  const DeviceSignals s = check_device("p", sources);
  EXPECT_TRUE(s.debugger);
  EXPECT_EQ(s.classification, "suspicious");
}

TEST_F(Integrity, EmulatorEvidence) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"hypervisor flag", [&] { write(sources.cpuinfo, "flags\t: fpu hypervisor sse2\n"); }},
      {"android emulator board", [&] { write(sources.cpuinfo, "Hardware\t: ranchu\n"); }},
      {"virtual machine firmware", [&] { write(sources.dmi_dir / "product_name", "Standard PC (QEMU)\n"); }},
      {"emulator pipe", [&] { write(dir / "qemu_pipe", ""); }},
  };
  for (const Case& c : cases) {
    // Clears what the case before left behind; otherwise the evidence would add up and the count
    // of one below would fail. Removing a file that is absent is not an error.
    fs::remove(sources.cpuinfo);
    fs::remove(sources.dmi_dir / "product_name");
    fs::remove(dir / "qemu_pipe");
    c.arrange();
    const DeviceSignals s = check_device("p", sources);
    EXPECT_TRUE(s.emulator) << c.what;
    EXPECT_EQ(s.emulator_evidence.size(), 1u) << c.what;
    EXPECT_EQ(s.classification, "suspicious") << c.what;
  }
}

// Nothing is written here, so the status, cpuinfo and product files are absent. A source that
// cannot be read counts neither as a debugger nor as an emulator.
TEST_F(Integrity, UnreadableSourcesProveNothing) {
  const DeviceSignals s = check_device("p", sources);
  EXPECT_FALSE(s.debugger);
  EXPECT_FALSE(s.emulator);
}

}  // namespace
