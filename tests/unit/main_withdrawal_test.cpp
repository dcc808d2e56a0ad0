// The withdrawal fee, the option amounts of each kind of account, the hides of a second
// opening, and the request's guard, in normal mode.

#include <cmath>
#include <limits>

#include "support/main_fixture.hpp"

namespace main_test {
namespace {

using Withdrawal = MainFixture;

// A wallet written as 0x and 40 hex digits. The tests that set it expect the Button_ZIB option,
// where an e-mail address in the same field brings Button_Game.
constexpr const char* kEvm = "0x52908400098527886E0F7030069857D2E4169EE7";

// The balances sit on both sides of each band's edge. The fee is 5000 up to 49999, 2500 from
// 50000, 1250 from 100000 and nothing from 150000: 50000 - 2500 = 47500. The values are whole
// numbers that a double holds exactly, so EXPECT_EQ is fit for them.
TEST(WithdrawalFee, FollowsTheBalanceBands) {
  struct Case {
    double balance, basis;
  } cases[] = {{10000, 5000},   {49999, 44999},   {50000, 47500},   {99999, 97499},
               {100000, 98750}, {149999, 148749}, {150000, 150000}, {1e9, 1e9}};
  for (const auto& c : cases) EXPECT_EQ(c.balance - MainMenu::withdrawal_fee(c.balance), c.basis) << c.balance;
}

// 10000 crowns are one dollar, so 20000 are 2 dollars. At 0.01 dollars a unit that is 200, and at
// 0.1 it is 20; the expected 210 and 21 are each 5 percent above.
TEST_F(Withdrawal, AnEnjinAccountIsOfferedThePartnerGames) {
  Data::player.is_enjin = 1;
  Data::player.crowns = 25000;  // 20000 after the fee
  start();
  screen().showWithdrawConfirm();
  EXPECT_TRUE(shown("Canvas_withdraw_options"));
  EXPECT_EQ(Data::player.withdraw_basis, 20000);
  EXPECT_EQ(Data::player.withdraw, 0) << "the payout field holds only a payout";
  EXPECT_EQ(text("ButtonMirefallamount"), "210");
  EXPECT_EQ(text("ButtonSkyloomamount"), "210");
  EXPECT_EQ(text("ButtonMirefallamount2"), "2");
  EXPECT_EQ(text("ButtonTidewatchamount"), "21");
  for (const char* hidden : {"Button_Game", "Button_ZIB", "Button_MirefallWrongChain", "Button_SkyloomWrongChain"})
    EXPECT_FALSE(found(hidden)) << hidden;
  for (const char* offered : {"Button_Mirefall", "Button_Skyloom", "Button_Tidewatch"})
    EXPECT_TRUE(found(offered)) << offered;
}

// 30000 less the fee of 5000 is 2.5 dollars and shows 2, where rounding halves up would show 3;
// 40000 gives 3.5 and shows 4. 50000 pays a fee of 2500, so 4.75 rounds to 5 in the ordinary way.
TEST_F(Withdrawal, TidewatchRoundsHalvesToEven) {
  // With a rate of 1.05 dollars a pearl these balances come to exactly 2.5 and 3.5.
  struct Case {
    double crowns;
    const char* pearls;
  } cases[] = {{30000, "2"}, {40000, "4"}, {50000, "5"}};
  Data::player.is_enjin = 1;
  Data::tidewatch_value = 1.05;
  start();
  for (const auto& c : cases) {
    Data::player.crowns = c.crowns;
    screen().showWithdrawConfirm();
    EXPECT_EQ(text("ButtonTidewatchamount"), c.pearls) << c.crowns;
  }
}

TEST_F(Withdrawal, AnEvmWalletIsOfferedMoxaAndTheUnroundedAmountMeetsWhatIsAvailable) {
  Data::player.Wallet = kEvm;
  Data::zib_value = 0.02;
  Data::zib_available = 100;
  Data::player.crowns = 25080;  // 20080 after the fee: 100.4 MOXA
  start();
  screen().showWithdrawConfirm();
  EXPECT_EQ(text("ButtonZIBamount"), "100");
  // The label reads 100 and 100 are available, yet the option is closed: the comparison takes
  // 100.4, not the rounded text.
  EXPECT_FALSE(widget<Button>("Button_ZIB").interactable);
  EXPECT_TRUE(shown("Canvas_ZIB_low"));
  for (const char* hidden : {"Button_Game", "Button_Mirefall", "Button_Skyloom", "Button_Tidewatch",
                             "Button_MirefallWrongChain", "Button_SkyloomWrongChain"})
    EXPECT_FALSE(found(hidden)) << hidden;
  press("Canvas_ZIB_low_close");
  EXPECT_FALSE(shown("Canvas_ZIB_low"));
}

// The edge of the previous case: 20000 after the fee is 2 dollars, and 2 / 0.02 = 100 equals what
// is available, which is enough.
TEST_F(Withdrawal, EnoughMoxaLeavesTheOptionOpen) {
  Data::player.Wallet = kEvm;
  Data::zib_value = 0.02;
  Data::zib_available = 100;
  Data::player.crowns = 25000;  // exactly 100
  start();
  screen().showWithdrawConfirm();
  EXPECT_EQ(text("ButtonZIBamount"), "100");
  EXPECT_TRUE(widget<Button>("Button_ZIB").interactable);
  EXPECT_FALSE(shown("Canvas_ZIB_low"));
}

TEST_F(Withdrawal, AnEmailAccountIsOfferedTheGameAccountWithoutTheFee) {
  Data::player.Wallet = "ann+1@example.com";
  Data::zib_value = 0.05;
  Data::player.crowns = 30000;
  start();
  screen().showWithdrawConfirm();
  // The basis is still stored with the fee taken off, but the game amount starts from the full
  // 30000. Worked from the basis it would be 50, not 60.
  EXPECT_EQ(Data::player.withdraw_basis, 25000);
  EXPECT_EQ(text("ButtonZIBGameamount"), "60");  // 30000 / 0.05 / 10000
  EXPECT_FALSE(found("Button_ZIB"));
  EXPECT_TRUE(found("Button_Game"));
}

TEST_F(Withdrawal, ARateOfZeroShowsZeroAndASecondOpeningWritesTheAmountsAgain) {
  Data::player.Wallet = kEvm;
  Data::zib_value = 0;
  Data::zib_available = 100;
  Data::player.crowns = 20000;
  start();
  screen().showWithdrawConfirm();
  // Dividing by a rate of zero would give infinity, so the text must come out as a plain 0.
  EXPECT_EQ(text("ButtonZIBamount"), "0");
  // No rate prices the row: it is not offered (and no MOXA shortage is claimed).
  EXPECT_FALSE(widget<Button>("Button_ZIB").interactable);
  EXPECT_FALSE(shown("Canvas_ZIB_low"));

  // Second opening: every hide step stops at its first, already hidden, object; the
  // amounts are written again.
  Data::zib_value = 0.01;
  Data::zib_available = 1000;
  Data::player.crowns = 45000;
  screen().showWithdrawConfirm();
  // 45000 less 5000 is 4 dollars, and 4 / 0.01 = 400, below the 1000 available. The button was
  // disabled by the first opening, so the second has to enable it again.
  EXPECT_EQ(text("ButtonZIBamount"), "400");
  EXPECT_TRUE(widget<Button>("Button_ZIB").interactable);
  EXPECT_FALSE(found("Button_Game"));
  EXPECT_TRUE(found("Button_BNB"));
  EXPECT_TRUE(found("Button_ENJ"));
}

TEST_F(Withdrawal, ChoosingConfirmingAndTheOneDollarGuard) {
  start();
  struct Case {
    const char* handler;
    const char* code;
  } cases[] = {{"withdraw_Game", "GAME"},
               {"withdraw_ZIB", "MOXA"},
               {"withdraw_BNB", "BNB"},
               {"withdraw_ENJ", "ENJ"},
               {"withdraw_Mirefall_Drams", "MF_DRAMS"},
               {"withdraw_Skyloom_Gems", "LOOM_GEMS"},
               {"withdraw_Tidewatch", "TW_PEARLS"}};
  for (const auto& c : cases) {
    // Closed before each choice, so that the check below proves this handler opened it and not the
    // one before.
    widget<Canvas>("Canvas_withdraw_confirm").enabled = false;
    ASSERT_TRUE(engine->invoke_on(*engine->find("Main Camera"), c.handler));
    EXPECT_EQ(Data::currency, c.code);
    EXPECT_TRUE(shown("Canvas_withdraw_confirm"));
  }
  // Below one dollar: nothing is asked and the balance stays.
  Data::player.crowns = 9999;
  widget<Canvas>("Canvas_guide").enabled = true;
  press("Button_confirm_withdraw");
  EXPECT_FALSE(shown("Canvas_withdraw_confirm"));
  EXPECT_EQ(Data::player.crowns, 9999);
  EXPECT_TRUE(shown("Canvas_guide"));
  // From one dollar: zero on the device first, the guide closes; cancelling keeps the code.
  Data::player.crowns = 10000;
  screen().withdraw_ZIB();
  press("Button_cancel_withdraw");
  EXPECT_EQ(Data::currency, "MOXA");
  screen().confirmWithdrawRequest();
  EXPECT_FALSE(shown("Canvas_guide"));
  EXPECT_TRUE(log_contains("request_withdraw"));
  // The session is not up here: nothing left, so the balance comes back and the player is told.
  EXPECT_EQ(Data::player.crowns, 10000);
  EXPECT_TRUE(shown("Canvas_withdraw_refused"));
  EXPECT_EQ(text("withdraw_refused_text"),
            "Withdrawal not sent: the server cannot be reached. Your balance is unchanged.");
}

// An empty amount switches the sentence to the whole balance. Among refusals, balance_too_low has
// a wording of its own, daily_cap appears as sent, and an empty reason drops the colon too.
TEST(WithdrawalTexts, TheConfirmationAndTheRefusal) {
  struct Case {
    const char* currency;
    const char* amount;
    const char* text;
  } confirmations[] = {
      {"GAME", "49", "Withdraw 49 to your Orvane Game Account?"},
      {"MOXA", "100", "Withdraw 100 MOXA to your wallet?"},
      {"ENJ", "", "Withdraw your whole balance as ENJ to your wallet?"},
      {"MF_DRAMS", "210", "Withdraw 210 Drams to your Mirefall Account?"},
      {"LOOM_GEMS", "210", "Withdraw 210 Gems to your Skyloom Account?"},
      {"TW_PEARLS", "21", "Withdraw 21 Pearls to your Tidewatch Account?"},
  };
  for (const auto& c : confirmations) EXPECT_EQ(MainMenu::withdraw_confirm_text(c.currency, c.amount), c.text);
  EXPECT_EQ(MainMenu::withdraw_refusal_text("balance_too_low"), "Withdrawal refused: balance too low");
  EXPECT_EQ(MainMenu::withdraw_refusal_text("daily_cap"), "Withdrawal refused: daily_cap");
  EXPECT_EQ(MainMenu::withdraw_refusal_text(""), "Withdrawal refused");
}

// The cut goes towards zero: -5.55 gives -5.5, where rounding down would give -5.6. 1e300 must
// come back unchanged although no integer type could hold it, and NaN becomes 0.
TEST(BalanceTexts, CutNotRounded) {
  struct Case {
    double value;
    int decimals;
    double cut;
  } cases[] = {{9999.99, 1, 9999.9}, {0.3, 1, 0.3},    {0.29, 1, 0.2},    {0.999999, 2, 0.99},
               {10000, 1, 10000},    {-5.55, 1, -5.5}, {1e300, 1, 1e300}, {std::nan(""), 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(MainMenu::truncated(c.value, c.decimals), c.cut) << c.value;
  // Rounded, this would read 10000, the one-dollar amount that the balance has not reached.
  EXPECT_EQ(MainMenu::balance_text(9999.99), "9999.9");
  EXPECT_EQ(MainMenu::balance_text(-std::numeric_limits<double>::infinity()), "0");
}

}  // namespace
}  // namespace main_test
