// ad-soak --plays N [--seed S] [--time-scale X]: N advert lives through the app's advert
// controller, session and outbox, with the stand-in SDKs in server mode, against the dev
// server's ads host, API host (the networks' callbacks) and game side in this process, on
// free ports and an account file of its own. The dev server's timers run X times as fast
// (default 1000), the app's on a virtual clock.
//
// Each life signs in one of many accounts (40 lives each, so no network's cap stops the
// offers), picks a network, has it filled by the network's server, plays the advert through the controller
// and ends it (rewarded, or now and then skipped). The networks' settings change at random
// as it goes (fill latency, callback on, late, never or twice), their keys are rotated now
// and then, and every 100 lives a forged callback and a replayed stale one are sent to the
// game server. At the end it waits for the outbox and the callbacks to settle and prints the
// ledger's summary, one "name value" a line:
//
//   plays, credited_once, credited_twice, lost, held, forged_refused
//
// then the rate and the game server's median time to verify a callback. It exits 1 when a
// play was credited twice, a reported and called-back play was lost, a forged or replayed
// callback was not refused, or an account's balance differs from what its ledger credited.

#include <httplib.h>
#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/ads_world.hpp"
#include "../tests/support/dev_ads.hpp"
#include "app/ads/plays.hpp"
#include "app/networking/networking_manager.hpp"
#include "devserver/accounts.hpp"
#include "devserver/ads_host.hpp"
#include "devserver/ads_store.hpp"
#include "devserver/game_server.hpp"
#include "devserver/http_hosts.hpp"
#include "devserver/s2s_game.hpp"
#include "devserver/s2s_sign.hpp"
#include "engine/log.hpp"

namespace {

namespace fs = std::filesystem;
namespace ds = crowns::devserver;
using Clock = std::chrono::steady_clock;

struct Options {
  int plays = 10000;
  unsigned seed = 0;
  double time_scale = 1000;
};

// The dev server in this process, in server mode.
struct DevServer : test_support::DevAds {
  std::unique_ptr<ds::GameServer> slots;

  explicit DevServer(double scale) : DevAds("ad-soak", scale) {
    ds::GameServerOptions o;
    o.base_port = 0;
    o.slot_count = 1;
    o.log = [](std::string_view) {};
    o.ads_report = [this](std::int64_t a, std::string_view n, std::string_view p) {
      return game->takes_report(a, n, p);
    };
    slots = std::make_unique<ds::GameServer>(*accounts, o);
    if (auto e = slots->start()) throw std::runtime_error(*e);
  }
  ~DevServer() override {
    slots->stop();
    slots.reset();
  }
};

std::string wallet_of(int k) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "0x%040x", 0x5000 + k);
  return buf;
}

Options parse(int argc, char** argv) {
  Options o;
  o.seed = static_cast<unsigned>(std::random_device{}());
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--plays" && more) {
      o.plays = std::atoi(argv[++i]);
    } else if (a == "--seed" && more) {
      o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--time-scale" && more) {
      o.time_scale = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: ad-soak [--plays N] [--seed S] [--time-scale X]\n");
      std::exit(2);
    }
  }
  if (o.plays < 1 || !(o.time_scale > 0)) {
    std::fprintf(stderr, "ad-soak: --plays must be 1 or more and --time-scale above 0\n");
    std::exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  std::printf("seed %u\n", opt.seed);
  std::fflush(stdout);
  std::mt19937 rng(opt.seed);
  const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

  DevServer dev(opt.time_scale);

  // The app: the advert controller's world, the stand-ins in server mode, pointed at this
  // dev server; their plays run by themselves, and the soak skips some.
  app_world::quiet_log(false);
  crowns::sdk::SimSettings sims;
  for (auto* n : {&sims.audiomob, &sims.odeeo, &sims.gadsme}) {
    n->server = true;
    n->auto_play = true;
    n->play_seconds = 15;
    n->ready_seconds = 0;
  }
  sims.ads_url = "http://127.0.0.1:" + std::to_string(dev.host->port());
  sims.admin_url = sims.ads_url;  // the soak sets the networks' fill on the host itself
  ads_world::World w(std::make_unique<crowns::engine::ManualTimeSource>(), &sims);
  w.config.game_server = "127.0.0.1";
  Data::server_port = dev.slots->ports().at(0);
  AudioAdHandler::vpn_timer = 1e9f;
  w.engine->load_scene_now("Main");
  w.engine->advance(0.03);
  w.sims->odeeo.answer_init(true, 0, "");
  const auto frame = [&] {
    w.engine->advance(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  const auto frames_until = [&](const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!done()) {
      if (Clock::now() > deadline) return false;
      frame();
    }
    return true;
  };
  const auto invoke = [&](const char* handler) {
    std::string why;
    if (!w.engine->invoke_on(*w.engine->find("AudioAdHandler"), handler, &why))
      throw std::runtime_error(std::string("ad-soak: ") + handler + ": " + why);
  };
  auto& session = *NetworkingManager::Instance(*w.engine);

  // 40 lives an account, in two runs of 20: under every network's cap of 50.
  const int accounts = (opt.plays + 39) / 40;
  int signed_in = -1;
  const auto sign_in = [&](int k) {
    const std::string wallet = wallet_of(k);
    Data::player.Wallet = wallet;
    session.client->disconnect();
    session.login(wallet);
    if (!frames_until([&] { return session.bound_wallet() == wallet && session.receipts(); }, 10))
      throw std::runtime_error("ad-soak: no session for " + wallet);
    // What the app tells the networks of its player at the main screen's start.
    w.sims->audiomob.set_custom_user("Custom", wallet);
    w.sims->odeeo.set_publisher_user_id(wallet);
    signed_in = k;
  };

  const char* const modes[] = {"on", "on", "on", "on", "on", "on", "late", "never", "twice", "twice"};
  int forged_sent = 0, replayed_sent = 0, refused_ok = 0, no_fill = 0, skipped = 0;
  std::string stale_query, stale_network;
  const auto t0 = Clock::now();

  for (int life = 0; life < opt.plays; ++life) {
    const int k = (life / 20) % accounts;
    if (k != signed_in) sign_in(k);
    const int n = std::uniform_int_distribution<int>(0, 2)(rng);
    const std::string network = ds::kAdNetworks[n];
    // The network's settings change now and then; a key is rotated now and then.
    if (life % 25 == 0) {
      auto st = dev.host->settings(network);
      st.fill = std::uniform_real_distribution<double>(0.8, 1.0)(rng);
      st.latency_ms = std::uniform_int_distribution<int>(0, 3000)(rng);
      st.callback = modes[std::uniform_int_distribution<int>(0, 9)(rng)];
      dev.host->set_settings(network, st);
    }
    if (life % 500 == 250) dev.ads->rotate(network, dev.clock.now_ms());

    // The fill: the app's availability question (gadsme: its preload) asks the network.
    crowns::sdk::NetworkSim* sim = n == 0   ? static_cast<crowns::sdk::NetworkSim*>(&w.sims->audiomob)
                                   : n == 1 ? static_cast<crowns::sdk::NetworkSim*>(&w.sims->odeeo)
                                            : static_cast<crowns::sdk::NetworkSim*>(&w.sims->gadsme);
    if (n == 0) w.sims->audiomob.is_available(crowns::sdk::audiomob::kRewardedRectangle);
    if (n == 1) w.sims->odeeo.is_available("418027365");
    if (n == 2) w.sims->gadsme.preload();
    frames_until([&] { return sim->loaded() || !sim->filling(); }, 10);
    if (!sim->loaded()) {
      ++no_fill;
      continue;
    }
    // The play, through the controller; its end comes by itself unless it is skipped.
    const bool rewarded = n == 1 || !chance(0.05);
    if (!rewarded) ++skipped;
    if (n == 0) invoke("playAudioMobAd");
    if (n == 1) invoke("playOdeeoAd");
    if (n == 2) invoke("play_gadsme_audio");
    frame();
    frame();
    if (!rewarded && n == 0) w.sims->audiomob.fire_status(5);
    if (!rewarded && n == 2) w.sims->gadsme.fire_finish(false);
    // Past the play's length in quarter seconds: the play ends and the controller's timers move on.
    for (int i = 0; i < 64; ++i) w.engine->advance(0.25);
    frame();

    // Every 100 lives: a forged callback (a key of nobody's) and a stale one replayed.
    if (life % 100 == 99) {
      const auto sent = dev.ads->sent_since(network, 0);
      if (!sent.empty()) {
        std::string why;
        auto parsed = ds::s2s::parse_query(sent.back().query, why);
        if (parsed) {
          const auto forger = ds::s2s::Key::generate();
          parsed->fields.timestamp_ms = dev.clock.now_ms();
          const auto forged = ds::s2s::signed_query(parsed->fields, forger);
          ++forged_sent;
          if (dev.game->callback(network, forged).status == 403) ++refused_ok;
        }
        if (stale_query.empty()) {
          stale_query = sent.front().query;
          stale_network = network;
        }
      }
      if (!stale_query.empty()) {
        std::string why;
        const auto p = ds::s2s::parse_query(stale_query, why);
        if (p && dev.clock.now_ms() - p->fields.timestamp_ms > ds::kCallbackWindowMs) {
          ++replayed_sent;
          if (dev.game->callback(stale_network, stale_query).status == 403) ++refused_ok;
        }
      }
    }
  }

  // Settle: the outbox empties, the callbacks still due (late ones after the grace) go out,
  // and the grace passes for the reports whose callback never comes.
  frames_until([&] { return session.pending_crowns() == 0; }, 30);
  const auto settle_until =
      Clock::now() + dev.clock.real(std::chrono::milliseconds(DevServer::kGraceMs + 20000)) + std::chrono::seconds(2);
  while (Clock::now() < settle_until) frame();
  frames_until([&] { return dev.host->queued() == 0; }, 10);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

  dev.ads->mark_held(dev.clock.now_ms(), DevServer::kGraceMs);
  const auto s = dev.ads->summary();
  if (std::getenv("CROWNS_SOAK_DEBUG")) {
    for (int k = 0; k < accounts; ++k) {
      const auto a = dev.accounts->find(wallet_of(k));
      if (!a) continue;
      for (const auto& r : dev.ads->ledger(a->id))
        std::printf("## %s %s imp=%s completed=%d cb=%s rep=%s cr=%s\n", r.play_id.c_str(), r.network.c_str(),
                    r.impression_id.c_str(), r.completed ? int(*r.completed) : -1, r.callback.c_str(), r.report.c_str(),
                    r.credited.c_str());
    }
  }
  // Each account's balance is what its ledger credited, and nothing else.
  int mismatched = 0;
  for (int k = 0; k < accounts; ++k) {
    const auto a = dev.accounts->find(wallet_of(k));
    if (!a) continue;
    double credited = 0;
    for (const auto& r : dev.ads->ledger(a->id)) credited += r.amount;
    if (std::fabs(a->crowns - credited) > 1e-6) ++mismatched;
  }

  std::printf("plays %lld\n", static_cast<long long>(s.plays));
  std::printf("credited_once %lld\n", static_cast<long long>(s.credited_once));
  std::printf("credited_twice %lld\n", static_cast<long long>(s.credited_twice));
  std::printf("lost %lld\n", static_cast<long long>(s.lost));
  std::printf("held %lld\n", static_cast<long long>(s.held));
  std::printf("forged_refused %lld\n", static_cast<long long>(s.forged_refused));
  std::printf("# lives %d, no fill %d, skipped %d, forged sent %d, stale replays sent %d, balances off %d\n", opt.plays,
              no_fill, skipped, forged_sent, replayed_sent, mismatched);
  std::printf("# %.1f lives/s (%.1f s), callback verified in %.3f ms (median of %zu)\n", opt.plays / seconds, seconds,
              dev.game->median_verify_ms(), dev.game->verified_count());
  const bool ok = s.credited_twice == 0 && s.lost == 0 && refused_ok == forged_sent + replayed_sent &&
                  s.forged_refused >= forged_sent + replayed_sent && mismatched == 0;
  if (!ok) std::printf("# FAILED\n");
  return ok ? 0 : 1;
}
