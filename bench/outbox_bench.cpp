// The advert outbox's cost, on the preferences store a running app uses (SQLite in a
// temporary folder, with its real synchronous setting):
//
//   outbox_bench                   Google Benchmark figures: one report added to an outbox
//                                  that already holds N (the credit path's write), against a
//                                  floor that writes the same text under the same key
//   outbox_bench --credit-path N   the credit path's write timed 2000 times with N reports
//                                  waiting: the 50th and 99th percentiles and the maximum
//   outbox_bench --drain N         a reconnect that drains N queued reports: the app signs in
//                                  to the dev server's game side (in this process, free ports)
//                                  and every report goes under receipts; the time from the
//                                  login to an empty outbox, against a bare wire client that
//                                  sends the same N messages and reads the same N receipts.
//                                  Both check the server booked all N.

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/ads_world.hpp"
#include "../tests/support/game_side.hpp"
#include "app/ads/plays.hpp"
#include "app/networking/networking_manager.hpp"
#include "app/networking/outbox.hpp"
#include "devserver/accounts.hpp"
#include "devserver/game_server.hpp"
#include "engine/log.hpp"
#include "engine/preferences.hpp"
#include "wire/client.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr const char* kWallet = "0x52908400098527886E0F7030069857D2E4169EE7";

struct TempDir {
  fs::path path;
  TempDir() {
    static int n = 0;
    path =
        fs::temp_directory_path() / ("crowns-outbox-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

AdvertReport report(int i) {
  AdvertReport r;
  r.play_id = new_play_id();
  r.network = i % 3 == 0 ? "audiomob" : i % 3 == 1 ? "odeeo" : "gadsme";
  r.wallet = kWallet;
  r.player_id = 1;
  r.crowns = 12.5;
  r.at = 1767225600 + i;
  return r;
}

void fill(RewardOutbox& box, int n) {
  for (int i = 0; i < n; ++i) box.add(report(i));
}

// One credit's write with N reports already waiting; the report is taken out again outside
// the timing, so every iteration writes an outbox of N + 1.
void BM_OutboxAdd(benchmark::State& state) {
  TempDir dir;
  crowns::engine::SqlitePreferences prefs(crowns::engine::SqlitePreferences::file_in(dir.path));
  RewardOutbox box(&prefs, RewardOutbox::Limits{100000, 7});
  fill(box, static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    AdvertReport r = report(i++);
    const std::string id = r.play_id;
    if (!box.add(std::move(r))) state.SkipWithError("the store did not keep the report");
    state.PauseTiming();
    box.remove({id});
    state.ResumeTiming();
  }
  if (box.reports().size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("the outbox lost reports");
}
BENCHMARK(BM_OutboxAdd)->Arg(0)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The floor: one report's stored text written under a new key of the same store beside N
// others, one transaction, with nothing to build or look up; the key goes again outside the
// timing, as the report does above. (Rewriting one key with the text it holds would be
// cheaper than any real write: the store leaves an unchanged row alone.)
void BM_FloorSameWrite(benchmark::State& state) {
  TempDir dir;
  crowns::engine::SqlitePreferences prefs(crowns::engine::SqlitePreferences::file_in(dir.path));
  {
    RewardOutbox box(&prefs, RewardOutbox::Limits{100000, 7});
    fill(box, static_cast<int>(state.range(0)) + 1);
  }
  const std::vector<std::string> keys = prefs.keys_with_prefix(RewardOutbox::kPrefix);
  const std::string text = prefs.get_string(keys.back());
  prefs.delete_key(keys.back());
  std::uint64_t i = 0;
  for (auto _ : state) {
    const std::string key = std::string(RewardOutbox::kPrefix) + "floor." + std::to_string(i++);
    if (!prefs.set_string(key, text)) state.SkipWithError("the store did not keep the text");
    state.PauseTiming();
    prefs.delete_key(key);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FloorSameWrite)->Arg(0)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

int credit_path(int waiting) {
  TempDir dir;
  crowns::engine::SqlitePreferences prefs(crowns::engine::SqlitePreferences::file_in(dir.path));
  RewardOutbox box(&prefs, RewardOutbox::Limits{100000, 7});
  fill(box, waiting);
  std::vector<double> us;
  for (int i = 0; i < 2000; ++i) {
    AdvertReport r = report(i);
    const std::string id = r.play_id;
    const auto t0 = Clock::now();
    const bool kept = box.add(std::move(r));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!kept) {
      std::fprintf(stderr, "outbox_bench: the store did not keep a report\n");
      return 1;
    }
    box.remove({id});
  }
  std::sort(us.begin(), us.end());
  std::printf("credit-path write with %d reports waiting: p50 %.0f us, p99 %.0f us, max %.0f us (2000 writes)\n",
              waiting, us[us.size() / 2], us[us.size() * 99 / 100], us.back());
  return 0;
}

// ---- The drain -------------------------------------------------------------------------------

struct Server : test_support::GameSide {
  Server() : GameSide("outbox-bench") {}
  std::size_t credited(const std::string& wallet) {
    std::size_t n = 0;
    for (const auto& p : books(wallet))
      if (p.play_id) ++n;
    return n;
  }
};

double app_drain(int n) {
  Server server;
  ads_world::World w(std::make_unique<crowns::engine::ManualTimeSource>(), nullptr);
  w.config.game_server = "127.0.0.1";
  w.engine->load_scene_now("Main");
  w.engine->advance(0.03);
  Data::player.Wallet = kWallet;
  Data::server_port = server.port();
  NetworkingManager& session = *NetworkingManager::Instance(*w.engine);
  for (int i = 0; i < n; ++i) session.queue_report(report(i));
  const auto t0 = Clock::now();
  session.login(kWallet);
  while (session.pending_crowns() > 0 || !session.receipts()) {
    w.engine->advance(1.0 / 60);
    if (Clock::now() - t0 > std::chrono::seconds(60)) throw std::runtime_error("the outbox did not drain in 60 s");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const std::size_t booked = server.credited(kWallet);
  if (booked != static_cast<std::size_t>(n))
    throw std::runtime_error("the server booked " + std::to_string(booked) + " of " + std::to_string(n));
  return seconds;
}

double bare_drain(int n) {
  Server server;
  crowns::wire::Client client;
  if (client.connect("127.0.0.1", server.port()).is_error() || !client.is_connected())
    throw std::runtime_error("the bare client could not connect");
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) ids.push_back(new_play_id());
  const auto t0 = Clock::now();
  crowns::wire::MessageWriter login(crowns::wire::Tag::LOGIN);
  for (const char* v : {kWallet, "1", "0", "bench-device", "GB", "127.0.0.1"}) login.write_text(v);
  client.send(login);
  for (const auto& id : ids) {
    crowns::wire::MessageWriter m(crowns::wire::Tag::ADVERT_COMPLETED_ID);
    m.write_text("audiomob");
    m.write_text(id);
    client.send(m);
  }
  std::size_t receipts = 0;
  while (receipts < ids.size() + 1) {  // the announcement and one receipt per report
    client.drain([&](const crowns::wire::InboundMessage& m) {
      if (m.tag == crowns::wire::to_u16(crowns::wire::Tag::REWARD_RECEIPT)) ++receipts;
    });
    if (Clock::now() - t0 > std::chrono::seconds(60)) throw std::runtime_error("the bare client saw no receipts");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (server.credited(kWallet) != ids.size()) throw std::runtime_error("the server did not book every report");
  return seconds;
}

int drain(int n) {
  try {
    const double app = app_drain(n), bare = bare_drain(n);
    std::printf("drain of %d reports: app %.1f ms (login to an empty outbox), bare client %.1f ms, ratio %.2f\n", n,
                app * 1e3, bare * 1e3, app / bare);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "outbox_bench: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  crowns::engine::LogOptions log;
  log.console = false;
  crowns::engine::setup_logging(log);
  if (argc == 3 && std::strcmp(argv[1], "--credit-path") == 0) return credit_path(std::stoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "--drain") == 0) return drain(std::stoi(argv[2]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
