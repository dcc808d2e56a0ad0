// The inbound path against a bare loop, side by side in one run. A loopback peer streams
// balance updates; the app's path is the socket, the decoder, the inbox, the dispatcher
// and the update handler (with its log lines); the bare loop reads the same bytes from
// the same kind of socket and decodes every value of every update, nothing more.
//
//   crowns-inbound-bench [UPDATES=200000] [LOG_FILE]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "app/app.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/device.hpp"
#include "support/session_peer.hpp"
#include "wire/framing.hpp"

using namespace crowns;
using Clock = std::chrono::steady_clock;

namespace {

const char* kWallet = "0x52908400098527886E0F7030069857D2E4169EE7";

std::vector<std::uint8_t> update_stream(int count) {
  std::vector<std::uint8_t> out;
  for (int n = 0; n < count; ++n) {
    wire::MessageWriter m(wire::Tag::UPDATE);
    m.write_text(kWallet);
    const std::string_view types = "diidddddddddddddddd" "tid" "ddddddddd";
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (types[i] == 'i') m.write_int32(n);  // Player.audio carries the update's number
      else if (types[i] == 't') m.write_text("t");
      else m.write_double(static_cast<double>(n) + static_cast<double>(i) * 0.5);
    }
    auto f = m.frame();
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// Counts the update handler's first line and drops everything.
class CountingSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  long long updates = 0;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string_view v(msg.payload.data(), msg.payload.size());
    if (v.starts_with("update_received ")) ++updates;
  }
  void flush_() override {}
};

double bare_rate(const std::vector<std::uint8_t>& stream, int count) {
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
      wire::PayloadReader r(f.subspan(3));
      auto w = r.read_text();
      if (w && *w == kWallet) {
        while (r.remaining() >= 4) {
          if (auto d = r.read_double()) sink += *d;
          else break;
        }
      }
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

struct AppRun {
  double main_busy = 0;  // share of the wall time the main thread spent on the CPU
  double rate = 0;
  long long handled = 0;
  long long reads_per_frame = 0;
};

AppRun app_rate(const std::vector<std::uint8_t>& stream, int count, const std::string& log_file, bool log_off = false) {
  auto counter = std::make_shared<CountingSink>();
  std::vector<spdlog::sink_ptr> sinks{counter};
  if (!log_file.empty()) sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_st>(log_file, true));
  engine::set_log_sinks(sinks);
  // With the log off the handler's lines are never formatted; count what it stores instead.
  if (log_off) engine::log().set_level(spdlog::level::off);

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
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-inbound-" + std::to_string(::getpid()));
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
    if (!nm->Connect()) return out;
    eng.run_frame();
    counter->updates = 0;
    Data::player.audio = -1;
    std::thread sender([&] { peer.send_raw(stream); });
    auto handled = [&]() -> long long {
      // Each update stores its own running number in Player.audio (see update_stream).
      return log_off ? static_cast<long long>(Data::player.audio) + 1 : counter->updates;
    };
    long long frames = 0;
    const double cpu0 = thread_cpu_seconds();
    const auto t0 = Clock::now();
    while (handled() < count) {
      eng.run_frame();  // the frame loop's pump drains the inbox and runs the handlers
      ++frames;
      if (Clock::now() - t0 > std::chrono::seconds(60)) break;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    out.main_busy = (thread_cpu_seconds() - cpu0) / secs;
    sender.join();
    nm->client->disconnect();
    out.rate = static_cast<double>(handled()) / secs;
    out.handled = handled();
    out.reads_per_frame = frames;
  }
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  const std::string log_file = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "crowns-inbound-bench.log").string();
  const auto stream = update_stream(count);
  std::printf("%d balance updates, %zu bytes on loopback TCP\n", count, stream.size());
  const double bare = bare_rate(stream, count);
  const AppRun dropped = app_rate(stream, count, "");
  const AppRun written = app_rate(stream, count, log_file);
  const AppRun off = app_rate(stream, count, "", true);
  std::printf("bare loop (read + decode):                    %10.0f updates/s\n", bare);
  std::printf("app path, log lines dropped by the sink:      %10.0f updates/s  (%.2f of bare, %lld frames, main thread busy %.0f%%)\n",
              dropped.rate, dropped.rate / bare, dropped.reads_per_frame, 100 * dropped.main_busy);
  std::printf("main thread CPU per update (log dropped): %.0f ns\n", 1e9 * dropped.main_busy / dropped.rate);
  std::printf("app path, every log line written to a file:   %10.0f updates/s  (%.2f of bare)\n", written.rate,
              written.rate / bare);
  std::printf("app path, log switched off:                   %10.0f updates/s  (%.2f of bare)\n", off.rate, off.rate / bare);
  std::filesystem::remove(log_file);
  return 0;
}
