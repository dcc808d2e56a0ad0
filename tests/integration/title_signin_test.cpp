// The sign-in end to end against loopback peers for the API host and the second web
// host: the pre-login query, the checks on the typed text, the Enjin wallet check, the
// sign-in request and reply, the device report, the retry budget and the start-up
// restore of the saved details.
//
// [SECTION] Pre-login query
// [SECTION] Sign-in by kind
// [SECTION] Checks on the text
// [SECTION] Reply checks
// [SECTION] Failures and the retry budget
// [SECTION] Device report
// [SECTION] Start-up restore

#include "title_harness.hpp"

using namespace title_test;

namespace {

// Typed into the field and then expected unchanged in the request, in Data::player and in the
// preferences. Its letters are upper case, so a step that changed the case of an address on the
// way would fail these tests.
const std::string kEvm = "0x52908400098527886E0F7030069857D2E4169EE7";
using Field = std::pair<std::string, std::string>;

// A title screen whose peers answer every path as a healthy dev server would.
class SignIn : public ::testing::Test {
 protected:
  // Only builds the harness and sets the answers; nothing runs until start(). A test can therefore
  // replace an answer, as the last one given for a path counts, or seed preferences before the
  // title screen reads them.
  void SetUp() override {
    h = std::make_unique<Harness>(conditions());
    h->api.answer(kCookie, record(prelogin_entries()));
    h->api.answer(kLogin, record(signin_entries()));
    h->api.answer(kDevice, R"({"risk":{"score":17,"threshold":80},"other":true})");
    // A refusal is the default, so a text that is no EVM address is handled as not being an Enjin
    // wallet unless a test answers with success.
    h->web2.answer(kWallet, "response:fail");
  }
  // Called from SetUp() and not from a constructor, so that an override in a derived fixture takes
  // effect.
  virtual Conditions conditions() { return {}; }

  // For tests in which the pre-login query succeeds. A failed ASSERT inside a helper leaves only
  // the helper, so the test body still runs on with the failure recorded. Tests whose query never
  // completes call h->start() directly and wait for something else.
  void start() {
    h->start();
    ASSERT_TRUE(h->prelogin_done());
  }
  bool reaches_main() {
    return h->run_until([&] { return h->engine->scene_name() == "Main"; });
  }
  // Text and toggle are set before the press because the press is what checks them. It does not
  // wait for any reply: the caller follows it with reaches_main() or its own run_until().
  void sign_in(const std::string& text) {
    h->type(text);
    h->tick_eula();
    h->press("Button_Login");
  }

  // A pointer, so that tests looping over cases can put a fresh harness in place for each one.
  // Such a harness has none of the answers from SetUp() and must be given its own. In that
  // assignment the new harness is constructed before the old one is destroyed.
  std::unique_ptr<Harness> h;
};

// ---- [SECTION] Pre-login query ------------------------------------------------------------

TEST_F(SignIn, PreLoginQuerySendsItsFieldsAndStoresEveryKey) {
  start();
  const auto sent = h->api.seen(kCookie);
  ASSERT_EQ(sent.size(), 1u);
  // The comparison covers the order of the fields as well as their values. With no "geo"
  // preference stored, the region goes out as "-".
  EXPECT_EQ(sent[0].fields, (Entries{{"auto_refer", "0"}, {"geo", "-"}, {"device_id", "device-1234"}}));
  EXPECT_EQ(sent[0].header_content_type, "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(Data::referrer_table_id, "77");
  EXPECT_EQ(Data::audiomob, 11);
  EXPECT_EQ(Data::odeeo, 12);
  EXPECT_EQ(Data::gadsme, 13);
  EXPECT_EQ(Data::iion, 14);
  EXPECT_EQ(Data::geo, "GB");
  EXPECT_EQ(Data::version, 40);
  EXPECT_EQ(Data::server_status_10, 1);
  EXPECT_EQ(Data::server_count_1, 11);
  EXPECT_EQ(Data::server_count_10, 20);
  EXPECT_EQ(Data::heuristics, 3);
  EXPECT_EQ(Data::ipaddress, "") << "the title screen does not read \"ipaddress:\"";
  EXPECT_EQ(h->pref_text("geo"), "GB");
  // The reply's floor is 40 and the app reports version 45 in its sign-in request, so 40 <= 45 is
  // no mismatch.
  EXPECT_FALSE(h->library().versionMissmatch);
  EXPECT_TRUE(log_contains(record(prelogin_entries()))) << "the body is logged in full";
}

TEST_F(SignIn, TheSlotButtonsOpenOnlyWithThePreLoginReply) {
  // Counts the open slots instead of stopping at the first wrong one, so a failure shows how many
  // of the ten were open.
  const auto slots_open = [&] {
    int open = 0;
    for (int n = 1; n <= 10; ++n) open += h->widget<Button>("ServerButton" + std::to_string(n)).interactable ? 1 : 0;
    return open;
  };
  h->start();  // the first frame: the query is on its way, nothing has answered yet
  EXPECT_EQ(slots_open(), 0) << "the layout starts them closed, as Button_Login";
  ASSERT_TRUE(h->prelogin_done());
  EXPECT_EQ(slots_open(), 10);
}

// The stored region is what the query sends. The reply's region goes to Data::geo for this run,
// but reaches the preference only when none was there: here "FR" survives "GB", while the first
// test starts without one and ends with "GB" stored.
TEST_F(SignIn, TheFirstUsableRegionIsKeptForGood) {
  h->prefs.set_string("geo", "FR");
  start();
  EXPECT_EQ(h->api.seen(kCookie)[0].fields[1], (Field{"geo", "FR"}));
  EXPECT_EQ(Data::geo, "GB") << "this run uses the reply's region";
  EXPECT_EQ(h->pref_text("geo"), "FR");
}

TEST_F(SignIn, AVersionFloorAboveTheAppShowsTheVersionPanelAndStillReadsToTheEnd) {
  // 46 is one above the app's 45, which is enough for the panel. The second change closes slot 2,
  // whose port is 7852, so that the test can see that the status keys were still applied after the
  // mismatch.
  h->api.answer(kCookie, record(prelogin_entries(), {{"version:", "46"}, {"7852status:", "0"}}));
  start();
  // start() returns as soon as the pre-login is done, so one more frame is run before the panel is
  // looked at.
  h->frame();
  EXPECT_TRUE(h->enabled("Canvas_Version"));
  EXPECT_TRUE(h->widget<Button>("Button_Login").interactable);
  EXPECT_FALSE(h->widget<Button>("ServerButton2").interactable) << "the server buttons were updated";
}

// The pre-login query goes by the body and not by the HTTP status, so a 500 with a usable record
// costs nothing from the retry budget. The device report differs: there a 500 is retried.
TEST_F(SignIn, AnHttpErrorStatusIsReadLikeAnyOtherBody) {
  h->api.answer(kCookie, record(prelogin_entries()), 500);
  start();
  EXPECT_EQ(Data::geo, "GB");
  EXPECT_EQ(h->library().FailSafe, 0);
}

TEST_F(SignIn, AGarbledPreLoginReplyEndsAtTheBadKeyAndKeepsWhatItStored) {
  // Keys are stored one at a time as they are read, so those before "advert2:" keep their new
  // values and the rest keep their defaults. Data::geo staying "-" shows that neither the record's
  // own region nor the one appended here was reached.
  h->api.answer(kCookie, record(prelogin_entries(), {{"advert2:", "lots"}}) + ";geo:US");
  h->start();
  // There is no completion to wait for, so a fixed time is given, long enough for an unwanted
  // second query to show up in the count below.
  h->settle(300ms);
  EXPECT_EQ(Data::referrer_table_id, "77");
  EXPECT_EQ(Data::audiomob, 11);
  EXPECT_EQ(Data::odeeo, 10) << "not stored";
  EXPECT_EQ(Data::geo, "-");
  EXPECT_FALSE(h->widget<Button>("Button_Login").interactable);
  EXPECT_TRUE(log_contains("reply key \"advert2:\": \"lots\" is not an integer"));
  EXPECT_EQ(h->api.count(kCookie), 1) << "no retry";
  EXPECT_EQ(h->library().FailSafe, 0);
}

// ---- [SECTION] Sign-in by kind ---------------------------------------------------------------

TEST_F(SignIn, AnEvmAddressSignsInAndReachesMain) {
  start();
  // Set by hand so that the check after the sign-in sees it being cleared and not merely at its
  // starting value.
  h->library().account_delete = true;  // an account deleted earlier in the run
  sign_in(kEvm);
  EXPECT_TRUE(h->enabled("Canvas_loading"));
  // Button_Login takes the first slot. Slot n has port 7850 + n, so slot 1 gives 7851, as
  // ServerButton4 gives 7854 and ServerButton6 gives 7856 in the tests below.
  EXPECT_EQ(Data::server_port, 7851);
  ASSERT_TRUE(reaches_main());

  EXPECT_EQ(h->web2.count(kWallet), 0) << "an EVM address needs no wallet check";
  const auto login = h->api.seen(kLogin);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(
      login[0].fields,
      (Entries{{"wallet", kEvm}, {"version", "45"}, {"chain", "EVM"}, {"geo", "GB"}, {"device_id", "device-1234"}}));
  EXPECT_TRUE(h->library().failed_to_connect_to_server);
  EXPECT_FALSE(h->library().account_delete) << "a new sign-in clears the deletion";

  // Every key of the reply, stored.
  const Player& p = Data::player;
  EXPECT_EQ(p.Wallet, kEvm);
  EXPECT_EQ(p.Id, 4242);
  EXPECT_EQ(p.chain, "EVM");
  EXPECT_EQ(p.audio, 7);
  EXPECT_EQ(p.video, 2);
  EXPECT_EQ(p.audiomob, 3);
  EXPECT_EQ(p.gadsme, 1);
  EXPECT_EQ(p.odeeo, 3);
  EXPECT_DOUBLE_EQ(p.crowns, 1250.5);
  EXPECT_DOUBLE_EQ(p.lifetime_crowns, 98765.25);
  EXPECT_EQ(p.referral_count, 4);
  EXPECT_DOUBLE_EQ(p.referral_crowns, 120);
  EXPECT_DOUBLE_EQ(p.crowns_per_ad, 12.5);
  EXPECT_DOUBLE_EQ(p.crowns_per_video, 20);
  EXPECT_TRUE(Data::UserConsented);
  // These three caps were 11, 12 and 13 after the pre-login reply; the sign-in reply replaces
  // them.
  EXPECT_EQ(Data::audiomob, 20);
  EXPECT_EQ(Data::odeeo, 25);
  EXPECT_EQ(Data::gadsme, 30);
  EXPECT_DOUBLE_EQ(Data::daily_limit, 100000);
  EXPECT_DOUBLE_EQ(Data::daily_pool, 4500.75);
  EXPECT_DOUBLE_EQ(Data::audiomob_crowns, 12.5);
  EXPECT_DOUBLE_EQ(Data::odeeo_crowns, 10);
  EXPECT_DOUBLE_EQ(Data::gadsme_crowns, 15);
  EXPECT_EQ(Data::ipaddress, "203.0.113.9");

  // The preferences.
  EXPECT_EQ(h->pref_text("savedEmail"), kEvm);
  EXPECT_EQ(h->prefs.get_int("userDataSaved"), 1);
  EXPECT_EQ(h->prefs.get_int("eulaconfirm"), 1);
  EXPECT_EQ(h->pref_text("walletEVM"), kEvm);
  EXPECT_EQ(h->pref_text("savedChain"), "EVM Wallet (BSC, ETH)");
  // This key outlives the run and makes the same text pass as an EVM address later on; see
  // ARememberedTextCountsAsAnEvmAddress.
  EXPECT_EQ(h->prefs.get_int("valid_login:" + kEvm), 1);

  // The device report and its reply.
  const auto report = h->api.seen(kDevice);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].header_content_type, "application/json");
  EXPECT_EQ(report[0].header_accept, "application/json");
  // ordered_json keeps the members in the order they were sent, where the plain json type would
  // sort them by name, so the list below checks the order too.
  const auto body = nlohmann::ordered_json::parse(report[0].body);
  std::vector<std::string> members;
  for (const auto& [k, v] : body.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"accountId", "app_name", "signals"}));
  // The id is sent as a JSON string: the number 4242 would not compare equal to this text.
  EXPECT_EQ(body["accountId"], "4242");
  EXPECT_EQ(body["app_name"], h->config.package);
  EXPECT_TRUE(body["signals"].is_object());
  EXPECT_EQ(body["signals"]["package"], h->config.package);
  EXPECT_EQ(Data::r_score, 17);
  EXPECT_EQ(Data::r_threshold, 80);
}

// The request can only call this account "unknown", as the text is no EVM address and the wallet
// check refused it. The "chain:" of the reply settles the kind, and with it which wallet
// preference is written. The spaces around the text are gone before the wallet check is sent.
TEST_F(SignIn, AnEmailGoesThroughTheFailedEnjinCheckToAnEmailAccount) {
  h->api.answer(kLogin, record(signin_entries(), {{"chain:", "email"}}));
  start();
  sign_in("  someone@example.com  ");
  ASSERT_TRUE(reaches_main());
  const auto check = h->web2.seen(kWallet);
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0].fields, (Entries{{"wallet", "someone@example.com"}}));
  EXPECT_EQ(h->api.seen(kLogin).at(0).fields.at(2), (Field{"chain", "unknown"}));
  EXPECT_EQ(Data::player.chain, "email");
  EXPECT_EQ(h->pref_text("walletEmail"), "someone@example.com");
  EXPECT_EQ(h->pref_text("savedChain"), "Email");
  // "<absent>" is what pref_text gives for a key that is not stored, which keeps a missing
  // preference apart from an empty one.
  EXPECT_EQ(h->pref_text("walletENJ"), "<absent>");
  EXPECT_TRUE(h->library().failed_to_connect_to_server);
  EXPECT_FALSE(h->prefs.has_key("valid_login:someone@example.com"));
}

TEST_F(SignIn, AnEnjinWalletBecomesAnEnjinAccount) {
  h->web2.answer(kWallet, "response:success|wallet:ok");
  h->api.answer(kLogin, record(signin_entries(), {{"chain:", "enjin"}}));
  start();
  sign_in("efDZmWZ8d4XvNMcJdRKh8FfV");
  // The Enjin preferences are checked once when they appear and again in Main, so a later step of
  // the sign-in that overwrote them would be caught.
  ASSERT_TRUE(h->run_until([&] { return h->pref_text("savedChain") == "Enjin Wallet"; }));
  EXPECT_EQ(h->pref_text("walletENJ"), "efDZmWZ8d4XvNMcJdRKh8FfV");
  ASSERT_TRUE(reaches_main());
  EXPECT_EQ(h->pref_text("walletENJ"), "efDZmWZ8d4XvNMcJdRKh8FfV");
  EXPECT_EQ(h->pref_text("savedChain"), "Enjin Wallet");
  EXPECT_EQ(h->pref_text("walletEmail"), "<absent>");
}

TEST_F(SignIn, AWalletCheckReplyTooShortForTheLookupEndsTheAttempt) {
  h->web2.answer(kWallet, "nope");
  start();
  sign_in("someone@example.com");
  ASSERT_TRUE(h->run_until([&] { return log_contains("routine ended by an error"); }));
  // The error is already logged here; the extra time lets a sign-in request that should not follow
  // reach the peer and be counted.
  h->settle();
  EXPECT_EQ(h->api.count(kLogin), 0);
  EXPECT_EQ(h->pref_text("savedEmail"), "<absent>");
  EXPECT_TRUE(h->enabled("Canvas_loading"));
}

// ---- [SECTION] Checks on the text ------------------------------------------------------------

TEST_F(SignIn, AnEvmAddressWithSpacesIsTestedUntrimmedFirstThenTrimmed) {
  start();
  sign_in("  " + kEvm + "  ");
  ASSERT_TRUE(reaches_main());
  // The text as typed fails the address test and so is not remembered. Only the trimmed form
  // passes and gets a key.
  EXPECT_FALSE(h->prefs.has_key("valid_login:  " + kEvm + "  "));
  EXPECT_EQ(h->prefs.get_int("valid_login:" + kEvm), 1);
  EXPECT_EQ(h->api.seen(kLogin).at(0).fields.at(0), (Field{"wallet", kEvm}));
  EXPECT_EQ(h->web2.count(kWallet), 0);
}

// Trimming removes spaces but not tabs. The text therefore fails the address test in both forms,
// and the wallet check receives it with its tabs.
TEST_F(SignIn, AnAddressInTabsIsNotTrimmedAndGoesToTheWalletCheck) {
  start();
  sign_in("\t" + kEvm + "\t");
  ASSERT_TRUE(h->run_until([&] { return h->web2.count(kWallet) == 1; }));
  EXPECT_EQ(h->web2.seen(kWallet)[0].fields[0].second, "\t" + kEvm + "\t");
}

TEST_F(SignIn, ARememberedTextCountsAsAnEvmAddress) {
  // Seeds the key that a valid address would have left behind. It lets a text that is plainly no
  // address skip the wallet check.
  h->prefs.set_int("valid_login:player-one", 1);
  start();
  sign_in("player-one");
  ASSERT_TRUE(reaches_main());
  EXPECT_EQ(h->web2.count(kWallet), 0);
  EXPECT_EQ(h->pref_text("walletEVM"), "player-one");
  EXPECT_EQ(h->api.seen(kLogin).at(0).fields.at(2), (Field{"chain", "unknown"})) << "the request tests it again";
}

TEST_F(SignIn, EmptyTextAndThePlaceholderSendNothing) {
  start();
  h->tick_eula();
  h->type("");
  h->press("Button_Login");
  EXPECT_EQ(h->text("LoginField_email"), "Enter Wallet Address");
  // The first press has put the placeholder in the field, so this second one tests that the
  // placeholder is refused as if it were empty and not sent as a wallet.
  h->press("Button_Login");
  EXPECT_EQ(h->text("LoginField_email"), "Enter Wallet Address");
  EXPECT_FALSE(h->enabled("Canvas_loading"));
  EXPECT_EQ(Data::server_port, 0) << "PreLogin stopped before choosing a slot";

  // Through a slot button, Login only hides the indicator again.
  h->press("ServerButton4");
  EXPECT_FALSE(h->enabled("Canvas_loading"));
  EXPECT_EQ(Data::server_port, 7854);
  h->settle();
  // Counts are never negative, so a sum of zero means that neither peer was asked.
  EXPECT_EQ(h->api.count(kLogin) + h->web2.count(kWallet), 0);
}

// The toggle starts off, and tick_eula() is left out on purpose. The refusal comes after PreLogin
// has stored its valid_login key but before the details are saved, hence one preference present
// and the other absent.
TEST_F(SignIn, TheEulaToggleOffAsksForTheTermsAndSendsNothing) {
  start();
  h->type(kEvm);
  h->press("Button_Login");
  EXPECT_EQ(h->text("Popup_message_text"), "You must accept the Terms & Conditions");
  EXPECT_EQ(h->widget<Toggle>("eulaconfirm").normal_colour, h->library().colors["yellow"].to_colour());
  EXPECT_FALSE(h->enabled("Canvas_loading"));
  EXPECT_EQ(h->prefs.get_int("valid_login:" + kEvm), 1) << "PreLogin remembers the valid address first";
  h->settle();
  EXPECT_EQ(h->api.count(kLogin), 0);
  EXPECT_EQ(h->pref_text("savedEmail"), "<absent>");
}

TEST_F(SignIn, ASlotPressSignsInOnThatSlotsPort) {
  start();
  h->type(kEvm);
  h->tick_eula();
  h->press("ServerButton6");
  EXPECT_EQ(Data::server_port, 7856);
  EXPECT_FALSE(h->enabled("Canvas_ServerSelect"));
  ASSERT_TRUE(reaches_main());
}

// ---- [SECTION] Reply checks ------------------------------------------------------------------

TEST_F(SignIn, AddressFlagsOfTheReply) {
  struct Case {
    Entries changes;
    bool vpn_panel, ip_limit, main;
  };
  // For "vpn:" and "proxy:" the value 1 brings the VPN panel while 2 passes. "proxy:" also has an
  // upper bound: 5 still signs in and 6 shows the address limit, so those two rows hold the
  // boundary from both sides.
  const Case cases[] = {
      {{{"vpn:", "1"}}, true, false, false},
      {{{"relay:", "1"}}, true, false, false},
      {{{"tor:", "1"}}, true, false, false},
      {{{"proxy:", "1"}}, true, false, false},
      {{{"proxy:", "6"}}, false, true, false},
      {{{"proxy:", "5"}}, false, false, true},
      {{{"proxy:", "2"}, {"vpn:", "2"}}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(record({}, c.changes));
    h = std::make_unique<Harness>();
    h->api.answer(kCookie, record(prelogin_entries()));
    h->api.answer(kLogin, record(signin_entries(), c.changes));
    h->api.answer(kDevice, R"({"risk":{"score":1,"threshold":2}})");
    start();
    sign_in(kEvm);
    // The indicator goes in refused and accepted cases alike, so one wait serves both. What sets
    // them apart is checked after the settling time, which is longer where the scene still has to
    // change.
    ASSERT_TRUE(h->run_until([&] { return !h->enabled("Canvas_loading"); }));
    h->settle(c.main ? 600ms : 150ms);
    EXPECT_EQ(h->engine->scene_name() == "Main", c.main);
    if (c.main) continue;
    // The flags are judged before the device report, so a refused address never sends one.
    EXPECT_EQ(h->api.count(kDevice), 0);
    EXPECT_EQ(h->enabled("Canvas_ip_limit"), c.ip_limit);
    EXPECT_EQ(h->enabled("Canvas_Device"), c.vpn_panel);
    if (c.vpn_panel) {
      EXPECT_EQ(h->text("device_text_Title_changeable"), "VPNs");
      EXPECT_EQ(h->text("device_issue_text"),
                "VPNs are not permitted for this App. If you are not getting adverts please try again another day.");
    }
  }
}

TEST_F(SignIn, WrongVersionShowsTheVersionPanel) {
  // This body is matched as a whole and is no record of keys; the next test shows that a single
  // extra character turns it into one.
  h->api.answer(kLogin, "wrong_version");
  start();
  sign_in(kEvm);
  ASSERT_TRUE(h->run_until([&] { return h->enabled("Canvas_Version"); }));
  EXPECT_FALSE(h->enabled("Canvas_loading"));
  EXPECT_TRUE(h->screen().version_wrong);
  EXPECT_EQ(h->api.count(kDevice), 0);
}

TEST_F(SignIn, WrongVersionWithALineBreakIsReadAsARecordAndEndsAtTheFirstKey) {
  h->api.answer(kLogin, "wrong_version\n");
  start();
  sign_in(kEvm);
  ASSERT_TRUE(h->run_until([&] { return log_contains("reply key \"id:\""); }));
  h->settle();
  EXPECT_FALSE(h->enabled("Canvas_Version"));
  EXPECT_FALSE(h->enabled("Canvas_loading"));
  // The wallet is already set although reading failed at the first key, so it does not come from
  // the reply. The id does, and stays 0.
  EXPECT_EQ(Data::player.Wallet, kEvm);
  EXPECT_EQ(Data::player.Id, 0);
  EXPECT_EQ(h->engine->scene_name(), "Titlescreen");
}

TEST_F(SignIn, AnUnreadableValueEndsTheReplyWithWhatWasStoredKept) {
  h->api.answer(kLogin, record(signin_entries(), {{"crowns_per_ad:", "n/a"}, {"all_consents:", "yes"}}));
  start();
  sign_in(kEvm);
  ASSERT_TRUE(h->run_until([&] { return log_contains("reply key \"crowns_per_ad:\""); }));
  h->settle();
  // "referral_crowns:" is read before the bad value and kept. Reading stops there, so the values
  // after it, the caps among them, are untouched and no device report is sent.
  EXPECT_DOUBLE_EQ(Data::player.referral_crowns, 120);
  EXPECT_DOUBLE_EQ(Data::player.crowns_per_ad, 0);
  EXPECT_FALSE(Data::UserConsented);
  EXPECT_EQ(Data::audiomob, 11) << "the caps of the pre-login reply stay";
  EXPECT_EQ(h->api.count(kDevice), 0);
  EXPECT_EQ(h->api.count(kLogin), 1) << "no retry";
}

// A reply the reading cannot use says why under the field when it names a reason; the
// indicator goes, the button can be pressed again, and the next attempt takes the line away.
TEST_F(SignIn, ARefusedSignInShowsTheServersReasonUnderTheField) {
  struct Case {
    std::string body;
    std::string shown;  // empty: Login_error_text stays hidden
  };
  // A filled "error:" wins over "response:". An empty one falls back to "response:", whose value
  // ends at the semicolon, so "maintenance;more" shows "maintenance". With both empty a general
  // sentence is shown, and a body with neither key leaves the line hidden.
  const Case cases[] = {
      {"response:bad_request|error:not an EVM address, an Enjin wallet or an e-mail address",
       "not an EVM address, an Enjin wallet or an e-mail address"},
      {"response:account_locked", "account_locked"},
      {"error:|response:maintenance;more", "maintenance"},
      {"response:|error:", "The sign-in was refused"},
      {record(signin_entries(), {{"crowns:", "lots"}}), ""},  // names no reason: as before
      {"wrong_version\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    h = std::make_unique<Harness>();
    // Every case waits for the same log text, so lines left from the case before would end the
    // wait too early.
    clear_captured();
    h->api.answer(kCookie, record(prelogin_entries()));
    h->api.answer(kLogin, c.body);
    start();
    sign_in(kEvm);
    ASSERT_TRUE(h->run_until([&] { return log_contains("routine ended by an error"); }));
    h->settle(100ms);
    EXPECT_EQ(h->engine->scene_name(), "Titlescreen");
    EXPECT_FALSE(h->enabled("Canvas_loading"));
    EXPECT_TRUE(h->widget<Button>("Button_Login").interactable);
    EXPECT_EQ(h->enabled("Login_error_text"), !c.shown.empty());
    if (c.shown.empty()) continue;
    EXPECT_EQ(h->text("Login_error_text"), c.shown);
    // The next attempt starts without it.
    h->api.answer(kLogin, "");
    // The empty reply set just before names no reason, so the line can neither be renewed nor
    // hidden by a success: its absence one frame later comes from the start of the attempt.
    h->press("Button_Login");
    h->frame();
    EXPECT_FALSE(h->enabled("Login_error_text"));
  }
}

TEST_F(SignIn, ConsentIsOnlyExactlyOneAndTheCapsDefaultTo50BeforeTheirKeys) {
  // "1 " with its trailing space is not "1", so it gives no consent. The bad "l_odeeo:" stops the
  // reading between the caps: audiomob has its 20, while the other two show the 50 that replaced
  // the pre-login values 12 and 13 before their keys were read.
  h->api.answer(kLogin, record(signin_entries(), {{"all_consents:", "1 "}, {"l_odeeo:", "x"}}));
  start();
  sign_in(kEvm);
  ASSERT_TRUE(h->run_until([&] { return log_contains("reply key \"l_odeeo:\""); }));
  EXPECT_FALSE(Data::UserConsented);
  EXPECT_EQ(Data::audiomob, 20);
  EXPECT_EQ(Data::odeeo, 50);
  EXPECT_EQ(Data::gadsme, 50);
}

TEST_F(SignIn, AnEmptyAddressFallsBackToTheDevicesOwnAddress) {
  h->api.answer(kLogin, record(signin_entries(), {{"ipaddress:", ""}}));
  start();
  sign_in(kEvm);
  ASSERT_TRUE(reaches_main());
  // Either the host name resolved to an IPv4 address, or the failure was logged.
  if (Data::ipaddress.empty()) {
    EXPECT_TRUE(log_contains("Error getting IP address: "));
  } else {
    // A dot tells a dotted IPv4 address from an IPv6 one written with colons.
    EXPECT_NE(Data::ipaddress.find('.'), std::string::npos) << Data::ipaddress;
  }
}

// ---- [SECTION] Failures and the retry budget --------------------------------------------------

TEST_F(SignIn, EveryReplyEmptySendsThePreLoginQuery52TimesAndThenNothingIsRetried) {
  h->api.answer(kCookie, "");
  h->api.answer(kLogin, "");
  h->start();
  // FailSafe counts retries, not requests. The first query and 51 retries make the 52 requests
  // expected below; the reply to the last one finds the budget spent, and the settling time shows
  // that no 53rd follows.
  ASSERT_TRUE(h->run_until([&] { return h->library().FailSafe == 51; }));
  h->settle(300ms);
  EXPECT_EQ(h->api.count(kCookie), 52);
  EXPECT_TRUE(log_contains("empty response"));
  EXPECT_FALSE(h->widget<Button>("Button_Login").interactable);
  for (int n = 1; n <= 10; ++n)
    EXPECT_FALSE(h->widget<Button>("ServerButton" + std::to_string(n)).interactable) << "no reply opened slot " << n;
  // The player is told the routine gave up: the lost-connection panel of the panel loop.
  EXPECT_TRUE(h->enabled("Canvas_Device"));
  EXPECT_EQ(h->text("device_text_Title"), "Connection Lost");
  EXPECT_EQ(h->text("device_issue_text"), "Please restart the app");
  EXPECT_TRUE(log_contains("retry budget spent: fetchCookieData"));

  // The budget is spent for every other routine too; giving up hides the indicator.
  h->widget<Canvas>("Canvas_Device").enabled = false;
  h->widget<Button>("Button_Login").interactable = true;
  sign_in(kEvm);
  EXPECT_TRUE(h->enabled("Canvas_loading"));
  h->settle(300ms);
  EXPECT_EQ(h->api.count(kLogin), 1);
  EXPECT_FALSE(h->enabled("Canvas_loading")) << "\"Loading...\" does not stay for ever";
  EXPECT_TRUE(h->enabled("Canvas_Device"));
  EXPECT_FALSE(h->widget<Button>("Button_Login").interactable);
  EXPECT_TRUE(log_contains("retry budget spent: new_login"));
}

// Needs no peer answers, so it builds its own harness without the fixture. The address must be
// changed before start(), which sends the first query. Failed connections draw on the same budget
// of 51 as empty replies.
TEST(SignInFailures, ConnectionErrorsAreLoggedAndRetried) {
  Harness h;
  h.config.api = "http://127.0.0.1:1";  // nothing listens there
  h.start();
  ASSERT_TRUE(h.run_until([&] { return h.library().FailSafe == 51; }, 10000ms));
  EXPECT_TRUE(log_contains("Couldn't connect to server")) << "the client's error text";
}

// A reply body past net.max_reply_bytes (the shipped 1 MiB) is stopped, logged with its
// size and first 200 bytes, and retried like a connection error; nothing of it is stored.
TEST_F(SignIn, AReplyPastTheSizeLimitIsStoppedLoggedAndRetried) {
  // "HUGE" in place of 77 tells the two replies apart: finding 77 stored means that nothing of the
  // stopped body was used. The head must be longer than 200 bytes, or the two substr checks below
  // would look for the same text and contradict each other.
  const std::string head = record(prelogin_entries(), {{"referrer:", "HUGE"}});
  h->api.on(kCookie, [&](int n, const Seen&) {
    // n counts the requests for the path from zero, so only the first is oversized. 1 << 30 is
    // 1073741824, the declared length the log line must name.
    return n == 0 ? Answer{200, head, std::size_t{1} << 30} : Answer{200, record(prelogin_entries())};
  });
  start();
  EXPECT_EQ(h->api.count(kCookie), 2);
  EXPECT_EQ(h->library().FailSafe, 1);
  EXPECT_EQ(Data::referrer_table_id, "77");
  EXPECT_TRUE(log_contains("over the limit of 1048576 bytes (declared length 1073741824); its first 200 bytes: " +
                           head.substr(0, 200)));
  EXPECT_FALSE(log_contains(head.substr(0, 201))) << "no more of the body than its first 200 bytes";

  // The device report's reply too: logged, retried, and the sign-in goes on.
  h->api.on(kDevice, [](int n, const Seen&) {
    // 2 << 20 is 2097152 bytes, twice the limit.
    return n == 0 ? Answer{200, "{", 2u << 20} : Answer{200, R"({"risk":{"score":3,"threshold":9}})"};
  });
  sign_in(kEvm);
  ASSERT_TRUE(reaches_main());
  EXPECT_EQ(h->api.count(kDevice), 2);
  EXPECT_TRUE(log_contains("declared length 2097152"));
}

TEST_F(SignIn, ASignInRetriedAfterAnEmptyReplyKeepsTheIndicatorAndSucceeds) {
  // Requests 0 and 1 get an empty body and request 2 the record, which gives three requests and
  // two retries taken from the budget.
  h->api.on(kLogin, [](int n, const Seen&) { return Answer{200, n < 2 ? "" : record(signin_entries())}; });
  start();
  sign_in(kEvm);
  ASSERT_TRUE(reaches_main());
  EXPECT_EQ(h->api.count(kLogin), 3);
  EXPECT_EQ(h->library().FailSafe, 2);
}

// ---- [SECTION] Device report ------------------------------------------------------------------

TEST_F(SignIn, ADeviceReportAnsweredWith500IsRetried) {
  // A body of "oops" would end the sign-in if it were read, as the next test shows for text that
  // is no JSON. The second request therefore proves that the status is looked at first.
  h->api.on(kDevice, [](int n, const Seen&) {
    return n == 0 ? Answer{500, "oops"} : Answer{200, R"({"risk":{"score":3,"threshold":9}})"};
  });
  start();
  sign_in(kEvm);
  ASSERT_TRUE(reaches_main());
  EXPECT_EQ(h->api.count(kDevice), 2);
  EXPECT_EQ(Data::r_score, 3);
}

TEST_F(SignIn, ADeviceReplyThatIsNoJsonObjectEndsTheSignInOnTheTitleScreen) {
  // "[1,2]" is valid JSON but no object, and is refused like the others. An empty body is not
  // retried here, unlike an empty pre-login or sign-in reply.
  for (const char* body : {"", "not json", "[1,2]"}) {
    SCOPED_TRACE(body);
    h = std::make_unique<Harness>();
    h->api.answer(kCookie, record(prelogin_entries()));
    h->api.answer(kLogin, record(signin_entries()));
    h->api.answer(kDevice, body);
    start();
    sign_in(kEvm);
    // This only shows that the report has arrived at the peer. The settling time after it covers
    // the reading of the reply and would expose a retry.
    ASSERT_TRUE(h->run_until([&] { return h->api.count(kDevice) == 1; }));
    h->settle(300ms);
    EXPECT_EQ(h->engine->scene_name(), "Titlescreen");
    EXPECT_EQ(h->api.count(kDevice), 1) << "no retry";
    EXPECT_FALSE(h->enabled("Canvas_loading"));
  }
}

TEST_F(SignIn, ADeviceReplyWithoutRiskReadsAsZeros) {
  h->api.answer(kDevice, R"({"ok":true})");
  // Starts from a value other than zero, so that the 0 below has to have been written by the
  // reply.
  Data::r_score = 5;
  start();
  sign_in(kEvm);
  ASSERT_TRUE(reaches_main());
  EXPECT_EQ(Data::r_score, 0);
  EXPECT_EQ(Data::r_threshold, 0);
}

// ---- [SECTION] Start-up restore ---------------------------------------------------------------

TEST_F(SignIn, NoSavedDetailsOnlyStartsTheQuery) {
  start();
  EXPECT_EQ(h->text("LoginField_email"), "");
  EXPECT_NE(h->text("LoginField_placeholder"), "");
  EXPECT_FALSE(h->widget<Toggle>("eulaconfirm").is_on);
  EXPECT_EQ(h->widget<Dropdown>("ChainChoice").value, 0);
}

TEST_F(SignIn, SavedDetailsAreRestored) {
  struct Case {
    bool wallet_email_saved;
    std::string field;
  };
  // "walletEmail" is preferred for the field when the saved kind is Email; without it the text of
  // "savedEmail" is used. The two addresses differ so that the source can be told.
  for (const Case& c : {Case{true, "saved@example.com"}, Case{false, "typed@example.com"}}) {
    h = std::make_unique<Harness>();
    h->api.answer(kCookie, record(prelogin_entries()));
    // The preferences have to be in the store before start(), because the restore runs as the
    // title screen comes up.
    h->prefs.set_int("userDataSaved", 1);
    h->prefs.set_string("savedEmail", "typed@example.com");
    h->prefs.set_int("eulaconfirm", 1);
    h->prefs.set_string("savedChain", "Email");
    if (c.wallet_email_saved) h->prefs.set_string("walletEmail", "saved@example.com");
    start();
    EXPECT_EQ(h->text("LoginField_email"), c.field);
    EXPECT_EQ(h->text("LoginField_placeholder"), "");
    EXPECT_TRUE(h->widget<Toggle>("eulaconfirm").is_on);
    EXPECT_EQ(h->widget<Dropdown>("ChainChoice").value, 2);
    EXPECT_EQ(h->picture("Login_Icon"), "Images/PictoIcon_Mail_2");
    EXPECT_TRUE(log_contains("choice: Email"));
    // The dropdown's change event ran: the e-mail kind's own reward cards, not the EVM ones.
    EXPECT_EQ(h->text("chainoption1_text"), "Orvane Games");
    EXPECT_EQ(h->text("chainoption2_text"), "");
    EXPECT_FALSE(h->enabled("Canvas_reward_type_2"));
    EXPECT_EQ(h->pref_text("savedChain"), "Email");
  }
}

TEST_F(SignIn, DetailsSavedByASignInAreRestoredByTheNextStart) {
  start();
  sign_in(kEvm);
  ASSERT_TRUE(reaches_main());
  // Copied out first, as the store belongs to the harness that is about to be replaced.
  std::map<std::string, PrefValue> kept;
  for (const char* key : {"savedEmail", "walletEVM", "savedChain", "userDataSaved", "eulaconfirm"})
    kept[key] = h->prefs.get(key).value();

  // The next run of the app, with the same store.
  h = std::make_unique<Harness>();
  h->api.answer(kCookie, record(prelogin_entries()));
  for (const auto& [key, value] : kept) {
    // A preference keeps its type, so each value goes back through the setter for its own.
    // Anything that is no int is taken as a string, and std::get would throw if it were neither.
    if (std::holds_alternative<int>(value))
      h->prefs.set_int(key, std::get<int>(value));
    else
      h->prefs.set_string(key, std::get<std::string>(value));
  }
  start();
  EXPECT_EQ(h->text("LoginField_email"), kEvm);
  EXPECT_TRUE(h->widget<Toggle>("eulaconfirm").is_on);
  // Entry 0 is the EVM kind, which is also the value without saved details, so the picture checked
  // next is the better sign that the kind was restored.
  EXPECT_EQ(h->widget<Dropdown>("ChainChoice").value, 0);
  EXPECT_EQ(h->picture("chain_image"), "Images/BNB");
}

}  // namespace
