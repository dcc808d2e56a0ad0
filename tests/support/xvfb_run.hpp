#pragma once
// Running this program again under an X server of its own, for the window tests and the
// idle-window benchmark: the program starts itself under `xvfb-run -a`, with the variable
// CROWNS_XVFB_CHILD in the environment telling the copy that it is the one to open
// windows. No window opens on the developer's screen.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace crowns::testing {

inline constexpr const char* kXvfbChild = "CROWNS_XVFB_CHILD";
inline constexpr const char* kXvfbScreen = "1280x1024x24";

// The value CROWNS_XVFB_CHILD has in this copy; null in the copy that started it.
inline const char* xvfb_child() { return std::getenv(kXvfbChild); }

inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a program and waits; the exit status, or -1 when it could not run or did not exit.
inline int run_program(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline constexpr int kNoXvfb = -2;

// Runs this program's own file again under `xvfb-run -a` on a screen of `screen`
// (WxHxDEPTH), with `args` and with CROWNS_XVFB_CHILD set to `child`, and waits for it.
// Its exit status; -1 when it could not run; kNoXvfb when xvfb-run is not installed.
inline int rerun_under_xvfb(const std::string& child, const std::vector<std::string>& args,
                            const std::string& screen = kXvfbScreen) {
  if (!on_path("xvfb-run")) return kNoXvfb;
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
  std::vector<std::string> command{"xvfb-run", "-a", "-s", "-screen 0 " + screen, self};
  command.insert(command.end(), args.begin(), args.end());
  ::setenv(kXvfbChild, child.c_str(), 1);
  const int status = run_program(command);
  ::unsetenv(kXvfbChild);
  return status;
}

}  // namespace crowns::testing
