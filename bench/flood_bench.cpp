// The whole app under a flood: a game-server peer (a process of its own) sends balance
// updates as fast as the connection takes them, for SECONDS, while the app runs its frame
// loop paced at 60 frames per second with the shipped settings (the bounded inbox, the
// drain budget) and its real log setup: the console writing to a file on disk and the
// rotating log file, both in a data directory. Prints the peak RSS of the app's process,
// the longest frame (the frame's own work, not the sleep before it) and the updates
// handled per second. A measurement, not a test: nothing is asserted.
//
//   crowns-flood-bench [SECONDS=20] [DATA_DIR]

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/device.hpp"
#include "support/session_connect.hpp"
#include "support/session_peer.hpp"
#include "update_stream.hpp"

using namespace crowns;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChunk = 20000;  // updates per send of the peer; more than a frame ever handles

// The peer: a child process, so that its buffers do not count in the app's RSS. It writes
// its port to `port_pipe`, waits for the app's connection and streams until it is killed.
[[noreturn]] void run_peer(int port_pipe) {
  crowns::testing::SessionPeer peer;
  const std::uint16_t port = peer.port();
  (void)!::write(port_pipe, &port, sizeof port);
  ::close(port_pipe);
  while (peer.connections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the handshake's configure
  const auto stream = bench::update_stream(kChunk);
  for (;;) peer.send_raw(stream);
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0 / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  const std::filesystem::path data =
      argc > 2 ? std::filesystem::path(argv[2])
               : std::filesystem::temp_directory_path() / ("crowns-flood-bench-" + std::to_string(::getpid()));
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  const pid_t peer_pid = ::fork();
  if (peer_pid == 0) {
    ::close(fds[0]);
    run_peer(fds[1]);
  }
  ::close(fds[1]);
  std::uint16_t port = 0;
  if (::read(fds[0], &port, sizeof port) != sizeof port) return 1;
  ::close(fds[0]);

  const AppConfig config =
      AppConfig::from(engine::Settings::load(std::filesystem::path(CROWNS_SOURCE_ROOT) / "config" / "settings.toml"));
  std::filesystem::create_directories(data / "log");
  std::fflush(stdout);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  {
    const int fd = ::open((data / "console.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  engine::LogOptions log;
  log.file = data / "log" / "crowns.log";
  log.flush_every = std::chrono::milliseconds(config.log_flush_ms);
  log.file_bytes = static_cast<std::size_t>(config.log_file_bytes);
  log.files = static_cast<std::size_t>(config.log_files);
  log.backlog_bytes = static_cast<std::size_t>(config.log_backlog_bytes);
  engine::setup_logging(log);

  Data::player.Wallet = bench::kWallet;
  engine::DeviceIdentity device("bench");
  engine::AndroidBridge android("bench");
  engine::ComponentRegistry registry;
  app::register_components(registry);
  std::filesystem::create_directories(data / "assets" / "scenes");
  std::ofstream(data / "assets" / "scenes" / "S.json")
      << R"({"objects": [{"name": "Library", "components": ["Library"]}]})";
  engine::SteadyTimeSource time;
  engine::SystemUtcClock utc;
  long long handled = 0, frames = 0;
  double longest = 0, measured = 0;
  {
    engine::Engine eng(engine::EngineConfig{data / "assets", 1.0, 60}, registry, time, utc);
    eng.provide<const AppConfig>(config);
    eng.provide<const engine::DeviceIdentity>(device);
    eng.provide<const engine::AndroidBridge>(android);
    eng.load_scene_now("S");
    eng.run_frame();
    Data::server_port = port;
    NetworkingManager* nm = NetworkingManager::Instance(eng);
    // The connect runs on a thread of its own and ends at a frame.
    if (!test_support::connect_now(eng, *nm)) {
      std::fprintf(stderr, "crowns-flood-bench: the app's session did not connect to the peer\n");
      return 1;
    }
    // Each update stores its running number (0 .. kChunk-1, again and again) in Player.audio.
    Data::player.audio = -1;
    long long laps = 0;
    int32_t last = -1;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto deadline = start;
    while (Clock::now() < end) {
      std::this_thread::sleep_until(deadline);
      deadline += interval;
      const auto t0 = Clock::now();
      eng.run_frame();
      longest = std::max(longest, std::chrono::duration<double>(Clock::now() - t0).count());
      ++frames;
      if (Data::player.audio < last) ++laps;
      last = Data::player.audio;
    }
    measured = std::chrono::duration<double>(Clock::now() - start).count();
    handled = laps * kChunk + last + 1;
    ::kill(peer_pid, SIGKILL);
    ::waitpid(peer_pid, nullptr, 0);
    nm->client->disconnect();
  }
  engine::flush_log();
  std::fflush(stdout);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  std::uintmax_t logged = 0;
  for (const auto& e : std::filesystem::directory_iterator(data / "log")) logged += e.file_size();
  std::printf("flood for %.1f s at 60 frames/s (%lld frames), inbox %lld bytes, drain %lld ms per frame\n", measured,
              frames, static_cast<long long>(config.inbox_bytes), static_cast<long long>(config.drain_ms));
  std::printf("updates handled: %lld, %.0f per second\n", handled, static_cast<double>(handled) / measured);
  std::printf("longest frame: %.1f ms\n", 1e3 * longest);
  std::printf("peak RSS of the app: %.1f MB\n", peak_rss_mb());
  std::printf("log: %ju bytes to the console file, %ju held in the log folder (rotated)\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(data / "console.log")), logged);
  std::filesystem::remove_all(data);
  return 0;
}
