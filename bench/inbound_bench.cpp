// The inbound path against a bare loop and an ENet peer, side by side in one run. A
// loopback peer streams balance updates; the app's path is the socket, the decoder, the
// inbox, the dispatcher and the update handler with its ten log lines. Three log setups:
// the app's own (the console sink writing to a file on disk and the rotating file sink,
// both in a data directory), every line handed to a sink that drops it, and the log off.
// The bare loop reads the same bytes from the same kind of socket and decodes every value
// of every update into a reused text buffer, as a tuned client would, nothing more. The
// ENet peer (built when Debian's libenet-dev is found) sends the same payloads as reliable
// packets, 16 per service call, and its client decodes them the same way.
//
//   crowns-inbound-bench [UPDATES=200000] [DATA_DIR] [RUNS=1] [ROWS=all]
//
// RUNS > 1 runs every row in turn that many times and prints medians with their ranges;
// ROWS picks some of bare, enet, real, dropped, off (comma-separated), e.g. for a profile.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>

#include <spdlog/sinks/null_sink.h>

#ifdef CROWNS_HAVE_ENET
#include <enet/enet.h>
#endif

#include "app/app.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/device.hpp"
#include "support/session_peer.hpp"
#include "update_stream.hpp"
#include "wire/framing.hpp"

using namespace crowns;
using Clock = std::chrono::steady_clock;
using bench::kWallet;
using bench::update_stream;

namespace {

// What a tuned client does with an update: the wallet into a reused buffer, then every
// number. Returns their sum, so that nothing is optimised away.
double decode_update(std::span<const std::uint8_t> payload, std::string& wallet) {
  wire::PayloadReader r(payload);
  double sum = 0;
  if (r.read_text(wallet) && wallet == kWallet) {
    while (r.remaining() >= 4) {
      if (auto d = r.read_double()) sum += *d;
      else break;
    }
  }
  return sum;
}

double bare_rate(const std::vector<std::uint8_t>& stream, int count) {
  std::string wallet;
  crowns::testing::SessionPeer peer;
  wire::Client client;
  if (client.connect("127.0.0.1", peer.port()).is_error()) return 0;
  client.disconnect();  // the handshake done by the real client; now read with a bare socket
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(peer.port());
  ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The peer sends its handshake block and waits for the UDP echo, which a bare loop does
  // not do; the configure command never comes. Skip the 9 bytes, then stream.
  std::uint8_t block[9];
  if (::recv(s, block, sizeof block, MSG_WAITALL) != 9) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread sender([&] { peer.send_raw(stream); });
  wire::FrameDecoder decoder;
  std::vector<std::uint8_t> buf(64 * 1024);
  int decoded = 0;
  double sink = 0;
  const auto t0 = Clock::now();
  while (decoded < count) {
    ssize_t n = ::recv(s, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    decoder.feed(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)), [&](std::span<const std::uint8_t> f) {
      sink += decode_update(f.subspan(3), wallet);
      ++decoded;
      return true;
    });
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  sender.join();
  ::close(s);
  if (sink == 1.2345) std::printf(" ");
  return decoded / secs;
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Nanoseconds on the CPU of every thread of the process, by thread id (from schedstat).
std::map<int, long long> thread_run_ns() {
  std::map<int, long long> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) out[std::atoi(e.path().filename().c_str())] = ns;
  }
  return out;
}

struct AppRun {
  double main_busy = 0;      // share of the wall time the main thread spent on the CPU
  double receiver_busy = 0;  // the same of the client's receive thread
  double rate = 0;
  long long handled = 0;
  long long reads_per_frame = 0;
};

enum class LogSetup { real, dropped, off };

// The console's output goes to a file while a run lasts, as when the app's output is sent
// to a file.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::filesystem::path& file) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutToFile() {
    engine::flush_log();
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

AppRun app_rate(const std::vector<std::uint8_t>& stream, int count, const std::filesystem::path& data, LogSetup setup) {
  std::filesystem::create_directories(data / "log");
  std::optional<StdoutToFile> console;
  if (setup == LogSetup::real) {
    console.emplace(data / "console.log");
    engine::LogOptions o;  // the shipped log settings
    o.file = data / "log" / "crowns.log";
    engine::setup_logging(o);
  } else {
    engine::set_log_sinks({std::make_shared<spdlog::sinks::null_sink_st>()});
    // With the log off the handler's lines are never formatted.
    if (setup == LogSetup::off) engine::log().set_level(spdlog::level::off);
  }

  Data::reset_for_tests();
  Library::libraryInstance = nullptr;
  NetworkingManager::instance = nullptr;
  Data::player.Wallet = kWallet;
  AppConfig config;
  config.game_server = "127.0.0.1";
  config.version = "45";
  engine::DeviceIdentity device("bench");
  engine::AndroidBridge android("bench");
  engine::ComponentRegistry registry;
  app::register_components(registry);
  const auto dir = data / "assets";
  std::filesystem::create_directories(dir / "scenes");
  std::ofstream(dir / "scenes" / "S.json") << R"({"objects": [{"name": "Library", "components": ["Library"]}]})";
  engine::SteadyTimeSource time;
  engine::SystemUtcClock utc;
  AppRun out;
  {
    engine::Engine eng(engine::EngineConfig{dir, 1.0, 60}, registry, time, utc);
    eng.provide<const AppConfig>(config);
    eng.provide<const engine::DeviceIdentity>(device);
    eng.provide<const engine::AndroidBridge>(android);
    eng.load_scene_now("S");
    eng.run_frame();
    crowns::testing::SessionPeer peer;
    Data::server_port = peer.port();
    NetworkingManager* nm = NetworkingManager::Instance(eng);
    const auto before_connect = thread_run_ns();
    if (!nm->Connect()) return out;
    // The thread the connect started is the client's receive thread.
    int receiver = 0;
    for (const auto& [tid, ns] : thread_run_ns())
      if (!before_connect.contains(tid)) receiver = tid;
    eng.run_frame();
    Data::player.audio = -1;
    std::thread sender([&] { peer.send_raw(stream); });
    // Each update stores its own running number in Player.audio (see update_stream).
    auto handled = [] { return static_cast<long long>(Data::player.audio) + 1; };
    long long frames = 0;
    const double cpu0 = thread_cpu_seconds();
    const auto runs0 = thread_run_ns();
    const auto t0 = Clock::now();
    while (handled() < count) {
      eng.run_frame();  // the frame loop's pump drains the inbox and runs the handlers
      ++frames;
      if (Clock::now() - t0 > std::chrono::seconds(60)) break;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    out.main_busy = (thread_cpu_seconds() - cpu0) / secs;
    {
      const auto runs1 = thread_run_ns();
      const auto from = runs0.find(receiver), to = runs1.find(receiver);
      if (from != runs0.end() && to != runs1.end())
        out.receiver_busy = static_cast<double>(to->second - from->second) / 1e9 / secs;
    }
    sender.join();
    nm->client->disconnect();
    out.rate = static_cast<double>(handled()) / secs;
    out.handled = handled();
    out.reads_per_frame = frames;
  }
  engine::set_log_sinks({std::make_shared<spdlog::sinks::null_sink_st>()});
  console.reset();
  return out;
}

#ifdef CROWNS_HAVE_ENET
// An ENet reliable peer on loopback sends `count` copies of the update's payload, 16 packets
// per service call; the client services its host and decodes every packet as the bare loop
// does. Returns updates per second at the client.
double enet_rate(std::span<const std::uint8_t> payload, int count) {
  if (enet_initialize() != 0) return 0;
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = 0;
  ENetHost* server = enet_host_create(&address, 1, 1, 0, 0);
  ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
  if (server == nullptr || client == nullptr) return 0;
  enet_socket_get_address(server->socket, &address);
  enet_host_connect(client, &address, 1, 0);
  ENetPeer* to_client = nullptr;
  ENetEvent ev;
  bool client_up = false;
  for (int i = 0; i < 2000 && (to_client == nullptr || !client_up); ++i) {
    if (enet_host_service(server, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) to_client = ev.peer;
    if (enet_host_service(client, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) client_up = true;
  }
  if (to_client == nullptr || !client_up) {
    std::fprintf(stderr, "ENet peer: no connection on loopback\n");
    return 0;
  }
  std::atomic<bool> done{false};
  std::thread sender([&] {
    int sent = 0;
    ENetEvent sev;
    while (!done.load()) {
      // Queue no further ahead than a few thousand packets: the sender would otherwise
      // only grow its queue while the receiver works.
      if (sent < count && enet_list_size(&to_client->outgoingCommands) < 4096) {
        for (int k = 0; k < 16 && sent < count; ++k, ++sent)
          enet_peer_send(to_client, 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
      }
      enet_host_service(server, &sev, sent < count ? 0 : 1);
    }
  });
  std::string wallet;
  double sum = 0;
  int received = 0;
  const auto t0 = Clock::now();
  while (received < count && Clock::now() - t0 < std::chrono::seconds(60)) {
    int r = enet_host_service(client, &ev, 0);
    while (r > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        sum += decode_update(std::span<const std::uint8_t>(ev.packet->data, ev.packet->dataLength), wallet);
        ++received;
        enet_packet_destroy(ev.packet);
      }
      r = enet_host_check_events(client, &ev);
    }
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  done = true;
  sender.join();
  enet_host_destroy(client);
  enet_host_destroy(server);
  enet_deinitialize();
  if (sum == 1.2345) std::printf(" ");
  if (received < count) std::fprintf(stderr, "ENet peer: %d of %d updates arrived\n", received, count);
  return received / secs;
}
#endif

// The figures of one run of every row, and their medians over several runs.
struct Figures {
  double bare = 0, enet = 0;
  AppRun real, dropped, off;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (low to high)" of one figure over the runs.
std::string spread(const std::vector<double>& v, const char* format) {
  char med[32], lo[32], hi[32];
  std::snprintf(med, sizeof med, format, median(v));
  std::snprintf(lo, sizeof lo, format, *std::min_element(v.begin(), v.end()));
  std::snprintf(hi, sizeof hi, format, *std::max_element(v.begin(), v.end()));
  return v.size() == 1 ? std::string(med) : std::string(med) + " (" + lo + " to " + hi + ")";
}

bool has_row(std::string_view rows, std::string_view row) {
  if (rows == "all") return true;
  while (!rows.empty()) {
    const auto comma = rows.find(',');
    if (rows.substr(0, comma) == row) return true;
    if (comma == std::string_view::npos) break;
    rows.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  const std::filesystem::path data =
      argc > 2 && argv[2][0] != '\0'
          ? std::filesystem::path(argv[2])
          : std::filesystem::temp_directory_path() / ("crowns-inbound-bench-" + std::to_string(::getpid()));
  const int runs = std::max(argc > 3 ? std::atoi(argv[3]) : 1, 1);
  const std::string_view rows = argc > 4 ? argv[4] : "all";
  const bool want_bare = has_row(rows, "bare"), want_enet = has_row(rows, "enet"), want_real = has_row(rows, "real"),
             want_dropped = has_row(rows, "dropped"), want_off = has_row(rows, "off");
  const auto stream = update_stream(count);
  std::printf("%d balance updates, %zu bytes each on loopback TCP; %d run%s, rows interleaved\n", count,
              stream.size() / static_cast<std::size_t>(count), runs, runs == 1 ? "" : "s");
#ifdef CROWNS_HAVE_ENET
  // One update's payload: the frame less its tag and length.
  const auto one = update_stream(1);
#endif
  std::vector<Figures> all;
  std::uintmax_t logged = 0, console_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    Figures f;
    if (want_bare) f.bare = bare_rate(stream, count);
#ifdef CROWNS_HAVE_ENET
    if (want_enet) f.enet = enet_rate(std::span<const std::uint8_t>(one).subspan(3), count);
#endif
    if (want_real) f.real = app_rate(stream, count, data, LogSetup::real);
    if (want_dropped) f.dropped = app_rate(stream, count, data, LogSetup::dropped);
    if (want_off) f.off = app_rate(stream, count, data, LogSetup::off);
    if (want_real) {
      logged = 0;
      for (const auto& e : std::filesystem::directory_iterator(data / "log")) logged += e.file_size();
      console_bytes = std::filesystem::file_size(data / "console.log");
    }
    std::filesystem::remove_all(data);
    all.push_back(f);
  }

  auto collect = [&](auto pick) {
    std::vector<double> v;
    for (const Figures& f : all) v.push_back(pick(f));
    return v;
  };
  if (runs > 1) std::printf("medians of %d runs (lowest to highest); ratios are taken within each run\n", runs);
  if (want_bare)
    std::printf("bare loop (read + decode, text buffer reused):  %s updates/s\n",
                spread(collect([](const Figures& f) { return f.bare; }), "%.0f").c_str());
#ifdef CROWNS_HAVE_ENET
  if (want_enet)
    std::printf("ENet reliable peer, 16 packets per service:     %s updates/s\n",
                spread(collect([](const Figures& f) { return f.enet; }), "%.0f").c_str());
#else
  if (want_enet) std::printf("ENet reliable peer:                             not built (libenet-dev not found)\n");
#endif
  auto row = [&](const char* what, AppRun Figures::*which) {
    std::printf("%s %s updates/s", what, spread(collect([&](const Figures& f) { return (f.*which).rate; }), "%.0f").c_str());
    if (want_bare)
      std::printf(", %s of bare", spread(collect([&](const Figures& f) { return (f.*which).rate / f.bare; }), "%.2f").c_str());
    if (want_enet && all.front().enet > 0)
      std::printf(", %s of ENet", spread(collect([&](const Figures& f) { return (f.*which).rate / f.enet; }), "%.2f").c_str());
    std::printf("; main thread %s ns per update",
                spread(collect([&](const Figures& f) { return 1e9 * (f.*which).main_busy / (f.*which).rate; }), "%.0f").c_str());
    if (runs == 1)
      std::printf(" (busy %.0f%%, receive thread %.0f%%, %lld frames)", 100 * (all.front().*which).main_busy,
                  100 * (all.front().*which).receiver_busy, (all.front().*which).reads_per_frame);
    std::printf("\n");
  };
  if (want_real) row("app, real log setup (console + file on disk):", &Figures::real);
  if (want_dropped) row("app, log lines dropped by the sink:           ", &Figures::dropped);
  if (want_off) row("app, log switched off:                        ", &Figures::off);
  if (want_real)
    std::printf("log written in the last real run: %ju bytes to the console file, %ju to the log folder\n", console_bytes,
                logged);
  return 0;
}
