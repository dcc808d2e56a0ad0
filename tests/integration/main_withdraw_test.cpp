// The withdrawal on the real Main scene, end to end inside the process: the API host is a
// loopback HTTP peer and, in session mode, the game server a loopback session peer. Each
// case is one way a withdrawal can go (a payout, a refusal, a reply that is lost), with what
// the player must see and what must reach the server: one request per confirmation, never
// a notice of a payout that did not happen, never a balance gone without a word.

#include "../support/real_time.hpp"
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "engine/culture.hpp"
#include "support/main_world.hpp"
#include "support/session_peer.hpp"
#include "title_harness.hpp"

namespace main_test {
namespace {

using namespace std::chrono_literals;
using namespace crowns::engine;

using crowns::wire::MessageWriter;
using crowns::wire::Tag;
using title_test::Answer;
using title_test::Peer;
using title_test::Seen;

constexpr const char* kEvm = "0x52908400098527886E0F7030069857D2E4169EE7";
constexpr const char* kEmail = "ann@example.com";
constexpr const char* kRates = "/unityZIBFaucet_get_rates.php";
constexpr const char* kWithdraw = "/unityZIBFaucet_request_withdraw.php";

std::string rates_reply(double zib_value, double zib_available) {
  return "zib_value:" + crowns::culture::format_general(zib_value) +
         "|bnb_value:600|enj_value:0.2|frond_value:0.01|mirefall_value:0.01|skyloom_value:0.01|zib_available:" +
         crowns::culture::format_general(zib_available) + "|bnb_available:5|enj_available:5|frond_available:5";
}

// The main screen on the real Main scene with the API host on loopback. A world of its own
// for each case: the shared state starts over with it.
// The peer goes after the engine and its HTTP client, so that no open connection holds up
// its stopping.
struct ApiHost {
  Peer api;
};
struct World : ApiHost, main_world::MainWorld {
  World() {
    config.api = config.web = config.web2 = api.base();
    // The advert controller's public-IP check finds an answer, so that nothing but the
    // withdrawal could touch the retry budget.
    api.answer("/get_ip.php", "{\"ip\":\"198.51.100.7\"}");
    api.answer("/unityZIBFaucet_cookiedata2.php", "ok");
    Data::player.Wallet = kEvm;
    Data::zib_value = 0.0005;  // 12000 MOXA for 6 dollars
    Data::zib_available = 1e9;
  }
  template <class W>
  W& widget(const std::string& name) {
    return app_world::find_widget<W>(*engine, name);
  }
  std::string text(const std::string& name) { return widget<Label>(name).text; }
  bool shown(const std::string& canvas) { return widget<Canvas>(canvas).enabled; }
  void press(const std::string& name) {
    auto& b = widget<Button>(name);
    ASSERT_TRUE(b.interactable) << name << " is not interactable";
    std::string why;
    ASSERT_TRUE(engine->invoke(b.on_click, &why)) << why;
  }
  // HTTP mode: the main screen as the HTTP sign-in leaves it.
  void start_http(double crowns) {
    Data::player.crowns = crowns;
    start();
    library().failed_to_connect_to_server = true;
    screen().update_zib_display();
  }
  // Frames (1/60 engine second each) with real time for the peers, until `done` or 3 s.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
    return test_support::frames_until([this] { frame(); }, done, limit);
  }
  void settle(std::chrono::milliseconds span = 200ms) {
    run_until([] { return false; }, span);
  }
  // Opens the options, chooses MOXA and confirms, as the player does.
  void withdraw_moxa() {
    press("WithdrawButton");
    ASSERT_TRUE(run_until([&] { return shown("Canvas_withdraw_options"); }));
    press("Button_ZIB");
    press("Button_confirm_withdraw");
  }
};

// The reply to the withdrawal post, and what the screen must end on.
struct HttpCase {
  const char* name;
  std::optional<std::string> reply;  // none: an empty body
  const char* balance;               // zib_balance at the end
  double crowns;
  const char* refusal;  // the refusal panel's text, or null when it stays hidden
  bool unknown;         // the unknown-outcome panel
  const char* notice;   // the notice's text, or null when it stays hidden
};

TEST(MainWithdraw, EachAnswerIsToldTrulyAndTheRequestIsPostedOnce) {
  const HttpCase cases[] = {
      // A lost reply: posted once, no retry, the player told the outcome is not known; the
      // balance stays as the confirmation left it.
      {"empty reply", std::nullopt, "0.0", 0, nullptr, true, nullptr},
      // A refusal gives the balance back and says why.
      {"balance too low", "response:balance_too_low|receivable:0", "60000.0", 60000,
       "Withdrawal refused: balance too low", false, nullptr},
      {"other reason", "response:no_rate|receivable:0", "60000.0", 60000, "Withdrawal refused: no_rate", false,
       nullptr},
      {"unreadable receivable", "response:success|receivable:lots", "60000.0", 60000, "Withdrawal refused: success",
       false, nullptr},
      {"no receivable, no reason", "status:ok", "60000.0", 60000, "Withdrawal refused", false, nullptr},
      {"negative", "receivable:-3", "60000.0", 60000, "Withdrawal refused", false, nullptr},
      // A receivable that is not a finite number is no payout.
      {"not a number", "response:success|receivable:NaN", "60000.0", 60000, "Withdrawal refused: success", false,
       nullptr},
      {"payout", "response:success|receivable:12000", "0.0", 0, nullptr, false,
       "12000 MOXA will soon arrive in your wallet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.api.answer(kRates, rates_reply(0.0005, 1e9));
    w.api.answer(kWithdraw, c.reply.value_or(""));
    w.start_http(60000);
    w.withdraw_moxa();
    // While the request is out: the amount reads as pending, the control is greyed.
    EXPECT_EQ(w.text("zib_balance"), "Withdrawing 60000...");
    EXPECT_FALSE(w.widget<Button>("WithdrawButton").interactable);
    ASSERT_TRUE(w.run_until([&] { return !w.screen().withdrawal_out(); }));
    w.settle();
    EXPECT_EQ(w.api.count(kWithdraw), 1) << "one post per confirmation";
    EXPECT_EQ(w.library().FailSafe, 0) << "a withdrawal spends none of the retry budget";
    EXPECT_EQ(w.text("zib_balance"), c.balance);
    EXPECT_EQ(Data::player.crowns, c.crowns);
    EXPECT_EQ(w.shown("Canvas_withdraw_refused"), c.refusal != nullptr);
    if (c.refusal) {
      EXPECT_EQ(w.text("withdraw_refused_text"), c.refusal);
    }
    EXPECT_EQ(w.shown("Canvas_withdraw_unknown"), c.unknown);
    if (c.unknown) {
      EXPECT_EQ(w.text("withdraw_unknown_text"),
                "We could not confirm your withdrawal. Your balance will show its result.");
    }
    EXPECT_EQ(w.shown("Canvas_withdraw"), c.notice != nullptr);
    if (c.notice) {
      EXPECT_EQ(w.text("withdraw_text"), c.notice);
      // The options close, their amounts written again from the new balance.
      EXPECT_FALSE(w.shown("Canvas_withdraw_options"));
      EXPECT_EQ(w.text("ButtonZIBamount"), "0");
    }
    // A refused balance can be withdrawn again.
    EXPECT_EQ(w.widget<Button>("WithdrawButton").interactable, c.crowns >= 10000);
    // A later start of the post by name (a retry, a control) sends nothing.
    w.screen().retry("request_withdraw_server");
    std::string why;
    ASSERT_TRUE(w.engine->invoke_on(*w.engine->find("Main Camera"), "request_withdraw_server", &why)) << why;
    w.settle(100ms);
    EXPECT_EQ(w.api.count(kWithdraw), 1);
  }
}

TEST(MainWithdraw, OpeningAndClosingTheOptionsAnnouncesNothing) {
  World w;
  w.api.answer(kRates, rates_reply(0.0005, 1e9));
  w.start_http(23457);
  w.press("WithdrawButton");
  ASSERT_TRUE(w.run_until([&] { return w.shown("Canvas_withdraw_options"); }));
  EXPECT_EQ(Data::player.withdraw_basis, 23457);
  w.press("withdraw_options_close");
  w.screen().update_zib_display();
  EXPECT_FALSE(w.shown("Canvas_withdraw"));
  EXPECT_EQ(Data::player.withdraw, 0);
  EXPECT_EQ(w.api.count(kWithdraw), 0);
}

TEST(MainWithdraw, TheConfirmationNamesTheAmountAndTheDestination) {
  struct Case {
    const char* wallet;
    const char* chain;
    double crowns;
    const char* row;
    const char* text;
  } cases[] = {
      {kEmail, "email", 24500, "Button_Game", "Withdraw 49 to your Orvane Game Account?"},
      {kEvm, "EVM", 24500, "Button_ZIB", "Withdraw 49 MOXA to your wallet?"},
      {kEvm, "EVM", 24500, "Button_BNB", "Withdraw your whole balance as BNB to your wallet?"},
      {"efGeb9QfXhe5f1vXHcFDnXbvcXShxAFhAxaRp1jr5Bqe3Lr2", "enjin", 20000, "Button_Mirefall",
       "Withdraw 210 Drams to your Mirefall Account?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    World w;
    Data::player.Wallet = c.wallet;
    Data::player.chain = c.chain;
    w.api.answer(kRates, rates_reply(0.05, 1e9));
    w.start_http(c.crowns);
    w.press("WithdrawButton");
    ASSERT_TRUE(w.run_until([&] { return w.shown("Canvas_withdraw_options"); }));
    w.press(c.row);
    EXPECT_TRUE(w.shown("Canvas_withdraw_confirm"));
    EXPECT_EQ(w.text("withdraw_confirm_text"), c.text);
  }
}

TEST(MainWithdraw, TheMoxaOptionIsWeighedAgainAtEveryOpening) {
  World w;
  // First too little MOXA is available: the row is greyed and the low panel shown; then
  // enough: the row is offered again and the low panel hidden.
  w.api.on(kRates, [](int count, const Seen&) { return Answer{200, rates_reply(0.0005, count == 0 ? 100 : 1e6)}; });
  w.start_http(60000);
  w.press("WithdrawButton");
  ASSERT_TRUE(w.run_until([&] { return w.shown("Canvas_withdraw_options"); }));
  EXPECT_FALSE(w.widget<Button>("Button_ZIB").interactable);
  EXPECT_TRUE(w.shown("Canvas_ZIB_low"));
  w.press("withdraw_options_close");
  w.press("WithdrawButton");
  ASSERT_TRUE(w.run_until([&] { return w.api.count(kRates) == 2 && w.widget<Button>("Button_ZIB").interactable; }));
  EXPECT_FALSE(w.shown("Canvas_ZIB_low"));
  EXPECT_EQ(w.text("ButtonZIBamount"), "12000");
}

TEST(MainWithdraw, ABalanceNeverReadsAsWithdrawableWhenItIsNot) {
  World w;
  struct Case {
    double crowns;
    const char* balance;
    bool withdrawable;
  } cases[] = {
      {9999.99, "9999.9", false},
      {9999.95, "9999.9", false},
      {10000, "10000.0", true},
      {0.3, "0.3", false},
      {std::nan(""), "0", false},
      {std::numeric_limits<double>::infinity(), "0", false},
      {-std::numeric_limits<double>::infinity(), "0", false},
  };
  w.start_http(0);
  for (const auto& c : cases) {
    Data::player.crowns = c.crowns;
    w.screen().update_zib_display();
    EXPECT_EQ(w.text("zib_balance"), c.balance) << c.crowns;
    EXPECT_EQ(w.widget<Button>("WithdrawButton").interactable, c.withdrawable) << c.crowns;
    EXPECT_EQ(w.text("guide2").find("NaN"), std::string::npos);
    EXPECT_EQ(w.text("guide2").find("Infinity"), std::string::npos);
  }
  Data::player.crowns = 9999.99;
  w.screen().update_zib_display();
  EXPECT_NE(w.text("guide2").find("($0.99)"), std::string::npos) << w.text("guide2");
  // A balance that is not a number sends nothing, even when asked directly.
  Data::player.crowns = std::nan("");
  Data::currency = "MOXA";
  w.screen().request_withdraw();
  w.settle(100ms);
  EXPECT_EQ(w.api.count(kWithdraw), 0);
}

TEST(MainWithdraw, RatesThatAreNotNumbersOrNegativeOfferNothing) {
  // The session can carry any double: a rate that is not a finite number counts as 0, and a
  // destination that no rate prices is not offered; a negative one shows no amount at all.
  struct Case {
    double rate;
    const char* amount;
  } cases[] = {
      {-0.05, ""}, {std::nan(""), "0"}, {std::numeric_limits<double>::infinity(), "0"}, {0, "0"}, {0.0005, "9500"}};
  World w;
  Data::player.crowns = 50000;  // 47500 after the fee
  Data::zib_available = 1e9;
  w.start();
  for (const auto& c : cases) {
    Data::zib_value = c.rate;
    w.screen().showWithdrawConfirm();
    EXPECT_EQ(w.text("ButtonZIBamount"), c.amount) << c.rate;
    EXPECT_EQ(w.widget<Button>("Button_ZIB").interactable, c.rate == 0.0005) << c.rate;
    EXPECT_FALSE(w.shown("Canvas_ZIB_low")) << c.rate;
  }
}

TEST(MainWithdraw, PartnerRatesThatAreNotNumbersOrNegativeOfferNothing) {
  World w;
  Data::player.crowns = 50000;
  Data::player.is_enjin = 1;
  w.start();
  Data::mirefall_value = -0.05;
  Data::skyloom_value = std::nan("");
  Data::tidewatch_value = 0.1;
  w.screen().showWithdrawConfirm();
  EXPECT_EQ(w.text("ButtonMirefallamount"), "");
  EXPECT_FALSE(w.widget<Button>("Button_Mirefall").interactable);
  EXPECT_EQ(w.text("ButtonSkyloomamount"), "0");
  EXPECT_FALSE(w.widget<Button>("Button_Skyloom").interactable);
  EXPECT_TRUE(w.widget<Button>("Button_Tidewatch").interactable);
}

// ---- Session mode ----------------------------------------------------------------------

MessageWriter update_with(const std::string& wallet, double crowns, double withdraw) {
  MessageWriter m(crowns::wire::to_u16(Tag::UPDATE));
  m.write_text(wallet);
  const std::string_view types =
      "diidddddddddddddddd"
      "tid"
      "ddddddddd";
  for (std::size_t i = 0; i < types.size(); ++i) {
    const int n = static_cast<int>(i) + 2;
    if (types[i] == 'i')
      m.write_int32(0);
    else if (types[i] == 't')
      m.write_text("t");
    else
      m.write_double(n == 10 ? crowns : n == 7 ? withdraw : n == 5 ? 0.0005 : 1000);
  }
  return m;
}

struct SessionWorld : World {
  SessionWorld() {
    config.game_server = "127.0.0.1";
    Data::server_port = peer.port();
  }
  int sent(Tag tag) {
    int n = 0;
    for (auto t : peer.tags()) n += t == crowns::wire::to_u16(tag) ? 1 : 0;
    return n;
  }
  crowns::testing::SessionPeer peer;
};

TEST(SessionWithdraw, OneMessagePerConfirmationAndItsAnswerIsTold) {
  SessionWorld w;
  Data::player.crowns = 60000;
  w.start();
  w.withdraw_moxa();
  ASSERT_TRUE(w.run_until([&] { return w.sent(Tag::WITHDRAW) == 1; }));
  EXPECT_EQ(w.text("zib_balance"), "Withdrawing 60000...");
  EXPECT_FALSE(w.widget<Button>("WithdrawButton").interactable);
  // An update that does not carry a payout is not the answer.
  auto other = update_with(kEvm, 60000, 0);
  w.peer.send(other);
  w.settle();
  EXPECT_TRUE(w.screen().withdrawal_out());
  EXPECT_FALSE(w.shown("Canvas_withdraw"));
  auto answer = update_with(kEvm, 0, 11.5);
  w.peer.send(answer);
  ASSERT_TRUE(w.run_until([&] { return w.shown("Canvas_withdraw"); }));
  EXPECT_EQ(w.text("withdraw_text"), "11.5 MOXA will soon arrive in your wallet.");
  EXPECT_EQ(w.text("zib_balance"), "0.0");
  EXPECT_FALSE(w.shown("Canvas_withdraw_options"));
  EXPECT_FALSE(w.shown("Canvas_withdraw_unknown"));
  EXPECT_EQ(w.sent(Tag::WITHDRAW), 1);
  EXPECT_EQ(w.library().FailSafe, 0);
}

TEST(SessionWithdraw, NoAnswerIsAnOutcomeNotKnownAndTheServersBalanceIsAskedFor) {
  SessionWorld w;
  Data::player.crowns = 60000;
  w.start();
  w.withdraw_moxa();
  ASSERT_TRUE(w.run_until([&] { return w.sent(Tag::WITHDRAW) == 1; }));
  const int updates_asked = w.sent(Tag::FETCH_UPDATE);
  // Engine time passes; the session gives no answer.
  for (int i = 0; i < 2000 && !w.shown("Canvas_withdraw_unknown"); ++i) w.frame(0.1);
  EXPECT_TRUE(w.shown("Canvas_withdraw_unknown"));
  ASSERT_TRUE(w.run_until([&] { return w.sent(Tag::FETCH_UPDATE) > updates_asked; }));
  EXPECT_EQ(w.sent(Tag::WITHDRAW), 1) << "never sent again";
  // The server's figure is what the screen ends on (here: it refused and kept the balance).
  auto balance = update_with(kEvm, 60000, 0);
  w.peer.send(balance);
  ASSERT_TRUE(w.run_until([&] { return w.text("zib_balance") == "60000.0"; }));
  EXPECT_FALSE(w.shown("Canvas_withdraw"));
  EXPECT_TRUE(w.widget<Button>("WithdrawButton").interactable);
}

TEST(SessionWithdrawDown, ARequestThatCannotLeaveGivesTheBalanceBack) {
  World w;  // no server slot chosen: the session cannot connect
  Data::player.crowns = 60000;
  Data::currency = "MOXA";
  w.start();
  w.screen().request_withdraw();
  EXPECT_EQ(Data::player.crowns, 60000);
  EXPECT_TRUE(w.shown("Canvas_withdraw_refused"));
  EXPECT_FALSE(w.screen().withdrawal_out());
  EXPECT_EQ(w.text("zib_balance"), "60000.0");
  EXPECT_TRUE(w.widget<Button>("WithdrawButton").interactable);
}

}  // namespace
}  // namespace main_test
