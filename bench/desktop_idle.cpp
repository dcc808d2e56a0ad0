// The idle desktop window: the app on its title screen, in a window under Xvfb, at the
// frame rate the title screen asks for (45 per second), left alone. Prints the CPU time
// of the whole process (every thread) over 20 s of wall time after a warm-up second, and
// its memory (resident now and at its peak), once with SDL's default renderer and once
// with its software renderer. Beside each, in the same run, the floor: a do-nothing SDL2
// window of the same size with the same renderer that only polls its events 45 times a
// second.
//
//   crowns-bench-desktop-idle [SECONDS]
//
// Without a display it runs itself again under `xvfb-run`; without xvfb-run it says so
// and stops. Nothing is asserted: the figure is read against the budget by a person.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <thread>

#include "frontend/desktop/window.hpp"
#include "frontend/runtime.hpp"

extern char** environ;

namespace {

using namespace crowns;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Resident memory now and at its peak, in MB.
void memory(double& now_mb, double& peak_mb) {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  now_mb = static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  peak_mb = static_cast<double>(u.ru_maxrss) * 1024.0 / 1e6;
}

// The floor: a window that does nothing but poll its events at the app's frame rate.
int measure_bare(double seconds) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        frontend::desktop::kDefaultHeight * 9 / 16, frontend::desktop::kDefaultHeight, 0);
  if (window == nullptr) return 1;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) return 1;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 45));
  auto deadline = Clock::now();
  const auto warm = deadline + std::chrono::seconds(1);
  const auto end = warm + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  double cpu_at_warm = -1;
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
    }
    const auto now = Clock::now();
    if (cpu_at_warm < 0 && now >= warm) cpu_at_warm = cpu_seconds();
    if (now >= end) break;
    deadline += interval;
    std::this_thread::sleep_until(deadline);
  }
  const double cpu = cpu_seconds() - cpu_at_warm;
  double now_mb = 0, peak_mb = 0;
  memory(now_mb, peak_mb);
  std::printf("bare SDL2 window (floor), renderer %s:   CPU %.3f s over %.1f s = %.2f%% of one core; RSS %.0f MB (peak %.0f MB)\n",
              info.name != nullptr ? info.name : "?", cpu, seconds, 100.0 * cpu / seconds, now_mb, peak_mb);
  std::fflush(stdout);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

int run_child(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int measure(double seconds) {
  const auto data = std::filesystem::temp_directory_path() / ("crowns-bench-desktop-" + std::to_string(::getpid()));
  frontend::Options options;
  options.config = frontend::default_config_file();
  options.data_dir = data;
  options.assets = frontend::default_assets_dir();
  options.console_log = false;
  options.memory_preferences = true;
  int status = 0;
  {
    frontend::Runtime runtime(std::move(options));
    engine::Engine& engine = runtime.engine();
    frontend::desktop::Window window(engine, {});

    const auto start = Clock::now();
    const auto warm = start + std::chrono::seconds(1);
    const auto end = warm + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    double cpu_at_warm = 0;
    long long frames_at_warm = 0, drawn_at_warm = 0, built_at_warm = 0;
    bool warmed = false;
    engine.add_pump([&] {
      const auto now = Clock::now();
      if (!warmed && now >= warm) {
        warmed = true;
        cpu_at_warm = cpu_seconds();
        frames_at_warm = engine.frame_count();
        drawn_at_warm = window.renderer().frames_drawn();
        built_at_warm = window.frames_built();
      }
      if (warmed && now >= end) {
        const double cpu = cpu_seconds() - cpu_at_warm;
        const long long frames = engine.frame_count() - frames_at_warm;
        const long long drawn = window.renderer().frames_drawn() - drawn_at_warm;
        const long long built = window.frames_built() - built_at_warm;
        double now_mb = 0, peak_mb = 0;
        memory(now_mb, peak_mb);
        std::printf("app window idle, title screen, renderer %s: target %d fps, %.1f frames/s run, %lld UI frames built, "
                    "%lld redrawn; CPU %.3f s over %.1f s = %.2f%% of one core; RSS %.0f MB (peak %.0f MB)\n",
                    window.renderer().name().c_str(), engine.target_frame_rate(),
                    static_cast<double>(frames) / seconds, built, drawn, cpu, seconds, 100.0 * cpu / seconds, now_mb,
                    peak_mb);
        std::fflush(stdout);
        engine.quit(0);
      }
    });
    status = window.run(frontend::app_driver_hooks(runtime));
  }
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  if (const char* child = std::getenv("CROWNS_XVFB_CHILD"); child != nullptr) {
    const double s = seconds > 0 ? seconds : 20.0;
    return std::string(child) == "bare" ? measure_bare(s) : measure(s);
  }

  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
  int worst = 0;
  for (const char* driver : {"", "software"}) {
    if (*driver != '\0') ::setenv("SDL_RENDER_DRIVER", driver, 1);
    for (const char* which : {"bare", "app"}) {
      ::setenv("CROWNS_XVFB_CHILD", which, 1);
      const int rc = run_child({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self, std::to_string(seconds)});
      if (rc == -1 || rc == 127) {
        std::printf("crowns-bench-desktop-idle: xvfb-run is not available; nothing measured\n");
        return 0;
      }
      worst = std::max(worst, rc);
    }
  }
  return worst;
}
