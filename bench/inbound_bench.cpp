// The inbound path against a bare loop and an ENet peer, side by side in one run. A
// loopback peer streams balance updates; the app's path is the socket, the decoder, the
// inbox, the dispatcher and the update handler with its ten log lines. Three log setups:
// the app's own (the console sink writing to a file on disk and the rotating file sink,
// both in a data directory), the same path less the disk (the log's writer thread makes
// every line, as it does for the console and the file, and hands it to a sink that drops
// it), and the log off. The rows with a log end when their last line is written: the lines
// the writer still holds are written then, and counted in the row's time; they print the
// writer thread's CPU per update beside the main thread's.
// The bare loop reads the same bytes from the same kind of socket and decodes every value
// of every update into a reused text buffer, as a tuned client would, nothing more. The
// ENet peer (built when Debian's libenet-dev is found) sends the same payloads as reliable
// packets, 16 per service call, and its client decodes them the same way: the payload of
// each packet is the frame less its length prefix, flags and tag, and a packet that does
// not decode as a whole update fails the benchmark.
//
//   crowns-inbound-bench [UPDATES=200000] [DATA_DIR] [RUNS=1] [ROWS=all] [--values KIND]
//
// RUNS > 1 runs every row in turn that many times and prints medians with their ranges;
// ROWS picks some of bare, enet, floor-a, floor-b, real, dropped, off (comma-separated),
// e.g. for a profile. --values halves|cents|mixed picks the numbers the updates carry
// (mixed by default; see update_stream.hpp).
//
// The floors (floor_rate below) do the work the app's path cannot avoid, plainly: the same
// hand-off from a receive thread and the same store into the state (a), and that with the
// ten lines formatted and dropped (b). The app against them says what its own machinery
// costs; against the bare loop, which does none of that work, the ratio mostly says how
// loaded the machine is.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "support/session_connect.hpp"
#include "support/session_peer.hpp"
#include "update_stream.hpp"
#include "engine/culture.hpp"
#include "wire/framing.hpp"
#include "wire/inbox.hpp"
#include "wire/tag.hpp"

using namespace crowns;
using Clock = std::chrono::steady_clock;
using bench::kWallet;
using bench::update_stream;

namespace {

// A plain socket on the peer's stream, after the real client has done the handshake: the
// peer sends its handshake block and waits for the UDP echo, which a bare reader does not
// do, and the configure command never comes. The 9 bytes are skipped; -1 when it failed.
int open_bare_socket(crowns::testing::SessionPeer& peer) {
  wire::Client client;
  if (client.connect("127.0.0.1", peer.port()).is_error()) return -1;
  client.disconnect();
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(peer.port());
  std::uint8_t block[9];
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::recv(s, block, sizeof block, MSG_WAITALL) != 9) {
    ::close(s);
    return -1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return s;
}

// Updates a peer handed over that did not decode as whole updates for the wallet; a row
// with any is reported and the benchmark fails.
struct Decoded {
  long long good = 0, bad = 0;
  double sum = 0;
  void add(std::optional<double> d) {
    if (d) {
      ++good;
      sum += *d;
    } else {
      ++bad;
    }
  }
};

double bare_rate(const std::vector<std::uint8_t>& stream, int count, Decoded& total) {
  Decoded decoded;  // this run's, added to `total` at the end
  std::string wallet, text;
  crowns::testing::SessionPeer peer;
  const int s = open_bare_socket(peer);
  if (s < 0) return 0;
  std::thread sender([&] { peer.send_raw(stream); });
  wire::FrameDecoder decoder;
  std::vector<std::uint8_t> buf(64 * 1024);
  const auto t0 = Clock::now();
  while (decoded.good + decoded.bad < count) {
    ssize_t n = ::recv(s, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    decoder.feed(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)),
                 [&](std::span<const std::uint8_t> f) {
                   decoded.add(bench::decode_update(f.subspan(wire::kHeaderBytes), wallet, text));
                   return true;
                 });
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  ::close(s);  // a reader that stopped early must not leave the sender waiting
  sender.join();
  total.good += decoded.good;
  total.bad += decoded.bad + (count - decoded.good - decoded.bad);  // what never arrived counts as not decoded
  return static_cast<double>(decoded.good) / secs;
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The id of the thread of this process named `name`, 0 when there is none.
int thread_named(const std::string& name) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "comm");
    std::string comm;
    if (std::getline(in, comm) && comm == name) return std::atoi(e.path().filename().c_str());
  }
  return 0;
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
  double writer_busy = 0;    // the same of the log's writer thread (none with the log off)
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
  } else if (setup == LogSetup::dropped) {
    // The shipped path less the disk: the writer thread makes every line and hands it to a
    // sink that drops it.
    engine::set_log_writer_sink(std::make_shared<spdlog::sinks::null_sink_st>());
  } else {
    // With the log off the handler's lines are never formatted.
    engine::set_log_sinks({std::make_shared<spdlog::sinks::null_sink_st>()});
    engine::log().set_level(spdlog::level::off);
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
    // The connect runs on a thread of its own and ends at a frame; the thread it leaves
    // behind is the client's receive thread.
    if (!test_support::connect_now(eng, *nm)) {
      std::fprintf(stderr, "crowns-inbound-bench: the app's session did not connect to the peer\n");
      return out;
    }
    // The log's writer thread, named by now (it names itself once it runs).
    const int writer = thread_named("crowns-log");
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
    // The row ends when its last line is written: the lines the writer thread still holds
    // are made and written here (by this thread, under the same lock), so the rate counts
    // the writer's work too.
    engine::flush_log();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    out.main_busy = (thread_cpu_seconds() - cpu0) / secs;
    {
      const auto runs1 = thread_run_ns();
      auto busy = [&](int tid) {
        const auto from = runs0.find(tid), to = runs1.find(tid);
        if (from == runs0.end() || to == runs1.end()) return 0.0;
        return static_cast<double>(to->second - from->second) / 1e9 / secs;
      };
      out.receiver_busy = busy(receiver);
      if (writer != 0) out.writer_busy = busy(writer);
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

// The floors: what the app's inbound path must do at the least, done plainly in the same
// process. A receive thread reads the peer's stream from a plain socket, cuts it into
// frames and hands them to the main thread through the app's own inbox, a batch per read,
// stopping while the inbox is full as the client's receive thread does. The main thread
// drains the inbox in a loop and stores every field of each update into the same state
// the app's handler stores into (floor a). Floor b also formats the ten lines the app
// writes per update (the port line, the received line, the handler's own and the seven
// values, each with its " || <stamp>" ending, the stamp made once a second), with the
// same number writer, into a buffer that is then dropped.
struct FloorRun {
  double rate = 0;
  double main_busy = 0;
  long long handled = 0;
  double line_bytes = 0;  // bytes of lines formatted per update (floor b)
};

FloorRun floor_rate(const std::vector<std::uint8_t>& stream, int count, bool lines) {
  FloorRun out;
  Data::reset_for_tests();
  Data::player.Wallet = kWallet;
  crowns::testing::SessionPeer peer;
  const int s = open_bare_socket(peer);
  if (s < 0) return out;
  std::atomic<bool> room{false};
  wire::Inbox inbox(wire::kDefaultInboxBytes, [&room] {
    room.store(true);
    room.notify_one();
  });
  std::thread sender([&] { peer.send_raw(stream); });
  std::atomic<bool> receiving{true};
  std::thread receiver([&] {
    wire::FrameDecoder decoder;
    std::vector<std::uint8_t> buf(64 * 1024);
    for (;;) {
      if (inbox.receiver_must_wait()) {
        room.wait(false);
        room.store(false);
        continue;
      }
      const ssize_t n = ::recv(s, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      wire::Inbox::Batch batch(inbox);
      decoder.feed(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)),
                   [&](std::span<const std::uint8_t> f) {
                     const std::uint8_t flags = f[0];
                     const auto tag = static_cast<std::uint16_t>((f[1] << 8) | f[2]);
                     batch.push(wire::Channel::tcp, flags, tag, f.subspan(wire::kHeaderBytes));
                     return true;
                   });
    }
    receiving = false;
  });

  std::string wallet;
  std::string text;  // the lines of one update (floor b), dropped after each
  std::chrono::sys_seconds stamp_second{};
  std::string stamp;
  long long handled = 0;
  double line_bytes = 0;
  const std::string received_line =
      "Message received" + wire::tag_name(static_cast<std::uint16_t>(wire::Tag::UPDATE)) +
      "  tcp 127.0.0.1:" + std::to_string(peer.port()) + " -> 127.0.0.1:" + std::to_string(peer.port()) +
      ", udp 127.0.0.1:" + std::to_string(peer.port()) + " -> 127.0.0.1:" + std::to_string(peer.port());
  auto line_end = [&] {
    text += stamp;
    text += '\n';
  };
  auto number = [&](double v) {
    char digits[culture::kGeneralChars];
    text.append(digits, culture::write_general(v, digits));
  };
  auto on_message = [&](const wire::InboundMessage& m) {
    if (m.tag != static_cast<std::uint16_t>(wire::Tag::UPDATE)) return;
    if (lines) {
      const auto now = std::chrono::system_clock::now();
      const auto second = std::chrono::floor<std::chrono::seconds>(now);
      if (second != stamp_second || stamp.empty()) {
        stamp = " || ";
        stamp += culture::format_general(culture::from_sys_seconds(second));
        stamp_second = second;
      }
      text.clear();
      text += "Data.server_port ";
      text += std::to_string(Data::server_port);
      line_end();
      text += received_line;
      line_end();
      text += "update_received ";
      line_end();
    }
    wire::PayloadReader r(m.payload);
    if (!r.read_text(wallet) || wallet != Data::player.Wallet) return;
    Player& p = Data::player;
    double skipped = 0;
    std::int32_t skipped_int = 0;
    bool ok = r.read(p.zib) && r.read(p.audio) && r.read(p.video) && r.read(Data::zib_value) && r.read(p.zib_per_ad) &&
              r.read(p.withdraw) && r.read(p.lifetime_zib) && r.read(p.zib_per_video) && r.read(p.crowns) &&
              r.read(p.lifetime_crowns) && r.read(p.referral_crowns) && r.read(p.crowns_per_ad) &&
              r.read(p.crowns_per_video) && r.read(Data::enj_value) && r.read(Data::bnb_value) &&
              r.read(Data::zib_available) && r.read(Data::bnb_available) && r.read(Data::enj_available) &&
              r.read(skipped) && r.skip_text() && r.read(skipped_int);
    struct Logged {
      double* field;
      const char* name;
    };
    const Logged logged[] = {
        {&Data::frond_available, "Data.frond_available "}, {&Data::frond_value, "Data.frond_value "},
        {&Data::mirefall_value, "Data.mirefall_value "},   {&Data::skyloom_value, "Data.skyloom_value "},
        {&Data::audiomob_crowns, "Data.audiomob_crowns "}, {&Data::odeeo_crowns, "Data.odeeo_crowns "},
        {&Data::gadsme_crowns, "Data.gadsme_crowns "}};
    for (const Logged& l : logged) {
      ok = ok && r.read(*l.field);
      if (ok && lines) {
        text += l.name;
        number(*l.field);
        line_end();
      }
    }
    ok = ok && r.read(Data::daily_limit) && r.read(Data::daily_pool);
    if (!ok) return;
    ++handled;
    line_bytes += static_cast<double>(text.size());
  };
  const double cpu0 = thread_cpu_seconds();
  const auto t0 = Clock::now();
  while (handled < count && Clock::now() - t0 < std::chrono::seconds(60)) {
    inbox.drain(on_message, [](std::string_view) {});
    if (!receiving.load() && inbox.size() == 0) break;
  }
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  out.main_busy = (thread_cpu_seconds() - cpu0) / secs;
  ::shutdown(s, SHUT_RDWR);
  room.store(true);  // a receive thread waiting for room goes on, and finds the socket shut
  room.notify_one();
  receiver.join();
  ::close(s);  // a sender still writing (the floor stopped early) is told so
  sender.join();
  out.handled = handled;
  out.rate = static_cast<double>(handled) / secs;
  out.line_bytes = handled > 0 ? line_bytes / static_cast<double>(handled) : 0;
  return out;
}

#ifdef CROWNS_HAVE_ENET
// An ENet reliable peer on loopback sends `count` copies of the update's payload, 16 packets
// per service call; the client services its host and decodes every packet as the bare loop
// does. Returns updates per second at the client.
double enet_rate(std::span<const std::uint8_t> payload, int count, Decoded& total) {
  Decoded decoded;  // this run's, added to `total` at the end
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
  std::string wallet, text;
  int received = 0;
  const auto t0 = Clock::now();
  while (received < count && Clock::now() - t0 < std::chrono::seconds(60)) {
    int r = enet_host_service(client, &ev, 0);
    while (r > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        decoded.add(
            bench::decode_update(std::span<const std::uint8_t>(ev.packet->data, ev.packet->dataLength), wallet, text));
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
  if (received < count) std::fprintf(stderr, "ENet peer: %d of %d updates arrived\n", received, count);
  total.good += decoded.good;
  total.bad += decoded.bad + (count - received);
  return static_cast<double>(decoded.good) / secs;
}
#endif

// The figures of one run of every row, and their medians over several runs.
struct Figures {
  double bare = 0, enet = 0;
  FloorRun floor_a, floor_b;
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
  // "--values KIND" may stand anywhere; the rest are the positional arguments.
  bench::Values values = bench::Values::mixed;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--values" || a.starts_with("--values=")) {
      const std::string_view name = a == "--values" ? (i + 1 < argc ? std::string_view(argv[++i]) : "") : a.substr(9);
      const auto v = bench::parse_values(name);
      if (!v) {
        std::fprintf(stderr, "crowns-inbound-bench: --values takes halves, cents or mixed\n");
        return 2;
      }
      values = *v;
    } else {
      args.push_back(argv[i]);
    }
  }
  auto arg = [&args](std::size_t i) -> const char* { return i < args.size() ? args[i] : nullptr; };
  const int count = arg(0) ? std::atoi(arg(0)) : 200000;
  const std::filesystem::path data =
      arg(1) && arg(1)[0] != '\0'
          ? std::filesystem::path(arg(1))
          : std::filesystem::temp_directory_path() / ("crowns-inbound-bench-" + std::to_string(::getpid()));
  const int runs = std::max(arg(2) ? std::atoi(arg(2)) : 1, 1);
  const std::string_view rows = arg(3) ? arg(3) : "all";
  const bool want_bare = has_row(rows, "bare"), want_enet = has_row(rows, "enet"), want_real = has_row(rows, "real"),
             want_dropped = has_row(rows, "dropped"), want_off = has_row(rows, "off"),
             want_floor_a = has_row(rows, "floor-a"), want_floor_b = has_row(rows, "floor-b");
  const auto stream = update_stream(count, values);
  std::printf("%d balance updates (%s values), %zu bytes each on loopback TCP; %d run%s, rows interleaved\n", count,
              bench::to_text(values), stream.size() / static_cast<std::size_t>(count), runs, runs == 1 ? "" : "s");
#ifdef CROWNS_HAVE_ENET
  // One update's payload: the frame less its length prefix, flags and tag.
  const auto one = update_stream(1, values);
  const auto one_payload = std::span<const std::uint8_t>(one).subspan(wire::kLengthBytes + wire::kHeaderBytes);
#endif
  std::vector<Figures> all;
  std::uintmax_t logged = 0, console_bytes = 0;
  Decoded bare_decoded, enet_decoded;
  for (int run = 0; run < runs; ++run) {
    Figures f;
    if (want_bare) f.bare = bare_rate(stream, count, bare_decoded);
#ifdef CROWNS_HAVE_ENET
    if (want_enet) f.enet = enet_rate(one_payload, count, enet_decoded);
#endif
    if (want_floor_a) f.floor_a = floor_rate(stream, count, false);
    if (want_floor_b) f.floor_b = floor_rate(stream, count, true);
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
  auto floor_row = [&](const char* what, FloorRun Figures::*which) {
    std::printf("%s %s updates/s; main thread %s ns per update", what,
                spread(collect([&](const Figures& f) { return (f.*which).rate; }), "%.0f").c_str(),
                spread(collect([&](const Figures& f) { return 1e9 * (f.*which).main_busy / (f.*which).rate; }), "%.0f")
                    .c_str());
    if ((all.front().*which).line_bytes > 0)
      std::printf("; %.0f bytes of lines per update", (all.front().*which).line_bytes);
    std::printf("\n");
  };
  if (want_floor_a) floor_row("floor a (same hand-off and store, no log):    ", &Figures::floor_a);
  if (want_floor_b) floor_row("floor b (floor a + ten lines formatted):      ", &Figures::floor_b);
  auto row = [&](const char* what, AppRun Figures::*which) {
    std::printf("%s %s updates/s", what,
                spread(collect([&](const Figures& f) { return (f.*which).rate; }), "%.0f").c_str());
    if (want_bare)
      std::printf(", %s of bare",
                  spread(collect([&](const Figures& f) { return (f.*which).rate / f.bare; }), "%.2f").c_str());
    if (want_enet && all.front().enet > 0)
      std::printf(", %s of ENet",
                  spread(collect([&](const Figures& f) { return (f.*which).rate / f.enet; }), "%.2f").c_str());
    if (want_floor_a && all.front().floor_a.rate > 0)
      std::printf(", %s of floor a",
                  spread(collect([&](const Figures& f) { return (f.*which).rate / f.floor_a.rate; }), "%.2f").c_str());
    if (want_floor_b && all.front().floor_b.rate > 0)
      std::printf(", %s of floor b",
                  spread(collect([&](const Figures& f) { return (f.*which).rate / f.floor_b.rate; }), "%.2f").c_str());
    std::printf("; main thread %s ns per update",
                spread(collect([&](const Figures& f) { return 1e9 * (f.*which).main_busy / (f.*which).rate; }), "%.0f")
                    .c_str());
    if ((all.front().*which).writer_busy > 0)
      std::printf(
          ", log writer thread %s",
          spread(collect([&](const Figures& f) { return 1e9 * (f.*which).writer_busy / (f.*which).rate; }), "%.0f")
              .c_str());
    if (runs == 1)
      std::printf(" (busy %.0f%%, receive thread %.0f%%, %lld frames)", 100 * (all.front().*which).main_busy,
                  100 * (all.front().*which).receiver_busy, (all.front().*which).reads_per_frame);
    std::printf("\n");
  };
  if (want_real) row("app, real log setup (console + file on disk):", &Figures::real);
  if (want_dropped) row("app, lines made by the writer, then dropped:  ", &Figures::dropped);
  if (want_off) row("app, log switched off:                        ", &Figures::off);
  if (want_real)
    std::printf(
        "log written in the last real run: %ju bytes to the console file (%.0f per update), %ju to the log folder\n",
        console_bytes, static_cast<double>(console_bytes) / count, logged);
  // A peer that hands over bytes that are not updates measures nothing.
  int status = 0;
  for (const auto& [name, d] : {std::pair<const char*, const Decoded&>{"bare loop", bare_decoded},
                                std::pair<const char*, const Decoded&>{"ENet peer", enet_decoded}}) {
    if (d.bad > 0) {
      std::fprintf(stderr, "crowns-inbound-bench: the %s decoded %lld of %lld updates\n", name, d.good, d.good + d.bad);
      status = 1;
    }
  }
  bool floors_whole = true;
  for (const Figures& f : all)
    floors_whole =
        floors_whole && (!want_floor_a || f.floor_a.handled >= count) && (!want_floor_b || f.floor_b.handled >= count);
  if (!floors_whole) {
    std::fprintf(stderr, "crowns-inbound-bench: a floor stored fewer than %d updates\n", count);
    status = 1;
  }
  // Nor does an app row whose handlers did not see every update.
  bool app_whole = true;
  for (const Figures& f : all)
    app_whole = app_whole && (!want_real || f.real.handled >= count) && (!want_dropped || f.dropped.handled >= count) &&
                (!want_off || f.off.handled >= count);
  if (!app_whole) {
    std::fprintf(stderr, "crowns-inbound-bench: an app row handled fewer than %d updates\n", count);
    status = 1;
  }
  return status;
}
