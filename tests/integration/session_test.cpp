// The server session over real loopback sockets: the request operations connected and
// disconnected (with the virtual clock for the 2-second retries), the device identifier,
// the inbound handlers, hostile input, and the whole stack against the dev server.

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "../support/closed_port.hpp"
#include "../support/session_connect.hpp"
#include "app/app.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "devserver/accounts.hpp"
#include "devserver/game_server.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/device.hpp"
#include "support/session_peer.hpp"
#include "support/session_world.hpp"
#include "support/stalled_stdout.hpp"
#include "wire/tag.hpp"

using namespace crowns;
using namespace std::chrono_literals;
using wire::MessageWriter;
using wire::Tag;

namespace {

// Reads the payload as one text after another and ends at the first read that fails. A payload
// holding anything else therefore gives a shorter list and fails the comparison in the test; an
// empty payload gives an empty list.
std::vector<std::string> texts(const std::vector<std::uint8_t>& payload) {
  wire::PayloadReader r(payload);
  std::vector<std::string> out;
  while (!r.at_end()) {
    auto t = r.read_text();
    if (!t) break;
    out.push_back(*t);
  }
  return out;
}

using test_support::closed_port;

// Counts captured lines, not occurrences: a line holding the needle twice adds one. The count runs
// from the last clear_captured(), which build() calls, so a rebuilt world starts from zero.
int count_lines(const std::string& needle) {
  int n = 0;
  for (const auto& l : engine::captured_lines())
    if (l.find(needle) != std::string::npos) ++n;
  return n;
}

// Fixture with one scripted peer and one session world. The session's figures live in the static
// Data, which outlasts a world, so TearDown drops the world first and then resets Data for the
// next test.
class Session : public ::testing::Test {
 protected:
  void SetUp() override { build("dev-1234", "abc"); }
  void TearDown() override {
    world_.reset();
    Data::reset_for_tests();
  }

  // A fresh session world on `config_` as the test has set it.
  void build(const std::string& device, const std::string& android) {
    // The old world is destroyed before its successor is made, so two never exist side by side.
    // From here until the assignments below, engine_ and nm_ still point into the old one.
    world_.reset();
    engine::setup_logging({"", false, true});
    world_ = std::make_unique<crowns::testing::SessionWorld>(config_, device, android);
    engine_ = world_->engine.get();
    nm_ = world_->session;
    ASSERT_NE(nm_, nullptr);
    // Lines logged while the world was being built are dropped, so the exact counts in the tests
    // cover just what the test itself causes.
    engine::clear_captured();
  }

  Library& library() { return *Library::libraryInstance; }

  // Runs frames without moving the clock until `done` holds (network replies take real time).
  bool pump_until(const std::function<bool()>& done) {
    // Up to 2000 rounds with a 1 ms sleep, so it gives up after two seconds or a little more. A
    // frame runs before the first check, so even a condition that already holds costs one frame.
    for (int i = 0; i < 2000; ++i) {
      engine_->run_frame();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  bool peer_got(std::size_t n) {
    // Runs no frames while it waits: what is expected must already have been sent, or be on its
    // way without the engine's help. The count is a minimum, so tests that need an exact number
    // compare the received messages afterwards.
    for (int i = 0; i < 2000 && peer_.received().size() < n; ++i) std::this_thread::sleep_for(1ms);
    return peer_.received().size() >= n;
  }
  // Frames without moving the clock until the connect in flight has ended (it runs on a
  // thread of its own, in real time) and what waited for it has run.
  bool settle() { return test_support::connect_settled(*engine_, *nm_); }
  void connect() {
    // The port must be set before Connect(), which returns false here because the result is not
    // known yet. The session counts as connected once settle() has run the frames that finish the
    // attempt.
    Data::server_port = peer_.port();
    EXPECT_FALSE(nm_->Connect()) << "the connect runs beside the frames";
    ASSERT_TRUE(nm_->connecting());
    ASSERT_TRUE(settle());
    ASSERT_TRUE(nm_->IsConnected());
  }
  // Peer -> app, then one frame later the handlers have run.
  void deliver(MessageWriter& m) {
    // The line count is taken before the send, so a quick reply cannot slip past it. Two new lines
    // are the sign that the message was handled; the counter then shows that it was one message
    // exactly, and the tag that it was this one.
    const std::size_t before = engine::captured_lines().size();
    const std::uint64_t handled = nm_->messages_received();
    peer_.send(m);
    ASSERT_TRUE(pump_until([&] { return engine::captured_lines().size() >= before + 2; }));
    EXPECT_EQ(nm_->messages_received(), handled + 1);
    EXPECT_EQ(nm_->last_received_tag(), m.tag());
  }

  // Outlives the worlds that build() makes, so its received messages and its connection count
  // carry over a rebuild unless the test clears or compares them.
  crowns::testing::SessionPeer peer_;
  AppConfig config_ = crowns::testing::session_config();
  std::unique_ptr<crowns::testing::SessionWorld> world_;
  // Borrowed from world_, like nm_ below: build() sets both again, and neither may be used once
  // world_ is reset.
  engine::Engine* engine_ = nullptr;
  NetworkingManager* nm_ = nullptr;
};

}  // namespace

TEST_F(Session, EveryOperationSendsItsMessageWhenConnected) {
  connect();
  Data::geo = "GB";
  Data::ipaddress = "203.0.113.9";
  Data::referrer_table_id = "77";
  Data::currency = "BNB";
  Data::player.Wallet = "0xWallet";
  struct Case {
    const char* name;
    std::function<void()> call;
    Tag tag;
    std::vector<std::string> payload;
  } cases[] = {
      {"login", [&] { nm_->login("0xabc"); }, Tag::LOGIN, {"0xabc", "45", "77", "dev-1234", "GB", "203.0.113.9"}},
      {"enj_login", [&] { nm_->enj_login("0xabc"); }, Tag::ENJ_LOGIN, {"0xabc", "45", "77", "dev-1234", "GB"}},
      {"check_login", [&] { nm_->check_login("a@b.c"); }, Tag::CHECK_LOGIN, {"a@b.c"}},
      {"reconnect", [&] { nm_->back_to_logging_in(); }, Tag::RECONNECT_ME, {"0xWallet", "dev-1234", "45", "GB"}},
      {"advert", [&] { nm_->advert_completed("odeeo"); }, Tag::ADVERT_COMPLETED, {"odeeo"}},
      {"advert video", [&] { nm_->advert_completed_video(); }, Tag::ADVERT_COMPLETED_VIDEO, {}},
      {"video", [&] { nm_->video_watched(); }, Tag::VIDEO, {}},
      {"fetch", [&] { nm_->fetch_update(); }, Tag::FETCH_UPDATE, {}},
      {"pending", [&] { nm_->GetPendingZIB(); }, Tag::PENDING_ZIB, {}},
      {"withdraw", [&] { nm_->request_withdraw(); }, Tag::WITHDRAW, {"BNB"}},
      {"referral", [&] { nm_->SubmitReferral("R-1"); }, Tag::SET_REFERRER, {"R-1"}},
      {"ping", [&] { nm_->ping_server(); }, Tag::PING_SERVER, {}},
      {"delete", [&] { nm_->DeleteAccount(); }, Tag::DELETE_ACCOUNT, {}},
  };
  // The cases share one connection and run in table order. Clearing the peer before each call
  // means the single message found afterwards belongs to that call, and the connection count after
  // the loop shows that not even the reconnect message opened a second socket.
  for (const auto& c : cases) {
    peer_.clear();
    c.call();
    ASSERT_TRUE(peer_got(1)) << c.name;
    auto got = peer_.received();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].tag, wire::to_u16(c.tag)) << c.name;
    EXPECT_EQ(texts(got[0].payload), c.payload) << c.name;
    EXPECT_EQ(nm_->last_sent_tag(), wire::to_u16(c.tag)) << c.name << ": what the tools show as sent last";
  }
  EXPECT_EQ(peer_.connections(), 1);
  // This line marks the branch where the device has an identifier of its own, here dev-1234. The
  // fallback to the Android digest logs "login: 2" instead.
  EXPECT_EQ(count_lines("login: 1"), 1);
  EXPECT_EQ(count_lines("request_withdraw ||"), 1);
}

TEST_F(Session, ConnectWhileConnectedReturnsTrueAndOpensNothing) {
  connect();
  EXPECT_TRUE(nm_->Connect());
  EXPECT_EQ(peer_.connections(), 1);
  EXPECT_EQ(count_lines("connected !!!"), 1);
}

TEST_F(Session, ReportsRetryEveryTwoSecondsWhileTheServerStaysDown) {
  // Nothing listens on this port, so the connect fails. The first failure, at time 0, logs out but
  // leaves INACTIVITY_DISCONNECT down; the flag comes with the retries.
  Data::server_port = closed_port();
  nm_->advert_completed("odeeo");
  ASSERT_TRUE(settle());
  EXPECT_EQ(count_lines("not connected !!!"), 1);
  EXPECT_TRUE(engine::log_contains("back_to_logging_in"));
  EXPECT_EQ(count_lines("logOut"), 1);
  EXPECT_FALSE(library().INACTIVITY_DISCONNECT);
  // 1.9 s is just short of the retry, so the count stays at one. The next 0.15 s bring the clock
  // to 2.05 s, past the two seconds, and the second attempt fails.
  engine_->advance(1.9);
  ASSERT_TRUE(settle());
  EXPECT_EQ(count_lines("not connected !!!"), 1);
  engine_->advance(0.15);
  ASSERT_TRUE(settle());
  EXPECT_EQ(count_lines("not connected !!!"), 2);
  EXPECT_TRUE(library().INACTIVITY_DISCONNECT);
  // Lowered by hand so that the third failure, at about 4 s, has to raise it again; otherwise the
  // check below would pass on the value left by the second.
  library().INACTIVITY_DISCONNECT = false;
  engine_->advance(2.0);
  ASSERT_TRUE(settle());
  EXPECT_EQ(count_lines("not connected !!!"), 3);
  EXPECT_TRUE(library().INACTIVITY_DISCONNECT);
  EXPECT_TRUE(library().loading);
}

TEST_F(Session, AReportSentOnceTheServerIsBack) {
  // The report needs two rounds. At 2.02 s the retry finds no session, connects and sends the
  // reconnect message; at 4.02 s the next round finds the session up and sends the report, which
  // gives the order of tags checked at the end.
  Data::server_port = closed_port();
  nm_->advert_completed("gadsme");
  ASSERT_TRUE(settle());
  Data::server_port = peer_.port();  // the next try finds a server and reconnects...
  engine_->advance(2.02);
  ASSERT_TRUE(settle());
  ASSERT_TRUE(peer_got(1));
  // A retry that manages to connect does not count as a lost connection, so the flag stays down.
  EXPECT_FALSE(library().INACTIVITY_DISCONNECT);
  engine_->advance(2.0);  // ...and the one after that finds it up and sends the report
  ASSERT_TRUE(peer_got(2));
  auto tags = peer_.tags();
  EXPECT_EQ(tags, (std::vector<std::uint16_t>{wire::to_u16(Tag::RECONNECT_ME), wire::to_u16(Tag::ADVERT_COMPLETED)}));
}

TEST_F(Session, OperationsWhileDisconnected) {
  // Three ways to meet a missing session follow: a referral is kept for a later attempt, a fetch
  // connects and goes out straight after the reconnect message, and a ping is dropped.
  Data::server_port = peer_.port();
  // A referral code connects and binds first, and goes with the next attempt.
  EXPECT_FALSE(nm_->SubmitReferral("KEPT"));
  ASSERT_TRUE(settle());
  ASSERT_TRUE(peer_got(1));
  EXPECT_EQ(peer_.tags(), (std::vector<std::uint16_t>{wire::to_u16(Tag::RECONNECT_ME)}));
  engine_->advance(2.02);
  ASSERT_TRUE(peer_got(2));
  EXPECT_EQ(peer_.tags().back(), wire::to_u16(Tag::SET_REFERRER));
  EXPECT_EQ(texts(peer_.received().back().payload), (std::vector<std::string>{"KEPT"}));
  EXPECT_FALSE(nm_->referral_waiting());

  // Closing the client directly stands for a lost session. The peer is cleared as well, so the
  // counts awaited below start from zero.
  nm_->client->disconnect();
  peer_.clear();
  nm_->fetch_update();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(peer_got(2));
  EXPECT_EQ(peer_.tags(),
            (std::vector<std::uint16_t>{wire::to_u16(Tag::RECONNECT_ME), wire::to_u16(Tag::FETCH_UPDATE)}));
  // The fetch is sent a second time by its two-second task, although the first one already went
  // out after the connect. That makes three messages: the reconnect and two fetches.
  engine_->advance(2.02);
  ASSERT_TRUE(peer_got(3));
  EXPECT_EQ(peer_.tags().back(), wire::to_u16(Tag::FETCH_UPDATE));

  nm_->client->disconnect();
  const int connections = peer_.connections();
  peer_.clear();
  nm_->ping_server();
  // There is no event to wait for when nothing should happen, so the peer gets 20 ms of real time
  // in which a stray connection or message would show up.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(peer_.connections(), connections);
  EXPECT_TRUE(peer_.received().empty());
}

TEST_F(Session, ASilentPeerNeverHoldsAFrameAndItsConnectEndsAtTheDeadline) {
  // The deadline is read from config_ when the world is built, so the one made by SetUp would not
  // have it and a rebuild is needed.
  config_.connect_deadline_ms = 400;
  build("dev-1234", "abc");
  peer_.silent = true;
  Data::server_port = peer_.port();
  Data::player.Wallet = "0xW";
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  nm_->GetPendingZIB();
  // The call that starts the connect is timed too, and its duration seeds the maximum: blocking
  // inside GetPendingZIB() would fail the 50 ms check just as a slow frame would.
  Clock::duration longest = Clock::now() - t0;
  int frames = 0;
  // The 5 s bound only keeps a connect that does not end from hanging the test; the checks below
  // then fail.
  while (nm_->connecting() && Clock::now() - t0 < 5s) {
    const auto f0 = Clock::now();
    engine_->run_frame();
    longest = std::max(longest, Clock::now() - f0);
    ++frames;
    std::this_thread::sleep_for(1ms);
  }
  const auto took = Clock::now() - t0;
  EXPECT_FALSE(nm_->connecting());
  // With 1 ms of sleep per round, a 400 ms wait allows at most about 400 frames. Asking for more
  // than 50 leaves room for a slow machine and still shows that the loop was not held up.
  EXPECT_GT(frames, 50) << "frames went on while the connect waited";
  EXPECT_LT(longest, 50ms) << "a frame waited on the network";
  EXPECT_GE(took, 390ms);
  EXPECT_LT(took, 3s) << "the deadline, not the handshake's own 5 s, ended it";
  EXPECT_EQ(count_lines("not connected !!!connect deadline of 400 ms reached before the handshake block"), 1);
  EXPECT_EQ(count_lines("logOut"), 1) << "the reconnect message found the session down";
  EXPECT_TRUE(peer_.received().empty());
  EXPECT_FALSE(nm_->IsConnected());
}

TEST_F(Session, OperationsThatFindTheSessionConnectingWaitForItAndTheReconnectGoesFirst) {
  // The delay is real time, while advance() moves the engine's clock. That lets the two-second
  // task come round with the handshake still open, provided the 2.02 engine seconds below run in
  // less than 300 ms.
  peer_.handshake_delay_ms = 300;
  Data::server_port = peer_.port();
  Data::player.Wallet = "0xW";
  Data::currency = "BNB";
  nm_->GetPendingZIB();  // starts the connect
  ASSERT_TRUE(nm_->connecting());
  EXPECT_FALSE(nm_->Connect()) << "a call while connecting starts nothing";
  auto withdrawal = nm_->request_withdraw();
  nm_->advert_completed("odeeo");  // its report waits for the delay task
  nm_->ping_server();              // the keep-alive never waits for a connect
  EXPECT_FALSE(withdrawal.await_ready());
  // The delay task comes round while the connect is still in flight: it neither sends nor
  // calls the connection lost.
  engine_->advance(2.02);
  EXPECT_TRUE(nm_->connecting());
  EXPECT_FALSE(library().INACTIVITY_DISCONNECT);
  EXPECT_TRUE(peer_.received().empty());
  ASSERT_TRUE(settle());
  // Three messages, not five: the ping was dropped and the advert's report is still with its delay
  // task. The waiting operations go out in the order they were called, after the reconnect
  // message.
  ASSERT_TRUE(peer_got(3));
  EXPECT_EQ(peer_.tags(), (std::vector<std::uint16_t>{wire::to_u16(Tag::RECONNECT_ME), wire::to_u16(Tag::PENDING_ZIB),
                                                      wire::to_u16(Tag::WITHDRAW)}));
  ASSERT_TRUE(withdrawal.await_ready());
  EXPECT_TRUE(withdrawal.await_resume());
  EXPECT_FALSE(library().INACTIVITY_DISCONNECT);
  // The report's task found the session still connecting at 2.02 s and waited another round, so it
  // is sent at about 4.04 s.
  engine_->advance(2.02);
  ASSERT_TRUE(peer_got(4));
  EXPECT_EQ(peer_.tags().back(), wire::to_u16(Tag::ADVERT_COMPLETED));
  EXPECT_EQ(peer_.connections(), 1);
}

TEST_F(Session, AWithdrawalThatCannotConnectSaysItWasNotSent) {
  Data::server_port = closed_port();
  // The operation starts without being awaited. The returned object is just asked for its outcome:
  // ready once the connect has failed, with false meaning that no withdrawal was sent.
  auto withdrawal = nm_->request_withdraw();
  ASSERT_TRUE(settle());
  ASSERT_TRUE(withdrawal.await_ready());
  EXPECT_FALSE(withdrawal.await_resume());
}

TEST_F(Session, DeleteAccountThatCannotConnectLogsOut) {
  Data::server_port = closed_port();
  nm_->DeleteAccount();
  ASSERT_TRUE(settle());
  EXPECT_EQ(count_lines("not connected !!!"), 1);
  EXPECT_EQ(count_lines("logOut"), 2);  // after back_to_logging_in, then its own
  // Unlike the advert's retries, which leave loading raised, a deletion that cannot connect ends
  // with it down.
  EXPECT_FALSE(library().loading);
}

TEST_F(Session, DeviceIdentifierFallsBackToTheAndroidDigestOrRaisesTheFlag) {
  build("n/a", "abc");
  connect();
  nm_->login("0xabc");
  ASSERT_TRUE(peer_got(1));
  // Index 3 is the fourth value of the login message, where dev-1234 stands when the device has an
  // identifier. With "n/a" a digest of the Android identifier "abc" takes its place.
  EXPECT_EQ(texts(peer_.received()[0].payload)[3], "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(count_lines("login: 2"), 1);

  // With neither identifier, login and reconnect both send nothing and Data::device_id is raised.
  // The peer has outlived the rebuild, so the login from the first half is cleared before the
  // check for silence.
  build("n/a", "");
  connect();
  peer_.clear();
  nm_->login("0xabc");
  nm_->back_to_logging_in();
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(Data::device_id);
  EXPECT_TRUE(peer_.received().empty());
  EXPECT_EQ(count_lines("login: 2"), 0);
}

namespace {
// The login reply: 40 values in order, optionally the 41st.
MessageWriter login_reply(const std::string& value36, std::optional<int32_t> ip_count, int stop_after = 40) {
  MessageWriter m(Tag::LOGIN);
  // One letter per value: i for a 32-bit integer, d for a double, anything else for a text. The
  // order must match the order in which the login handler reads, since a shifted letter changes
  // how the values after it are read.
  const std::string_view types =
      "idiiddiiid"
      "idtdiidddd"
      "dddddddtid"
      "dddtttttdd";
  for (int i = 0; i < stop_after; ++i) {
    // Positions count from 1, and most values carry their own: integer 1 is 1, double 33 is 33.5,
    // text 38 is "38.25". A test can thus tell from a stored number which value it came from.
    const int n = i + 1;
    switch (types[static_cast<std::size_t>(i)]) {
      case 'i': m.write_int32(n); break;
      case 'd': m.write_double(n + 0.5); break;
      default: m.write_text(n == 36 ? value36 : n == 13 ? "http://video/" : n >= 37 ? std::to_string(n) + ".25" : "x");
    }
  }
  // Added whatever came before, so a reply with a bad value 36 can still carry the 41st.
  if (ip_count) m.write_int32(*ip_count);
  return m;
}
}  // namespace

TEST_F(Session, LoginReplyOfFortyOrFortyOneValues) {
  connect();
  // A marker for the optional value: a reply of forty must leave 99 alone, and the reply of
  // forty-one below replaces it with 3.
  Data::ip_count = 99;
  Data::player.withdraw = 5;
  library().account_delete = true;  // an account deleted earlier in the run
  auto m = login_reply("12.5", std::nullopt);
  deliver(m);
  EXPECT_TRUE(library().login);
  EXPECT_FALSE(library().account_delete) << "a new sign-in clears the deletion";
  EXPECT_EQ(Data::ip_count, 99);
  EXPECT_EQ(Data::player.Id, 1);
  EXPECT_DOUBLE_EQ(Data::player.zib, 2.5);
  EXPECT_DOUBLE_EQ(Data::player.withdraw, 0);
  EXPECT_EQ(Data::faucet_video_link, "http://video/");
  EXPECT_DOUBLE_EQ(Data::audiomob_crowns, 12.5);
  EXPECT_DOUBLE_EQ(Data::gadsme_crowns, 38.25);
  EXPECT_DOUBLE_EQ(Data::daily_pool, 40.5);
  EXPECT_DOUBLE_EQ(Data::skyloom_value, 33.5);

  library().login = false;
  // Value 36 is a number sent as text, and a comma between thousands is accepted: "1,234.5" is
  // stored as 1234.5.
  auto m41 = login_reply("1,234.5", 3);
  deliver(m41);
  EXPECT_TRUE(library().login);
  EXPECT_EQ(Data::ip_count, 3);
  EXPECT_DOUBLE_EQ(Data::audiomob_crowns, 1234.5);
}

TEST_F(Session, LoginReplyStopsAtABadValueAndKeepsWhatItStored) {
  connect();
  // Markers for values at and after the bad one. Values are stored as they are read, so 33 is kept
  // when 36 fails to parse, while 36 and 40 leave the 7 and the 8 in place.
  Data::audiomob_crowns = 7;
  Data::daily_pool = 8;
  auto bad = login_reply("abc", 3);
  deliver(bad);
  EXPECT_FALSE(library().login);
  EXPECT_DOUBLE_EQ(Data::skyloom_value, 33.5);  // value 33, before the bad one
  EXPECT_DOUBLE_EQ(Data::audiomob_crowns, 7);
  EXPECT_DOUBLE_EQ(Data::daily_pool, 8);

  Data::player.withdraw = 5;
  // Ten values are stored and the eleventh is missing. The pending withdrawal is zeroed although
  // the reply fails, but login stays down, and a reply cut short does not cost the connection.
  auto short_reply = login_reply("1", std::nullopt, 10);  // ends after value 10
  deliver(short_reply);
  EXPECT_DOUBLE_EQ(Data::player.withdraw, 0);
  EXPECT_DOUBLE_EQ(Data::player.lifetime_zib, 10.5);
  EXPECT_FALSE(library().login);
  EXPECT_TRUE(nm_->IsConnected());
}

namespace {
MessageWriter update_for(const std::string& wallet, double crowns, std::uint8_t flags = 0,
                         std::optional<std::uint16_t> ping = std::nullopt) {
  MessageWriter m(wire::to_u16(Tag::UPDATE), flags, ping);
  m.write_text(wallet);
  const std::string_view types =
      "diidddddddddddddddd"
      "tid"
      "ddddddddd";
  for (std::size_t i = 0; i < types.size(); ++i) {
    // The wallet is value 1, so the first letter describes value 2. Doubles carry n + 0.5, which
    // puts 7.5 in value 7, and value 10 is the balance the caller chose.
    const int n = static_cast<int>(i) + 2;
    if (types[i] == 'i')
      m.write_int32(n);
    else if (types[i] == 't')
      m.write_text("t");
    else
      m.write_double(n == 10 ? crowns : n + 0.5);
  }
  return m;
}

// The frames of `count` updates for `wallet`, back to back, the n-th with n crowns.
std::vector<std::uint8_t> burst_for(const std::string& wallet, int count) {
  std::vector<std::uint8_t> burst;
  // Counting from 1 keeps each balance above the starting 0, so a test can see the first update
  // arrive, and the last one handled leaves the balance equal to count.
  for (int i = 1; i <= count; ++i) {
    MessageWriter m = update_for(wallet, i);  // frame() is a view of m's bytes
    const auto f = m.frame();
    burst.insert(burst.end(), f.begin(), f.end());
  }
  return burst;
}
}  // namespace

TEST_F(Session, BalanceUpdatesApplyOnlyToThePlayersOwnIdentifier) {
  connect();
  Data::player.Wallet = "0xAbC";
  library().fetch_update_required = true;
  // Differs from the player's wallet in letter case alone. The comparison is exact, so this update
  // is handled as a message but changes no balance and raises no flag.
  auto other = update_for("0xabc", 99);
  deliver(other);
  EXPECT_FALSE(library().update_received);
  EXPECT_DOUBLE_EQ(Data::player.crowns, 0);

  auto mine = update_for("0xAbC", 120.5, 0x40, 513);  // a ping-flagged update still counts
  deliver(mine);
  EXPECT_TRUE(library().update_received);
  EXPECT_FALSE(library().fetch_update_required);
  EXPECT_DOUBLE_EQ(Data::player.crowns, 120.5);
  EXPECT_DOUBLE_EQ(Data::player.withdraw, 7.5);
  EXPECT_DOUBLE_EQ(Data::gadsme_crowns, 29.5);
  EXPECT_DOUBLE_EQ(Data::daily_pool, 31.5);
  EXPECT_TRUE(engine::log_contains("Data.skyloom_value 26.5 ||"));
}

// The lines logged as the update's values are read come out up to the value that is missing,
// in the order of the reads, and the flag stays down.
TEST_F(Session, ACutUpdateLogsTheValuesReadBeforeTheCut) {
  connect();
  Data::player.Wallet = "0xAbC";
  // A marker for value 25, the one that is cut: it must still be 0.01 afterwards, not a number
  // made from three of its eight bytes.
  Data::mirefall_value = 0.01;
  auto full = update_for("0xAbC", 120.5);
  // Everything up to and with value 24 (frond_value), and 3 bytes of value 25.
  const std::size_t through_24 = 14 + 8 + 4 + 4 + 15 * 8 + 8 + 6 + 4 + 8 + 8;
  MessageWriter cut(Tag::UPDATE);
  // The sizes add up to 184 bytes, so 187 are copied. They go into a new message with its own
  // length, which makes the frame itself complete; it is the payload that ends in the middle of a
  // double.
  cut.write_bytes(full.payload().first(through_24 + 3));
  const std::size_t before = engine::captured_lines().size();
  deliver(cut);
  EXPECT_FALSE(library().update_received);
  EXPECT_DOUBLE_EQ(Data::player.crowns, 120.5);
  EXPECT_DOUBLE_EQ(Data::frond_value, 24.5);
  EXPECT_DOUBLE_EQ(Data::mirefall_value, 0.01);
  std::vector<std::string> values;
  const auto& lines = engine::captured_lines();
  // Only lines logged since the delivery are looked at, and the port's line is left out because it
  // also contains "Data." but is not one of the update's values.
  for (std::size_t i = before; i < lines.size(); ++i)
    if (lines[i].find("update_received ") != std::string::npos ||
        (lines[i].find("Data.") != std::string::npos && lines[i].find("Data.server_port") == std::string::npos))
      values.push_back(lines[i]);
  ASSERT_EQ(values.size(), 3u) << ::testing::PrintToString(values);
  EXPECT_NE(values[0].find("update_received "), std::string::npos);
  EXPECT_NE(values[1].find("Data.frond_available 23.5"), std::string::npos);
  EXPECT_NE(values[2].find("Data.frond_value 24.5"), std::string::npos);
}

TEST_F(Session, ABacklogIsHandledAcrossFramesWithinTheDrainBudget) {
  // A budget of 1 ms per frame against 3000 updates makes it necessary to spread the work. Like
  // the other settings, it has to be set before the world is built.
  config_.drain_ms = 1;
  build("dev-1234", "abc");
  connect();
  Data::player.Wallet = "0xAbC";
  constexpr int kUpdates = 3000;
  peer_.send_raw(burst_for("0xAbC", kUpdates));
  std::this_thread::sleep_for(200ms);  // the whole backlog is queued before the next frame
  // Returns after the first frame that handled an update, so the count taken next is the work of
  // that one frame.
  ASSERT_TRUE(pump_until([] { return Data::player.crowns > 0; }));
  const int first_frame = count_lines("update_received ");
  EXPECT_LT(first_frame, kUpdates) << "one frame stops at its budget";
  ASSERT_TRUE(pump_until([] { return Data::player.crowns == kUpdates; }));
  EXPECT_EQ(count_lines("update_received "), kUpdates) << "the rest followed in the next frames, each once";
  EXPECT_TRUE(nm_->IsConnected());
}

TEST_F(Session, WhileTheLogIsBehindFramesHandleNothingAndTheRestFollowsInOrder) {
  config_.drain_ms = 5;
  build("dev-1234", "abc");
  connect();
  Data::player.Wallet = "0xAbC";
  // The stalled console takes over standard output before logging is set up again with a backlog
  // limit of 256 KiB. About two megabytes of lines is some eight times that, so the limit is
  // reached long before the updates run out.
  crowns::testing::StalledStdout console;
  engine::LogOptions o;
  o.capture = true;
  o.backlog_bytes = 256 * 1024;
  engine::setup_logging(o);
  constexpr int kUpdates = 3000;  // about two megabytes of log lines
  peer_.send_raw(burst_for("0xAbC", kUpdates));
  ASSERT_TRUE(pump_until([] { return Data::player.crowns > 0; }));
  // The console's pipe fills and its writer blocks; frames go on, each handling nothing.
  int still = 0;
  double seen = Data::player.crowns;
  // Five frames in a row with an unchanged balance count as stalled; a frame that still handles an
  // update sets the count back to zero. The 2000 frames bound the loop if that never happens.
  for (int i = 0; i < 2000 && still < 5; ++i) {
    engine_->run_frame();
    still = Data::player.crowns == seen ? still + 1 : 0;
    seen = Data::player.crowns;
  }
  // Results are gathered in variables and checked after restore(), because gtest reports on the
  // same standard output and a failed ASSERT would leave the test before the console is given
  // back.
  const bool frames_ran_while_stalled = !console.reading();
  const double handled_while_stalled = Data::player.crowns;
  // The console must be read again before the next pump: while the log is behind, frames handle
  // nothing and the last update would not be reached.
  console.release();
  const bool all = pump_until([] { return Data::player.crowns == kUpdates; });
  const auto written = console.restore();
  EXPECT_EQ(still, 5);
  EXPECT_TRUE(frames_ran_while_stalled) << "no frame waited for the stalled console";
  EXPECT_LT(handled_while_stalled, kUpdates);
  ASSERT_TRUE(all);
  EXPECT_EQ(count_lines("update_received "), kUpdates) << "the rest followed, each once";
  int updates_written = 0;
  for (const auto& l : written) updates_written += l.starts_with("update_received ") ? 1 : 0;
  EXPECT_EQ(updates_written, kUpdates);
  EXPECT_TRUE(nm_->IsConnected());
}

TEST_F(Session, PendingListsAndSignals) {
  connect();
  MessageWriter first(Tag::PENDING_ZIB), second(Tag::PENDING_ZIB);
  const std::vector<std::string> a{"a1", "a2"}, b{"b1"};
  first.write_text_list(a);
  second.write_text_list(b);
  // Both lists are sent before any frame runs, and the wait is for both to be logged. The second
  // replaces the first instead of adding to it, so the log holds b1 alone.
  peer_.send(first);
  peer_.send(second);
  ASSERT_TRUE(pump_until([&] { return count_lines("Message receivedPENDING_ZIB") == 2; }));
  EXPECT_EQ(Data::player.logs, b);
  EXPECT_TRUE(library().logs_received);

  struct Case {
    Tag tag;
    bool with_payload;
    std::function<bool()> raised;
  } signals[] = {
      {Tag::VERSION_MISSMATCH, true, [&] { return library().versionMissmatch; }},
      {Tag::VIDEO, false, [&] { return library().video_finished; }},
      {Tag::DELETE_ACCOUNT, true, [&] { return library().account_delete; }},
      {Tag::DEVICE_ID, false, [&] { return library().device_error && engine::log_contains("device_id called"); }},
      {Tag::IP_LIMIT, true, [] { return Data::ip_limit; }},
      {Tag::DEVICE_LIMIT, false, [] { return Data::device_limit; }},
      {Tag::INACTIVITY_DISCONNECT, true, [] { return engine::log_contains("logOut"); }},
  };
  // The signals go over one connection, and those with a payload carry a text that makes no
  // difference. The inactivity message logs out, yet the messages after it still arrive.
  for (const auto& s : signals) {
    MessageWriter m(s.tag);
    if (s.with_payload) m.write_text("ignored");
    deliver(m);
    EXPECT_TRUE(s.raised()) << wire::tag_name(s.tag);
  }
  MessageWriter check(Tag::CHECK_LOGIN);
  check.write_int32(1);
  deliver(check);
  EXPECT_EQ(Data::check_login, 1);
  EXPECT_TRUE(library().check_login);

  // A tag without a name is logged by its number and otherwise ignored; the session stays up.
  MessageWriter unknown(42);
  unknown.write_int32(5);
  deliver(unknown);
  EXPECT_EQ(count_lines("Message received42  "), 1);
  EXPECT_TRUE(nm_->IsConnected());
}

TEST_F(Session, APendingListPastTheEntryBoundKeepsItsFirstEntriesAndDropsTheRestWithOneLine) {
  ASSERT_EQ(config_.max_list_entries, 10000);
  connect();
  // The two sides of the bound: exactly 10000 entries are kept without a word, and 10003 lose the
  // last three with one line for the whole list, not one for each entry.
  for (const int sent : {10000, 10003}) {
    SCOPED_TRACE(sent);
    std::vector<std::string> list;
    for (int i = 0; i < sent; ++i) list.push_back(std::string("e") + std::to_string(i));
    MessageWriter m(Tag::PENDING_ZIB);
    m.write_text_list(list);
    library().logs_received = false;
    Data::player.logs.clear();
    engine::clear_captured();
    peer_.send(m);
    ASSERT_TRUE(pump_until([&] { return library().logs_received; }));
    // Cuts the expected list to what should be kept, e0 to e9999. For the list of 10000 it changes
    // nothing.
    list.resize(10000);
    EXPECT_EQ(Data::player.logs, list);
    EXPECT_EQ(count_lines("pending_zib: "), sent > 10000 ? 1 : 0);
    if (sent > 10000) {
      EXPECT_TRUE(engine::log_contains("pending_zib: 10003 entries sent, the first 10000 kept, the rest dropped"));
    }
  }
  // A count the bytes cannot hold is still refused whole, bound or no bound.
  MessageWriter lying(Tag::PENDING_ZIB);
  // Announces 20000 entries and supplies one. Refusal comes before anything is stored, so the
  // 10000 entries of the previous list are still there afterwards.
  lying.write_int32(20000);
  lying.write_text("x");
  library().logs_received = false;
  deliver(lying);
  EXPECT_FALSE(library().logs_received);
  EXPECT_EQ(Data::player.logs.size(), 10000u);
  EXPECT_TRUE(nm_->IsConnected());
}

TEST_F(Session, HostileLengthEndsTheConnectionAndTheNextOneWorks) {
  connect();
  // The first four bytes announce a length that the three bytes after them cannot match. Unlike a
  // bad value inside a well-framed message, this leaves no way to find the next frame, so the
  // connection is closed.
  const std::uint8_t hostile[] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 1};
  peer_.send_raw(hostile);
  ASSERT_TRUE(pump_until([&] { return !nm_->IsConnected(); }));
  engine_->advance(0.1);  // the app keeps running
  // The same peer and the same session object are used again: the reply that follows is read from
  // its start, with nothing left over from the broken frame.
  connect();
  auto m = login_reply("2", 1);
  deliver(m);
  EXPECT_TRUE(library().login);
}

TEST_F(Session, WholeStackAgainstTheDevServer) {
  auto dir = world_->dir / "dev";
  std::filesystem::create_directories(dir);
  std::string error;
  auto store = devserver::AccountStore::open((dir / "accounts.sqlite").string(), error);
  ASSERT_TRUE(store) << error;
  devserver::GameServerOptions options;
  // Port 0 lets the system pick a free one, so the real port can be read only after start(). An
  // empty result from start() means success.
  options.base_port = 0;
  options.slot_count = 1;
  devserver::GameServer server(*store, options);
  ASSERT_FALSE(server.start().has_value());
  Data::server_port = server.ports()[0];
  Data::player.Wallet = "0x52908400098527886E0F7030069857D2E4169EE7";

  // No connect() first: the login has to open the session itself, and the pump runs until the
  // server's reply has been handled.
  nm_->login(Data::player.Wallet);
  ASSERT_TRUE(pump_until([&] { return library().login; }));
  const double before = Data::player.crowns;

  nm_->advert_completed("odeeo");
  ASSERT_TRUE(pump_until([&] { return library().update_received; }));
  EXPECT_GT(Data::player.crowns, before);

  // Still raised by the advert's update, so it is lowered here; otherwise the wait after the
  // withdrawal would end before the server has answered.
  library().update_received = false;
  Data::currency = "BNB";
  // A withdrawal pays one dollar or more; the answer carries the payout in BNB.
  ASSERT_TRUE(store->set_figures(store->find(Data::player.Wallet)->id, {{"crowns", 60000}}));
  // The 60000 crowns were written to the server's store, and the app does not know of them yet.
  // The update that answers the withdrawal brings both results at once: a balance of 0 and a
  // payout above 0.
  nm_->request_withdraw();
  ASSERT_TRUE(pump_until([&] { return library().update_received; }));
  EXPECT_DOUBLE_EQ(Data::player.crowns, 0);
  EXPECT_GT(Data::player.withdraw, 0);

  nm_->GetPendingZIB();
  ASSERT_TRUE(pump_until([&] { return library().logs_received; }));

  nm_->DeleteAccount();
  ASSERT_TRUE(pump_until([&] { return library().account_delete; }));
  // The client leaves before the server stops, and the server stops while the account store it was
  // given is still open.
  nm_->client->disconnect();
  server.stop();
}
