// Whole-process figures of the headless app: start-up to the first frame (a script that
// quits at once, timed end to end, so an upper bound), and an idle run's CPU time and
// peak resident memory.
//
//   crowns-process-bench CROWNS_BINARY [IDLE_SECONDS=20]

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each measurement forks and execs the given binary, waits for it to end and takes CPU time and
// peak memory from the kernel's accounting of that child. Children run one at a time: 15 scripted
// launches for the wall times, then one unscripted run ended by SIGINT. They share a temporary
// data directory, so later runs see whatever earlier ones left there.
struct Run {
  double wall_ms = 0;
  double cpu_s = 0;
  long max_rss_kb = 0;
  int status = 0;
};

Run run(const std::vector<std::string>& argv, double stop_after_s) {
  // execv needs a null-terminated array; the pointers borrow argv's strings, which outlive the
  // call.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(args[0], args.data());
    // Reached only if execv fails; _exit keeps the child from flushing stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // With 0 the child must quit by itself, as wait4 blocks until it does.
  if (stop_after_s > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(stop_after_s));
    kill(pid, SIGINT);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  Run r;
  r.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  r.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.max_rss_kb = ru.ru_maxrss;
  r.status = status;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CROWNS_BINARY [IDLE_SECONDS]\n", argv[0]);
    return 2;
  }
  const std::string app = argv[1];
  const double idle = argc > 2 ? std::stod(argv[2]) : 20.0;
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-process-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto script = dir / "quit.scn";
  // The temporary stream closes at the semicolon, so the script is on disk before the first
  // launch.
  std::ofstream(script) << "quit\n";
  const std::string data = (dir / "data").string();

  std::vector<double> starts;
  for (int i = 0; i < 15; ++i)
    starts.push_back(run({app, "--headless", "--data-dir", data, "--script", script.string()}, 0).wall_ms);
  // Sorted, the 15 times have their median at index 7 and their best at the front.
  std::sort(starts.begin(), starts.end());
  std::printf("start-up to first frame and exit, headless: median %.1f ms, best %.1f ms (15 runs)\n",
              starts[starts.size() / 2], starts.front());

  Run r = run({app, "--headless", "--data-dir", data}, idle);
  // For example, 0.5 s of CPU over 20 s prints 2.50%.
  std::printf("idle headless app over %.0f s of wall time: %.3f s of CPU = %.2f%% of one core; peak RSS %.1f MB\n",
              idle, r.cpu_s, 100.0 * r.cpu_s / idle, static_cast<double>(r.max_rss_kb) / 1024.0);
  std::filesystem::remove_all(dir);
  return 0;
}
