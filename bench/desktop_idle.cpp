// The idle desktop window: the app in a window under Xvfb, left alone. Prints the CPU time
// of the whole process (every thread) as milliseconds per second of wall time, its wake-ups
// per second (the times it went to sleep and was woken: voluntary context switches), and
// its memory (resident now and at its peak), once with SDL's default renderer and once with
// its software renderer. Beside each, in the same run, floors that are programs of their
// own, linking SDL2 and Dear ImGui and nothing of the app (crowns-window-floor,
// bench/window_floor.cpp): a bare window of the same size that only polls its events at the
// app's frame rate, and a drawn one that bakes the font sizes the app's atlas held, draws
// the title background, 30 labels and 20 blended quads once and then idles the same way.
// The drawn floor is what the app is read against.
//
// Two screens:
// - The title screen, at the 45 frames per second it asks for, with no dev server. The
//   window is measured twice in one run: from one second after start, and from the moment
//   its title screen has settled (no HTTP transfer open and no UI frame built for a
//   second). Without a dev server the title screen's pre-login query fails and is retried
//   at once until the app's retry budget is spent, which ends in the lost-connection panel
//   about two seconds after start: the first figure holds that end of the start-up, the
//   second only the window left alone. Against the bare floor and the drawn floor, both at
//   45 frames per second.
// - The main screen, at its 60 frames per second: the dev server started for the run (on a
//   fresh database, `--ads-mode local`), the app signed in through a scenario (an EVM
//   address, the consent accepted) with the stand-ins filling in their own process
//   (`mode = "local"`), then left alone with the advert cycle running: offers come and go
//   as the stand-ins' draws decide, and the offered play button flashes. Measured from the
//   moment it settled (on the main screen, no SDK layer over it, and a second with no
//   transfer open and no UI frame built). Against the drawn floor polling 60 times a second
//   with the main screen's font sizes, and the title's drawn floor (45 per second).
//
//   crowns-bench-desktop-idle [SECONDS=20] [RUNS=1] [title|main|both]
//
// The dev server takes its fixed ports (the game slots 7851.., the hosts 18080..18090): for
// the main screen the benchmark runs itself again under tests/e2e/in_own_netns.sh, in a
// network namespace of its own with only its loopback up (the title screen too, then), and
// measures no main screen where those ports are taken all the same.
//
// RUNS > 1 measures the windows that many times, interleaved (per renderer: the title,
// bare, drawn, the main screen, its drawn floor; then again), and ends with the medians of
// the ratios, each taken within one run, and their ranges: the floor itself moves by a
// factor of two or three between runs on a shared machine.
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
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dev_server_process.hpp"
#include "engine/http.hpp"
#include "engine/overlay.hpp"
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
// "<span> <renderer> <CPU % of a core> <RSS MB> <wake-ups per second> [<peak RSS MB>]" per
// stretch measured, as the floor program writes them. No file, no lines.
void record(const char* results, const std::string& span, const std::string& renderer, double cpu_percent,
            double rss_mb, double wakeups_per_second, double peak_mb) {
  if (results == nullptr || *results == '\0') return;
  if (FILE* f = std::fopen(results, "a")) {
    std::fprintf(f, "%s %s %.6f %.3f %.3f %.3f\n", span.c_str(), renderer.c_str(), cpu_percent, rss_mb,
                 wakeups_per_second, peak_mb);
    std::fclose(f);
  }
}

// The offers the main screen can show, one canvas per network.
constexpr const char* kOfferCanvases[] = {"Canvas_AudioAdAvailable", "Canvas_AudioAdAvailableOdeeo",
                                          "Canvas_AudioAdAvailableGadsme"};

// The app in its window, left alone. `main_screen`: signed in by `script` against the dev
// server with the settings `config`, then left on the main screen with the advert cycle
// running; otherwise on its title screen with the shipped settings.
int measure(double seconds, const char* results, bool main_screen, const std::string& config,
            const std::string& script) {
  const auto data = std::filesystem::temp_directory_path() / ("crowns-bench-desktop-" + std::to_string(::getpid()));
  frontend::Options options;
  options.config = main_screen ? std::filesystem::path(config) : frontend::default_config_file();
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
    frontend::desktop::DesktopOptions desktop;
    if (main_screen) desktop.script = script;
    frontend::desktop::Window window(engine, desktop);
    window.set_inspector(&inspector);

    // The offers the main screen has shown so far: how many appeared, and whether one is
    // shown now (looked at twice a second: each stays up for seconds).
    int offers_appeared = 0;
    bool offer_shown = false;
    // One measured stretch of the run: where it began, and what the counters held then.
    struct Span {
      bool begun = false, done = false;
      Clock::time_point at;
      double cpu = 0;
      long woken = 0;
      long long frames = 0, built = 0, drawn = 0;
      int bakes = 0, offers = 0;
    };
    auto begin = [&](Span& span, Clock::time_point now) {
      span.begun = true;
      span.at = now;
      span.cpu = cpu_seconds();
      span.woken = wakeups();
      span.frames = engine.frame_count();
      span.built = window.frames_built();
      span.drawn = window.renderer().frames_drawn();
      span.bakes = window.fonts().bakes();
      span.offers = offers_appeared - (offer_shown ? 1 : 0);
    };
    const auto start = Clock::now();
    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const std::string screen = main_screen ? "main screen signed in, advert cycle running" : "title screen";
    auto report = [&](Span& span, Clock::time_point now, const std::string& what, const std::string& key) {
      span.done = true;
      const double cpu = cpu_seconds() - span.cpu;
      const double woken = static_cast<double>(wakeups() - span.woken);
      const long long frames = engine.frame_count() - span.frames;
      const long long built = window.frames_built() - span.built;
      const long long drawn = window.renderer().frames_drawn() - span.drawn;
      const int bakes = window.fonts().bakes() - span.bakes;
      const double from = std::chrono::duration<double>(span.at - start).count();
      const double over = std::chrono::duration<double>(now - span.at).count();
      double now_mb = 0, peak_mb = 0;
      memory(now_mb, peak_mb);
      std::string offers;
      if (main_screen) {
        const int shown = offers_appeared - span.offers;
        offers = "; offers shown " + std::to_string(shown) + ", one up at the end: ";
        offers += offer_shown ? "yes" : "no";
      }
      std::printf(
          "app window idle, %s, %s (from %.1f s), renderer %s: target %d fps, %.1f frames/s run, "
          "%lld UI frames built, %lld redrawn, %d font bakes%s; CPU %.3f s over %.1f s = %.2f ms/s, "
          "%.0f wake-ups/s; RSS %.0f MB (peak %.0f MB)\n",
          screen.c_str(), what.c_str(), from, window.renderer().name().c_str(), engine.target_frame_rate(),
          static_cast<double>(frames) / over, built, drawn, bakes, offers.c_str(), cpu, over, 1000.0 * cpu / over,
          woken / over, now_mb, peak_mb);
      std::fflush(stdout);
      record(results, key, window.renderer().name(), 100.0 * cpu / over, now_mb, woken / over, peak_mb);
    };
    // The sizes the font atlas holds and the frame rate, for the drawn floor to bake the
    // same and idle at the same pacing.
    auto write_atlas = [&](const std::string& suffix) {
      if (results == nullptr || *results == '\0') return;
      std::ofstream sizes(std::string(results) + suffix + ".sizes");
      const auto baked = window.fonts().baked_sizes();
      for (std::size_t i = 0; i < baked.size(); ++i) sizes << (i > 0 ? "," : "") << baked[i];
      std::ofstream(std::string(results) + suffix + ".fps") << engine.target_frame_rate();
    };
    // The title: from one second after start, and once settled. The main screen: once
    // settled, and once settled again after an offer has been shown (the advert cycle at
    // rest: the offer stays up, its button flashing, until it is played).
    Span first, settled;
    long long built_before = -1;
    Clock::time_point last_busy = start;  // a transfer open, a UI frame built, or not yet on the main screen
    Clock::time_point next_offer_look = start;
    bool on_main = false;
    // How long the main screen waits for its first offer: the networks take turns every
    // ten seconds, and a turn may find no fill.
    constexpr auto kOfferWait = std::chrono::seconds(120);
    engine.add_pump([&] {
      const auto now = Clock::now();
      if (window.frames_built() != built_before || runtime.http().open_transfers() > 0) last_busy = now;
      built_before = window.frames_built();
      const bool quiet = now - last_busy >= std::chrono::seconds(1);
      if (!main_screen) {
        if (!first.begun && now >= start + std::chrono::seconds(1)) begin(first, now);
        if (first.begun && !first.done && now >= first.at + length)
          report(first, now, "one second after start", "app-from-1s");
        if (!settled.begun && quiet) begin(settled, now);
        if (settled.begun && !settled.done && now >= settled.at + length) {
          report(settled, now, "settled", "app-settled");
          write_atlas("");
        }
        if (!settled.begun && first.done) {
          std::printf("app window idle, title screen: it did not settle within %.1f s\n", seconds + 1);
          settled.done = true;
        }
        if (first.done && settled.done) engine.quit(0);
        return;
      }
      // Settled once signed in, on the main screen with no SDK layer over it (the consent
      // answered), and a second with no transfer open and no UI frame built. Until then the
      // screen is looked at every frame; once there, the measuring looks around only twice
      // a second (for an offer, or a layer come back), so that its own work in the frame
      // stays small beside the app's.
      if (!first.begun || now >= next_offer_look) {
        const auto* layers = engine.find_service<engine::Overlays>();
        on_main = engine.scene_name() == "Main" && (layers == nullptr || !layers->covering());
        if (first.begun) {
          next_offer_look = now + std::chrono::milliseconds(500);
          bool shown = false;
          for (const char* name : kOfferCanvases)
            if (const engine::GameObject* o = engine.find(name); o != nullptr && o->shown()) shown = true;
          if (shown && !offer_shown) ++offers_appeared;
          offer_shown = shown;
        }
      }
      if (!on_main) {
        last_busy = now;
        if (!first.begun && now >= start + length + std::chrono::seconds(60)) {
          std::printf("app window idle, main screen: it was not reached within %.0f s\n", seconds + 60);
          status = 3;
          engine.quit(0);
        }
        return;
      }
      if (!first.begun && quiet) begin(first, now);
      if (first.begun && !first.done && now >= first.at + length) {
        report(first, now, "settled", "app-main");
        write_atlas(".main");
      }
      if (!settled.begun && offers_appeared > 0 && quiet) begin(settled, now);
      if (settled.begun && !settled.done && now >= settled.at + length) {
        report(settled, now, "settled with an offer shown", "app-main-offer");
        write_atlas(".main");
      }
      if (first.begun && !settled.begun && now >= first.at + kOfferWait) {
        std::printf("app window idle, main screen: no offer within %.0f s of it\n",
                    std::chrono::duration<double>(kOfferWait).count());
        settled.done = true;
      }
      if (first.done && settled.done) engine.quit(0);
    });
    const int ran = window.run(frontend::app_driver_hooks(runtime));
    if (status == 0) status = ran;  // a script that failed (the sign-in, the consent) says so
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
  if (n == 1)
    std::snprintf(text, sizeof text, "%.2f", median);
  else
    std::snprintf(text, sizeof text, "%.2f (%.2f to %.2f)", median, v.front(), v.back());
  return text;
}

// The figures one run of a pair left, by span.
struct Figure {
  std::string renderer;
  double cpu = 0, rss = 0, wakeups = 0, peak = 0;
};
std::map<std::string, Figure> read_results(const std::filesystem::path& file) {
  std::map<std::string, Figure> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string span;
    Figure f;
    if (!(fields >> span >> f.renderer >> f.cpu >> f.rss >> f.wakeups)) continue;
    if (!(fields >> f.peak)) f.peak = 0;
    out[span] = f;
  }
  return out;
}

// Runs the floor program in `mode` under xvfb-run on the screen the app's window gets,
// polling `fps` times a second, its line named `name`. The drawn floor bakes the sizes the
// app's atlas held in the same run (the file `results` + `sizes_suffix`).
int run_floor(const char* mode, double seconds, const std::filesystem::path& results, int fps,
              const std::string& sizes_suffix, const std::string& name) {
  const std::filesystem::path assets = frontend::default_assets_dir();
  std::string sizes;
  std::ifstream(results.string() + sizes_suffix) >> sizes;
  if (sizes.empty()) sizes = "18r,18b";
  return testing::run_program({"xvfb-run", "-a", "-s", std::string("-screen 0 ") + testing::kXvfbScreen,
                               CROWNS_WINDOW_FLOOR, mode, std::to_string(seconds), results.string(), "0", "0",
                               std::to_string(fps), (assets / "Resources" / "Images").string(),
                               "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", sizes, name});
}

// ---- The dev server for the main screen ----------------------------------------------

// The ports the dev server takes: the first game slot, its hosts and its admin interface.
constexpr int kServerPorts[] = {7851, 18080, 18081, 18082, 18083, 18090};

using bench::port_open;

// The dev server on a fresh database in `dir`, its output to `dir`/devserver.log, once its
// admin interface and API host answer; 0 when it did not start.
pid_t start_server(const std::filesystem::path& dir) {
#ifdef CROWNS_DEVSERVER
  return bench::start_dev_server(CROWNS_DEVSERVER, (dir / "devserver.sqlite3").string(),
                                 (dir / "devserver.log").string());
#else
  (void)dir;
  return 0;
#endif
}

void stop_server(pid_t server) { bench::stop_dev_server(server); }

// The shipped settings with the stand-ins filling from their own process (their local
// mode): the dev server's ads host is not asked, the advert cycle runs as the stand-ins'
// own draws decide.
bool write_main_settings(const std::filesystem::path& file) {
  std::ifstream in(frontend::default_config_file());
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const std::string settings = std::regex_replace(text.str(), std::regex("\nmode = \"server\""), "\nmode = \"local\"");
  std::ofstream(file) << settings;
  return true;
}

// Signs in with an EVM address, accepts the consent layer and leaves the main screen alone.
// The benchmark quits it once measured.
constexpr const char* kMainScript =
    "until interactable Button_Login 15\n"
    "type LoginField_email 0x52908400098527886E0F7030069857D2E4169EE7\n"
    "toggle eulaconfirm on\n"
    "press Button_Login\n"
    "until scene Main 15\n"
    "until called cmp show_first_layer 10\n"
    "sdk cmp accept\n"
    "wait 86400\n";

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 20.0;
  if (const char* child = testing::xvfb_child(); child != nullptr) {
    const char* results = argc > 2 ? argv[2] : nullptr;
    if (std::string(child) == "main") {
      if (argc < 5) return 2;
      return measure(seconds, results, true, argv[3], argv[4]);
    }
    return measure(seconds, results, false, "", "");
  }
  const int runs = std::max(argc > 2 ? std::atoi(argv[2]) : 1, 1);
  const std::string rows = argc > 3 ? argv[3] : "both";
  if (rows != "both" && rows != "title" && rows != "main") {
    std::fprintf(stderr, "usage: crowns-bench-desktop-idle [SECONDS=20] [RUNS=1] [title|main|both]\n");
    return 2;
  }
  bool main_rows = rows != "title";
  const bool title_rows = rows != "main";

  // The main screen needs the dev server on its fixed ports: the benchmark runs itself
  // again in a network namespace of its own (where the machine gives one), so that nothing
  // else on the machine holds them or answers on them, for the title screen either.
  if (main_rows && std::getenv("CROWNS_IDLE_NETNS") == nullptr) {
    ::setenv("CROWNS_IDLE_NETNS", "1", 1);
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
      std::vector<std::string> args{CROWNS_NETNS_SCRIPT, self};
      for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
      std::vector<char*> exec_argv;
      for (auto& a : args) exec_argv.push_back(a.data());
      exec_argv.push_back(nullptr);
      ::execv(exec_argv[0], exec_argv.data());
    }
    std::printf(
        "crowns-bench-desktop-idle: could not run itself in a network namespace of its own; "
        "measuring here\n");
  }
#ifndef CROWNS_DEVSERVER
  if (main_rows) {
    std::printf("crowns-bench-desktop-idle: no dev server built; the main screen is not measured\n");
    main_rows = false;
  }
#endif
  if (main_rows) {
    for (const int port : kServerPorts)
      if (port_open(port)) {
        std::printf(
            "crowns-bench-desktop-idle: port %d is taken; the main screen is not measured (run it in a "
            "network namespace of its own: tests/e2e/in_own_netns.sh)\n",
            port);
        main_rows = false;
        break;
      }
  }
  if (!main_rows && !title_rows) return 1;

  const auto scratch = std::filesystem::temp_directory_path() / ("crowns-bench-idle-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  auto remove_scratch = [&scratch] {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  };
  const auto main_settings = scratch / "settings.toml";
  const auto main_script = scratch / "main.scn";
  if (main_rows) {
    std::ofstream(main_script) << kMainScript;
    if (!write_main_settings(main_settings)) {
      std::printf("crowns-bench-desktop-idle: the shipped settings could not be read\n");
      remove_scratch();
      return 1;
    }
  }
  // Per renderer and by the app's span, every run's figures: the app's ratios to the drawn
  // floor and to the bare floor, the app's own figures and the drawn floor's.
  struct Series {
    std::vector<double> cpu_ratio, rss_ratio, bare_cpu, bare_rss, title_cpu, title_rss, app_ms, app_wakeups, app_rss,
        app_peak, floor_ms, floor_wakeups;
  };
  std::map<std::string, std::map<std::string, Series>> series;
  int worst = 0;
  for (int run = 0; run < runs && worst == 0; ++run) {
    for (const char* driver : {"", "software"}) {
      if (*driver != '\0')
        ::setenv("SDL_RENDER_DRIVER", driver, 1);
      else
        ::unsetenv("SDL_RENDER_DRIVER");
      const auto results = scratch / ("run-" + std::to_string(run) + (*driver != '\0' ? "-software" : "-default"));
      // In this order, one after the other: the title screen and its two floors, then the
      // main screen against the dev server and the drawn floor at its pacing with its sizes.
      std::vector<std::string> steps;
      if (title_rows) steps.insert(steps.end(), {"app", "bare", "drawn"});
      if (main_rows) steps.insert(steps.end(), {"main", "drawn-main"});
      for (const std::string& which : steps) {
        int rc = 0;
        if (which == "app") {
          rc = testing::rerun_under_xvfb("app", {std::to_string(seconds), results.string()});
        } else if (which == "main") {
          const pid_t server = start_server(scratch);
          if (server == 0) {
            std::printf("crowns-bench-desktop-idle: the dev server did not start (see %s)\n",
                        (scratch / "devserver.log").c_str());
            remove_scratch();
            return 1;
          }
          rc = testing::rerun_under_xvfb(
              "main", {std::to_string(seconds), results.string(), main_settings.string(), main_script.string()});
          stop_server(server);
        } else if (!testing::on_path("xvfb-run")) {
          rc = testing::kNoXvfb;
        } else if (which == "drawn-main") {
          int fps = 0;
          std::ifstream(results.string() + ".main.fps") >> fps;
          rc = run_floor("drawn", seconds, results, fps > 0 ? fps : 60, ".main.sizes", "floor-drawn-main");
        } else {
          int fps = 0;
          std::ifstream(results.string() + ".fps") >> fps;
          rc = run_floor(which.c_str(), seconds, results, fps > 0 ? fps : 45, ".sizes", "floor-" + which);
        }
        if (rc == testing::kNoXvfb) {
          std::printf("crowns-bench-desktop-idle: xvfb-run is not available; nothing measured\n");
          remove_scratch();
          return 0;
        }
        if (rc == -1) {
          std::printf("crowns-bench-desktop-idle: the %s window could not be measured\n", which.c_str());
          remove_scratch();
          return 1;
        }
        worst = std::max(worst, rc);
      }
      const auto figures = read_results(results);
      const auto on_main = [](const std::string& span) { return span.rfind("app-main", 0) == 0; };
      auto usable = [&figures](const char* name) {
        const auto f = figures.find(name);
        return f != figures.end() && f->second.cpu > 0 && f->second.rss > 0 ? &f->second : nullptr;
      };
      const Figure* bare = usable("floor-bare");
      const Figure* drawn = usable("floor-drawn");
      const Figure* drawn_main = usable("floor-drawn-main");
      for (const char* span : {"app-settled", "app-from-1s", "app-main", "app-main-offer"}) {
        const Figure* app = usable(span);
        // The title's spans against the title's floors; the main screen against the drawn
        // floor at its own pacing, and also against the title's drawn floor where it ran.
        const Figure* floor = on_main(span) ? drawn_main : drawn;
        if (app == nullptr || floor == nullptr) continue;
        Series& s = series[app->renderer][span];
        s.cpu_ratio.push_back(app->cpu / floor->cpu);
        s.rss_ratio.push_back(app->rss / floor->rss);
        if (bare != nullptr && !on_main(span)) {
          s.bare_cpu.push_back(app->cpu / bare->cpu);
          s.bare_rss.push_back(app->rss / bare->rss);
        }
        if (drawn != nullptr && on_main(span)) {
          s.title_cpu.push_back(app->cpu / drawn->cpu);
          s.title_rss.push_back(app->rss / drawn->rss);
        }
        s.app_ms.push_back(10.0 * app->cpu);
        s.app_wakeups.push_back(app->wakeups);
        s.app_rss.push_back(app->rss);
        s.app_peak.push_back(app->peak);
        s.floor_ms.push_back(10.0 * floor->cpu);
        s.floor_wakeups.push_back(floor->wakeups);
      }
    }
  }
  remove_scratch();
  std::printf(
      "app window against the floors, medians of %d interleaved run%s (lowest to highest), each ratio within one "
      "run:\n",
      runs, runs == 1 ? "" : "s");
  for (auto& [renderer, spans] : series)
    for (auto& [span, s] : spans) {
      if (span.rfind("app-main", 0) == 0) {
        std::printf(
            "  renderer %s, main screen, advert cycle running, %s: vs the drawn floor at its pacing CPU %s, "
            "RSS %s",
            renderer.c_str(), span == "app-main" ? "settled" : "with an offer up", spread(s.cpu_ratio).c_str(),
            spread(s.rss_ratio).c_str());
        if (!s.title_cpu.empty())
          std::printf(" (vs the title's drawn floor CPU %s, RSS %s)", spread(s.title_cpu).c_str(),
                      spread(s.title_rss).c_str());
      } else {
        std::printf("  renderer %s, title %s: vs the drawn floor CPU %s, RSS %s", renderer.c_str(),
                    span == "app-settled" ? "settled" : "from 1 s", spread(s.cpu_ratio).c_str(),
                    spread(s.rss_ratio).c_str());
        if (!s.bare_cpu.empty())
          std::printf("; vs the bare floor CPU %s, RSS %s", spread(s.bare_cpu).c_str(), spread(s.bare_rss).c_str());
      }
      std::printf("; app CPU %s ms/s, %s wake-ups/s, RSS %s MB (peak %s MB); drawn floor CPU %s ms/s, %s wake-ups/s\n",
                  spread(s.app_ms).c_str(), spread(s.app_wakeups).c_str(), spread(s.app_rss).c_str(),
                  spread(s.app_peak).c_str(), spread(s.floor_ms).c_str(), spread(s.floor_wakeups).c_str());
    }
  return worst;
}
