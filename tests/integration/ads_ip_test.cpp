// The public-IP check and the in-play refresh against a loopback HTTP peer, and the
// advert reports against a scripted game-server peer.

#include <thread>

#include "../support/session_connect.hpp"
#include "../support/session_peer.hpp"
#include "ads_harness.hpp"
#include "title_harness.hpp"

namespace ads_test {
namespace {

using title_test::Answer;
using title_test::Peer;
using title_test::Seen;

// Drives the real advert controller through its address check and its reports, with replies
// scripted per path or per request. Two clocks run at once: the app lives on virtual time that
// moves only when a test advances a frame, while the peers answer over loopback in real time, so
// the tests poll in small frames until a log line or a value shows the reply was handled. Claims
// that something did not happen are checked after a short real wait. IpTest leaves the address
// check on; ReportTest switches it off so that only advert traffic is seen.
constexpr const char* kIp = "/get_ip.php";
constexpr const char* kCookie = "/unityZIBFaucet_cookiedata2.php";

// Builds the reply as key:value pairs split by bars and ended by a semicolon; advert1, advert2 and
// advert3 carry the caps of audiomob, odeeo and gadsme. The odeeo cap is text so that a test can
// put a value there that is not a number.
std::string refresh_record(const std::string& vpn = "0", const std::string& odeeo = "6") {
  return "advert1:5|advert2:" + odeeo + "|advert3:7|geo:DE|ipaddress:203.0.113.50|vpn:" + vpn +
         "|relay:0|tor:0|proxy:0;";
}

struct IpTest : ::testing::Test {
  // The peer is declared before the harness and so destroyed after it: the app is gone before the
  // peer it talks to.
  Peer peer;
  Harness h;
  void SetUp() override {
    h.config.web = peer.base();
    h.config.api = peer.base();
    // This is the address the app believes it has; each test's reply counts as changed or
    // unchanged against it.
    Data::ipaddress = "198.51.100.7";
    Data::geo = "GB";
    // With neither network available no offer opens, but the cycle still asks them, and those
    // is_available calls show whether it runs.
    h.sims->audiomob.force_available(false);
    h.sims->odeeo.force_available(false);
  }
  // Frames on the virtual clock while the loopback peer answers in real time.
  bool frames_until(const std::function<bool()>& done, double real_seconds = 5) {
    // The limit is real time. Each pass sleeps at least 1 ms and moves the app 1/60 s, so the
    // default 5 s covers at most about 83 virtual seconds, short of the next address check at 300
    // s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      h.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Looks once more, as the last frame may have met the condition just as the time ran out.
    return done();
  }
  void settle() {
    // The condition is never met, so this runs the full 0.3 s, at most 5 virtual seconds, in which
    // an unwanted further request could still arrive.
    frames_until([] { return false; }, 0.3);
  }
};

TEST_F(IpTest, TheSameAddressIsNotRefreshed) {
  peer.answer(kIp, R"({"ip": "198.51.100.7", "country": "GB"})");
  h.load_main();
  ASSERT_TRUE(frames_until([] { return logged("ip not changed"); }));
  EXPECT_TRUE(logged("checking ip address"));
  settle();
  EXPECT_EQ(peer.count(kCookie), 0);
  EXPECT_EQ(h.controller().url, peer.base() + kIp);
}

TEST_F(IpTest, AChangedAddressRefreshesCapsAndFlagsButNotTheCounts) {
  peer.answer(kIp, R"({"ip": "203.0.113.50"})");
  peer.answer(kCookie, refresh_record("1"));
  // A count no reply contains: the record's advert2:6 must land in the cap Data::odeeo and leave
  // this one alone.
  Data::player.odeeo = 99999;
  h.load_main();
  ASSERT_TRUE(frames_until([] { return Data::vpn == 1; }));
  EXPECT_TRUE(logged("ip changed"));
  EXPECT_TRUE(logged("validating ip address"));
  EXPECT_EQ(Data::audiomob, 5);
  EXPECT_EQ(Data::odeeo, 6);
  EXPECT_EQ(Data::gadsme, 7);
  EXPECT_EQ(Data::geo, "DE");
  EXPECT_EQ(Data::ipaddress, "203.0.113.50");
  EXPECT_EQ(Data::player.odeeo, 99999);
  const auto seen = peer.seen(kCookie);
  ASSERT_EQ(seen.size(), 1u);
  // The request still carries the old geo, GB; DE arrives only with its reply.
  EXPECT_EQ(seen[0].fields, (title_test::Entries{{"geo", "GB"}, {"device_id", "ads-test-device"}}));
  ASSERT_EQ(peer.seen(kIp).size(), 1u);
  EXPECT_EQ(peer.seen(kIp)[0].body, "");

  // On a VPN the cycle asks nobody; the next check 300 s later takes it off again.
  const auto asked = h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available");
  // The new replies are in place before the clock moves, since the check falls due during the
  // advances below. The address differs from the one just stored, so it triggers a second refresh.
  peer.answer(kIp, R"({"ip": "203.0.113.51"})");
  peer.answer(kCookie, refresh_record("0"));
  h.advance(100);
  EXPECT_EQ(h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available"), asked);
  h.advance(200);
  ASSERT_TRUE(frames_until([] { return Data::vpn == 0; }));
  // Just over one 10-second cycle, so at least one round of asking falls inside it.
  h.advance(10.1);
  EXPECT_GT(h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available"), asked);
}

TEST_F(IpTest, AnUnusableAddressIsRetriedAtOnceUnderTheSharedBudget) {
  // The count starts at 0: an empty address, a missing one and a JSON null are each refused, and
  // the fourth reply is usable. That makes four requests and three steps of FailSafe.
  peer.on(kIp, [](int count, const Seen&) {
    if (count == 0) return Answer{200, R"({"ip": ""})"};
    if (count == 1) return Answer{200, R"({"country": "GB"})"};
    if (count == 2) return Answer{200, "null"};
    return Answer{200, R"({"ip": "198.51.100.7"})"};
  });
  h.load_main();
  ASSERT_TRUE(frames_until([] { return logged("ip not changed"); }));
  EXPECT_EQ(peer.count(kIp), 4);
  EXPECT_EQ(h.library().FailSafe, 3);
  EXPECT_TRUE(logged("Invalid IP JSON"));
}

TEST_F(IpTest, ABodyThatIsNotJsonEndsTheCheckWithoutARetry) {
  peer.answer(kIp, "<html>busy</html>");
  h.load_main();
  ASSERT_TRUE(frames_until([] { return logged("<html>busy</html>"); }));
  settle();
  EXPECT_EQ(peer.count(kIp), 1);
  EXPECT_EQ(h.library().FailSafe, 0);
}

// The record is applied field by field in order: advert1:5 is stored, "six" stops the parse, and
// the gadsme cap and the address behind it keep their old values.
TEST_F(IpTest, ARefreshValueThatIsNotAnIntegerEndsTheRefreshThere) {
  peer.answer(kIp, R"({"ip": "203.0.113.50"})");
  peer.answer(kCookie, refresh_record("0", "six"));
  const int odeeo_cap = Data::odeeo, gadsme_cap = Data::gadsme;
  h.load_main();
  ASSERT_TRUE(frames_until([] { return Data::audiomob == 5; }));
  settle();
  EXPECT_EQ(Data::odeeo, odeeo_cap);
  EXPECT_EQ(Data::gadsme, gadsme_cap);
  EXPECT_EQ(Data::ipaddress, "198.51.100.7");
  EXPECT_EQ(peer.count(kCookie), 1);
}

TEST_F(IpTest, EmptyRepliesUseUpWhatIsLeftOfTheAppsOneBudget) {
  peer.answer(kIp, R"({"ip": "203.0.113.50"})");
  peer.answer(kCookie, "");
  h.load_main();
  // From 49 the first empty reply makes 50 and the second 51, each with a retry; the third reply
  // is neither counted nor retried, which gives three requests.
  h.library().FailSafe = 49;  // the sign-in has used most of it
  ASSERT_TRUE(frames_until([&] { return h.library().FailSafe == 51; }));
  settle();
  EXPECT_EQ(peer.count(kCookie), 3);
  EXPECT_TRUE(logged("empty response"));
}

// ---- The advert reports --------------------------------------------------------------------

struct ReportTest : ::testing::Test {
  crowns::testing::SessionPeer server;
  Harness h;
  void SetUp() override {
    // Set before the scene loads, so that the address check never falls due in these tests.
    AudioAdHandler::vpn_timer = 1e9f;
    h.config.game_server = "127.0.0.1";
    Data::server_port = server.port();
    h.sims->audiomob.force_available(false);
    h.sims->odeeo.force_available(false);
    h.load_main();
    h.sims->odeeo.answer_init(true, 0, "");
    h.frame();
  }
  std::vector<std::string> reports() {
    std::vector<std::string> keys;
    for (const auto& m : server.received())
      if (m.tag == static_cast<std::uint16_t>(crowns::wire::Tag::ADVERT_COMPLETED)) {
        crowns::wire::PayloadReader r(m.payload);
        // The payload's first text is the network's key. An unreadable one becomes "?", so it
        // still counts as a report and fails the comparison.
        keys.push_back(r.read_text().value_or("?"));
      }
    return keys;
  }
  // A finished audiomob advert, a rewarded odeeo play 20 s before its credit, a completed gadsme.
  void credit_one_of_each() {
    h.sims->audiomob.fire_status(2);
    h.sims->audiomob.fire_status(8);
    h.frame();
    h.call("playOdeeoAd");
    h.sims->odeeo.fire_reward(1);
    h.frame();
    // Outlasts the 20 s hold on the odeeo credit before gadsme starts, which fixes the order of
    // the reports as audiomob, odeeo, gadsme.
    h.advance(20.1);
    h.call("play_gadsme_audio");
    h.sims->gadsme.fire_finish(true);
    h.frame();
  }
  void wait_for_reports(std::size_t n) {
    // Running out of time is no failure here; the caller's comparison then shows which reports did
    // arrive.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (reports().size() < n && std::chrono::steady_clock::now() < end) {
      h.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(ReportTest, EachNetworkReportsUnderItsOwnKeyOutsideHttpMode) {
  ASSERT_TRUE(test_support::connect_now(*h.engine, *NetworkingManager::Instance(*h.engine)));
  credit_one_of_each();
  wait_for_reports(3);
  EXPECT_EQ(reports(), (std::vector<std::string>{"audiomob", "odeeo", "gadsme"}));
}

TEST_F(ReportTest, InHttpModeEveryNetworkIsReportedThroughTheSession) {
  // Credited on the device only, the server's next balance would take the first two away.
  ASSERT_TRUE(test_support::connect_now(*h.engine, *NetworkingManager::Instance(*h.engine)));
  h.library().failed_to_connect_to_server = true;
  credit_one_of_each();
  wait_for_reports(3);
  EXPECT_EQ(reports(), (std::vector<std::string>{"audiomob", "odeeo", "gadsme"}));
  // One credit of each network, 37.5 in all, so the device's balance must rise as well as the
  // reports go out.
  EXPECT_DOUBLE_EQ(Data::player.crowns, 12.5 + 10 + 15);
}

TEST_F(ReportTest, PlayingGadsmeConnectsTheSession) {
  EXPECT_EQ(server.connections(), 0);
  h.call("play_gadsme_audio");
  NetworkingManager& session = *NetworkingManager::Instance(*h.engine);
  // No frame has run since the call, so the attempt must be under way without having held up the
  // caller.
  EXPECT_TRUE(session.connecting()) << "the connect runs beside the frames";
  ASSERT_TRUE(test_support::connect_settled(*h.engine, session));
  EXPECT_TRUE(session.IsConnected());
  EXPECT_EQ(server.connections(), 1);
  EXPECT_TRUE(logged("play_gadsme_audio "));
}

}  // namespace
}  // namespace ads_test
