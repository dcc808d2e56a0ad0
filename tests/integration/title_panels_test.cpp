// The title screen's start, its panel loop and the handlers of its panels, driven frame
// by frame on a virtual clock with the real layout; a loopback API host answers the
// pre-login query that every start sends.

#include "title_harness.hpp"

using namespace title_test;

namespace {

// A started title screen whose pre-login reply has been read in full.
class Panels : public ::testing::Test {
 protected:
  // gtest runs this before each test body, and a failed ASSERT here keeps the body from running,
  // so the tests may take a completed pre-login for granted.
  void SetUp() override {
    h = std::make_unique<Harness>(conditions());
    // The answer has to be in place before start(), because a path with no responder gets a 404
    // from the peer and the sign-in button would not become usable.
    h->api.answer(kCookie, record(prelogin_entries()));
    h->start();
    ASSERT_TRUE(h->prelogin_done());
  }
  // Read from SetUp and not from a constructor, so that a derived fixture's override is the one
  // that runs.
  virtual Conditions conditions() { return {}; }
  // Held by pointer because the harness can only be built once conditions() is known. It goes with
  // the fixture, which clears the Library instance and removes the assets folder between tests.
  std::unique_ptr<Harness> h;
};

TEST_F(Panels, StartSetsTheScreenUp) {
  EXPECT_EQ(h->text("versionNumber"), "v 45");
  EXPECT_EQ(h->engine->target_frame_rate(), 45);
  EXPECT_TRUE(h->engine->run_in_background());
  EXPECT_EQ(h->screen().library, &h->library());
  EXPECT_EQ(h->pref_text("AUDIOMOB_contentRating"), "AM_ADULT");
  EXPECT_FALSE(h->enabled("Canvas_loading"));
  EXPECT_TRUE(h->enabled("Canvas_ServerSelect"));
}

// Uses a Harness directly, since the fixture would have started the screen before the preference
// could be written. No pre-login answer is set because nothing here waits for the reply.
TEST(PanelStart, AnExistingContentRatingIsKept) {
  Harness h;
  h.prefs.set_string("AUDIOMOB_contentRating", "AM_TEEN");
  h.start();
  EXPECT_EQ(h.pref_text("AUDIOMOB_contentRating"), "AM_TEEN");
}

// Both flags are raised before a single frame, so the panel loop has to handle them in the same
// pass. Each flag is a one-shot request: the loop lowers it once its panel is shown.
TEST_F(Panels, VersionAndLostConnectionInOneFrameShowBothPanels) {
  h->library().versionMissmatch = true;
  h->library().INACTIVITY_DISCONNECT = true;
  h->frame();
  EXPECT_TRUE(h->enabled("Canvas_Version"));
  EXPECT_TRUE(h->enabled("Canvas_Device"));
  EXPECT_TRUE(h->screen().version_wrong);
  EXPECT_EQ(h->text("device_text_Title"), "Connection Lost");
  EXPECT_EQ(h->text("device_issue_text"), "Please restart the app");
  EXPECT_FALSE(h->widget<Button>("Button_Login").interactable);
  EXPECT_FALSE(h->library().versionMissmatch);
  EXPECT_FALSE(h->library().INACTIVITY_DISCONNECT);
  // The stamp is day first: the harness clock stands at 5 March 2025, 14:07:09. frame() advances
  // the engine's time source and leaves this clock alone, so the text is exact.
  EXPECT_TRUE(log_contains("Canvas_Version error || 05/03/2025 14:07:09"));
  EXPECT_TRUE(log_contains("INACTIVITY_DISCONNECT"));
}

// The order of steps inside one frame decides the result. With both flags up, the maintenance step
// hides the version panel and the later version step shows it again. The second frame has only the
// maintenance flag, so the hiding lasts.
TEST_F(Panels, MaintenanceHidesTheVersionPanelOnlyFromALaterFrame) {
  h->library().Maintenance = true;
  h->library().versionMissmatch = true;
  h->frame();
  EXPECT_TRUE(h->enabled("Canvas_Version")) << "step 9 shows it again after step 5 hid it";
  EXPECT_FALSE(h->widget<Button>("Button_Login").interactable);
  EXPECT_EQ(h->text("update_text"), "maintenance\n servers will be back as soon as possible");

  // Raised again because the loop lowers the flag when it handles it; without this the second
  // frame would have no reason to hide the panel.
  h->library().Maintenance = true;
  h->frame();
  EXPECT_FALSE(h->enabled("Canvas_Version"));
  EXPECT_FALSE(h->library().Maintenance);
}

// The three flags live in Data, not in the Library, but are lowered after one frame in the same
// way. One close button serves the three panels, whichever of them is open.
TEST_F(Panels, DataFlagsShowTheirPanelsAndCloseBadIPHidesAllThree) {
  Data::ip_limit = Data::device_limit = Data::device_id = true;
  h->frame();
  EXPECT_TRUE(h->enabled("Canvas_ip_limit"));
  EXPECT_TRUE(h->enabled("Canvas_device_limit"));
  EXPECT_TRUE(h->enabled("Canvas_device_id"));
  EXPECT_FALSE(Data::ip_limit || Data::device_limit || Data::device_id);
  h->press("Button_closeIpLimit");
  EXPECT_FALSE(h->enabled("Canvas_ip_limit"));
  EXPECT_FALSE(h->enabled("Canvas_device_limit"));
  EXPECT_FALSE(h->enabled("Canvas_device_id"));
}

TEST_F(Panels, LoginFailAndDeviceErrorAndTheMessageHandlers) {
  h->library().login_fail = true;
  h->library().device_error = true;
  h->frame();
  EXPECT_EQ(h->text("Popup_message_text"), "Email or Password Incorrect");
  EXPECT_TRUE(h->enabled("Canvas_Device"));
  EXPECT_TRUE(log_contains("device error"));

  // From here the handlers are called directly, with no frame between them. The first two
  // overwrite the same popup text, so each has to be checked before the next call; wrongVersion
  // writes to a label and canvas of its own.
  h->screen().panels.serverError();
  EXPECT_EQ(h->text("Popup_message_text"), "Server Error");
  h->screen().panels.wrongGeo();
  EXPECT_EQ(h->text("Popup_message_text"), "This app is for Great Britain users only");
  h->screen().panels.wrongVersion("57");
  EXPECT_EQ(h->text("failecConnectResponseText"), "Please use version 57 until the new season starts");
  EXPECT_TRUE(h->enabled("Canvas_failed_to_connect"));
}

TEST_F(Panels, SessionLoginLoadsMain) {
  h->library().login = true;
  h->frame();
  EXPECT_FALSE(h->library().login);
  h->frame();
  EXPECT_EQ(h->engine->scene_name(), "Main");
  EXPECT_NE(Library::libraryInstance, nullptr) << "the Library survives the scene change";
}

TEST_F(Panels, AReportedPortOfNoneShowsServersFull) {
  // Two members share a name: Data::server_port is the port number, while the Library's
  // server_port is the flag saying that a port was reported. A number of 0 stands for no port, and
  // the ASSERT pins that precondition.
  ASSERT_EQ(Data::server_port, 0);
  h->library().server_port = true;
  h->frame();
  EXPECT_TRUE(log_contains("connect_to_server"));
  EXPECT_TRUE(h->enabled("Canvas_ServersFull"));
  h->press("Button_closeServersFull");
  EXPECT_FALSE(h->enabled("Canvas_ServersFull"));
}

TEST_F(Panels, ALoginCheckOtherThanOneStartsTheHttpSignIn) {
  h->api.answer(kLogin, "id:");  // the reply is not what this test looks at
  h->type("someone@example.com");
  // Data::check_login holds the result and the Library's check_login announces it, so the result
  // is set first. Here 0 leads straight to the HTTP sign-in.
  Data::check_login = 0;
  h->library().check_login = true;
  h->frame();
  EXPECT_FALSE(h->library().check_login);
  EXPECT_TRUE(log_contains("library.check_login == true)"));
  EXPECT_TRUE(log_contains("Data.check_login 0"));
  // The peer raises its count and stores the request under one lock, so a count of 1 guarantees
  // that seen(kLogin)[0] exists on the next line.
  ASSERT_TRUE(h->run_until([&] { return h->api.count(kLogin) == 1; }));
  EXPECT_EQ(h->api.seen(kLogin)[0].fields[0], (std::pair<std::string, std::string>{"wallet", "someone@example.com"}));
}

TEST_F(Panels, ALoginCheckOfOneStoresTheUntrimmedTextAndFallsBackWhenNoSessionConnects) {
  // No game server listens on the chosen port, so the session cannot connect and the
  // HTTP sign-in starts instead, with the trimmed text.
  h->api.answer(kLogin, "id:");
  Data::server_port = 1;  // nothing listens on port 1
  // The spaces at both ends tell the two paths apart: the stored preference must keep them and the
  // request must have lost them.
  h->type("  someone@example.com  ");
  // Drops what the start wrote, so that index 0 below is the first write of the login check.
  h->prefs.writes.clear();
  Data::check_login = 1;
  h->library().check_login = true;
  h->frame();
  // The field's text as typed is stored first; the HTTP sign-in then stores its own.
  ASSERT_GE(h->prefs.writes.size(), 3u);
  EXPECT_EQ(h->prefs.writes[0].first, "savedEmail");
  EXPECT_EQ(std::get<std::string>(h->prefs.writes[0].second), "  someone@example.com  ");
  // PrefValue is a variant, so this compares the type as well as the value: a 1 stored as a float
  // or as text would not match.
  EXPECT_EQ(h->prefs.writes[1], (std::pair<std::string, PrefValue>{"userDataSaved", 1}));
  EXPECT_EQ(h->prefs.writes[2], (std::pair<std::string, PrefValue>{"eulaconfirm", 1}));
  // The failed session is awaited before the request, which shows that the HTTP sign-in came as
  // the fallback and not in place of the attempt.
  ASSERT_TRUE(h->run_until([&] { return log_contains("not connected !!!"); }));
  ASSERT_TRUE(h->run_until([&] { return h->api.count(kLogin) == 1; }));
  EXPECT_EQ(form_fields(h->api.seen(kLogin)[0].body)[0].second, "someone@example.com");
}

TEST_F(Panels, LoadingIndicator) {
  Titlescreen& s = h->screen();
  // An ASSERT, because the pointer is dereferenced in the lines that follow.
  ASSERT_NE(s.loading_pioneer, nullptr);
  s.panels.showLoading();
  EXPECT_TRUE(h->enabled("Canvas_loading"));
  EXPECT_TRUE(s.loading_pioneer->active_self());
  EXPECT_TRUE(s.loading_pioneer->get<Animator>()->get_bool("walking"));
  s.panels.hideLoading();
  EXPECT_FALSE(h->enabled("Canvas_loading"));
  EXPECT_FALSE(s.loading_pioneer->active_self());
  EXPECT_TRUE(s.loading_pioneer->get<Animator>()->get_bool("walking")) << "the animator value is not reset";
  s.panels.showLoading();
  EXPECT_TRUE(s.loading_pioneer->active_self()) << "found again although it was inactive";
}

// Closing the panel quits in either case; the store page depends on the version flag having been
// handled earlier. No flag was raised here, so the browser must not have been used.
TEST_F(Panels, CloseVersionPanelOpensTheStoreOnlyAfterTheVersionFlag) {
  h->press("Button_closeVersion");
  EXPECT_TRUE(h->engine->quitting());
  EXPECT_FALSE(h->browser.last_opened().has_value());
}

TEST_F(Panels, CloseVersionPanelAfterTheVersionFlagOpensTheStorePage) {
  h->library().versionMissmatch = true;
  h->frame();
  h->press("Button_closeVersion");
  EXPECT_EQ(h->browser.last_opened().value_or(""), h->config.store_link);
  EXPECT_TRUE(h->engine->quitting());
}

// The two links leave the app running, which is checked before closeBadDevice() so that the quit
// can be put down to that handler alone.
TEST_F(Panels, LinksAndTheDeadEndPanelsQuit) {
  h->press("Button_EULA");
  EXPECT_EQ(h->browser.last_opened().value_or(""), h->config.eula_link);
  h->press("Button_forgotPassword");
  EXPECT_EQ(h->browser.last_opened().value_or(""), h->config.password_reset_link);
  EXPECT_FALSE(h->engine->quitting());
  h->screen().panels.closeBadDevice();
  EXPECT_TRUE(h->engine->quitting());
}

TEST_F(Panels, ChainInfoToggles) {
  EXPECT_FALSE(h->enabled("Canvas_chain_info"));
  h->press("Button_chain_info");
  EXPECT_TRUE(h->enabled("Canvas_chain_info"));
  h->press("Button_closeChainInfo");
  EXPECT_FALSE(h->enabled("Canvas_chain_info"));
}

// ---- The build's starting flags ----

class ConfiguredFlags : public Panels {
  // SetUp picks these up through the virtual call, so both flags and the build type are in the
  // configuration before the engine opens.
  Conditions conditions() override {
    Conditions s;
    s.maintenance = true;
    s.login_fail = true;
    s.build_type = "Frondale";
    return s;
  }
};

TEST_F(ConfiguredFlags, AreRaisedOncePerRun) {
  EXPECT_EQ(h->text("update_text"), "maintenance\n servers will be back as soon as possible");
  EXPECT_EQ(h->text("Popup_message_text"), "Email or Password Incorrect");
  EXPECT_EQ(Data::build_type, "Frondale");
  EXPECT_EQ(h->api.seen(kCookie).at(0).fields.at(0).second, "11811") << "auto_refer of that build";

  // The title screen again, as the main screen returns to it: the surviving Library is
  // not given its starting values a second time.
  h->engine->load_scene("Titlescreen");
  // Two frames let the scene be replaced before prelogin_done() looks at the button. The old
  // screen's sign-in button is already interactable, and asking at once could be satisfied by it.
  h->frame();
  h->frame();
  ASSERT_TRUE(h->prelogin_done());
  // Empty texts show that the reloaded screen neither raised the configured flags again nor kept
  // the messages of the first one.
  EXPECT_EQ(h->text("update_text"), "");
  EXPECT_EQ(h->text("Popup_message_text"), "");
  EXPECT_TRUE(h->widget<Button>("Button_Login").interactable);
}

// ---- Server slots ----

TEST_F(Panels, UpdateServerButtonsPasses) {
  struct Case {
    int slot, status, count;
    std::string image;  // what the slot's image shows afterwards
    bool interactable;
    std::string label;  // and its label: the number, and why it cannot be chosen
  };
  // The counts sit on both sides of each limit. With status 1, 199 is still blue, 200 to 399 is
  // yellow and 400 is red and full. Status 0 is closed whatever the count, as slot 7 shows with
  // 450. Statuses 2 and -1 are treated as open, so closing depends on 0 itself and not on being
  // different from 1.
  const Case cases[] = {
      {1, 1, 199, "Images/Button01_s_Blue", true, "1"},         {2, 1, 200, "Images/Button01_s_Yellow", true, "2"},
      {3, 1, 399, "Images/Button01_s_Yellow", true, "3"},       {4, 1, 400, "Images/Button01_s_Red", false, "4\nFull"},
      {5, 0, 0, "Images/Button01_s_Red", false, "5\nClosed"},   {6, 2, 0, "Images/Button01_s_Blue", true, "6"},
      {7, 0, 450, "Images/Button01_s_Red", false, "7\nClosed"}, {8, -1, 1, "Images/Button01_s_Blue", true, "8"},
  };
  // A slot greyed by an earlier press is made interactable again by pass 1.
  h->widget<Button>("ServerButton1").interactable = false;
  for (const Case& c : cases) {
    Data::server_status(c.slot) = c.status;
    Data::server_count(c.slot) = c.count;
  }
  h->screen().server_slots.updateServerButtons();
  for (const Case& c : cases) {
    const std::string n = std::to_string(c.slot);
    EXPECT_EQ(h->picture("ServerImage" + n), c.image) << "slot " << n;
    EXPECT_EQ(h->widget<Button>("ServerButton" + n).interactable, c.interactable) << "slot " << n;
    EXPECT_EQ(h->text("ServerLabel" + n), c.label) << "slot " << n;
  }
  // The app never sets a slot's image back to a normal one.
  Data::server_count(2) = 0;
  // Slot 2 drops from 200 to 0, a count at which slot 1's range would give blue, yet the yellow
  // picture set by the earlier pass stays.
  h->screen().server_slots.updateServerButtons();
  EXPECT_EQ(h->picture("ServerImage2"), "Images/Button01_s_Yellow");
  // A press on a greyed slot says why.
  for (const auto& [slot, says] :
       {std::pair{4, "Server 4 is full: choose another"}, std::pair{5, "Server 5 is closed: choose another"}}) {
    // The refusal has a binding of its own, on_refused. press() cannot be used here, as it asserts
    // that the button is interactable.
    const auto& b = h->widget<Button>("ServerButton" + std::to_string(slot));
    std::string why;
    ASSERT_TRUE(h->engine->invoke(b.on_refused, &why)) << why;
    EXPECT_EQ(h->text("Popup_message_text"), says);
  }
  // A slot open again says so.
  Data::server_count(4) = 10;
  h->screen().server_slots.updateServerButtons();
  EXPECT_EQ(h->text("ServerLabel4"), "4");
}

// Slot n stands for port 7850 + n, so button 3 gives 7853. The slot handler finishes its own work
// although Login turns the attempt down, leaving the slot grey and the selection closed.
TEST_F(Panels, ASlotPressedWithTheEulaOffStillGreysTheSlotAndClosesTheSelection) {
  h->type("0x52908400098527886E0F7030069857D2E4169EE7");
  h->press("ServerButton3");
  EXPECT_EQ(Data::server_port, 7853);
  EXPECT_FALSE(h->widget<Button>("ServerButton3").interactable);
  EXPECT_FALSE(h->enabled("Canvas_ServerSelect"));
  EXPECT_FALSE(h->enabled("Canvas_loading")) << "Login hid the indicator again";
  EXPECT_EQ(h->text("Popup_message_text"), "You must accept the Terms & Conditions");
  // A request would reach the peer on another thread, so the count of 0 means something only after
  // some real time has passed.
  h->settle();
  EXPECT_EQ(h->api.count(kLogin), 0);
}

// ---- Reward-type choice ----

TEST_F(Panels, ChainChoiceDressesTheScreenForEachKind) {
  // The three choices run on one screen without a reset, so each step also checks what the
  // previous choice left behind. The order 1, 2, 0 matters: Email must keep the Enjin address and
  // badge picture, and EVM must undo Email's colours.
  Library& lib = h->library();
  h->prefs.set_string("walletENJ", "enjin-address");
  h->type("typed");

  h->select(1);  // Enjin Wallet
  EXPECT_EQ(h->picture("Login_Icon"), "Images/wallet-filled-money-tool");
  EXPECT_EQ(h->picture("chain_image"), "Images/ENJ");
  // The address saved under walletENJ replaces the text typed before the choice.
  EXPECT_EQ(h->text("LoginField_email"), "enjin-address");
  EXPECT_EQ(h->text("chainoption2_text"), "Drams");
  EXPECT_EQ(h->picture("chainoption3_image"), "Images/Gems");
  EXPECT_EQ(h->text("chainoption3_text2"), "Skyloom");
  EXPECT_FALSE(h->enabled("Canvas_reward_type_1"));
  EXPECT_TRUE(h->enabled("Canvas_reward_type_2"));
  EXPECT_TRUE(h->enabled("Canvas_reward_type_4"));
  EXPECT_EQ(h->pref_text("savedChain"), "Enjin Wallet");
  EXPECT_TRUE(log_contains("choice: Enjin Wallet"));

  h->select(2);  // Email: no saved address, so the field keeps its text
  EXPECT_EQ(h->text("LoginField_email"), "enjin-address");
  EXPECT_EQ(h->picture("Login_Icon"), "Images/PictoIcon_Mail_2");
  EXPECT_EQ(h->widget<Image>("Login_Icon").colour, lib.colors["grey"].to_colour());
  EXPECT_EQ(h->picture("chain_image"), "Images/ENJ") << "the badge keeps its picture";
  EXPECT_EQ(h->widget<Image>("chain_image").colour, lib.colors["blank"].to_colour());
  EXPECT_EQ(h->text("chainoption1_text"), "Orvane Games");
  EXPECT_EQ(h->text("chainoption2_text"), "");
  EXPECT_EQ(h->picture("chainoption2_image"), "<none>");
  EXPECT_EQ(h->picture("chainoption3_image"), "<none>");
  EXPECT_EQ(h->text("chainoption3_text2"), "Coming Soon");
  EXPECT_FALSE(h->enabled("Canvas_reward_type_2"));

  h->select(0);  // EVM
  EXPECT_EQ(h->widget<Image>("Login_Icon").colour, lib.colors["white"].to_colour());
  EXPECT_EQ(h->picture("chain_image"), "Images/BNB");
  EXPECT_EQ(h->text("chainoption1_text"), "MOXA");
  EXPECT_TRUE(h->enabled("Canvas_reward_type_1"));
  EXPECT_FALSE(h->enabled("Canvas_reward_type_3"));
}

// ---- Device identity ----

TEST(DeviceIdentifier, TheAndroidIdDigestIsThirtyTwoCharactersWithLeadingZeros) {
  // MD5 digests whose bytes include values below 16, written as "0x" pairs.
  struct Case {
    std::string android_id, digest;
  };
  // The first digest has no byte below 16 and would pass without padding. The second starts with
  // the bytes 0d and 04; written without leading zeros they would give "d4" and the text would
  // come out shorter than 32 characters.
  const Case cases[] = {
      {"a1b2c3d4e5f60718", "6d7e9146fdc6416658b5e148489e7172"},
      {"android-40", "0d043663af44434c8e30e7ae720f6cc5"},
      {"android-104", "04b09bb5a0025a3b25fd041eb824e74b"},
  };
  // The identifiers are fixed when a Harness is built, so each case needs a new one; the previous
  // one is destroyed at the end of its pass.
  for (const Case& c : cases) {
    Conditions s;
    // "n/a" means that the platform offers no identifier, which makes the screen fall back to the
    // digest of the Android id.
    s.device_unique_id = "n/a";
    s.android_id = c.android_id;
    Harness h(s);
    h.api.answer(kCookie, record(prelogin_entries()));
    h.start();
    const std::string id = h.screen().device_report.GetDeviceID();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id, c.digest);
    EXPECT_EQ(Data::device_id_string, id);
  }
}

TEST(DeviceIdentifier, AnEngineIdentifierOtherThanNaIsUsedUnchanged) {
  Conditions s;
  // A single character shows that the identifier is neither hashed nor checked for length. The
  // Android id keeps its default value here, so the test also shows which of the two wins.
  s.device_unique_id = "x";
  Harness h(s);
  h.api.answer(kCookie, record(prelogin_entries()));
  h.start();
  ASSERT_TRUE(h.prelogin_done());
  EXPECT_EQ(Data::device_id_string, "x");
  EXPECT_EQ(h.api.seen(kCookie).at(0).fields.at(2), (std::pair<std::string, std::string>{"device_id", "x"}));
}

TEST(DeviceIdentifier, NoneAtAllShowsTheDevicePanelInTheFirstFrameAndSendsNothing) {
  Conditions s;
  s.device_unique_id = "n/a";
  s.android_id = "";
  Harness h(s);
  h.start();
  EXPECT_TRUE(h.enabled("Canvas_Device"));
  EXPECT_TRUE(log_contains("device error"));
  h.settle();
  // The peer counts a request before it looks for a responder, so one sent to this unanswered path
  // would still show up. A FailSafe of 0 below means that no retry was spent either.
  EXPECT_EQ(h.api.count(kCookie), 0);
  EXPECT_EQ(h.library().FailSafe, 0);
  EXPECT_FALSE(h.widget<Button>("Button_Login").interactable);
}

}  // namespace

// A start with the API host answering nothing: the budget runs out, the lost-connection
// panel says so, and its Retry, once the host answers, gives a new budget and reaches a
// usable sign-in button.
TEST(LostConnectionRetry, RetryAfterTheBudgetIsSpentReachesTheSignIn) {
  Harness h;
  // Status 200 with an empty body: the transfer succeeds but there is nothing to read, so the
  // query is repeated until its budget is used up.
  h.api.on(kCookie, [](int, const Seen&) { return Answer{200, ""}; });  // empty replies, retried
  h.start();
  ASSERT_TRUE(h.run_until([&] { return h.enabled("Canvas_Device"); })) << "the budget never ran out";
  // The exact number matters: the first request and 51 retries, after which the panel appears and
  // the query stops.
  EXPECT_EQ(h.api.count(kCookie), 52);
  EXPECT_EQ(h.text("device_text_Title"), "Connection Lost");
  EXPECT_FALSE(h.widget<Button>("Button_Login").interactable);

  // The answer is replaced before the press, so the first request of the new budget already
  // succeeds. The peer's count carries on, which gives 52 + 1 = 53 below.
  h.api.answer(kCookie, record(prelogin_entries()));
  h.press("Button_Retry_connection");
  EXPECT_FALSE(h.enabled("Canvas_Device"));
  EXPECT_EQ(h.library().FailSafe, 0);
  ASSERT_TRUE(h.prelogin_done()) << "the pre-login query did not run again";
  EXPECT_EQ(h.api.count(kCookie), 53);

  // Failing again, the new budget gives the query its retries once more.
  h.api.on(kCookie, [](int, const Seen&) { return Answer{200, ""}; });
  // The panel is hidden at this point, but press() looks at the button's own interactable value
  // and not at its canvas, so Retry can still be operated.
  h.press("Button_Retry_connection");
  ASSERT_TRUE(h.run_until([&] { return h.enabled("Canvas_Device"); }));
  // A full 52 requests on top of the 53 so far, 105 in total. Had the press not renewed the
  // budget, fewer would have been sent.
  EXPECT_EQ(h.api.count(kCookie), 53 + 52);
}
