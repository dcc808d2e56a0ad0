// Every advert credited exactly once, under load: thousands of advert lives of the three
// networks on the virtual clock, in random order and overlap, with duplicates, late and
// expired rewards, logouts and account switches mid-play, dropped and refused sessions,
// and kills (the app torn down and started again on the same preferences), against the
// dev server's game side in this process (free ports, an account file of its own).
//
// The test knows the truth because it drives the SDK stand-ins itself: it records every play
// the app starts (its id read from the play book right after the start, with the wallet
// signed in), and decides from its own clock whether each reward it delivers must be
// credited: the first reward of the network's newest play that has started, soon enough
// after the play's start that no end can have put it outside the late window; a reward of
// no play, of a play that has not started or was credited already, or long after a known
// end, must credit nothing. Rewards that fall between the two are not delivered.
//
// At the end every wallet signs in again and its outbox drains; then the server's books must
// hold every rewarded play exactly once, under the account that started it (by play id on a
// server with reward receipts; per account and network on one without), and nothing else.
// On the device, each sign-in's per-network counts must have moved by exactly the credits
// made while that wallet was signed in.
//
// The seed is printed (CROWNS_SEED overrides it, CROWNS_SOAK_LIVES the number of lives),
// and every fault names its life with what happened in it, so that a failure can be run
// again up to that life.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/game_side.hpp"
#include "ads_harness.hpp"
#include "app/networking/networking_manager.hpp"
#include "devserver/accounts.hpp"
#include "devserver/game_server.hpp"

namespace ads_test {
namespace {

namespace fs = std::filesystem;
using crowns::devserver::AccountStore;
using crowns::devserver::AdvertPlay;
using crowns::devserver::GameServer;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint64_t kDefaultSeed = 20270102;
constexpr int kDefaultLives = 10000;

// Sanitized builds (and runs under an emulator) are many times slower: fewer lives there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr int kReducedLives = 2000;

// Frames of a fifth of a second: the app's timers (the 2-second retry, the odeeo credit's 20
// seconds, the 10-second cycle) keep their order, and a long run stays affordable.
constexpr int kFramesPerSecond = 5;
constexpr double kFrame = 1.0 / kFramesPerSecond;

const std::array<std::string, 4> kWallets = {
    "0x3F1C0D6A9B2E4F5A8C7D6E5F4A3B2C1D0E9F8A7B",
    "0x9d8C7B6a5F4e3D2c1B0a9F8e7D6c5B4a3F2e1D0c",
    "0x0123456789aBCdef0123456789AbcDEF01234567",
    "0xFEDCBA9876543210fedcba9876543210FEDCBA98",
};

// Seeds and counts from the environment: a number, or the default.
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "ads soak: %s=\"%s\" is not a number; using %" PRIu64 "\n", name, text, fallback);
    return fallback;
  }
  return v;
}

// The run's random numbers, from one seed, the same on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  bool chance(double p) { return unit() < p; }
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
  double exponential(double mean) { return -mean * std::log(1.0 - unit()); }

 private:
  std::mt19937_64 engine_;
};

// The dev server's game side on one slot of a free port, over an account file of its own
// (in memory-backed storage where the machine has it, as the run books thousands of plays).
struct Server {
  // Reports the server threw away: on a connection bound to nobody, or in a form it does not
  // take. Either is a report the app sent where it could not be booked.
  std::atomic<int> discarded{0};
  test_support::GameSide side{"soak", [this](std::string_view line) { note_discard(line); }, folder()};
  std::unique_ptr<AccountStore>& store = side.store;
  std::unique_ptr<GameServer>& game = side.game;

  Server() {
    // No account reaches a network's cap in this run: every report is credited as well as booked.
    for (AdNetwork n : kAdNetworks) store->set_network_cap(network_key(n), 1'000'000'000);
  }
  std::uint16_t port() const { return side.port(); }

 private:
  // The account file lives in memory where the machine has a memory file system.
  static fs::path folder() {
    const fs::path shm = "/dev/shm";
    std::error_code ec;
    return fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
  }
  void note_discard(std::string_view line) {
    if (line.find("ADVERT_COMPLETED") == std::string_view::npos && line.find("advert of") == std::string_view::npos)
      return;
    if (line.find("before a login") == std::string_view::npos && line.find("not handled") == std::string_view::npos &&
        line.find("unknown network") == std::string_view::npos && line.find("unreadable") == std::string_view::npos)
      return;
    if (discarded++ < 5)
      std::fprintf(stderr, "ads soak: the server discarded a report: %.*s\n", static_cast<int>(line.size()),
                   line.data());
  }
};

// One advert life: a play of one network, what the test did to it and what it must come to.
struct Life {
  int number = 0;
  AdNetwork network = AdNetwork::audiomob;
  int wallet = -1;  // whose play it is, once it started
  std::string play_id;
  double start_at = 0;
  bool requested = false;  // audiomob: asked for and not started yet
  int requested_by = -1;   // audiomob: who was signed in when it was asked for
  bool started = false;
  bool rewarded = false;           // the test delivered a reward that must credit it
  bool with_receipts = false;      // the server took receipts when it was rewarded
  bool dead = false;               // the app was killed while it lasted
  std::optional<double> ended_at;  // the first end the test caused
  std::string story;
};

// What a reward delivered now must do to the network's newest play.
enum class Verdict { credit, nothing, undecided };

struct Counts {
  int plays = 0, rewarded = 0, credited = 0, lost = 0, doubled = 0, misattributed = 0, unearned = 0;
  int app_mismatches = 0;
  int kills = 0, logouts = 0, drops = 0, refusals = 0, sign_ins = 0, epochs = 0, receipt_epochs = 0;
};

class Soak {
 public:
  Soak(std::uint64_t seed, int lives) : target_(lives), rng_(seed) {
    lives_.reserve(static_cast<std::size_t>(lives));
    app_world::quiet_log(false);  // thousands of lives: no captured log
    window_ = h_.config.late_reward_s;
    open_app();
  }

  void run();
  const Counts& counts() const { return counts_; }
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  // ---- The clocks ----------------------------------------------------------------------
  void step(double seconds) {
    await_announcement();
    h_.engine->advance(seconds);
    now_ += seconds;
  }
  void advance_to(double t) {
    while (now_ + 1e-9 < t) step(std::min(kFrame, t - now_));
  }
  void advance(double seconds) { advance_to(now_ + seconds); }
  // A frame that takes no time: what the stand-ins posted is delivered, the inbox drained.
  void instant_frame() { h_.engine->run_frame(); }
  // Zero-time frames while the server answers in real time.
  bool wait_real(const std::function<bool()>& done, double seconds) {
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (SteadyClock::now() > end) return false;
      instant_frame();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
  }
  // A bind's receipts announcement comes over a real socket right after the bind, and the app
  // waits a second of engine time for it before taking the server for one without receipts.
  // The virtual clock must not run past that second while the answer is on its way.
  void await_announcement() {
    if (!server_.game->reward_receipts() || NetworkingManager::instance == nullptr) return;
    NetworkingManager& s = *NetworkingManager::instance;
    auto waiting = [&] { return s.IsConnected() && !s.bound_wallet().empty() && !s.receipts(); };
    if (!waiting()) return;
    // The main screen's keep-alive: on a connection that has carried messages before, the
    // announcement may wait for the acknowledgement this segment brings.
    s.ping_server();
    if (!wait_real([&] { return !waiting(); }, 5))
      fault("harness: no receipts announcement within 5 s of a bind for " + s.bound_wallet());
  }

  // Without receipts a report leaves the outbox as it is handed to the connection, and one
  // still on its way when the connection closes is gone (the dev server, too, stops handling
  // what it has read from a connection once a write to it fails): no client can keep that
  // promise without receipts. So before the test closes a connection of such a server, it
  // waits until the server has booked every report handed over so far; what is checked is
  // what the app does: every report handed over, once, on a connection of its own wallet.
  void quiesce(const char* why) {
    const std::string close = std::string(why) + " at " + std::to_string(now_) + "s";
    if (server_.game->reward_receipts()) {
      last_close_ = close;
      return;
    }
    std::array<std::array<int, 3>, 4> handed = epoch_base_;
    std::array<std::array<std::vector<int>, 3>, 4> which;
    std::set<std::string_view> waiting;
    for (const AdvertReport& r : session().outbox().reports()) waiting.insert(r.play_id);
    for (int i : rewarded_without_receipts_) {
      const Life& l = lives_[static_cast<std::size_t>(i)];
      if (l.wallet >= 0 && !waiting.contains(l.play_id)) {
        const auto w = static_cast<std::size_t>(l.wallet), n = static_cast<std::size_t>(l.network);
        ++handed[w][n];
        which[w][n].push_back(l.number);
      }
    }
    std::array<std::array<int, 3>, 4> booked{};
    auto behind = [&] {
      booked = server_counts();
      for (std::size_t w = 0; w < kWallets.size(); ++w)
        for (std::size_t n = 0; n < 3; ++n)
          if (booked[w][n] + written_off_[w][n] < handed[w][n]) return true;
      return false;
    };
    if (behind() && NetworkingManager::instance != nullptr) NetworkingManager::instance->ping_server();
    if (!wait_real([&] { return !behind(); }, 5)) {
      for (std::size_t w = 0; w < kWallets.size(); ++w)
        for (std::size_t n = 0; n < 3; ++n) {
          const int missing = handed[w][n] - booked[w][n] - written_off_[w][n];
          if (missing <= 0) continue;
          written_off_[w][n] += missing;  // counted once, at the end, with the books
          std::string latest;
          const auto& v = which[w][n];
          for (std::size_t k = v.size() > 4 ? v.size() - 4 : 0; k < v.size(); ++k)
            latest += "\n    " + lives_[static_cast<std::size_t>(v[k])].story;
          fault("without receipts, " + std::to_string(missing) + " " + network_key(static_cast<AdNetwork>(n)) +
                " report(s) of wallet " + std::to_string(w) + " left the outbox after " + last_close_ +
                " and were not booked 5 s later, before " + close +
                "; the latest of that wallet and network:" + latest);
        }
    }
    last_close_ = close;
  }
  // Every account's count of credited adverts per network (no account reaches a cap here).
  std::array<std::array<int, 3>, 4> server_counts() {
    std::array<std::array<int, 3>, 4> out{};
    for (std::size_t w = 0; w < kWallets.size(); ++w)
      if (const auto a = server_.store->find(kWallets[w])) out[w] = {a->audiomob, a->odeeo, a->gadsme};
    return out;
  }

  // ---- The app -------------------------------------------------------------------------
  NetworkingManager& session() { return *NetworkingManager::Instance(*h_.engine); }
  Library& library() { return *Library::libraryInstance; }
  const std::string& placement() const { return h_.config.odeeo_placement; }

  // The app as it starts: the main scene with the controller, nobody signed in yet.
  void open_app() {
    h_.config.game_server = "127.0.0.1";
    Data::server_port = server_.port();
    Data::player.Wallet.clear();
    Data::player.Id = 0;
    AudioAdHandler::vpn_timer = 1e9f;  // no public-address check in this run
    h_.engine->set_target_frame_rate(kFramesPerSecond);
    h_.engine->load_scene_now("Main");
    advance(2 * kFrame);
    h_.sims->odeeo.answer_init(true, 0, "");
    advance(kFrame);
  }

  // The main screen after a sign-in: the adverts initialised again, what the outbox kept for
  // this wallet sent.
  void enter_main() {
    h_.call("initialiseAudioAds");
    h_.sims->odeeo.answer_init(true, 0, "");
    instant_frame();
    session().send_reports();
  }

  void sign_in(int w, bool http) {
    end_app_session();
    NetworkingManager& s = session();
    // A new connection for the sign-in, or the one that is up (a late credit of the wallet
    // that left may have bound it to that wallet again): the app must bind it anew.
    if (rng_.chance(0.5)) {
      quiesce("a sign-in");
      s.client->disconnect();
    }
    Data::player.Wallet = kWallets[static_cast<std::size_t>(w)];
    Data::player.Id = ids_[static_cast<std::size_t>(w)];
    library().failed_to_connect_to_server = http;
    if (!http) {
      library().login = false;
      // A login that finds a connect in flight goes when that one ends, and sends nothing
      // when it failed (one started while the slot refused). The title screen starts each
      // sign-in with a connect of its own; so does this one, after the one in flight.
      if (s.connecting() && !wait_real([&] { return !s.connecting(); }, 15))
        fault("harness: a connect did not end within 15 s");
      s.login(kWallets[static_cast<std::size_t>(w)]);
      bool pinged = false;
      const bool answered = wait_real(
          [&] {
            if (!library().login) return false;
            // The main screen's keep-alive. Its segment also acknowledges the login answer,
            // which the server's announcement right behind it may be held for (neither end
            // turns Nagle's algorithm off).
            if (!pinged) s.ping_server();
            pinged = true;
            return !server_.game->reward_receipts() || s.receipts();
          },
          5);
      if (!answered) fault("harness: no login answer for " + kWallets[static_cast<std::size_t>(w)]);
      const auto account = server_.store->find(kWallets[static_cast<std::size_t>(w)]);
      if (!account) {
        fault("harness: the login of " + kWallets[static_cast<std::size_t>(w)] + " made no account");
      } else {
        ids_[static_cast<std::size_t>(w)] = static_cast<int32_t>(account->id);
        if (Data::player.Id != account->id)
          fault("app side: the login answer for " + kWallets[static_cast<std::size_t>(w)] + " set player id " +
                std::to_string(Data::player.Id) + ", the account is " + std::to_string(account->id));
      }
    }
    enter_main();
    signed_in_ = w;
    app_wallet_ = w;
    app_session_ = AppSession{};
    app_session_->wallet = w;
    app_session_->base = player_counts();
    ++counts_.sign_ins;
  }

  void logout() {
    h_.call("stopAds");
    quiesce("a logout");
    session().client->disconnect();
    for (AdNetwork n : kAdNetworks) end_newest(n, "logout");
    signed_in_ = -1;
    ++counts_.logouts;
  }

  void kill() {
    end_app_session();
    // Every play the app held goes with it, the newest of each network among them.
    for (int i : active_) {
      Life& l = lives_[static_cast<std::size_t>(i)];
      if (!l.dead) note(l, "the app is killed");
      l.dead = true;
    }
    for (AdNetwork n : kAdNetworks)
      if (Life* l = newest(n)) l->dead = true;
    quiesce("a kill");
    h_.restart(&sims_settings_);
    open_app();
    signed_in_ = -1;
    app_wallet_ = -1;
    ++counts_.kills;
  }

  std::array<int, 3> player_counts() const { return {Data::player.audiomob, Data::player.odeeo, Data::player.gadsme}; }

  // The device side of one sign-in: its per-network counts moved by exactly the credits made
  // while its wallet was the signed-in one.
  struct AppSession {
    int wallet = -1;
    std::array<int, 3> base{};
    std::array<int, 3> expected{};
    std::vector<int> lives;
  };
  void end_app_session() {
    if (!app_session_) return;
    const AppSession& a = *app_session_;
    const auto now = player_counts();
    for (AdNetwork n : kAdNetworks) {
      const auto i = static_cast<std::size_t>(n);
      const int moved = now[i] - a.base[i];
      if (moved == a.expected[i]) continue;
      counts_.app_mismatches += std::abs(moved - a.expected[i]);
      std::string lives;
      for (std::size_t k = 0; k < a.lives.size() && k < 12; ++k) lives += " #" + std::to_string(a.lives[k]);
      fault("app side: " + network_key(n) + " count of " + kWallets[static_cast<std::size_t>(a.wallet)] + " moved by " +
            std::to_string(moved) + " while signed in, " + std::to_string(a.expected[i]) + " credits expected (lives" +
            lives + ")");
    }
    app_session_.reset();
  }

  // ---- The model -----------------------------------------------------------------------
  void note(Life& l, const std::string& what) {
    char at[32];
    std::snprintf(at, sizeof at, "%+.1f ", now_ - l.start_at);
    l.story += at;
    l.story += what;
    l.story += "; ";
  }
  void fault(const std::string& what) { faults_.push_back(what); }
  std::string wallet_name(int w) const { return w < 0 ? "nobody" : "wallet " + std::to_string(w); }

  Life* newest(AdNetwork n) {
    const int i = newest_[static_cast<std::size_t>(n)];
    return i < 0 ? nullptr : &lives_[static_cast<std::size_t>(i)];
  }

  Verdict judge(const Life* l, std::string* why) const {
    if (l == nullptr) return *why = "no play", Verdict::nothing;
    if (l->dead) return *why = "its play died with the app", Verdict::nothing;
    if (!l->started) return *why = "its play has not started", Verdict::nothing;
    if (l->rewarded) return *why = "its play was rewarded already", Verdict::nothing;
    // Whatever ended the play (a close, the failsafe, a logout) came after its start.
    if (now_ - l->start_at <= window_ - 1.5) return *why = "", Verdict::credit;
    if (l->ended_at && now_ - *l->ended_at >= window_ + 1.5)
      return *why = "its play ended too long ago", Verdict::nothing;
    return *why = "too close to the late window's edge", Verdict::undecided;
  }

  // The end of the network's newest play, as the app sees it, when it is still open.
  void end_newest(AdNetwork n, const char* what) {
    Life* l = newest(n);
    if (l == nullptr || l->dead || l->rewarded || l->ended_at || !(l->started || l->requested)) return;
    l->ended_at = now_;
    note(*l, std::string("ended by ") + what);
  }

  // The stamp of a play the app has just started: a new id, the wallet and player signed in.
  void record_start(Life& l) {
    const Play* p = AudioAdHandler::plays.current(l.network);
    // An audiomob advert asked for by a player who has logged out since is still theirs.
    l.wallet = l.requested && l.requested_by >= 0 ? l.requested_by : app_wallet_;
    l.start_at = now_;
    l.started = true;
    l.requested = false;
    l.ended_at.reset();  // a request ended before its start (a logout) is a new play now
    newest_[static_cast<std::size_t>(l.network)] = l.number;
    if (p == nullptr || p->state != PlayState::playing) {
      fault("life #" + std::to_string(l.number) + ": the app has no playing " + network_key(l.network) +
            " play after its start: " + l.story);
      l.dead = true;  // nothing of it can be judged
      return;
    }
    l.play_id = p->id;
    ++counts_.plays;
    note(l, "started for " + wallet_name(l.wallet) + " (play " + p->id + ")");
    if (!ids_seen_.insert(p->id).second)
      fault("life #" + std::to_string(l.number) + ": play id " + p->id + " was used before: " + l.story);
    const std::string expected = l.wallet < 0 ? "" : kWallets[static_cast<std::size_t>(l.wallet)];
    const int32_t expected_id = l.wallet < 0 ? 0 : ids_[static_cast<std::size_t>(l.wallet)];
    if (p->wallet != expected || p->player_id != expected_id) {
      ++counts_.misattributed;
      fault("life #" + std::to_string(l.number) + ": play stamped for " + p->wallet + " (player " +
            std::to_string(p->player_id) + "), started by " + expected + " (player " + std::to_string(expected_id) +
            "): " + l.story);
    }
  }

  // ---- What the stand-ins deliver ------------------------------------------------------
  // The network's reward event, judged against its newest play before it is delivered.
  void reward(AdNetwork n, Life& from, const char* what) {
    Life* target = newest(n);
    std::string why;
    const Verdict v = judge(target, &why);
    if (v == Verdict::undecided) {
      note(from, std::string(what) + " left out (" + why + ")");
      return;
    }
    const bool own = target == &from;
    if (v == Verdict::credit) {
      target->rewarded = true;
      target->with_receipts = server_.game->reward_receipts();
      if (!target->with_receipts) rewarded_without_receipts_.push_back(target->number);
      ++counts_.rewarded;
      note(from, std::string(what) + (own ? "" : " (for life #" + std::to_string(target->number) + ")") +
                     ": must credit " + wallet_name(target->wallet));
      if (!own) note(*target, std::string(what) + " of life #" + std::to_string(from.number) + ": must credit it");
      if (app_session_ && target->wallet == app_wallet_) {
        ++app_session_->expected[static_cast<std::size_t>(n)];
        app_session_->lives.push_back(target->number);
      }
    } else {
      note(from, std::string(what) + ": must credit nothing (" + why + ")");
    }
    switch (n) {
      case AdNetwork::audiomob:
        h_.sims->audiomob.fire_status(static_cast<int>(crowns::sdk::audiomob::AdPlaybackStatus::Finished));
        instant_frame();
        break;
      case AdNetwork::odeeo: h_.sims->odeeo.reward_callback(placement()).fire(1.0f); break;
      case AdNetwork::gadsme:
        h_.sims->gadsme.fire_finish(true);
        instant_frame();
        // A finish ends the play it finds open, whether it credited or not.
        end_newest(n, "the finish");
        break;
    }
  }

  // The network's end of a play without its reward: odeeo's close, gadsme's unfinished finish.
  void close(AdNetwork n, Life& from) {
    if (n == AdNetwork::odeeo) {
      note(from, "close");
      h_.sims->odeeo.close_callback(placement()).fire();
      end_newest(n, "odeeo's close");
    } else if (n == AdNetwork::gadsme) {
      note(from, "finish without reward");
      h_.sims->gadsme.fire_finish(false);
      instant_frame();
      end_newest(n, "the unfinished finish");
    }
  }

  // Events that neither start, reward nor end a play.
  void noise(AdNetwork n, Life& from) {
    using crowns::sdk::audiomob::AdPlaybackStatus;
    if (n == AdNetwork::audiomob) {
      static const AdPlaybackStatus kinds[] = {AdPlaybackStatus::Paused,    AdPlaybackStatus::Resumed,
                                               AdPlaybackStatus::Skipped,   AdPlaybackStatus::Stopped,
                                               AdPlaybackStatus::Cancelled, AdPlaybackStatus::PlaybackFailed};
      const AdPlaybackStatus s = kinds[rng_.below(6)];
      note(from, "status " + crowns::sdk::audiomob::to_string(s));
      h_.sims->audiomob.fire_status(static_cast<int>(s));
    } else if (n == AdNetwork::gadsme) {
      if (rng_.chance(0.5)) {
        note(from, "cancel");
        h_.sims->gadsme.fire_cancel(static_cast<int>(crowns::sdk::gadsme::CancelReason::AudioVolumeTooLowOrMuted));
      } else {
        note(from, "ready");
        h_.sims->gadsme.fire_ready();
      }
    } else {
      note(from, "pause and resume");
      h_.controller().on_application_pause(true);
      h_.controller().on_application_pause(false);
    }
    instant_frame();
  }

  // ---- Lives ---------------------------------------------------------------------------
  struct Event {
    double at;
    std::uint64_t order;
    std::function<void()> run;
    bool operator>(const Event& o) const { return at != o.at ? at > o.at : order > o.order; }
  };
  void at(double t, std::function<void()> fn) { queue_.push(Event{t, order_++, std::move(fn)}); }
  // An event of a life: dropped when the app died under it, except what the network sends.
  void life_event(int life, double t, std::function<void(Life&)> fn, bool survives_kill = false) {
    ++pending_[static_cast<std::size_t>(life)];
    at(t, [this, life, fn = std::move(fn), survives_kill] {
      Life& l = lives_[static_cast<std::size_t>(life)];
      if (!l.dead || survives_kill) fn(l);
      if (--pending_[static_cast<std::size_t>(life)] == 0) std::erase(active_, life);
    });
  }

  void begin_life(AdNetwork n);
  void script_start(Life& l, double& t);
  void script_outcome(Life& l, double t, double& main_end);
  void disturb();
  void schedule_sign_in(double t);
  void settle();
  void drain(int w);
  void check_books();

  const int target_;
  Rng rng_;
  Server server_;
  crowns::sdk::SimSettings sims_settings_ = manual_sims();
  Harness h_{sims_settings_};
  double window_ = 60;
  double now_ = 0;  // the test's clock: the engine's, summed over every run of the app

  std::vector<Life> lives_;
  std::vector<int> pending_;  // per life: its events still to come
  std::vector<int> active_;   // lives with events to come
  std::array<int, 3> newest_{-1, -1, -1};
  std::array<bool, 3> idle_{true, true, true};
  int epoch_limit_ = 0;
  std::vector<int> rewarded_without_receipts_;       // this epoch's lives, rewarded on a server without receipts
  std::array<std::array<int, 3>, 4> epoch_base_{};   // the server's counts when the epoch began
  std::array<std::array<int, 3>, 4> written_off_{};  // reports found lost, not waited for again
  std::string last_close_ = "the start";
  std::set<std::string> ids_seen_;

  std::priority_queue<Event, std::vector<Event>, std::greater<>> queue_;
  std::uint64_t order_ = 0;
  double next_disturbance_ = 0;

  std::array<int32_t, 4> ids_{};
  int signed_in_ = -1;   // lives start only while someone is
  int app_wallet_ = -1;  // whose wallet the app holds (a logout keeps it until the next sign-in)
  std::uint64_t sign_in_token_ = 0;
  bool refused_ = false;
  std::uint64_t refusal_token_ = 0;
  std::optional<AppSession> app_session_;

  Counts counts_;
  std::vector<std::string> faults_;
};

void Soak::begin_life(AdNetwork n) {
  const auto slot = static_cast<std::size_t>(n);
  if (static_cast<int>(lives_.size()) >= epoch_limit_) {
    idle_[slot] = true;
    return;
  }
  if (signed_in_ < 0) {
    at(now_ + 1, [this, n] { begin_life(n); });  // the main screen is not up
    return;
  }
  idle_[slot] = false;
  Life& l = lives_.emplace_back();
  l.number = static_cast<int>(lives_.size()) - 1;
  l.network = n;
  l.start_at = now_;
  l.story = network_key(n) + " life #" + std::to_string(l.number) + " at " + std::to_string(now_) + "s, " +
            (server_.game->reward_receipts() ? "receipts" : "no receipts") + ", " +
            (library().failed_to_connect_to_server ? "HTTP mode" : "session mode") + ": ";
  pending_.push_back(0);
  active_.push_back(l.number);
  double t = now_;
  script_start(l, t);
  double main_end = t;
  script_outcome(l, t, main_end);
  // The network's next life follows this one's last event of its own; what this one still
  // sends after that (duplicates, late rewards) may meet the next one's play.
  at(main_end + rng_.uniform(0.05, 3), [this, n] { begin_life(n); });
}

// The play's start, and what may come before it.
void Soak::script_start(Life& l, double& t) {
  const int i = l.number;
  const AdNetwork n = l.network;
  // A reward of the network before this play: for whatever play it finds.
  if (rng_.chance(0.06))
    life_event(
        i, t, [this, n](Life& me) { reward(n, me, "reward before the play"); }, true);
  if (n == AdNetwork::audiomob) {
    const bool asked = rng_.chance(0.85);
    if (asked) {
      life_event(i, t, [this](Life& me) {
        note(me, "play requested");
        h_.call("playAudioMobAd");
        me.requested = true;
        me.requested_by = app_wallet_;
        newest_[0] = me.number;
      });
      if (rng_.chance(0.5)) t += rng_.uniform(0.1, 2.5);
      if (rng_.chance(0.06))
        life_event(i, t, [this](Life& me) { reward(AdNetwork::audiomob, me, "finished before started"); });
    }
    life_event(i, t, [this, asked](Life& me) {
      note(me, asked ? "started" : "started unasked");
      h_.sims->audiomob.fire_status(static_cast<int>(crowns::sdk::audiomob::AdPlaybackStatus::Started));
      instant_frame();
      record_start(me);
    });
    return;
  }
  if (n == AdNetwork::gadsme && rng_.chance(0.3)) life_event(i, t, [this](Life& me) { noise(AdNetwork::gadsme, me); });
  life_event(i, t, [this](Life& me) {
    note(me, "play requested");
    h_.call(me.network == AdNetwork::odeeo ? "playOdeeoAd" : "play_gadsme_audio");
    record_start(me);
  });
}

// How the play ends: rewarded (in one of the networks' orders, maybe twice), not rewarded,
// or rewarded long after its end.
void Soak::script_outcome(Life& l, double t, double& main_end) {
  const int i = l.number;
  const AdNetwork n = l.network;
  const double roll = rng_.unit();
  const double soon = rng_.chance(0.8) ? rng_.uniform(0.2, 12) : rng_.uniform(12, 40);
  auto rewarded_at = [&](double at_time, const char* what) {
    life_event(
        i, at_time, [this, n, what](Life& me) { reward(n, me, what); }, true);
  };
  auto closed_at = [&](double at_time) {
    life_event(
        i, at_time, [this, n](Life& me) { close(n, me); }, true);
  };
  auto noise_at = [&](double at_time) { life_event(i, at_time, [this, n](Life& me) { noise(n, me); }); };

  if (roll < 0.72) {
    const double r = t + soon;
    if (rng_.chance(0.3)) noise_at(t + rng_.uniform(0, soon));
    const double order = rng_.unit();
    if (n == AdNetwork::audiomob) {
      rewarded_at(r, "finished");
    } else if (order < 0.5) {
      rewarded_at(r, "reward");
      if (n == AdNetwork::odeeo) closed_at(r);  // the stand-in's own order: the reward, then the close
    } else if (order < 0.8 && n != AdNetwork::gadsme) {
      closed_at(t + rng_.uniform(0.1, soon));
      rewarded_at(r, "reward after the close");
    } else if (order < 0.8) {
      closed_at(t + rng_.uniform(0.1, soon));
      rewarded_at(r, "finish with reward after the unfinished one");
    } else {
      rewarded_at(r, "reward");
      if (n == AdNetwork::odeeo && rng_.chance(0.5)) closed_at(r + rng_.uniform(0, 5));
    }
    main_end = r;
    if (rng_.chance(0.25)) {
      const double again = rng_.chance(0.8) ? rng_.uniform(0, 3) : rng_.uniform(3, 70);
      rewarded_at(r + again, "the reward again");
    }
  } else if (roll < 0.95 || n == AdNetwork::audiomob) {
    const double e = t + soon;
    if (n == AdNetwork::audiomob) {
      if (rng_.chance(0.6)) noise_at(e);
    } else if (rng_.chance(0.8)) {
      if (n == AdNetwork::gadsme && rng_.chance(0.4)) noise_at(t + rng_.uniform(0, soon));
      closed_at(e);
    }
    main_end = e;
  } else {
    // Ended, and its reward only after the late window.
    const double e = t + soon;
    closed_at(e);
    rewarded_at(e + window_ + rng_.uniform(2, 15), "reward after the late window");
    main_end = e;
  }
}

// Something outside the adverts: the session dropped or refused, a logout with or without
// another wallet, a kill.
void Soak::disturb() {
  const double roll = rng_.unit();
  NetworkingManager& s = session();
  if (roll < 0.28) {
    quiesce("a dropped session");
    s.client->disconnect();
    ++counts_.drops;
  } else if (roll < 0.43) {
    // The server breaks the stream: a frame length no client takes. A connect in flight ends
    // first, so that the break finds the connection up or none (one that came up after it
    // would carry reports into a break the test did not wait for).
    if (s.connecting() && !wait_real([&] { return !s.connecting(); }, 15))
      fault("harness: a connect did not end within 15 s");
    quiesce("a broken stream");
    const std::uint8_t hostile[] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (server_.game->push_raw("*", hostile) > 0) {
      // The client ends the connection on its receive thread; until it has, what the app
      // hands to the connection is in flight into a break, like the other closes above.
      if (!wait_real([&] { return !s.IsConnected(); }, 5)) fault("harness: the client kept a broken stream");
    }
    ++counts_.drops;
  } else if (roll < 0.58) {
    if (refused_) return;
    refused_ = true;
    server_.game->set_slot_refused(1, true);
    quiesce("a refused slot");
    s.client->disconnect();
    ++counts_.refusals;
    const std::uint64_t token = ++refusal_token_;
    at(now_ + rng_.uniform(0.5, 20), [this, token] {
      if (token != refusal_token_ || !refused_) return;
      refused_ = false;
      server_.game->set_slot_refused(1, false);
    });
  } else if (roll < 0.86) {
    if (signed_in_ < 0) return;
    logout();
    schedule_sign_in(now_ + (rng_.chance(0.3) ? 0 : rng_.uniform(0, 15)));
  } else {
    kill();
    schedule_sign_in(now_ + rng_.uniform(0, 5));
  }
}

void Soak::schedule_sign_in(double t) {
  const std::uint64_t token = ++sign_in_token_;
  at(t, [this, token] {
    if (token != sign_in_token_) return;
    const bool http = rng_.chance(0.3);
    if (!http && refused_) {
      schedule_sign_in(now_ + 1);  // the title screen tries the slot again
      return;
    }
    sign_in(rng_.below(static_cast<int>(kWallets.size())), http);
  });
}

// Every wallet's outbox emptied over its own session.
void Soak::drain(int w) {
  NetworkingManager& s = session();
  const std::string& wallet = kWallets[static_cast<std::size_t>(w)];
  const auto end = SteadyClock::now() + std::chrono::seconds(20);
  while (!s.outbox().of(wallet).empty()) {
    if (SteadyClock::now() > end) {
      fault("outbox of " + wallet + " not drained in 20 s: " + std::to_string(s.outbox().of(wallet).size()) +
            " reports left, first play " + s.outbox().of(wallet).front()->play_id);
      return;
    }
    step(kFrame);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// The end of an epoch: every life has run out, every wallet signs in and drains its outbox;
// then the server changes between receipts and none (as a server restart would).
void Soak::settle() {
  ++sign_in_token_;  // a sign-in still waiting is this one's
  ++refusal_token_;
  if (refused_) {
    refused_ = false;
    server_.game->set_slot_refused(1, false);
  }
  if (signed_in_ < 0) sign_in(rng_.below(static_cast<int>(kWallets.size())), false);
  advance(window_ + 25);  // odeeo's held credits are released, every late window is over
  std::vector<int> order(kWallets.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  for (std::size_t k = order.size(); k > 1; --k)
    std::swap(order[k - 1], order[static_cast<std::size_t>(rng_.below(static_cast<int>(k)))]);
  for (int w : order) {
    sign_in(w, rng_.chance(0.3));
    drain(w);
  }
  ++counts_.epochs;
  if (server_.game->reward_receipts()) ++counts_.receipt_epochs;
  // Epochs take turns with receipts and without, so that a run of any length beyond one
  // epoch sees both servers.
  quiesce("the end of an epoch");
  server_.game->set_reward_receipts(!server_.game->reward_receipts());
  session().client->disconnect();
  rewarded_without_receipts_.clear();
  epoch_base_ = server_counts();
}

void Soak::run() {
  // Every wallet's account, made by its first login.
  for (std::size_t w = 0; w < kWallets.size(); ++w) sign_in(static_cast<int>(w), false);
  epoch_base_ = server_counts();
  while (static_cast<int>(lives_.size()) < target_) {
    epoch_limit_ = std::min(target_, static_cast<int>(lives_.size()) + 300 + rng_.below(600));
    for (AdNetwork n : kAdNetworks) {
      idle_[static_cast<std::size_t>(n)] = false;
      at(now_ + rng_.uniform(0, 2), [this, n] { begin_life(n); });
    }
    next_disturbance_ = now_ + rng_.exponential(15);
    while (!queue_.empty()) {
      if (next_disturbance_ < queue_.top().at) {
        advance_to(next_disturbance_);
        disturb();
        next_disturbance_ = now_ + rng_.exponential(15);
        continue;
      }
      Event e = queue_.top();
      queue_.pop();
      advance_to(e.at);
      e.run();
    }
    settle();
  }
  end_app_session();
  check_books();
}

// The server's books against the truth.
void Soak::check_books() {
  struct Booking {
    int wallet;
    std::string network;
  };
  std::map<std::string, std::vector<Booking>> by_id;
  std::map<std::pair<int, std::string>, int> without_id;
  int expected_total = 0;
  for (const Life& l : lives_)
    if (l.rewarded) ++expected_total;
  auto read = [&] {
    by_id.clear();
    without_id.clear();
    int total = 0;
    for (std::size_t w = 0; w < kWallets.size(); ++w)
      for (const AdvertPlay& b : server_.store->advert_plays(ids_[w])) {
        ++total;
        if (b.play_id) {
          by_id[*b.play_id].push_back(Booking{static_cast<int>(w), b.network});
        } else {
          ++without_id[{static_cast<int>(w), b.network}];
        }
      }
    return total;
  };
  // Reports without receipts leave the outbox as they are sent: the server may still be at them.
  const auto end = SteadyClock::now() + std::chrono::seconds(5);
  while (read() < expected_total && SteadyClock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a duplicate, if there were one, lands now
  read();

  for (std::size_t w = 0; w < kWallets.size(); ++w) {
    const auto left = session().outbox().of(kWallets[w]);
    if (!left.empty()) fault("the outbox still holds " + std::to_string(left.size()) + " reports of " + kWallets[w]);
  }
  for (const AdvertReport& r : session().outbox().reports())
    if (std::find(kWallets.begin(), kWallets.end(), r.wallet) == kWallets.end())
      fault("the outbox holds a report of play " + r.play_id + " for \"" + r.wallet + "\", who never signed in");

  if (server_.discarded > 0)
    fault("the server discarded " + std::to_string(server_.discarded.load()) + " reports the app sent (see above)");

  auto describe = [](const Life& l) { return "life #" + std::to_string(l.number) + ": " + l.story; };
  std::map<std::pair<int, std::string>, int> expected_without_id;
  std::set<std::string> known;
  for (const Life& l : lives_) {
    if (l.play_id.empty()) continue;
    known.insert(l.play_id);
    const auto it = by_id.find(l.play_id);
    const std::size_t n = it == by_id.end() ? 0 : it->second.size();
    if (!l.rewarded) {
      if (n > 0) {
        ++counts_.unearned;
        fault("booked without a reward: " + describe(l));
      }
      continue;
    }
    if (!l.with_receipts && n == 0) {
      ++expected_without_id[{l.wallet, network_key(l.network)}];
      continue;
    }
    if (n == 0) {
      ++counts_.lost;
      fault("lost: " + describe(l));
    } else if (n > 1) {
      counts_.doubled += static_cast<int>(n) - 1;
      fault("booked " + std::to_string(n) + " times: " + describe(l));
    } else if (it->second[0].wallet != l.wallet || it->second[0].network != network_key(l.network)) {
      ++counts_.misattributed;
      fault("booked to wallet " + std::to_string(it->second[0].wallet) + " as " + it->second[0].network + ": " +
            describe(l));
    } else {
      ++counts_.credited;
    }
  }
  for (const auto& [id, bookings] : by_id)
    if (!known.contains(id)) {
      counts_.unearned += static_cast<int>(bookings.size());
      fault("play " + id + " booked to wallet " + std::to_string(bookings[0].wallet) + ", a play the test never saw");
    }

  // Without receipts only the count per account and network says anything: a shortfall in one
  // account that another's surplus of the same network makes up is a report booked to the
  // wrong account.
  for (AdNetwork n : kAdNetworks) {
    const std::string key = network_key(n);
    int surplus = 0, shortfall = 0;
    for (std::size_t w = 0; w < kWallets.size(); ++w) {
      const int e = expected_without_id[{static_cast<int>(w), key}];
      const int b = without_id[{static_cast<int>(w), key}];
      counts_.credited += std::min(e, b);
      if (b > e) surplus += b - e;
      if (e > b) shortfall += e - b;
      if (b != e) {
        std::string which;
        int listed = 0;
        for (const Life& l : lives_)
          if (l.rewarded && !l.with_receipts && l.wallet == static_cast<int>(w) && l.network == n && listed++ < 5)
            which += "\n    " + describe(l);
        fault("without receipts, wallet " + std::to_string(w) + " has " + std::to_string(b) + " " + key +
              " reports booked, " + std::to_string(e) + " rewarded; among them:" + which);
      }
    }
    const int moved = std::min(surplus, shortfall);
    counts_.misattributed += moved;
    counts_.lost += shortfall - moved;
    counts_.doubled += surplus - moved;
  }
}

TEST(AdsSoak, EveryRewardedPlayIsCreditedOnceToWhoStartedIt) {
  const bool reduced = kSanitized || std::getenv("CROWNS_EMULATOR") != nullptr;
  const std::uint64_t seed = env_number("CROWNS_SEED", kDefaultSeed);
  const int lives = static_cast<int>(std::clamp<std::uint64_t>(
      env_number("CROWNS_SOAK_LIVES", reduced ? kReducedLives : kDefaultLives), 1, 10'000'000));
  const std::string repeat = "CROWNS_SEED=" + std::to_string(seed) + " CROWNS_SOAK_LIVES=" + std::to_string(lives);
  std::printf("ads soak: seed %" PRIu64 ", %d lives%s (%s to repeat)\n", seed, lives,
              reduced && std::getenv("CROWNS_SOAK_LIVES") == nullptr ? ", fewer in a sanitized or emulated build" : "",
              repeat.c_str());
  std::fflush(stdout);

  const auto started = SteadyClock::now();
  Soak soak(seed, lives);
  soak.run();
  const Counts& c = soak.counts();
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
  std::printf(
      "ads soak: plays %d, rewarded %d, credited %d, lost %d, doubled %d, misattributed %d, unearned %d, "
      "app-side mismatches %d (%d epochs, %d with receipts; %d sign-ins, %d logouts, %d kills, %d drops, %d "
      "refusals; %.1f s)\n",
      c.plays, c.rewarded, c.credited, c.lost, c.doubled, c.misattributed, c.unearned, c.app_mismatches, c.epochs,
      c.receipt_epochs, c.sign_ins, c.logouts, c.kills, c.drops, c.refusals, seconds);
  std::fflush(stdout);

  // The test must have done what it claims to: a run that rewarded nothing proves nothing
  // (a run of a few lives, asked for by hand, is too short to say).
  if (lives >= 100) {
    EXPECT_GT(c.plays, lives / 2);
    EXPECT_GT(c.rewarded, c.plays / 3);
    EXPECT_GT(c.kills + c.logouts + c.drops + c.refusals, 0);
  }
  EXPECT_EQ(c.credited, c.rewarded);
  EXPECT_EQ(c.lost, 0);
  EXPECT_EQ(c.doubled, 0);
  EXPECT_EQ(c.misattributed, 0);
  EXPECT_EQ(c.unearned, 0);
  EXPECT_EQ(c.app_mismatches, 0);
  const auto& faults = soak.faults();
  for (std::size_t k = 0; k < faults.size() && k < 25; ++k) ADD_FAILURE() << faults[k];
  if (faults.size() > 25) ADD_FAILURE() << (faults.size() - 25) << " more faults";
  if (!faults.empty() || c.lost + c.doubled + c.misattributed + c.unearned + c.app_mismatches > 0)
    ADD_FAILURE() << "ads soak failed with seed " << seed << ": " << repeat << " repeats it";
}

}  // namespace
}  // namespace ads_test
