// Frame times of a real main-screen session in the desktop window: the dev server on
// loopback, the app signed in against it in a window under Xvfb, playing the scenario
// bench/window_session.scn (an offer, a play and a credit of each network, the panels
// opened and closed, the pending list of 1,000 rows opened and scrolled), with
// main.pending_rows raised to 1,000, for SECONDS of wall time. Prints the median, 99th and
// 99.9th percentile and the longest frame (the first frame left out), and the longest
// frames with their moments.
//
//   tests/e2e/in_own_netns.sh taskset -c 3 crowns-bench-window-session [SECONDS=120]
//
// A frame's time runs from its start to the moment the window waits for the next one (or,
// for a frame that left no time to wait, to the next one's start): the work of the frame,
// not the wait. The dev server takes its usual ports (the game slots 7851.., the hosts
// 18080..18090): run it in a network namespace of its own as above, pinned with taskset.
// Nothing is asserted: the figures are read against the budget by a person.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dev_server_process.hpp"
#include "engine/widgets.hpp"
#include "frontend/desktop/window.hpp"
#include "frontend/runtime.hpp"
#include "support/xvfb_run.hpp"

namespace {

using namespace crowns;
using Clock = std::chrono::steady_clock;

constexpr const char* kWallet = "0x52908400098527886E0F7030069857D2E4169EE7";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The child: the app in its window playing the scenario; every frame's time to `out`.
int session(double seconds, const std::filesystem::path& config, const std::filesystem::path& out) {
  const auto data = std::filesystem::temp_directory_path() / ("crowns-bench-session-" + std::to_string(::getpid()));
  frontend::Options options;
  options.config = config;
  options.data_dir = data;
  options.assets = frontend::default_assets_dir();
  options.console_log = false;
  options.capture_log = true;  // the scenario's conditions read the log
  options.memory_preferences = true;
  int status = 0;
  // (seconds since start, milliseconds, share of the window drawn: 0 for a frame that drew nothing)
  std::vector<std::array<double, 3>> frames;
  {
    frontend::Runtime runtime(std::move(options));
    engine::Engine& engine = runtime.engine();
    frontend::desktop::DesktopOptions desktop;
    desktop.script = std::string(CROWNS_SOURCE_ROOT) + "/bench/window_session.scn";
    frontend::desktop::Window window(engine, desktop);
    const auto start = Clock::now();
    Clock::time_point frame_start{};
    bool open = false;
    long long drawn_before = 0;
    auto close_frame = [&](Clock::time_point now) {
      if (open) {
        const long long drawn = window.renderer().frames_drawn();
        frames.push_back({std::chrono::duration<double>(frame_start - start).count(), ms(now - frame_start),
                          drawn != drawn_before ? window.renderer().last_damage() : 0.0});
        drawn_before = drawn;
      }
      open = false;
    };
    // The scroll a player gives the pending list while it is shown: down a screen's worth
    // a second, and back up from the bottom.
    float direction = 1;
    engine.add_pump([&] {
      const auto now = Clock::now();
      close_frame(now);
      frame_start = now;
      open = true;
      if (now - start >= std::chrono::duration<double>(seconds)) engine.quit(0);
      if (engine::GameObject* content = engine.find("PendingZIBContent"); content != nullptr && content->shown()) {
        if (auto* view = content->parent() != nullptr ? content->parent()->get<engine::ScrollView>() : nullptr) {
          const float before = view->offset;
          view->scroll_by(direction * 40);
          if (view->offset == before) direction = -direction;
        }
      }
    });
    engine.set_idle_wait([&](Clock::time_point deadline) {
      close_frame(Clock::now());
      window.platform().wait(deadline);
    });
    // The bakes of the font atlas after the first: a size the first bake lacked, which a
    // frame waits for, and glyphs it lacked, baked on the font cache's worker.
    int first_bakes = -1;
    engine.add_pump([&] {
      if (first_bakes < 0 && engine.frame_count() > 1) first_bakes = window.fonts().bakes();
    });
    status = window.run(frontend::app_driver_hooks(runtime));
    std::ofstream(out.string() + ".bakes")
        << window.fonts().bakes() - std::max(first_bakes, 0) << ' ' << 1000 * window.fonts().longest_bake() << ' '
        << window.fonts().worker_bakes() << ' ' << 1000 * window.fonts().longest_worker_bake() << '\n';
  }
  std::ofstream f(out);
  for (const auto& [at, took, share] : frames) f << at << ' ' << took << ' ' << share << '\n';
  // The scenario ends by the benchmark's quit (status 0) or fails on a line it names; then
  // the app's data folder stays, for its log.
  std::error_code ec;
  if (status == 0) {
    std::filesystem::remove_all(data, ec);
  } else {
    std::fprintf(stderr, "crowns-bench-window-session: the app's log is kept in %s\n", (data / "log").c_str());
  }
  return status;
}

using bench::port_open;

bool admin_post(const std::string& path, const std::string& form) {
  CURL* c = curl_easy_init();
  if (c == nullptr) return false;
  const std::string url = "http://127.0.0.1:18090" + path;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 5L);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  long code = 0;
  const bool ok = curl_easy_perform(c) == CURLE_OK && curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK &&
                  code == 200;
  curl_easy_cleanup(c);
  return ok;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
  return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 120.0;
  if (const char* child = testing::xvfb_child(); child != nullptr) {
    if (argc < 4) return 2;
    return session(seconds, argv[2], argv[3]);
  }
  if (!testing::on_path("xvfb-run")) {
    std::printf("crowns-bench-window-session: xvfb-run is not available; nothing measured\n");
    return 0;
  }
  for (const int port : {7851, 18080, 18081, 18082, 18090})
    if (port_open(port)) {
      std::printf(
          "crowns-bench-window-session: port %d is taken; run it in a network namespace of its own "
          "(tests/e2e/in_own_netns.sh)\n",
          port);
      return 1;
    }
  const auto scratch = std::filesystem::temp_directory_path() / ("crowns-bench-window-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);

  // The shipped settings with the pending list's rows raised, and the stand-ins filling
  // every request themselves, so that each network's offer comes within the session.
  std::string settings;
  {
    std::ifstream in(frontend::default_config_file());
    std::stringstream text;
    text << in.rdbuf();
    settings = text.str();
  }
  settings = std::regex_replace(settings, std::regex("\npending_rows = [0-9]+"), "\npending_rows = 1000");
  settings = std::regex_replace(settings, std::regex("\navailability = [0-9.]+"), "\navailability = 1");
  settings = std::regex_replace(settings, std::regex("\nplay_seconds = [0-9.]+"), "\nplay_seconds = 5");
  // The stand-ins fill from their own process, so that the scenario's `sdk NETWORK available`
  // lines steer them (the networks' server mode takes its fill from the ads host).
  settings = std::regex_replace(settings, std::regex("\nmode = \"server\""), "\nmode = \"local\"");
  const auto config = scratch / "settings.toml";
  std::ofstream(config) << settings;

  // The dev server, with 1,000 pending rewards for the wallet.
  const std::string db = (scratch / "devserver.sqlite3").string();
  const std::string log = (scratch / "devserver.log").string();
  // The server credits the stand-ins' plays itself (their local mode above).
  const pid_t server = bench::start_dev_server(CROWNS_DEVSERVER, db, log);
  if (server == 0) {
    std::printf("crowns-bench-window-session: the dev server did not start (see %s)\n", log.c_str());
    return 1;
  }
  auto stop_server = [&] { bench::stop_dev_server(server); };
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The account exists once the app has signed in: 1,000 pending rewards are given to it
  // then, while the scenario plays its adverts, before it opens the list.
  std::atomic<int> seeded{-1};  // -1 not yet, 0 failed, 1 done
  std::atomic<bool> stop_seeding{false};
  std::thread seeder([&] {
    const auto give_up = Clock::now() + std::chrono::seconds(90);
    while (!stop_seeding && Clock::now() < give_up &&
           !admin_post("/admin/player", std::string("wallet=") + kWallet + "&crowns=60000"))
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool ok = !stop_seeding && Clock::now() < give_up;
    for (int i = 0; i < 1000 && ok; ++i) {
      char form[200];
      std::snprintf(form, sizeof form,
                    "wallet=%s&recorded_at=2099-%02d-%02d%%20%02d:%02d:00&amount=%d.5&status=pending", kWallet,
                    1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 500);
      ok = admin_post("/admin/pending", form);
    }
    seeded = ok ? 1 : 0;
  });

  const auto frames_file = scratch / "frames.txt";
  const int rc = testing::rerun_under_xvfb("session", {std::to_string(seconds), config.string(), frames_file.string()},
                                           "1080x1920x24");
  stop_seeding = true;
  seeder.join();
  stop_server();
  if (seeded != 1) {
    std::printf("crowns-bench-window-session: the dev server did not take the pending rewards (see %s)\n", log.c_str());
    return 1;
  }
  int later_bakes = -1, worker_bakes = -1;
  double longest_bake_ms = 0, longest_worker_bake_ms = 0;
  std::ifstream(frames_file.string() + ".bakes") >> later_bakes >> longest_bake_ms >> worker_bakes >>
      longest_worker_bake_ms;
  std::vector<std::array<double, 3>> frames;  // (moment, milliseconds, share of the window drawn)
  {
    std::ifstream in(frames_file);
    double at = 0, took = 0, share = 0;
    while (in >> at >> took >> share) frames.push_back({at, took, share});
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  if (rc != 0 || frames.size() < 2) {
    std::printf("crowns-bench-window-session: the session did not run to its end (status %d, %zu frames)\n", rc,
                frames.size());
    return 1;
  }
  frames.erase(frames.begin());  // the first frame: every component starting, the atlas baked
  std::vector<double> sorted;
  std::size_t drawn = 0;
  double drawn_share = 0;
  for (const auto& f : frames) {
    sorted.push_back(f[1]);
    if (f[2] > 0) ++drawn, drawn_share += f[2];
  }
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "%zu frames over %.0f s (the first left out): median %.2f ms, 99th %.2f ms, 99.9th %.2f ms, max %.2f ms\n",
      sorted.size(), seconds, percentile(sorted, 0.5), percentile(sorted, 0.99), percentile(sorted, 0.999),
      sorted.back());
  std::printf("%zu frames drew, on average %.0f %% of the window each\n", drawn,
              drawn > 0 ? 100 * drawn_share / static_cast<double>(drawn) : 0.0);
  std::printf(
      "font atlas: %d bakes after the first frames that a frame waited for (the longest bake of the session "
      "%.1f ms); %d baked on the worker and swapped in between frames (the longest %.1f ms)\n",
      later_bakes, longest_bake_ms, worker_bakes, longest_worker_bake_ms);
  std::size_t over = 0;
  for (const auto& f : frames) over += f[1] > 1000.0 / 60 ? 1 : 0;
  std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a[1] > b[1]; });
  std::printf("%zu frames over 16.7 ms; the longest (and the share of the window each drew):", over);
  for (std::size_t i = 0; i < std::min<std::size_t>(12, frames.size()); ++i)
    std::printf(" %.1f ms at %.1f s (%.0f %%);", frames[i][1], frames[i][0], 100 * frames[i][2]);
  std::printf("\n");
  return 0;
}
