// update_zib_display over tables of cases, the keep-alive timing on an injected UTC
// clock, and the Library flags the fixed step acts on.

#include <cmath>
#include <limits>

#include "support/main_fixture.hpp"

namespace main_test {
namespace {

using Display = MainFixture;

// Each row gives a currency, an amount and the full notice expected for it. The GAME row pins its
// own rounding: 1234.5 becomes 1235, where rounding half to even, as the Pearls rows do, would
// give 1234. The MOXA, BNB and ENJ rows vary the number of decimals with the amount: 98.5, 9.0,
// 1.00, 0.500.
TEST_F(Display, TheWithdrawalNoticeFollowsTheCurrencysRule) {
  struct Case {
    const char* currency;
    double amount;
    const char* text;
  } cases[] = {
      {"GAME", 1234.5, "1235 Moxa added to your Orvane Game Account."},
      {"MOXA", 99, "99 MOXA will soon arrive in your wallet."},
      {"MOXA", 98.5, "98.5 MOXA will soon arrive in your wallet."},
      {"BNB", 9, "9.0 BNB will soon arrive in your wallet."},
      {"ENJ", 8.75, "8.75 ENJ will soon arrive in your wallet."},
      {"MOXA", 1, "1.00 MOXA will soon arrive in your wallet."},
      {"MOXA", 0.5, "0.500 MOXA will soon arrive in your wallet."},
      // x 1.05: 2.5 and 3.5 round to even; 2.99 is rounded down.
      {"TW_PEARLS", 2.5 / 1.05, "2 Pearls will soon arrive in your Tidewatch Account."},
      {"TW_PEARLS", 3.5 / 1.05, "4 Pearls will soon arrive in your Tidewatch Account."},
      {"MF_DRAMS", 2.99 / 1.05, "2 Drams will soon arrive in your Mirefall Account."},
      {"LOOM_GEMS", 2.99 / 1.05, "2 Gems will soon arrive in your Skyloom Account."},
      {"LOOM_GEMS", 200, "210 Gems will soon arrive in your Skyloom Account."},
  };
  start();
  for (const auto& c : cases) {
    Data::currency = c.currency;
    Data::player.withdraw = c.amount;
    // The row before left the panel open, so it is closed by hand here. Without this, the check at
    // the end of the loop would pass on a leftover panel.
    widget<Canvas>("Canvas_withdraw").enabled = false;
    screen().update_zib_display();
    EXPECT_EQ(text("withdraw_text"), c.text) << c.currency << " " << c.amount;
    EXPECT_TRUE(shown("Canvas_withdraw"));
  }
}

// Nothing in the loop hides the panel again, because no amount in it may open it: zero, negative,
// NaN and infinity all count as nothing to announce.
TEST_F(Display, NoNoticeForNothingAndClosingItKeepsItClosed) {
  start();
  for (double amount : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    Data::player.withdraw = amount;
    screen().update_zib_display();
    EXPECT_FALSE(shown("Canvas_withdraw")) << amount;
  }
  // A plain positive amount shows that the panel can open, so the checks above did not pass merely
  // because it never does.
  Data::currency = "MOXA";
  Data::player.withdraw = 12;
  screen().update_zib_display();
  EXPECT_TRUE(shown("Canvas_withdraw"));
  press("Canvas_withdraw_close");
  EXPECT_FALSE(shown("Canvas_withdraw"));
  // Closing also clears the amount. If 12 were still there, the update that follows would open the
  // notice again.
  EXPECT_EQ(Data::player.withdraw, 0);
  screen().update_zib_display();
  EXPECT_FALSE(shown("Canvas_withdraw"));
}

// The button turns on at exactly 10000 crowns. The balance is cut to one decimal, not rounded:
// 9999.99 reads 9999.9, so the text does not show 10000.0 while the button is still off.
TEST_F(Display, BalancesTotalsAndTheWithdrawButton) {
  struct Case {
    double crowns;
    bool withdraw;
    const char* balance;
  } cases[] = {{9999.99, false, "9999.9"}, {10000, true, "10000.0"}, {0, false, "0.0"}, {123456.75, true, "123456.7"}};
  Data::player.Wallet = "ann+1@example.com";
  Data::player.lifetime_crowns = 1234567.9;
  Data::player.referral_crowns = 1000.5;
  Data::player.video = std::numeric_limits<int32_t>::max();
  Data::player.audio = std::numeric_limits<int32_t>::max();
  start();
  for (const auto& c : cases) {
    Data::player.crowns = c.crowns;
    screen().update_zib_display();
    EXPECT_EQ(widget<Button>("WithdrawButton").interactable, c.withdraw) << c.crowns;
    EXPECT_EQ(text("zib_balance"), c.balance);
  }
  // From here on the texts are those left by the last row, with 123456.75 crowns.
  EXPECT_EQ(text("text_address"), "ann+1@example.com");
  EXPECT_EQ(text("total_zib_earned"), "1,234,567");
  // The sum is taken before the fraction is cut: 1234567.9 + 1000.5 = 1235568.4 gives 1,235,568.
  // Cutting each part first would give 1,235,567.
  EXPECT_EQ(text("total_zib_earned_total"), "1,235,568");
  // Two counts at the 32-bit maximum add up without wrapping.
  EXPECT_EQ(text("adverts_completed_today"), "4,294,967,294");
  // The dollars follow from 10000 crowns to the dollar and are cut, not rounded: 123456.75 crowns
  // are 12.345675 dollars, shown as $12.34 and not $12.35.
  EXPECT_EQ(text("guide2"),
            "- You currently have 123456.75 Crowns ($12.34)\r\n\r\n- Complete Adverts/Surveys to get Crowns added to "
            "your pot.\r\n\r\n- When your pot reaches $1+ you can trigger a withdrawal.");
  EXPECT_EQ(text("total_earned_ads"), "Total Crowns Earned from Ads:");
  EXPECT_EQ(text("total_earned_text"), "Total Crowns Earned:");
  EXPECT_EQ(text("text_advert_currency"), "Play an advert to get Crowns");
}

// Pool and percentage are rounded down, also below zero: -50.5 gives a bar value of -51 and -6%,
// where cutting toward zero would give -50 and -5%. At the top, 999.9 of 1000 stays at 99%. A
// limit that gives no finite ratio reads 0%, and a NaN limit becomes a bar maximum of 0.
TEST_F(Display, ThePoolBarAndItsPercentage) {
  struct Case {
    double limit, pool;
    const char* percent;
    float max, value;
  } cases[] = {
      {1000000, 750000, "75%", 1000000, 750000},
      {1000, 999.9, "99%", 1000, 999},
      {1000, 0, "0%", 1000, 0},
      {1000, -50.5, "-6%", 1000, -51},
      {0, 0, "0%", 0, 0},      // 0 / 0: not finite
      {0, 100, "0%", 0, 100},  // a limit of 0
      {std::nan(""), 5, "0%", 0, 5},
  };
  start();
  for (const auto& c : cases) {
    Data::daily_limit = c.limit;
    Data::daily_pool = c.pool;
    screen().update_zib_display();
    EXPECT_EQ(text("daily_pool_text"), c.percent) << c.limit << " " << c.pool;
    EXPECT_FLOAT_EQ(widget<Slider>("daily_pool_slider").max, c.max);
    EXPECT_FLOAT_EQ(widget<Slider>("daily_pool_slider").value, c.value);
  }
  // A limit that cannot be divided by leaves a line in the log with its value, besides the 0% on
  // screen.
  EXPECT_TRUE(log_contains("Data.daily_limit 0"));
}

TEST_F(Display, ThePoolWarningShowsOncePerRun) {
  Data::daily_limit = 1000;
  // The pool starts above zero so that start() itself does not use up the one warning.
  Data::daily_pool = 10;
  start();
  EXPECT_FALSE(shown("Canvas_pool_warning"));
  Data::daily_pool = 0;
  screen().update_zib_display();
  EXPECT_TRUE(shown("Canvas_pool_warning"));
  // The flag lives in Data and not on the screen object, which is why it still holds after the
  // scene is loaded again below.
  EXPECT_TRUE(Data::pool_warning_displayed);
  press("Canvas_pool_warning_close");
  // The pool is still used up, so only the flag can keep the warning closed here.
  Data::daily_pool = -3;
  screen().update_zib_display();
  EXPECT_FALSE(shown("Canvas_pool_warning"));
  // Also after the screen is loaded again.
  engine->load_scene_now("Main");
  frame();
  EXPECT_FALSE(shown("Canvas_pool_warning"));
}

TEST_F(Display, TheKeepAliveGoesOutAtSecondFiveThenEveryFiveSecondsOnTheUtcClock) {
  using Clock = std::chrono::system_clock;
  // 12:00:03: the first ping waits for second 5 of the clock.
  utc.set(Clock::time_point{std::chrono::sys_days{std::chrono::year{2024} / 3 / 20} + 12h + 3s});
  start();
  // The value kEarliest stands for no ping sent yet.
  EXPECT_EQ(screen().five_second, MainMenu::kEarliest);
  std::vector<int> pings;  // seconds after 12:00:00
  // Moves the UTC clock by the given time but the engine by one 0.02 s frame, so the pings can
  // only follow the injected clock. A ping is noticed by five_second changing. The day starts at a
  // multiple of 3600 s, so the remainder is the seconds after 12:00:00.
  auto step = [&](std::chrono::milliseconds by) {
    utc.advance(by);
    const auto before = screen().five_second;
    frame(0.02);
    if (screen().five_second != before) {
      const auto at = std::chrono::floor<std::chrono::seconds>(screen().five_second.time_since_epoch()).count() % 3600;
      pings.push_back(static_cast<int>(at));
    }
  };
  for (int i = 0; i < 60; ++i) step(250ms);  // to 12:00:18
  EXPECT_EQ(pings, (std::vector<int>{5, 10, 15}));
  // A pause of 62 seconds reads 2, so the next one waits to 65 s after the last.
  pings.clear();
  // The clock stood at 18, so 59 s more make 77, which is 62 s after the ping at 15. The seconds
  // component of 62 s is 2, short of 5.
  utc.advance(62s - 3s);  // the clock stands at 15 + 62
  step(0ms);
  EXPECT_TRUE(pings.empty());
  // Twelve steps of 250 ms take the clock from 77 to 80, where the gap is 65 s and its seconds
  // component reaches 5.
  for (int i = 0; i < 12; ++i) step(250ms);
  EXPECT_EQ(pings, (std::vector<int>{15 + 65}));
  // The seconds component, not the total.
  const auto t0 = MainMenu::UtcTime{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}};
  EXPECT_EQ(MainMenu::keep_alive_seconds(t0 + 62s, t0), 2);
  // Part of a second does not count: 4.999 s is still 4, so a ping is not sent early.
  EXPECT_EQ(MainMenu::keep_alive_seconds(t0 + 4999ms, t0), 4);
  EXPECT_EQ(MainMenu::keep_alive_seconds(t0 + 3min + 5s, t0), 5);
}

TEST_F(Display, TheFixedStepActsOnTheFlags) {
  start();
  Data::player.crowns = 25000;
  library().update_received = true;
  // The balance was changed without calling update_zib_display, so the new text below has to come
  // from the step seeing the flag, which it then clears.
  frame(0.02);
  EXPECT_FALSE(library().update_received);
  EXPECT_EQ(text("zib_balance"), "25000.0");

  Data::player.logs = {"1#2024-03-01 10:15:00#25.5#pending"};
  library().logs_received = true;
  frame(0.02);
  EXPECT_FALSE(library().logs_received);
  EXPECT_TRUE(shown("Canvas_pending_zib"));

  // A confirmed deletion forces the panel open on every step.
  library().account_delete = true;
  frame(0.02);
  EXPECT_TRUE(shown("Canvas_AccountDeleted"));
  // Hiding the panel by hand shows that the next step opens it again. Unlike the two flags above,
  // account_delete is not cleared by the step.
  widget<Canvas>("Canvas_AccountDeleted").enabled = false;
  frame(0.02);
  EXPECT_TRUE(shown("Canvas_AccountDeleted"));
  EXPECT_TRUE(library().account_delete);

  // This case comes last because it leaves the main screen for the title screen, and the checks
  // above need the main screen's widgets.
  library().versionMissmatch = true;
  frame(0.02);
  EXPECT_TRUE(library().versionMissmatch) << "left for the title screen's version panel";
  EXPECT_TRUE(library().versionMissmatchMain);
  EXPECT_EQ(engine->scene_name(), "Titlescreen");
}

}  // namespace
}  // namespace main_test
