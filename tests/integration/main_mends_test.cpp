// The main screen's faults that players met, one test per fault, each a table of cases on
// the real Main scene with a loopback API host (and, for the session's side, a scripted
// game-server peer): a referral told truly and never lost while the session is down, the
// version mismatch reaching the title screen's panel, and a deletion that asks first.

#include "../support/session_connect.hpp"
#include "../support/closed_port.hpp"
#include "../support/real_time.hpp"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/networking/networking_manager.hpp"
#include "app/title/titlescreen.hpp"
#include "support/main_fixture.hpp"
#include "support/session_peer.hpp"
#include "title_harness.hpp"
#include "wire/tag.hpp"

namespace main_test {
namespace {

using crowns::wire::Tag;
using crowns::wire::to_u16;

constexpr const char* kEvm = "0x52908400098527886E0F7030069857D2E4169EE7";
constexpr const char* kReferralPath = "/unityZIBFaucet_submit_referral.php";

using test_support::closed_port;

// The texts of a message's payload, in order.
std::vector<std::string> texts(const std::vector<std::uint8_t>& payload) {
  crowns::wire::PayloadReader r(payload);
  std::vector<std::string> out;
  std::string t;
  while (r.read_text(t)) out.push_back(t);
  return out;
}

// The peers outlive the world: the app's HTTP client keeps its connection to the host open
// until the world goes.
struct Peers {
  title_test::Peer api;
  crowns::testing::SessionPeer game;
};

class Mends : public Peers, public MainFixture {
 protected:
  Mends() {
    config.api = api.base();
    // The public-IP check has tests of its own; here it would spend the retry budget.
    AudioAdHandler::vpn_timer = 1e9f;
    Data::player.Wallet = kEvm;
    Data::player.Id = 1;
  }

  // Frames of 1/60 s, each after a millisecond of real time, until `done` holds: the peers
  // answer on threads of their own.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    return test_support::frames_until([this] { frame(); }, done, limit);
  }
  bool peer_got(std::size_t n) {
    for (int i = 0; i < 2000 && game.received().size() < n; ++i) std::this_thread::sleep_for(1ms);
    return game.received().size() >= n;
  }

 public:
  NetworkingManager& session() { return *NetworkingManager::Instance(*engine); }

 protected:
  void submit_referral(const std::string& code) {
    press("Button_referral");
    widget<InputField>("InputReferralCode").text = code;
    press("Button_submit_referral");
  }
};

// ---- A referral is told truly, and one typed while the session is down is not lost ----

TEST_F(Mends, AnHttpReferralReplyIsToldInTheResultPanelAndOpensNothingElse) {
  struct Case {
    std::vector<std::string> replies;  // the n-th post gets the n-th, the last repeats
    int32_t fail_safe;                 // the retry budget used before
    std::string shown;
    int posts;
  };
  const Case cases[] = {
      {{"response:invalid_code|zib_value:0.0005"}, 0, "This referral code is not valid", 1},
      {{"zib_value:0.0005"}, 0, "Referral code accepted", 1},
      {{"response:already_referred|zib_value:0.0005"}, 0, "already_referred", 1},
      {{"response:invalid_code"}, 0, "This referral code is not valid", 1},  // no rate: still told
      {{"", "zib_value:0.0005"}, 0, "Referral code accepted", 2},            // retried once, then told
      {{""}, 51, "We could not send your referral code. Please try again later.", 1},
  };
  start();
  library().failed_to_connect_to_server = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replies.front() + " / budget used " + std::to_string(c.fail_safe));
    const int before = api.count(kReferralPath);
    api.on(kReferralPath, [c, before](int count, const title_test::Seen&) {
      const std::size_t n = static_cast<std::size_t>(count - before);
      return title_test::Answer{200, c.replies[std::min(n, c.replies.size() - 1)]};
    });
    library().FailSafe = c.fail_safe;
    Data::zib_value = 0;
    submit_referral("2");
    ASSERT_TRUE(run_until([&] { return shown("Canvas_referral_result"); }));
    EXPECT_EQ(text("referral_result_text"), c.shown);
    EXPECT_FALSE(shown("Canvas_withdraw_options"));
    EXPECT_FALSE(shown("Canvas_referral"));
    EXPECT_EQ(api.count(kReferralPath) - before, c.posts);
    const auto sent = api.seen(kReferralPath).back();
    EXPECT_EQ(sent.fields, (title_test::Entries{{"wallet", kEvm}, {"code", "2"}}));
    if (c.replies.back().find("zib_value:") != std::string::npos) {
      EXPECT_DOUBLE_EQ(Data::zib_value, 0.0005);
    }
    press("Canvas_referral_result_close");
    EXPECT_FALSE(shown("Canvas_referral_result"));
  }
}

TEST_F(Mends, ASessionReferralGoesOnlyOverAConnectionBoundToItsWalletAndIsNotLostWhileDown) {
  enum class Before { bound, down, other_wallet, other_player_meanwhile };
  struct Case {
    const char* what;
    Before before;
    std::vector<Tag> sent;  // what the game server receives, in order
    bool referral_reaches_server;
  };
  const Case cases[] = {
      {"bound to the player", Before::bound, {Tag::RECONNECT_ME, Tag::SET_REFERRER}, true},
      {"down, then back", Before::down, {Tag::RECONNECT_ME, Tag::SET_REFERRER}, true},
      {"bound to another wallet", Before::other_wallet, {Tag::LOGIN, Tag::RECONNECT_ME, Tag::SET_REFERRER}, true},
      {"down, and another player signed in before it came back",
       Before::other_player_meanwhile,
       {Tag::RECONNECT_ME},
       false},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session().client->disconnect();
    Data::player.Wallet = kEvm;
    game.clear();
    Data::server_port = c.before == Before::bound || c.before == Before::other_wallet ? game.port() : closed_port();
    if (c.before == Before::bound) {
      ASSERT_TRUE(test_support::connect_now(*engine, session()));
      session().back_to_logging_in();
    } else if (c.before == Before::other_wallet) {
      ASSERT_TRUE(test_support::connect_now(*engine, session()));
      session().login("0x1111111111111111111111111111111111111111");
    }

    submit_referral("FRIEND-7");
    ASSERT_TRUE(test_support::connect_settled(*engine, session()));
    if (c.before == Before::bound) {
      EXPECT_EQ(text("referral_result_text"), "Referral code sent");
    } else {
      EXPECT_EQ(text("referral_result_text"),
                "Not connected yet: your referral code will be sent as soon as the connection is up");
      EXPECT_TRUE(session().referral_waiting());
    }
    EXPECT_TRUE(shown("Canvas_referral_result"));
    EXPECT_FALSE(shown("Canvas_withdraw_options"));
    press("Canvas_referral_result_close");

    if (c.before == Before::down || c.before == Before::other_player_meanwhile) {
      Data::server_port = game.port();  // the server is back
      if (c.before == Before::other_player_meanwhile) Data::player.Wallet = "someone@example.com";
    }
    // Two attempts of the retry: the first connects and binds, the next sends.
    for (int i = 0; i < 2; ++i) {
      engine->advance(2.05);
      ASSERT_TRUE(test_support::connect_settled(*engine, session()));
    }
    if (c.before == Before::other_player_meanwhile) {
      // That player's connection is bound to them: the code is not sent over it.
      ASSERT_TRUE(test_support::connect_now(*engine, session()));
      session().back_to_logging_in();
      engine->advance(4.1);
    }
    ASSERT_TRUE(peer_got(c.sent.size()));
    std::this_thread::sleep_for(30ms);
    std::vector<std::uint16_t> want;
    for (Tag t : c.sent) want.push_back(to_u16(t));
    EXPECT_EQ(game.tags(), want);
    EXPECT_EQ(session().referral_waiting(), !c.referral_reaches_server);
    if (!c.referral_reaches_server) continue;
    const auto got = game.received().back();
    EXPECT_EQ(texts(got.payload), (std::vector<std::string>{"FRIEND-7"}));
    EXPECT_EQ(text("referral_result_text"), "Referral code sent");
    if (c.before != Before::bound) {
      EXPECT_TRUE(shown("Canvas_referral_result")) << "the player is told when it went";
    }
    press("Canvas_referral_result_close");
  }
}

// ---- The offline banner: five seconds of waiting unanswered, gone at the next answer ----

TEST_F(Mends, TheOfflineBannerShowsAfterFiveSecondsOfUnansweredWaitingAndGoesAtTheNextAnswer) {
  start();
  Data::server_port = closed_port();
  session().client->disconnect();
  frame();
  ASSERT_FALSE(shown("Banner_offline"));

  // HTTP mode, the session down by design and nothing asked of it: never the banner.
  library().failed_to_connect_to_server = true;
  engine->advance(12);
  EXPECT_FALSE(shown("Banner_offline")) << "a session down in HTTP mode showed the banner";

  // A session referral while no connection can be made waits: the banner comes at five
  // seconds of it, not before.
  library().failed_to_connect_to_server = false;
  submit_referral("FRIEND-8");
  press("Canvas_referral_result_close");
  ASSERT_TRUE(session().referral_waiting());
  engine->advance(4.8);
  EXPECT_FALSE(shown("Banner_offline")) << "shown before five seconds of waiting";
  engine->advance(0.4);
  EXPECT_TRUE(shown("Banner_offline"));

  // The server back: the retry's connection is the session's answer, and the banner goes.
  Data::server_port = game.port();
  ASSERT_TRUE(run_until([&] { return !session().referral_waiting(); }, 5000ms));
  EXPECT_FALSE(shown("Banner_offline"));

  // An HTTP request whose host gives nothing but empty replies: the retries end with the
  // budget, nothing waits any longer, and still the banner comes, five seconds after the
  // first unanswered request.
  session().client->disconnect();
  library().failed_to_connect_to_server = true;
  api.on(kReferralPath, [](int, const title_test::Seen&) { return title_test::Answer{200, ""}; });
  submit_referral("2");
  ASSERT_TRUE(run_until([&] { return shown("Canvas_referral_result"); }));
  EXPECT_FALSE(shown("Banner_offline"));
  engine->advance(5.2);
  EXPECT_TRUE(shown("Banner_offline")) << "a request that failed unanswered showed nothing";

  // One answered exchange is the next answer.
  press("Canvas_referral_result_close");
  library().FailSafe = 0;
  api.answer(kReferralPath, "zib_value:0.0005");
  submit_referral("3");
  ASSERT_TRUE(run_until([&] { return text("referral_result_text") == "Referral code accepted"; }));
  frame();
  EXPECT_FALSE(shown("Banner_offline"));
}

// ---- A version mismatch seen on the main screen reaches the title screen's panel ----

TEST_F(Mends, AVersionMismatchOnTheMainScreenShowsTheTitleScreensVersionPanel) {
  struct Case {
    const char* what;
    std::function<void(Mends&)> raise;
  };
  const Case cases[] = {
      {"the flag", [](Mends&) { Library::libraryInstance->versionMissmatch = true; }},
      {"the server's message over the session",
       [](Mends& t) {
         Data::server_port = t.game.port();
         ASSERT_TRUE(test_support::connect_now(*t.engine, t.session()));
         crowns::wire::MessageWriter m(Tag::VERSION_MISSMATCH);
         t.game.send(m);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine->load_scene_now("Main");
    frame();
    c.raise(*this);
    ASSERT_TRUE(run_until([&] { return engine->scene_name() == "Titlescreen"; }));
    frame();
    frame();
    EXPECT_TRUE(widget<Canvas>("Canvas_Version").enabled);
    EXPECT_TRUE(engine->find("Main Camera")->get<Titlescreen>()->version_wrong);
    EXPECT_FALSE(library().versionMissmatch) << "taken by the title screen";
  }
}

// ---- A deletion asks first ----

TEST_F(Mends, DeletionNeedsDeleteTypedInTheField) {
  struct Case {
    std::string typed;
    bool confirmable;
  };
  const Case cases[] = {
      {"DELETE", true}, {"delete", true},      {"  Delete  ", true}, {"", false},
      {"DELET", false}, {"DELETE NOW", false}, {"\tDELETE", false},  {"DELETED", false},
  };
  start();
  Data::server_port = closed_port();  // a deletion that is sent tries to connect: seen in the log
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.typed + "\"");
    widget<InputField>("delete_input_field").text = "left from before";
    press("Button_Options");
    press("Options_delete_account");
    ASSERT_TRUE(shown("Canvas_ConfirmDeleteAccount"));
    EXPECT_EQ(widget<InputField>("delete_input_field").text, "") << "cleared when the panel opens";
    EXPECT_FALSE(widget<Button>("Button_confirm_delete").interactable);

    // Typed as the front ends type: the text, then the end of the edit.
    auto& field = widget<InputField>("delete_input_field");
    field.text = c.typed;
    std::string why;
    ASSERT_TRUE(engine->invoke(field.on_end_edit, &why)) << why;
    EXPECT_EQ(widget<Button>("Button_confirm_delete").interactable, c.confirmable);

    // The handler itself refuses too, whatever reaches it.
    library().loading = false;
    screen().options_confirm_delete_account();
    EXPECT_EQ(library().loading, c.confirmable);
    EXPECT_EQ(shown("Canvas_ConfirmDeleteAccount"), !c.confirmable);
    if (!c.confirmable) press("Button_cancel_delete");
    widget<Canvas>("Canvas_Options").enabled = false;
  }
}

}  // namespace
}  // namespace main_test
