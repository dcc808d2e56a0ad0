// Every advert credited exactly once, to the player and network that earned it: the advert
// controller and the session against the dev server's game side in this process (free
// ports, its own account file), one case per way a reward used to be lost, doubled or booked
// to someone else. Each case reads the server's books, not only the screen.

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "../support/session_connect.hpp"
#include "../support/game_side.hpp"
#include "../support/real_time.hpp"
#include "ads_harness.hpp"
#include "app/networking/networking_manager.hpp"

namespace ads_test {
namespace {

namespace fs = std::filesystem;
using crowns::devserver::AdvertPlay;

constexpr const char* kA = "0x52908400098527886E0F7030069857D2E4169EE7";
constexpr const char* kB = "0x8ba1f109551bD432803012645Ac136ddd64DBA72";

struct Server : test_support::GameSide {
  Server() : GameSide("rewards") {}
};

// The app's advert side on the virtual clock, pointed at the server's one slot.
struct World {
  // Declared before the harness, so the server outlives the app connected to it.
  Server server;
  std::unique_ptr<Harness> h = std::make_unique<Harness>();

  World() { open(); }

  void open() {
    h->config.game_server = "127.0.0.1";
    Data::server_port = server.port();
    AudioAdHandler::vpn_timer = 1e9f;  // no address check here
    h->load_main();
    h->sims->odeeo.answer_init(true, 0, "");
    h->frame();
  }

  // The app killed and started again on the same device: the engine, the stand-ins and
  // every process-wide value go; the preferences stay.
  void kill_and_restart() {
    h->engine.reset();
    h->sims.reset();
    ads_world::reset_process_state();
    // The reset cleared these process-wide values too; the same device id makes it the same
    // device, and the amounts per advert must match what the cases expect.
    Data::device_id_string = "ads-test-device";
    Data::audiomob_crowns = 12.5;
    Data::odeeo_crowns = 10;
    Data::gadsme_crowns = 15;
    auto settings = manual_sims();
    h->sims = std::make_unique<crowns::sdk::Sims>(settings, &h->overlays, &h->prefs);
    h->engine = h->open_engine(fs::path(CROWNS_SOURCE_ROOT) / "tests" / "fixtures" / "ads", *h->time, h->utc);
    // Attached before open() loads the main scene, whose start already initialises the adverts.
    h->sims->attach(*h->engine);
    open();
  }

  NetworkingManager& session() { return *NetworkingManager::Instance(*h->engine); }

  // Frames on the virtual clock while the server answers in real time.
  bool frames_until(const std::function<bool()>& done, double real_seconds = 5) {
    const auto limit = std::chrono::milliseconds(static_cast<long>(real_seconds * 1000));
    return test_support::frames_until([this] { h->frame(); }, done, limit) || done();
  }

  // The title screen's slot path: a new connection, LOGIN for the wallet, and its answers.
  void sign_in(const std::string& wallet) {
    Data::player.Wallet = wallet;
    // Dropping the old connection makes the login bind a new one, not reuse one bound to the
    // previous wallet.
    session().client->disconnect();
    session().login(wallet);
    // The bound wallet alone is not enough: until the receipts announcement arrives, the app
    // cannot know that this server confirms reports.
    ASSERT_TRUE(frames_until([&] { return session().bound_wallet() == wallet && session().receipts(); }))
        << "no receipts announcement for " << wallet;
  }
  void logout() {
    // The adverts stop before the connection closes, so a credit still held back can be reported
    // over the session of the player who earned it.
    h->call("stopAds");
    session().client->disconnect();
  }

  std::string play_id(AdNetwork n) {
    // Without a current play the id is empty, and booked_once then finds no booking for it.
    const Play* p = AudioAdHandler::plays.current(n);
    return p != nullptr ? p->id : "";
  }
  std::string audiomob_play() {
    h->call("playAudioMobAd");
    // An audiomob play begins with this status, not with the request, and the frame delivers it;
    // only then is there an id to read. The other two networks have theirs right after the call.
    h->sims->audiomob.fire_status(2);
    h->frame();
    return play_id(AdNetwork::audiomob);
  }
  std::string odeeo_play() {
    h->call("playOdeeoAd");
    return play_id(AdNetwork::odeeo);
  }
  std::string gadsme_play() {
    h->call("play_gadsme_audio");
    return play_id(AdNetwork::gadsme);
  }

  // The books of a wallet once every report of it has been answered.
  std::vector<AdvertPlay> settled_books(const std::string& wallet, std::size_t expected) {
    // Waits for enough rows and for no crowns pending. With 0 expected only the second counts, and
    // the extra wait of at least 60 ms below does the checking.
    frames_until([&] { return server.books(wallet).size() >= expected && session().pending_crowns() == 0; });
    // A little longer: a duplicate, if there were one, would show now.
    for (int i = 0; i < 30; ++i) frames_until([] { return false; }, 0.002);
    return server.books(wallet);
  }
};

::testing::AssertionResult booked_once(const std::vector<AdvertPlay>& books, const std::string& play_id,
                                       const std::string& network) {
  // Only rows with this id are counted, so a booking under another id passes unnoticed here; cases
  // that must rule that out also check the size of the books.
  int n = 0;
  for (const auto& b : books)
    if (b.play_id == play_id) {
      ++n;
      if (b.network != network) return ::testing::AssertionFailure() << play_id << " booked as " << b.network;
    }
  if (n != 1) return ::testing::AssertionFailure() << play_id << " (" << network << ") booked " << n << " times";
  return ::testing::AssertionSuccess();
}

struct Case {
  const char* what;
  std::function<void(World&)> run;
};

// GoogleTest finds this by argument lookup and prints the case's sentence in place of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class RewardFaults : public ::testing::TestWithParam<Case> {};

TEST_P(RewardFaults, EveryRewardIsCreditedOnceToWhoEarnedIt) {
  // Each case gets its own server and app, so no booking or balance carries over to the next.
  World w;
  GetParam().run(w);
}

const Case kCases[] = {
    {"http mode reports audiomob and odeeo through the session",
     [](World& w) {
       w.sign_in(kA);
       // Set after the sign-in, so the session is up while the app is in HTTP mode.
       w.h->library().failed_to_connect_to_server = true;
       const std::string am = w.audiomob_play();
       w.h->sims->audiomob.fire_status(8);
       w.h->frame();
       const std::string od = w.odeeo_play();
       w.h->sims->odeeo.fire_reward(1);
       w.h->frame();
       // The odeeo credit is held for 20 s after its reward; a shorter advance would leave its
       // report unsent.
       w.h->advance(20.1);
       const auto books = w.settled_books(kA, 2);
       EXPECT_EQ(books.size(), 2u);
       EXPECT_TRUE(booked_once(books, am, "audiomob"));
       EXPECT_TRUE(booked_once(books, od, "odeeo"));
     }},
    {"a pending odeeo credit stays with the player who earned it",
     [](World& w) {
       w.sign_in(kA);
       const std::string od = w.odeeo_play();
       w.h->sims->odeeo.fire_reward(1);
       w.h->frame();
       // The count moves with the reward, while the crowns wait out the 20 s hold; the logout
       // falls into that gap.
       EXPECT_EQ(Data::player.odeeo, 1);
       w.logout();
       w.sign_in(kB);
       // Read after B's sign-in, so that only a change made during the wait below can show.
       const double crowns = Data::player.crowns;
       const int count = Data::player.odeeo;
       // Longer than the 20 s hold, so A's credit would have come due while B is signed in.
       w.h->advance(21);
       EXPECT_DOUBLE_EQ(Data::player.crowns, crowns) << "B's balance rose by A's reward";
       EXPECT_EQ(Data::player.odeeo, count);
       EXPECT_TRUE(w.settled_books(kB, 0).empty());
       // A's report went at the logout, while A's session was up.
       EXPECT_TRUE(booked_once(w.settled_books(kA, 1), od, "odeeo"));
     }},
    {"a gadsme finish during an odeeo play leaves the odeeo play alone",
     [](World& w) {
       w.sign_in(kA);
       const std::string od = w.odeeo_play();
       // Started while the odeeo play is open, so two networks have a play at the same time and
       // each finish must find its own.
       const std::string gd = w.gadsme_play();
       w.h->sims->gadsme.fire_finish(true);
       w.h->frame();
       EXPECT_TRUE(Data::player.audio_active) << "the odeeo play is still playing";
       w.h->sims->odeeo.fire_reward(1);
       w.h->frame();
       w.h->advance(20.1);
       EXPECT_EQ(Data::player.odeeo, 1);
       EXPECT_EQ(Data::player.gadsme, 1);
       const auto books = w.settled_books(kA, 2);
       EXPECT_TRUE(booked_once(books, od, "odeeo"));
       EXPECT_TRUE(booked_once(books, gd, "gadsme"));
     }},
    {"a stray odeeo reward during an audiomob play credits nothing and loses nothing",
     [](World& w) {
       w.sign_in(kA);
       const std::string am = w.audiomob_play();
       w.h->sims->odeeo.fire_reward(1);
       w.h->frame();
       EXPECT_TRUE(logged("odeeo reward not credited: no play"));
       w.h->sims->audiomob.fire_status(8);
       w.h->frame();
       // Past the 20 s hold, so an odeeo credit wrongly taken from the stray reward would have
       // shown by now.
       w.h->advance(21);
       EXPECT_EQ(Data::player.odeeo, 0);
       EXPECT_EQ(Data::player.audiomob, 1);
       const auto books = w.settled_books(kA, 1);
       EXPECT_EQ(books.size(), 1u);
       EXPECT_TRUE(booked_once(books, am, "audiomob"));
     }},
    {"an audiomob finish after the failsafe still credits its play",
     [](World& w) {
       w.sign_in(kA);
       const std::string am = w.audiomob_play();
       w.h->advance(125);  // ten expiries: the failsafe gives the play up
       EXPECT_FALSE(Data::player.audio_active);
       // The play was given up on screen but is still in the play book, so the late finish finds
       // it and credits it.
       w.h->sims->audiomob.fire_status(8);
       w.h->frame();
       EXPECT_EQ(Data::player.audiomob, 1);
       EXPECT_TRUE(booked_once(w.settled_books(kA, 1), am, "audiomob"));
     }},
    {"the offer closes with its play, so the cycle offers again",
     [](World& w) {
       w.sign_in(kA);
       w.h->sims->gadsme.fire_ready();
       w.h->frame();
       // The ready event alone opens nothing in this case; this call raises the offer, and the
       // assertion makes sure there is one to close.
       w.h->call("try_gadsme");
       ASSERT_TRUE(AudioAdHandler::ad_available);
       w.gadsme_play();
       w.h->sims->gadsme.fire_finish(true);
       w.h->frame();
       EXPECT_FALSE(AudioAdHandler::ad_available);
       // An odeeo play that ends without a reward closes its offer at its end.
       w.h->sims->odeeo.force_available(true);
       // The count before the wait; a higher one afterwards proves that the cycle itself went on
       // and asked again.
       const auto asked = w.h->calls("odeeo", "is_available");
       w.h->advance(35);  // the gadsme play set the timer 30 seconds ahead
       ASSERT_GT(w.h->calls("odeeo", "is_available"), asked) << "the cycle asked nobody after the gadsme play";
       ASSERT_TRUE(AudioAdHandler::ad_available);
       w.odeeo_play();
       // The close comes without any reward before it, so only the end of the play can take the
       // offer down.
       w.h->sims->odeeo.close_callback(w.h->config.odeeo_placement).fire();
       w.h->frame();
       EXPECT_FALSE(AudioAdHandler::ad_available);
       EXPECT_FALSE(Data::player.audio_active);
     }},
    {"a gadsme finish credits its own play once, and nothing without one",
     [](World& w) {
       w.sign_in(kA);
       w.h->sims->gadsme.fire_finish(true);  // no play
       w.h->frame();
       const std::string gd = w.gadsme_play();
       // Both finishes are posted before one frame delivers them: the first credits the play, and
       // the second finds it credited already.
       w.h->sims->gadsme.fire_finish(true);
       w.h->sims->gadsme.fire_finish(true);
       w.h->frame();
       EXPECT_EQ(Data::player.gadsme, 1);
       const auto books = w.settled_books(kA, 1);
       EXPECT_EQ(books.size(), 1u);
       EXPECT_TRUE(booked_once(books, gd, "gadsme"));
     }},
    {"a credit waiting for the server survives a killed app",
     [](World& w) {
       w.sign_in(kA);
       // The slot is refused before the connection is dropped, so the app cannot get back in and
       // the credit has to wait on the device.
       w.server.game->set_slot_refused(1, true);
       w.session().client->disconnect();
       const std::string am = w.audiomob_play();
       w.h->sims->audiomob.fire_status(8);
       w.h->frame();
       // Waits for the refused attempt to end; only then is the session known to be offline.
       ASSERT_TRUE(test_support::connect_settled(*w.h->engine, w.session()));
       EXPECT_TRUE(w.session().reports_offline());
       // Exactly one audiomob advert at 12.5 crowns is waiting.
       EXPECT_DOUBLE_EQ(w.session().pending_crowns(), 12.5);
       w.kill_and_restart();
       // The slot opens again only after the restart, so the old run had no chance to send the
       // report; it must come from what was saved.
       w.server.game->set_slot_refused(1, false);
       w.sign_in(kA);
       EXPECT_TRUE(booked_once(w.settled_books(kA, 1), am, "audiomob"));
       EXPECT_DOUBLE_EQ(w.session().pending_crowns(), 0);
     }},
    {"logout ends the plays and stops the cycle",
     [](World& w) {
       w.sign_in(kA);
       w.odeeo_play();
       // Checked first, as an empty list after the logout proves nothing if the icon was never
       // there.
       ASSERT_FALSE(w.h->overlays.icons().empty()) << "odeeo's icon";
       w.logout();
       EXPECT_FALSE(AudioAdHandler::advert_timer_set);
       EXPECT_FALSE(Data::player.audio_active);
       EXPECT_TRUE(w.h->overlays.icons().empty()) << "odeeo's icon stayed after the logout";
       w.h->engine->load_scene_now("Titlescreen");
       // Three 10-second cycles on the title screen, which lacks the main screen's canvases; a
       // cycle still running would log the missing one.
       w.h->advance(30);
       EXPECT_FALSE(logged("no active object \"Canvas_AudioAdNotAvailable\""));
     }},
};

INSTANTIATE_TEST_SUITE_P(Adverts, RewardFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so spaces and punctuation are dropped: "logout ends the plays"
                           // becomes "logoutendstheplays". The sentences must stay distinct once
                           // stripped, as names in a suite may not repeat.
                           std::string name;
                           for (const char* c = i.param.what; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
}  // namespace ads_test
