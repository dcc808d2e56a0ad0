// The idle desktop window: the app on its title screen, in a window under Xvfb, at the
// frame rate the title screen asks for (45 per second), left alone. Prints the CPU time
// of the whole process (every thread) over 20 s of wall time as milliseconds per second,
// its wake-ups per second (the times it went to sleep and was woken: voluntary context
// switches), and its memory (resident now and at its peak), once with SDL's default
// renderer and once with its software renderer. Beside each, in the same run, two floors,
// each a program of its own that links SDL2 and Dear ImGui and nothing of the app
// (crowns-window-floor, bench/window_floor.cpp): a bare window of the same size that only
// polls its events 45 times a second, and a drawn one that bakes the title's font sizes,
// draws the title background, 30 labels and 20 blended quads once and then idles the same
// way. The drawn floor is what the app is read against.
//
// The app's window is measured twice in one run: from one second after start, and from
// the moment its title screen has settled (no HTTP transfer open and no UI frame built
// for a second). Without a dev server the title screen's pre-login query fails and is retried
// at once until the app's retry budget is spent, which ends in the lost-connection panel
// about two seconds after start: the first figure holds that end of the start-up, the
// second only the window left alone.
//
//   crowns-bench-desktop-idle [SECONDS=20] [RUNS=1]
//
// RUNS > 1 measures the windows that many times, interleaved (app, bare, drawn, app, ...),
// and ends with the medians of the ratios, each taken within one run, and their ranges:
// the floor itself moves by a factor of two or three between runs on a shared machine.
//
// Each window runs in a process of its own under `xvfb-run`; without xvfb-run it says so
// and stops. Nothing is asserted: the figure is read against the budget by a person.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "engine/http.hpp"
#include "frontend/desktop/ad_debugger.hpp"
#include "frontend/desktop/window.hpp"
#include "frontend/runtime.hpp"
#include "support/xvfb_run.hpp"

namespace {

using namespace crowns;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// The times the process went to sleep and was woken so far (voluntary context switches of
// every thread).
long wakeups() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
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

// Where a measured window leaves its figures for the run that started it: one line of
// "<span> <renderer> <CPU % of a core> <RSS MB> <wake-ups per second>" per stretch
// measured, as the floor program writes them. No file, no lines.
void record(const char* results, const std::string& span, const std::string& renderer, double cpu_percent,
            double rss_mb, double wakeups_per_second) {
  if (results == nullptr || *results == '\0') return;
  if (FILE* f = std::fopen(results, "a")) {
    std::fprintf(f, "%s %s %.6f %.3f %.3f\n", span.c_str(), renderer.c_str(), cpu_percent, rss_mb, wakeups_per_second);
    std::fclose(f);
  }
}

int measure(double seconds, const char* results) {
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
    // The advert inspector attached as the app attaches it, and closed (F12 would open it).
    frontend::desktop::Inspector inspector(engine, runtime.sdks());
    frontend::desktop::Window window(engine, {});
    window.set_inspector(&inspector);

    // One measured stretch of the run: where it began, and what the counters held then.
    struct Span {
      bool begun = false, done = false;
      Clock::time_point at;
      double cpu = 0;
      long woken = 0;
      long long frames = 0, built = 0, drawn = 0;
    };
    auto begin = [&](Span& span, Clock::time_point now) {
      span.begun = true;
      span.at = now;
      span.cpu = cpu_seconds();
      span.woken = wakeups();
      span.frames = engine.frame_count();
      span.built = window.frames_built();
      span.drawn = window.renderer().frames_drawn();
    };
    const auto start = Clock::now();
    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto report = [&](Span& span, Clock::time_point now, const std::string& what, const std::string& key) {
      span.done = true;
      const double cpu = cpu_seconds() - span.cpu;
      const double woken = static_cast<double>(wakeups() - span.woken);
      const long long frames = engine.frame_count() - span.frames;
      const long long built = window.frames_built() - span.built;
      const long long drawn = window.renderer().frames_drawn() - span.drawn;
      const double from = std::chrono::duration<double>(span.at - start).count();
      const double over = std::chrono::duration<double>(now - span.at).count();
      double now_mb = 0, peak_mb = 0;
      memory(now_mb, peak_mb);
      std::printf("app window idle, title screen, %s (from %.1f s), renderer %s: target %d fps, %.1f frames/s run, "
                  "%lld UI frames built, %lld redrawn; CPU %.3f s over %.1f s = %.2f ms/s, %.0f wake-ups/s; RSS %.0f MB "
                  "(peak %.0f MB)\n",
                  what.c_str(), from, window.renderer().name().c_str(), engine.target_frame_rate(),
                  static_cast<double>(frames) / over, built, drawn, cpu, over, 1000.0 * cpu / over, woken / over, now_mb,
                  peak_mb);
      std::fflush(stdout);
      record(results, key, window.renderer().name(), 100.0 * cpu / over, now_mb, woken / over);
    };
    Span from_start, settled;
    long long built_before = -1;
    Clock::time_point last_busy = start;  // a transfer open, or a UI frame built
    engine.add_pump([&] {
      const auto now = Clock::now();
      if (window.frames_built() != built_before || runtime.http().open_transfers() > 0) last_busy = now;
      built_before = window.frames_built();
      if (!from_start.begun && now >= start + std::chrono::seconds(1)) begin(from_start, now);
      if (from_start.begun && !from_start.done && now >= from_start.at + length)
        report(from_start, now, "one second after start", "app-from-1s");
      if (!settled.begun && now - last_busy >= std::chrono::seconds(1)) begin(settled, now);
      if (settled.begun && !settled.done && now >= settled.at + length) {
        report(settled, now, "settled", "app-settled");
        // The sizes its font atlas holds, for the drawn floor to bake the same.
        if (results != nullptr && *results != '\0') {
          std::ofstream sizes(std::string(results) + ".sizes");
          const auto baked = window.fonts().baked_sizes();
          for (std::size_t i = 0; i < baked.size(); ++i) sizes << (i > 0 ? "," : "") << baked[i];
        }
      }
      if (!settled.begun && from_start.done) {
        std::printf("app window idle, title screen: it did not settle within %.1f s\n", seconds + 1);
        settled.done = true;
      }
      if (from_start.done && settled.done) engine.quit(0);
    });
    status = window.run(frontend::app_driver_hooks(runtime));
  }
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return status;
}

// "median (low to high)" of some ratios.
std::string spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  char text[64];
  if (n == 1) std::snprintf(text, sizeof text, "%.2f", median);
  else std::snprintf(text, sizeof text, "%.2f (%.2f to %.2f)", median, v.front(), v.back());
  return text;
}

// The figures one run of a pair left, by span.
struct Figure {
  std::string renderer;
  double cpu = 0, rss = 0, wakeups = 0;
};
std::map<std::string, Figure> read_results(const std::filesystem::path& file) {
  std::map<std::string, Figure> out;
  std::ifstream in(file);
  std::string span;
  Figure f;
  while (in >> span >> f.renderer >> f.cpu >> f.rss >> f.wakeups) out[span] = f;
  return out;
}

// Runs the floor program in `mode` under xvfb-run on the screen the app's window gets.
// The drawn floor bakes the sizes the app's atlas held in the same run.
int run_floor(const char* mode, double seconds, const std::filesystem::path& results) {
  const std::filesystem::path assets = frontend::default_assets_dir();
  std::string sizes;
  std::ifstream(results.string() + ".sizes") >> sizes;
  if (sizes.empty()) sizes = "18r,18b";
  return testing::run_program({"xvfb-run", "-a", "-s", std::string("-screen 0 ") + testing::kXvfbScreen, CROWNS_WINDOW_FLOOR,
                               mode, std::to_string(seconds), results.string(), "0", "0", "45",
                               (assets / "Resources" / "Images").string(),
                               "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", sizes});
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 20.0;
  if (const char* child = testing::xvfb_child(); child != nullptr) {
    const char* results = argc > 2 ? argv[2] : nullptr;
    return measure(seconds, results);
  }
  const int runs = std::max(argc > 2 ? std::atoi(argv[2]) : 1, 1);

  const auto scratch = std::filesystem::temp_directory_path() / ("crowns-bench-idle-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  auto remove_scratch = [&scratch] {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  };
  // Per renderer, the ratios (app / floor) of every run, by the app's span.
  // Per renderer, the ratios (app / drawn floor, app / bare floor) of every run, by the
  // app's span, and the app's own figures.
  std::map<std::string, std::map<std::string, std::vector<double>>> cpu_ratios, rss_ratios, bare_cpu, bare_rss, app_ms,
      app_wakeups, floor_ms, floor_wakeups;
  int worst = 0;
  for (int run = 0; run < runs && worst == 0; ++run) {
    for (const char* driver : {"", "software"}) {
      if (*driver != '\0') ::setenv("SDL_RENDER_DRIVER", driver, 1);
      else ::unsetenv("SDL_RENDER_DRIVER");
      const auto results = scratch / ("run-" + std::to_string(run) + (*driver != '\0' ? "-software" : "-default"));
      for (const char* which : {"app", "bare", "drawn"}) {
        const int rc = std::string(which) == "app" ? testing::rerun_under_xvfb(which, {std::to_string(seconds), results.string()})
                                                   : testing::on_path("xvfb-run") ? run_floor(which, seconds, results)
                                                                                  : testing::kNoXvfb;
        if (rc == testing::kNoXvfb) {
          std::printf("crowns-bench-desktop-idle: xvfb-run is not available; nothing measured\n");
          remove_scratch();
          return 0;
        }
        if (rc == -1) {
          std::printf("crowns-bench-desktop-idle: the %s window could not be measured\n", which);
          remove_scratch();
          return 1;
        }
        worst = std::max(worst, rc);
      }
      const auto figures = read_results(results);
      const auto bare = figures.find("floor-bare");
      const auto floor = figures.find("floor-drawn");
      if (bare == figures.end() || bare->second.cpu <= 0 || bare->second.rss <= 0 || floor == figures.end() ||
          floor->second.cpu <= 0 || floor->second.rss <= 0)
        continue;
      for (const char* span : {"app-settled", "app-from-1s"}) {
        if (const auto app = figures.find(span); app != figures.end()) {
          const std::string& renderer = app->second.renderer;
          cpu_ratios[renderer][span].push_back(app->second.cpu / floor->second.cpu);
          rss_ratios[renderer][span].push_back(app->second.rss / floor->second.rss);
          bare_cpu[renderer][span].push_back(app->second.cpu / bare->second.cpu);
          bare_rss[renderer][span].push_back(app->second.rss / bare->second.rss);
          app_ms[renderer][span].push_back(10.0 * app->second.cpu);
          app_wakeups[renderer][span].push_back(app->second.wakeups);
          floor_ms[renderer][span].push_back(10.0 * floor->second.cpu);
          floor_wakeups[renderer][span].push_back(floor->second.wakeups);
        }
      }
    }
  }
  remove_scratch();
  std::printf("app window against the floors, medians of %d interleaved run%s (lowest to highest), each ratio within one "
              "run:\n",
              runs, runs == 1 ? "" : "s");
  for (const auto& [renderer, spans] : cpu_ratios)
    for (const auto& [span, ratios] : spans)
      std::printf("  renderer %s, %s: vs the drawn floor CPU %s, RSS %s; vs the bare floor CPU %s, RSS %s; app CPU %s ms/s, "
                  "%s wake-ups/s; drawn floor CPU %s ms/s, %s wake-ups/s\n",
                  renderer.c_str(), span == "app-settled" ? "settled" : "from 1 s", spread(ratios).c_str(),
                  spread(rss_ratios[renderer][span]).c_str(), spread(bare_cpu[renderer][span]).c_str(),
                  spread(bare_rss[renderer][span]).c_str(), spread(app_ms[renderer][span]).c_str(),
                  spread(app_wakeups[renderer][span]).c_str(), spread(floor_ms[renderer][span]).c_str(),
                  spread(floor_wakeups[renderer][span]).c_str());
  return worst;
}
