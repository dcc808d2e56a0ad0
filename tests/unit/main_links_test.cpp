// The main screen's links and the clipboard's referral link, with an EVM wallet and an
// e-mail wallet, and the partner panels.

#include "support/main_fixture.hpp"

namespace main_test {
namespace {

using Links = MainFixture;

// The rows cover both forms of the player's id: most survey and video links take it with the qzp_
// prefix, while games_offerwall and the shared Faucet address take the bare number. Wallets are
// percent-encoded, so that a + or & in one cannot change the query: "a b&c=d" becomes
// a%20b%26c%3Dd.
TEST_F(Links, EveryLinkCarriesThePlayersValues) {
  Data::player.Id = 4711;
  start();
  // Expected addresses are built from the configuration in use, so the table holds for whatever
  // hosts it names.
  const std::string api = config.api, web2 = config.web2;
  struct Case {
    const char* wallet;
    const char* handler;
    std::string opened;
  } cases[] = {
      {"0xabcDEF0123456789abcdef0123456789ABCDEF01", "launch_theorem",
       api + "/theorem_load.php?uuid=qzp_4711&wallet=0xabcDEF0123456789abcdef0123456789ABCDEF01"},
      {"ann+1@example.com", "launch_theorem", api + "/theorem_load.php?uuid=qzp_4711&wallet=ann%2B1%40example.com"},
      {"ann+1@example.com", "launch_cpxresearch",
       api + "/cpxresearch_load.php?uuid=qzp_4711&wallet=ann%2B1%40example.com"},
      {"ann+1@example.com", "launch_adscend", web2 + "/adscend_load.php?uuid=qzp_4711&wallet=ann%2B1%40example.com"},
      {"a b&c=d", "games_offerwall", api + "/myappfree_load.php?uuid=4711&wallet=a%20b%26c%3Dd"},
      {"x", "launch_videos", config.faucet_video_link + "qzp_4711"},
      {"x", "share_on_twitter",
       config.twitter_share_link + "?text=Get%20$moxa%20for%20free%20with%20this%20app:&url=" + web2 + "/Faucet/4711"},
      {"x", "share_on_facebook", config.facebook_sharer_link + "?u=" + config.facebook_link},
      {"x", "facebook", config.facebook_link},
      {"x", "telegram", config.telegram_link},
      {"x", "discord", config.discord_link},
      {"x", "twitter", config.twitter_link},
      {"x", "more_games", config.more_games_link},
      {"x", "privacy", config.privacy_link},
      {"x", "terms", config.terms_link},
      {"x", "pcversion", config.pcversion_link},
      {"x", "stormkeep", config.stormkeep_link},
      {"x", "SkyloomStore", config.skyloom_store_link},
      {"x", "SkyloomWebsite", config.skyloom_website_link},
      {"x", "MirefallStore", config.mirefall_store_link},
      {"x", "MirefallWebsite", config.mirefall_website_link},
      {"x", "TidewatchStore", config.tidewatch_store_link},
      {"x", "TidewatchWebsite", config.tidewatch_website_link},
  };
  for (const auto& c : cases) {
    // The wallet changes after start(), so a handler has to read it when it is called and not keep
    // an earlier copy.
    Data::player.Wallet = c.wallet;
    std::string why;
    // Handlers are called by name on the camera object, without a button. An unknown name stops
    // the test here with the reason, before an address opened by an earlier row could be compared.
    ASSERT_TRUE(engine->invoke_on(*engine->find("Main Camera"), c.handler, &why)) << why;
    EXPECT_EQ(browser.last_opened().value_or(""), c.opened) << c.handler << " " << c.wallet;
  }
}

TEST_F(Links, TheReferralLinkGoesToTheClipboard) {
  Data::player.Id = 4711;
  start();
  press("Button_copy_ref");
  // This is the same address that share_on_twitter passes as its url, with the bare id.
  EXPECT_EQ(clipboard.text(), config.web2 + "/Faucet/4711");
}

// A browser that takes no address, as a desktop without one.
class NoBrowser final : public Browser {
 protected:
  // Reports each address as failed instead of opening it. The toast test below expects that
  // address in its message.
  void launch(const std::string& address) override { failed(address); }
};

TEST_F(Links, EveryActionSaysWhatHappenedInAToastThatGoesAfterItsTime) {
  Data::player.Id = 4711;
  start();
  // No toast at the start, so the one seen next comes from the press.
  EXPECT_FALSE(shown("Toast"));
  press("Button_copy_ref");
  EXPECT_TRUE(shown("Toast"));
  EXPECT_EQ(text("Toast_text"), "Link copied");
  engine->advance(2.4);
  EXPECT_TRUE(shown("Toast"));
  // The two advances add up to 2.6 s, so the checks stand on either side of the 2.5 s limit: still
  // shown at 2.4, gone at 2.6.
  engine->advance(0.2);
  EXPECT_FALSE(shown("Toast")) << "the toast stayed past its 2.5 s";

  NoBrowser none;
  engine->provide<Browser>(none);
  std::string why;
  ASSERT_TRUE(engine->invoke_on(*engine->find("Main Camera"), "telegram", &why)) << why;
  frame();
  EXPECT_TRUE(shown("Toast"));
  EXPECT_EQ(text("Toast_text"), "No browser to open the link: " + config.telegram_link);
  // The local `none` ends with this test body, so the fixture's own browser is put back before
  // that.
  engine->provide<Browser>(browser);
}

TEST_F(Links, ThePartnerPanelsAndTheOptionsToggle) {
  start();
  for (const char* key : {"skyloom", "mirefall", "tidewatch"}) {
    const std::string canvas = std::string("Canvas_") + key;
    // Builds the button's name by raising the key's first letter: "skyloom" gives
    // Options_toggleSkyloom. The arithmetic holds for lowercase ASCII keys only. The canvas and
    // close button keep the key as it is.
    press("Options_toggle" + std::string(1, static_cast<char>(key[0] - 'a' + 'A')) + (key + 1));
    EXPECT_TRUE(shown(canvas));
    press(std::string(key) + "_close");
    EXPECT_FALSE(shown(canvas));
  }
  press("Button_Options");
  EXPECT_TRUE(shown("Canvas_Options"));
  // The options panel is opened by one button and closed by another, its own toggle.
  press("Options_toggleOptions");
  EXPECT_FALSE(shown("Canvas_Options"));
}

}  // namespace
}  // namespace main_test
