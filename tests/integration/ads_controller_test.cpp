// The advert controller on the virtual clock: initialisation and eligibility, the selection
// cycle and its failsafe, the three adapters' edge cases, the offers, the flash, the advert
// timer's writers, and one subscription per handler across a second main-screen start.
// The public-IP check is kept out of these (its timer is set far ahead); ads_ip_test has it.

#include <cmath>
#include <fstream>
#include <sstream>

#include "ads_harness.hpp"

namespace ads_test {
namespace {

using crowns::sdk::audiomob::AdPlaybackStatus;

// A case's own world, started as AdsTest::start starts the shared one.
void start_fresh(Harness& h, bool audiomob_available, bool odeeo_available) {
  // Set before the scene loads, because the controller starts running inside load_main.
  AudioAdHandler::vpn_timer = 1e9f;
  // The first selection cycle already asks audiomob during load_main, so availability forced after
  // the load would miss that first question.
  h.sims->audiomob.force_available(audiomob_available);
  h.sims->odeeo.force_available(odeeo_available);
  h.load_main();
}

// Static state in Data and AudioAdHandler is shared between harnesses, so the tests that build a
// harness per case leave h without a loaded main scene and put their own world on top.
struct AdsTest : ::testing::Test {
  Harness h;
  void SetUp() override { AudioAdHandler::vpn_timer = 1e9f; }
  // Initialised, nothing offered: both networks answer "no advert" unless a test says otherwise.
  void start(bool audiomob_available = false, bool odeeo_available = false) {
    start_fresh(h, audiomob_available, odeeo_available);
  }
  // Stands for the odeeo SDK finishing its initialisation. The answer reaches the controller
  // during the frame that follows, so a test that needs the placement prepared must go through
  // here after start().
  void odeeo_ready() {
    h.sims->odeeo.answer_init(true, 0, "");
    h.frame();
  }
};

// ---- Initialisation ---------------------------------------------------------------------

TEST_F(AdsTest, InitialisationGivesEachNetworkItsUserAndConsent) {
  start();
  EXPECT_TRUE(AudioAdHandler::advert_timer_set);
  EXPECT_TRUE(logged("initialiseAudioAds !"));
  EXPECT_TRUE(logged("ODEEO LOADED!"));
  const auto& am = h.sims->audiomob.calls().calls();
  // The ASSERT guards the indexing below. The user must come first and the consent second; later
  // calls, such as the first availability question, may follow.
  ASSERT_GE(am.size(), 2u);
  EXPECT_EQ(am[0].operation, "set_custom_user");
  EXPECT_EQ(am[0].args, (std::vector<std::string>{"Custom", Data::player.Wallet}));
  EXPECT_EQ(am[1].operation, "send_stored_consent");
  EXPECT_EQ(am[1].args, (std::vector<std::string>{"true"}));
  const auto& od = h.sims->odeeo.calls().calls();
  ASSERT_GE(od.size(), 2u);
  EXPECT_EQ(od[0].args, (std::vector<std::string>{h.config.odeeo_app_key}));
  EXPECT_EQ(od[1].operation, "set_publisher_user_id");
  std::vector<std::string> gadsme;
  for (const auto& c : h.sims->gadsme.calls().calls()) gadsme.push_back(c.operation);
  // The whole list is compared, so an extra, missing or reordered gadsme call during
  // initialisation fails here. Consent comes last, which is why back() below picks out its
  // argument.
  EXPECT_EQ(gadsme, (std::vector<std::string>{"initialize", "allow_consent_dialog", "preload", "set_gdpr_consent"}));
  // The consent SDK answers after its request returned, so the string passed is empty,
  // even when one is stored.
  EXPECT_EQ(h.sims->gadsme.calls().calls().back().args, (std::vector<std::string>{""}));
}

// The gadsme initialisation hands over whatever the consent SDK answered by the time its
// TCF request returned: the stored string when it answers inside the call, else the empty text.
TEST_F(AdsTest, GadsmeGetsTheStoredConsentStringOnlyWhenTheSdkAnswersWithinTheCall) {
  const std::string stored = "CPXxRfAPXxRfAAfKABENB-CgAAAAAAAAAAYgAAAAAAAA";
  h.prefs.set_string("IABTCF_TCString", stored);
  start();
  // back() is set_gdpr_consent, the last of the initialisation calls, so its one argument is the
  // consent text handed over.
  EXPECT_EQ(h.sims->gadsme.calls().calls().back().args, (std::vector<std::string>{stored}));
  EXPECT_EQ(h.sims->consent.calls().count("request_tcf_data"), 1u);
}

TEST_F(AdsTest, GadsmeGetsTheEmptyTextWhenTheConsentSdkAnswersLater) {
  h.prefs.set_string("IABTCF_TCString", "CPXxRfAPXxRfAAfKABENB-CgAAAAAAAAAAYgAAAAAAAA");
  // Must precede start(), since the consent request is made while the main scene loads.
  h.sims->consent.answer_tcf_at_once(false);
  start();
  EXPECT_EQ(h.sims->gadsme.calls().calls().back().args, (std::vector<std::string>{""}));
}

TEST_F(AdsTest, AnIneligibleDeviceClosesEveryNetworkAndStillArmsTheTimers) {
  struct Case {
    const char* what;
    std::function<void()> make_ineligible;
  };
  const Case cases[] = {
      {"vpn", [] { Data::vpn = 1; }},
      {"proxy", [] { Data::proxy = 6; }},
      {"tor", [] { Data::tor = 1; }},
      {"relay", [] { Data::relay = 1; }},
      {"no device id", [] { Data::device_id_string.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness fresh;
    // The flag is changed after the harness is built and before the main scene loads, so
    // initialisation sees it on its eligibility check.
    c.make_ineligible();
    fresh.load_main();
    EXPECT_TRUE(AudioAdHandler::advert_timer_set);
    // Initialisation closes a network by writing 99999 to its play count. That is far past the
    // cap, so the comparison that passes over a used-up network also passes over a closed one.
    EXPECT_EQ(Data::player.audiomob, 99999);
    EXPECT_EQ(Data::player.odeeo, 99999);
    EXPECT_EQ(Data::player.gadsme, 99999);
    // Zero calls means the eligibility check comes before any SDK contact: not even the user or
    // the consent has been handed over.
    EXPECT_EQ(fresh.sims->audiomob.calls().calls().size(), 0u);
    EXPECT_EQ(fresh.sims->odeeo.calls().calls().size(), 0u);
    EXPECT_EQ(fresh.sims->gadsme.calls().calls().size(), 0u);
  }
}

TEST_F(AdsTest, AMissingAudiomobPluginLeavesItsCountUnmarkedAndTheCycleTurnsToItAnyway) {
  h.sims->audiomob.set_missing(true);
  start();
  // Compare a failed odeeo initialisation, which writes 99999. Here the count stays 0, below the
  // cap, so the rotation still picks audiomob and spends its turn on it.
  EXPECT_EQ(Data::player.audiomob, 0);
  EXPECT_EQ(h.sims->audiomob.calls().calls().size(), 0u);
  EXPECT_EQ(AudioAdHandler::advert_rotate, 1);  // the cycle turned to audiomob, which did nothing
}

TEST_F(AdsTest, AnOdeeoInitialisationFailureClosesTheNetwork) {
  start();
  h.sims->odeeo.answer_init(false, 3, "bad key");
  // The failure is handled in this frame; before it the count would still be open.
  h.frame();
  EXPECT_EQ(Data::player.odeeo, 99999);
}

// ---- Selection cycle ----------------------------------------------------------------------

TEST_F(AdsTest, TheCycleAsksAudiomobThenOdeeoEveryTenSeconds) {
  // The timeline from here: audiomob is asked at the load, odeeo at about 10 seconds, audiomob
  // again at about 20. The checks sit just either side, at 9.8, 10.1 and 20.1 seconds.
  start();
  odeeo_ready();
  EXPECT_EQ(h.calls("audiomob", "is_available"), 1u);
  EXPECT_EQ(h.calls("odeeo", "is_available"), 0u);
  EXPECT_TRUE(logged("ADVERT NOT AVAILABLE"));
  h.advance(9.8);
  EXPECT_EQ(h.calls("odeeo", "is_available"), 0u);
  h.advance(0.3);
  EXPECT_EQ(h.calls("odeeo", "is_available"), 1u);
  EXPECT_TRUE(logged("tryOdeeo"));
  h.advance(10);
  EXPECT_EQ(h.calls("audiomob", "is_available"), 2u);
  EXPECT_EQ(h.calls("odeeo", "is_available"), 1u);
}

TEST_F(AdsTest, ANetworkAtItsCapIsPassedOverAtTheNextFixedStep) {
  // Data::player.audiomob is the player's count and Data::audiomob the cap. Equality already
  // counts as used up, and the count must be in place before start() because the first turn
  // happens during the load.
  Data::player.audiomob = Data::audiomob;
  start();
  odeeo_ready();
  EXPECT_EQ(h.calls("audiomob", "is_available"), 0u);
  EXPECT_EQ(h.calls("odeeo", "is_available"), 1u);  // in the fixed steps right after

  // A direct try at the cap does nothing, not even its line.
  crowns::engine::clear_captured();
  // Calls the adapter directly, past the rotation, which shows that the adapter checks the cap
  // itself. The captured lines were cleared first because odeeo's earlier refusal may have left
  // the same text.
  h.call("try_audiomob");
  EXPECT_EQ(h.calls("audiomob", "is_available"), 0u);
  EXPECT_FALSE(logged("ADVERT NOT AVAILABLE"));
}

TEST_F(AdsTest, BothNetworksAtTheirCapsAlternateOnEveryFixedStepAndOfferNothing) {
  Data::player.audiomob = Data::audiomob;
  Data::player.odeeo = Data::odeeo;
  start();
  // Switched on by hand so that the check below proves the cycle hides the panel, rather than that
  // it was never shown.
  h.widget<Canvas>("Canvas_AudioAdNotAvailable").enabled = true;
  const int before = AudioAdHandler::advert_rotate;
  h.engine->advance(0.02);  // at least one fixed step
  EXPECT_FALSE(h.shown("Canvas_AudioAdNotAvailable"));
  // A network that was really asked puts the timer ten seconds ahead. One passed over at its cap
  // leaves it due, so the next fixed step can try the other network without a wait.
  EXPECT_LE(AudioAdHandler::advert_timer, h.now() + 0.001f);  // due again at once
  for (int i = 0; i < 5; ++i) h.frame();
  EXPECT_EQ(h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available"), 0u);
  EXPECT_FALSE(AudioAdHandler::ad_available);
  (void)before;
}

TEST_F(AdsTest, AFlagRaisedMidPlayStopsTheCycleAndLoweringItResumesIt) {
  start();
  h.advance(10.1);
  // The baseline after two turns. The 40 seconds that follow would hold about four more expiries
  // if the raised flag did not stop them.
  const auto asked = h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available");
  Data::vpn = 1;
  h.advance(40);
  EXPECT_EQ(h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available"), asked);
  // A flag present at initialisation writes 99999 to the counts, but one raised later leaves them
  // alone. That is why clearing it is enough to resume.
  EXPECT_EQ(Data::player.audiomob, 0);  // the counts are not touched
  Data::vpn = 0;
  // Longer than one ten-second interval, so an expiry falls inside it wherever the timer stood
  // when the flag was cleared.
  h.advance(10.1);
  EXPECT_GT(h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available"), asked);
}

TEST_F(AdsTest, AnAudiomobAdvertThatNeverEndsIsGivenUpAtTheTenthExpiry) {
  start(true);
  h.call("playAudioMobAd");
  h.sims->audiomob.fire_status(static_cast<int>(AdPlaybackStatus::Started));
  h.frame();
  const float started = h.now();
  ASSERT_TRUE(Data::player.audio_active);
  // The play put the timer 30 seconds ahead, and later expiries come 10 seconds apart: 30, 40 and
  // so on to 110 make nine, and the tenth falls at 120. At 119.5 the count is therefore 9 and the
  // advert still active; at 120.5 the failsafe has ended it and reset the count.
  h.advance(119.5 - (h.now() - started));
  EXPECT_TRUE(Data::player.audio_active);
  EXPECT_EQ(AudioAdHandler::advert_failsafe, 9);
  h.advance(1.0);
  EXPECT_FALSE(Data::player.audio_active);
  EXPECT_EQ(AudioAdHandler::advert_failsafe, 0);
  // The next expiry asks odeeo.
  const auto odeeo_before = h.calls("odeeo", "is_available");
  // The tenth expiry at 120 set the timer to 130, and this reaches 130.5. Audiomob had the turn
  // before the play, so the rotation now goes to odeeo.
  h.advance(10);
  EXPECT_EQ(h.calls("odeeo", "is_available"), odeeo_before + 1);
}

TEST_F(AdsTest, WhileAnOfferIsOpenExpiriesNeitherCountNorAskAnotherNetwork) {
  start();
  odeeo_ready();
  // Changed after the load, so audiomob's first turn has already been refused and the next turn
  // finds odeeo with an advert.
  h.sims->odeeo.force_available(true);
  h.advance(10.1);  // odeeo's turn: offered
  ASSERT_TRUE(AudioAdHandler::ad_available);
  auto asked = h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available");
  // About thirty expiries pass, three times what the failsafe needs. It stays at 0 because no
  // advert is playing: an open offer holds the cycle without being timed out.
  h.advance(300);
  EXPECT_EQ(AudioAdHandler::advert_failsafe, 0);
  EXPECT_EQ(h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available"), asked);

  // Played and never rewarded nor closed: the play counts towards the failsafe like any
  // other, which ends it and the offer, and the cycle asks again.
  h.call("playOdeeoAd");  // the play leaves the offer set
  ASSERT_TRUE(Data::player.audio_active);
  h.advance(95);
  EXPECT_TRUE(AudioAdHandler::ad_available);
  EXPECT_GT(AudioAdHandler::advert_failsafe, 0);
  // This makes 125 seconds since the play. Even with the first expiry put off by 30 seconds, the
  // tenth comes at 30 + 9 * 10 = 120, so the failsafe has run by now.
  h.advance(30);
  EXPECT_FALSE(Data::player.audio_active);
  EXPECT_FALSE(AudioAdHandler::ad_available);
  asked = h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available");
  // One interval gives exactly one question. Ending the play also cleared the offer; had it stayed
  // set, the cycle would remain held.
  h.advance(10);
  EXPECT_EQ(h.calls("audiomob", "is_available") + h.calls("odeeo", "is_available"), asked + 1);
}

// ---- audiomob ---------------------------------------------------------------------------------

TEST_F(AdsTest, AnAvailableAudiomobAdvertIsOffered) {
  start(true);
  EXPECT_TRUE(AudioAdHandler::ad_available);
  EXPECT_TRUE(h.shown("Canvas_AudioAdAvailable"));
  EXPECT_TRUE(h.interactable("Button_AudioAdAvailable"));
  EXPECT_EQ(h.widget<Label>("AdValueAudio").text, "12.5");
  EXPECT_EQ(Data::audio_company_loaded, "audiomobs");
}

// Runs each sequence of statuses in a world of its own and checks every effect of a credit
// together: both counts, the crowns, the redraw, the fetch flag and the particle.
TEST_F(AdsTest, AudiomobStatusesMoveTheTimerShowThePanelAndCreditOnce) {
  struct Case {
    const char* what;
    std::vector<AdPlaybackStatus> statuses;
    bool http_mode;
    // Also used as a multiplier: 0 or 1 times the advert's value gives the expected crowns.
    int credited;
    bool audio_active;
    bool panel;
    float timer_ahead;  // seconds the last status put the timer ahead of now; <0: unchanged
  };
  using S = AdPlaybackStatus;
  // A credit needs a Started status before Finished and uses it up. In Started, Finished, Finished
  // the first finish pays 12.5 and the second finds no play, so the count stays 1. Skipped after a
  // start moves the timer and shows the panel but leaves audio_active set.
  const Case cases[] = {
      {"finished without start", {S::Finished}, false, 0, false, false, -1},
      {"start then finish", {S::Started, S::Finished}, false, 1, false, false, -1},
      {"finish twice", {S::Started, S::Finished, S::Finished}, false, 1, false, false, -1},
      {"paused, resumed", {S::Started, S::Paused, S::Resumed}, false, 0, true, false, -1},
      {"skipped after start", {S::Started, S::Skipped}, false, 0, true, true, 10},
      {"request failed", {S::RequestFailed}, false, 0, false, true, 10},
      {"finished in HTTP mode", {S::Started, S::Finished}, true, 1, false, false, -1},
      {"a value outside the table", {static_cast<S>(12)}, false, 0, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness fresh;
    start_fresh(fresh, false, false);
    fresh.library().failed_to_connect_to_server = c.http_mode;
    const double crowns = Data::player.crowns;
    const int redraws = FixtureMainScreen::redraws;
    float timer_before = 0;
    for (S s : c.statuses) {
      fresh.frame();
      // Read again before each status, so after the loop it holds the value just before the last
      // one. The frame on either side lets each status be handled separately and in order.
      timer_before = AudioAdHandler::advert_timer;
      fresh.sims->audiomob.fire_status(static_cast<int>(s));
      fresh.frame();
    }
    EXPECT_EQ(Data::player.audiomob, c.credited);
    EXPECT_EQ(Data::player.audio, c.credited);
    // The amount is 12.5 although no offer was made in this world, the same value that an audiomob
    // offer puts in its label.
    EXPECT_DOUBLE_EQ(Data::player.crowns, crowns + 12.5 * c.credited);
    EXPECT_EQ(FixtureMainScreen::redraws - redraws, c.credited);
    // An audiomob credit raises this flag in HTTP mode as well as in session mode; a gadsme credit
    // in HTTP mode leaves it down.
    EXPECT_EQ(fresh.library().fetch_update_required, c.credited > 0);
    EXPECT_EQ(Data::player.audio_active, c.audio_active);
    EXPECT_EQ(fresh.shown("Canvas_AudioAdNotAvailable"), c.panel);
    if (c.timer_ahead < 0) {
      EXPECT_FLOAT_EQ(AudioAdHandler::advert_timer, timer_before);
    } else {
      // The tolerance covers the frame that passes between the status setting the timer and this
      // reading of the clock.
      EXPECT_NEAR(AudioAdHandler::advert_timer - fresh.now(), c.timer_ahead, 0.05);
    }
    EXPECT_EQ(fresh.engine->find("GemParticleRed") != nullptr, c.credited > 0);
  }
  EXPECT_TRUE(logged("====> 12"));  // a status outside the table is written as its number
}

TEST_F(AdsTest, AudiomobLogLinesUseTheSdkSpellings) {
  start(true);
  // The SDK's events carry plain numbers, and the log turns known ones into names: status 2 is
  // Started and failure 1 is PlaybackFailed. All three events are queued before a single frame,
  // which delivers them together.
  h.sims->audiomob.fire_status(2);
  h.sims->audiomob.fire_failed(1);
  h.sims->audiomob.fire_paid(3.25);
  h.frame();
  EXPECT_TRUE(logged("====> Started"));
  EXPECT_TRUE(logged("Ad Started Playing"));
  EXPECT_TRUE(logged("====> PlaybackFailed"));
  EXPECT_TRUE(logged("====> OnAdPaid ====> 3.25"));
}

TEST_F(AdsTest, APlayWithoutTheSdkIsLoggedAndShowsTheNoAdvertPanel) {
  start(true);
  // Removed after start(true), so an offer is already open when the play fails. The offer is
  // closed before the SDK is reached, so the failure does not bring it back.
  h.sims->audiomob.set_missing(true);
  h.call("playAudioMobAd");
  EXPECT_TRUE(logged("====> the audiomob SDK has no plugin instance"));
  EXPECT_TRUE(h.shown("Canvas_AudioAdNotAvailable"));
  EXPECT_FALSE(AudioAdHandler::ad_available);  // what was done before the failure stays done
}

// ---- The advert timer's writers -----------------------------------------------------------

TEST_F(AdsTest, APlayRequestPutsTheTimerThreeSingleStepsAhead) {
  start(true);
  // A moment at which ((now + 10) + 10) + 10 and now + 30 differ in single precision.
  for (int i = 0; i < 200; ++i) {
    // Each assignment rounds to single precision, so three steps round three times and one sum
    // rounds once. With u = 2^-22 and t = 2 + 23u, adding 30 gives 32 + 16u, while the steps give
    // 12 + 24u, 22 + 24u and then 32 + 32u. The loop moves on frame by frame to a time where the
    // two differ.
    const float t = h.now();
    float stepped = t + 10.0f;
    stepped = stepped + 10.0f;
    stepped = stepped + 10.0f;
    if (stepped != t + 30.0f) break;
    h.frame();
  }
  const float t = h.now();
  float expected = t + 10.0f;
  expected = expected + 10.0f;
  expected = expected + 10.0f;
  // Stops the test if 200 frames gave no such moment, since the comparison below could then not
  // tell the two ways of adding apart.
  ASSERT_NE(expected, t + 30.0f);
  h.call("playAudioMobAd");
  // Compared exactly on purpose. EXPECT_FLOAT_EQ accepts a difference of up to four units in the
  // last place, which would hide the rounding this test is about.
  EXPECT_EQ(AudioAdHandler::advert_timer, expected);
  EXPECT_EQ(h.calls("audiomob", "play"), 1u);
}

// ---- odeeo ------------------------------------------------------------------------------------

TEST_F(AdsTest, OdeeoInitialisationPreparesThePlacementWithItsIcon) {
  start();
  odeeo_ready();
  EXPECT_TRUE(logged("ODEEO OnInitializationFinished!"));
  EXPECT_TRUE(logged("ODEEO newLoadOdeeo!"));
  std::vector<std::string> ops;
  for (const auto& c : h.sims->odeeo.calls().calls()) ops.push_back(c.operation);
  const std::vector<std::string> prepared = {"create_placement", "set_icon_position", "set_icon_size",
                                             "track_rewarded"};
  // The four calls must stand next to each other in this order, but may start anywhere in the
  // record, because initialisation calls come before them.
  EXPECT_TRUE(std::search(ops.begin(), ops.end(), prepared.begin(), prepared.end()) != ops.end());
  EXPECT_EQ(h.sims->odeeo.OnInitializationSuccess.count(), 0u);  // both removed
  EXPECT_EQ(h.sims->odeeo.OnInitializationFailed.count(), 0u);
  ASSERT_EQ(h.overlays.icons().size(), 1u);
  EXPECT_EQ(h.overlays.icons()[0].corner, "top-left");
  EXPECT_EQ(h.overlays.icons()[0].size, 160);
}

TEST_F(AdsTest, OdeeoRewardCountsAtOnceAndCreditsTwentySecondsLater) {
  for (bool http_mode : {false, true}) {
    SCOPED_TRACE(http_mode ? "HTTP mode" : "session mode");
    // Each pass begins again from zero crowns and zero redraws, although the pass before ended
    // with 10 and 1. The checks below use absolute values and rely on that.
    Harness fresh;
    start_fresh(fresh, false, true);
    fresh.sims->odeeo.answer_init(true, 0, "");
    // Audiomob's turn at the load found nothing, so the second turn, at 10 seconds, belongs to
    // odeeo. The initialisation answer is handled in the first frames of this advance, well before
    // that turn.
    fresh.advance(10.1);
    ASSERT_TRUE(AudioAdHandler::ad_available);
    EXPECT_EQ(fresh.widget<Label>("AdValueAudio").text, "10");
    EXPECT_EQ(Data::audio_company_loaded, "odeeo");
    fresh.library().failed_to_connect_to_server = http_mode;
    fresh.call("playOdeeoAd");
    EXPECT_EQ(fresh.calls("odeeo", "show"), 1u);
    EXPECT_TRUE(AudioAdHandler::ad_available);
    // The SDK's figure is logged and nothing more: the player gets the 10 crowns shown in the
    // offer's label, not 1.5.
    fresh.sims->odeeo.fire_reward(1.5f);
    fresh.frame();
    EXPECT_TRUE(logged("1.5"));
    EXPECT_EQ(Data::player.odeeo, 1);
    EXPECT_EQ(Data::player.audio, 1);
    EXPECT_FALSE(AudioAdHandler::ad_available);
    EXPECT_DOUBLE_EQ(Data::player.crowns, 0);
    EXPECT_TRUE(logged("Ad bonus stopped"));
    // The delay is 20 seconds from the reward. The checks at 19.9 and 20.1 bracket it, and until
    // then neither the crowns nor the screen may change, even though both counts already have.
    fresh.advance(19.9);
    EXPECT_DOUBLE_EQ(Data::player.crowns, 0);
    EXPECT_EQ(FixtureMainScreen::redraws, 0);
    fresh.advance(0.2);
    EXPECT_DOUBLE_EQ(Data::player.crowns, 10);
    EXPECT_EQ(FixtureMainScreen::redraws, 1);
    EXPECT_TRUE(fresh.library().fetch_update_required);
    // Only one subscription of the reward callback however often the placement is prepared.
    EXPECT_EQ(fresh.sims->odeeo.reward_subscriptions(), 1u);
  }
}

TEST_F(AdsTest, AnOdeeoRewardWithoutAPlayIsOnlyLogged) {
  start();
  odeeo_ready();
  const auto prepared = h.calls("odeeo", "create_placement");
  h.sims->odeeo.fire_reward(2);
  h.frame();
  EXPECT_EQ(Data::player.odeeo, 0);
  // An unchanged number of placements shows that a reward with no play behind it stops at the log
  // line and does not prepare another placement.
  EXPECT_EQ(h.calls("odeeo", "create_placement"), prepared);
  h.advance(21);
  EXPECT_DOUBLE_EQ(Data::player.crowns, 0);
}

TEST_F(AdsTest, ManyRewardsEachCreditExactlyOnce) {
  start();
  odeeo_ready();
  for (int i = 1; i <= 3; ++i) {
    // Each reward uses up one play, so every round needs its own. The rounds are a few frames
    // apart, which leaves three 20-second credits waiting at the same time.
    h.call("playOdeeoAd");
    h.sims->odeeo.fire_reward(1);
    h.frame();
    EXPECT_EQ(Data::player.odeeo, i);
  }
  h.advance(21);
  // Three times 10. A shared pending credit would lose some of these, and a second subscription of
  // the reward callback would count some twice.
  EXPECT_DOUBLE_EQ(Data::player.crowns, 30);
  EXPECT_EQ(h.sims->odeeo.reward_subscriptions(), 1u);
}

TEST_F(AdsTest, PauseIsHandedToOdeeosHook) {
  start();
  h.engine->notify_pause(true);
  h.engine->notify_pause(false);
  const auto& calls = h.sims->odeeo.calls().calls();
  ASSERT_GE(calls.size(), 2u);
  // The two newest calls are the pause and the resume, in that order; whatever start() recorded
  // lies before them.
  EXPECT_EQ(calls[calls.size() - 2].args, (std::vector<std::string>{"true"}));
  EXPECT_EQ(calls.back().args, (std::vector<std::string>{"false"}));
}

// ---- gadsme -----------------------------------------------------------------------------------

TEST_F(AdsTest, GadsmeIsOfferedOnlyWhenReadyAndBelowItsCap) {
  struct Case {
    const char* what;
    bool ready;
    int count;
    bool offered;
  };
  const Case cases[] = {
      {"not ready", false, 0, false}, {"ready", true, 0, true}, {"ready at its cap", true, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness fresh;
    start_fresh(fresh, false, false);
    Data::player.gadsme = c.count;
    if (c.ready) fresh.sims->gadsme.fire_ready();
    fresh.frame();
    // Audiomob and odeeo write their value into this label. A gadsme offer must not, so a marker
    // is placed here and expected back unchanged.
    const std::string value_before = fresh.widget<Label>("AdValueAudio").text = "untouched";
    const auto preloads = fresh.calls("gadsme", "preload");
    fresh.call("try_gadsme");
    EXPECT_EQ(AudioAdHandler::ad_available, c.offered);
    EXPECT_EQ(fresh.shown("Canvas_AudioAdAvailableGadsme"), c.offered);
    // A refusal preloads again, and that includes the cap case: at 10 plays gadsme is ready but
    // still refused, and still preloads. The baseline is needed because initialisation has already
    // preloaded once.
    EXPECT_EQ(fresh.calls("gadsme", "preload"), preloads + (c.offered ? 0 : 1));
    EXPECT_TRUE(logged(c.offered ? "gadsme available" : "gadsme not available"));
    EXPECT_EQ(fresh.widget<Label>("AdValueAudio").text, value_before);
  }
}

TEST_F(AdsTest, GadsmeFinishCreditsItsOwnPlayOnlyAndReportsInHttpModeToo) {
  struct Case {
    const char* what;
    bool played;
    bool complete;
    int credited;
  };
  const Case cases[] = {
      {"complete after a play", true, true, 1},
      {"complete without a play", false, true, 0},
      {"not complete", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness fresh;
    start_fresh(fresh, false, false);
    // HTTP mode is chosen so that the fetch flag and the redraw count can be shown to stay
    // untouched by a gadsme credit.
    fresh.library().failed_to_connect_to_server = true;
    fresh.sims->gadsme.fire_ready();
    fresh.frame();
    fresh.call("try_gadsme");
    if (c.played) {
      fresh.call("play_gadsme_audio");
      EXPECT_TRUE(Data::player.audio_active);
      EXPECT_FALSE(AudioAdHandler::gadsme_available);
      EXPECT_EQ(fresh.calls("gadsme", "start"), 1u);
    }
    const auto preloads = fresh.calls("gadsme", "preload");
    fresh.sims->gadsme.fire_finish(c.complete);
    fresh.frame();
    EXPECT_EQ(Data::player.gadsme, c.credited);
    EXPECT_EQ(Data::player.audio, c.credited);
    EXPECT_DOUBLE_EQ(Data::player.crowns, 15.0 * c.credited);
    EXPECT_FALSE(Data::player.audio_active);
    // Preloading the next advert depends on completion alone: a complete finish preloads even when
    // no play is credited, and an incomplete one does not.
    EXPECT_EQ(fresh.calls("gadsme", "preload"), preloads + (c.complete ? 1 : 0));
    EXPECT_FALSE(fresh.library().fetch_update_required);
    EXPECT_EQ(FixtureMainScreen::redraws, 0);
    // The offer closes with its play, so the cycle offers again; its widgets stay.
    EXPECT_EQ(AudioAdHandler::ad_available, !c.played);
    EXPECT_TRUE(fresh.shown("Canvas_AudioAdAvailableGadsme"));
    EXPECT_TRUE(logged(c.complete ? "(complete: True)" : "(complete: False)"));
    EXPECT_EQ(logged("gadsme prize awarded"), c.credited == 1);
    EXPECT_EQ(logged("gadsme no prize awarded"), !c.complete);
    EXPECT_EQ(logged("gadsme reward not credited: no play"), c.complete && !c.played);
  }
}

// The server may send a count at the 32-bit maximum: a credit leaves it there.
TEST_F(AdsTest, ACountAtTheThirtyTwoBitMaximumStaysThere) {
  start();
  h.library().failed_to_connect_to_server = true;
  Data::player.gadsme = INT32_MAX;
  Data::player.audio = INT32_MAX;
  // The count is far above the gadsme cap, yet the play and its credit go through. The cap is
  // checked when an offer is made, not here.
  h.call("play_gadsme_audio");
  h.sims->gadsme.fire_finish(true);
  h.frame();
  // Adding one to INT32_MAX overflows a signed integer, which is undefined in C++, so the
  // increment has to stop at the maximum.
  EXPECT_EQ(Data::player.gadsme, INT32_MAX);
  EXPECT_EQ(Data::player.audio, INT32_MAX);
  EXPECT_DOUBLE_EQ(Data::player.crowns, 15) << "the crowns are credited all the same";
}

TEST_F(AdsTest, GadsmeCancelMovesTheTimerAndNamesTheReason) {
  start();
  h.call("play_gadsme_audio");
  h.frame();
  h.sims->gadsme.fire_cancel(4);
  h.frame();
  EXPECT_TRUE(logged("(reason: AudioVolumeTooLowOrMuted)"));
  EXPECT_TRUE(logged("audio too low"));
  EXPECT_NEAR(AudioAdHandler::advert_timer - h.now(), 10, 0.05);
  // A cancel postpones the timer by ten seconds but does not end the play; audio_active stays set,
  // unlike after a finish.
  EXPECT_TRUE(Data::player.audio_active);
  h.sims->gadsme.fire_cancel(3);
  h.frame();
  // Reason 4 has a name in the log. Reason 3 has none and is written as its number.
  EXPECT_TRUE(logged("(reason: 3)"));
}

// ---- Offers and the flash ---------------------------------------------------------------------

TEST_F(AdsTest, HideAdsTouchesExactlyWhatItShould) {
  // The canvases and buttons listed below are switched on first, so each false check shows
  // something that hide_ads turned off and each true check something it left alone.
  start();
  for (const char* c : {"Canvas_AudioAdAvailable", "Canvas_AudioAdNotAvailable", "Canvas_AudioAdAvailableOdeeo",
                        "Canvas_AudioAdAvailableGadsme", "Canvas_AudioMob"})
    h.widget<Canvas>(c).enabled = true;
  for (const char* b : {"Button_AudioAdAvailable", "Button_AudioAdAvailableOdeeo", "Button_AudioAdAvailableGadsme"})
    h.widget<Button>(b).interactable = true;
  AudioAdHandler::ad_available = true;
  h.call("hide_ads");
  EXPECT_FALSE(h.shown("Canvas_AudioAdAvailable"));
  EXPECT_FALSE(h.shown("Canvas_AudioAdNotAvailable"));
  EXPECT_FALSE(h.shown("Canvas_AudioAdAvailableOdeeo"));
  EXPECT_FALSE(h.interactable("Button_AudioAdAvailableOdeeo"));
  // The two networks are treated differently: hide_ads disables odeeo's button but leaves
  // audiomob's usable. That one is disabled by hideAudioAds further down.
  EXPECT_TRUE(h.interactable("Button_AudioAdAvailable"));
  EXPECT_TRUE(h.shown("Canvas_AudioAdAvailableGadsme"));
  EXPECT_TRUE(h.interactable("Button_AudioAdAvailableGadsme"));
  EXPECT_TRUE(h.shown("Canvas_AudioMob"));
  EXPECT_TRUE(AudioAdHandler::ad_available);

  h.call("hideAudioAds");
  EXPECT_FALSE(h.interactable("Button_AudioAdAvailable"));
  EXPECT_FALSE(h.shown("Canvas_AudioMob"));
  EXPECT_FALSE(h.interactable("Button_Audio_Mob_Play"));
  h.call("close_no_advert_text");
  EXPECT_FALSE(h.shown("Canvas_AudioAdNotAvailableText"));
}

TEST_F(AdsTest, TheFlashRunsHalfThenWhiteFromAnOfferOn) {
  start();
  // Keeps the flash clear of the selection cycle. The last check comes at 3 + 5.77 = 8.77 seconds,
  // before the ten-second expiry that would ask another network.
  h.advance(3);
  AudioAdHandler::flashValue = 0;
  h.sims->audiomob.force_available(true);
  h.call("try_audiomob");
  const float t = h.now();
  EXPECT_FLOAT_EQ(AudioAdHandler::flashTime, t + 0.5f);
  const Colour half = h.library().colors["half"].to_colour();
  const Colour white = h.library().colors["white"].to_colour();
  auto colour_at = [&](double at) {
    // The argument is an offset from the offer at t, not from the previous check. Subtracting the
    // time already passed keeps frame overshoot from adding up across the calls.
    h.advance(at - (h.now() - t));
    return h.widget<Image>("Button_AudioAdAvailable").colour;
  };
  // A known starting colour, so that white at 0.48 means the first change has not come yet.
  h.widget<Image>("Button_AudioAdAvailable").colour = white;
  EXPECT_EQ(colour_at(0.48), white);
  // The changes fall at 0.5, at 0.75 and at 5.75 seconds: half lasts a quarter of a second, then
  // white lasts five. Each is checked 0.02 seconds before and after.
  EXPECT_EQ(colour_at(0.52), half);
  EXPECT_EQ(colour_at(0.73), half);
  EXPECT_EQ(colour_at(0.77), white);
  EXPECT_EQ(colour_at(5.73), white);
  EXPECT_EQ(colour_at(5.77), half);
}

TEST_F(AdsTest, PopUpResponseFillsItsTwoLabelsAndShowsIt) {
  start();
  h.controller().popUpResponse("Thanks", "Your crowns are on their way");
  EXPECT_EQ(h.widget<Label>("Response_title").text, "Thanks");
  EXPECT_EQ(h.widget<Label>("Response_message").text, "Your crowns are on their way");
  EXPECT_TRUE(h.shown("Canvas_Response"));
}

TEST_F(AdsTest, TheStartRoutineAsksOdeeoAfterFiveSeconds) {
  start();
  odeeo_ready();
  // Only 5.1 seconds pass from here, less than the cycle's ten, so the one extra question comes
  // from the routine's own delay and not from the timer.
  const auto asked = h.calls("odeeo", "is_available");
  h.call("startAds");
  h.advance(4.9);
  EXPECT_EQ(h.calls("odeeo", "is_available"), asked);
  h.advance(0.2);
  EXPECT_EQ(h.calls("odeeo", "is_available"), asked + 1);
  EXPECT_EQ(Data::advert_order.at(1), "Odeeo");
  EXPECT_EQ(Data::advert_order.at(2), "Audiomob");
}

// ---- A second main-screen start ---------------------------------------------------------------

TEST_F(AdsTest, ASecondMainScreenStartKeepsOneControllerWithOneSubscriptionPerEvent) {
  start();
  odeeo_ready();
  // Kept for comparison after the scene changes: the controller must outlive both loads, and this
  // pointer tells it apart from the new scene's copy.
  AudioAdHandler* first = AudioAdHandler::audioHandlerInstance;
  // Log out and sign in again: the title scene, then the main scene once more.
  h.engine->load_scene("Titlescreen");
  h.frame();
  h.engine->load_scene("Main");
  h.frame();
  // The new scene's copy of the controller is destroying itself and can still be reached
  // until the end of the frame; a main screen that starts the adverts on it reaches the
  // registered controller.
  AudioAdHandler* copy = nullptr;
  h.engine->for_each_object([&](GameObject& o) {
    if (auto* c = o.get<AudioAdHandler>(); c != nullptr && c != first) copy = c;
  });
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->game_object().destroy_pending());
  copy->initialiseAudioAds();
  // These frames let the pending destruction finish, so that the count below finds a single
  // controller.
  h.frame();
  h.frame();
  EXPECT_EQ(AudioAdHandler::audioHandlerInstance, first);
  int controllers = 0;
  h.engine->for_each_object([&](GameObject& o) {
    if (o.get<AudioAdHandler>() != nullptr) ++controllers;
  });
  EXPECT_EQ(controllers, 1);
  const auto lines = crowns::engine::captured_lines();
  // Three lines for three starts: the first main scene, the second one, and the direct call on the
  // copy. Initialisation really ran each time, so the single subscriptions below are not due to
  // its being skipped.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("initialiseAudioAds !") != std::string::npos; }),
            3);

  auto& am = h.sims->audiomob;
  EXPECT_EQ(am.OnAdPlaybackStatusChanged.count(), 1u);
  EXPECT_EQ(am.OnAdFailed.count(), 1u);
  EXPECT_EQ(am.OnAdPaid.count(), 1u);
  auto& gd = h.sims->gadsme;
  EXPECT_EQ(gd.OnFinishAudioAd.count(), 1u);
  EXPECT_EQ(gd.OnCancelAudioAd.count(), 1u);
  EXPECT_EQ(gd.OnAudioAdReadyToPlay.count(), 1u);
  EXPECT_EQ(h.sims->odeeo.reward_subscriptions(), 1u);

  // One gadsme finish credits once.
  h.library().failed_to_connect_to_server = true;
  h.call("play_gadsme_audio");
  gd.fire_finish(true);
  h.frame();
  // Confirms the counts by effect: with two finish handlers this one event would be handled twice.
  EXPECT_EQ(Data::player.gadsme, 1);
  EXPECT_DOUBLE_EQ(Data::player.crowns, 15);
}

TEST_F(AdsTest, AControllersDestructionRemovesOnlyItsOwnAudiomobSubscriptions) {
  start();
  auto& am = h.sims->audiomob;
  // Another controller's subscriptions share the events.
  int other_calls = 0;
  auto token = std::make_shared<int>(0);
  int other = 0;
  // This subscriber has an owner address of its own and a token that lives to the end of the test,
  // so nothing the controller does on its way out may remove it.
  am.OnAdPlaybackStatusChanged.subscribe({&other, "OnAdPlaybackStatusChanged", token},
                                         [&](crowns::sdk::audiomob::AdSequence, AdPlaybackStatus) { ++other_calls; });
  ASSERT_EQ(am.OnAdPlaybackStatusChanged.count(), 2u);
  h.engine->destroy(h.controller().game_object());
  // The destruction takes effect in this frame; the subscriptions are counted only after it.
  h.frame();
  EXPECT_EQ(am.OnAdPlaybackStatusChanged.count(), 1u);
  EXPECT_EQ(am.OnAdFailed.count(), 0u);
  EXPECT_EQ(am.OnAdPaid.count(), 1u);  // stays, as the controller leaves it
  am.fire_status(2);
  am.fire_paid(1);
  h.frame();  // the gone controller's paid handler is not called
  // One call, from the status fired above. The event still works for the remaining subscriber
  // after the controller has left it.
  EXPECT_EQ(other_calls, 1);
  EXPECT_EQ(am.OnAdPaid.count(), 0u);  // and is dropped at that delivery
}

}  // namespace
}  // namespace ads_test

namespace ads_test {
namespace {

// ---- Settings ---------------------------------------------------------------------------------

std::string shipped_settings() {
  std::ifstream in(std::filesystem::path(CROWNS_SOURCE_ROOT) / "config" / "settings.toml");
  std::stringstream ss;
  // If the file cannot be opened the result is an empty string, with no error raised here.
  ss << in.rdbuf();
  return ss.str();
}

// The shipped settings with the first line starting with `key =` replaced.
std::string with_line(const std::string& key, const std::string& value) {
  std::string text = shipped_settings();
  // The leading newline ties the match to the start of a line, so a longer key that ends in the
  // same text is not taken. The section is not looked at: the first match in the file wins.
  const std::size_t at = text.find("\n" + key + " = ");
  if (at == std::string::npos) return text;
  // Starts one past the newline that was matched, or the search would find that same newline
  // again. The line must itself end in a newline, since substr throws when given npos.
  const std::size_t end = text.find('\n', at + 1);
  return text.substr(0, at + 1) + key + " = " + value + text.substr(end);
}

TEST(AdsSettings, TheOdeeoKeyAndPlacementAndTheStandInsAreChecked) {
  struct Case {
    const char* key;
    // Raw TOML text, pasted in as it stands, so string values carry their own quotes and numbers
    // do not.
    const char* value;
    const char* named;  // the key the error names; "" when the value is fine
  };
  // The rows mark the limits. The app key needs dashed hexadecimal groups: upper case passes, but
  // the undashed form or a final g does not. The placement takes nine digits, so eight digits
  // fail, and so do eight digits followed by a letter.
  const Case cases[] = {
      {"odeeo_app_key", "\"3F6C1E2A-8B4D-4C7E-9A15-2D0B7E6F4A91\"", ""},
      {"odeeo_app_key", "\"dev-odeeo-app-key\"", "ads.odeeo_app_key"},
      {"odeeo_app_key", "\"3f6c1e2a8b4d4c7e9a152d0b7e6f4a91\"", "ads.odeeo_app_key"},
      {"odeeo_app_key", "\"3f6c1e2a-8b4d-4c7e-9a15-2d0b7e6f4a9g\"", "ads.odeeo_app_key"},
      {"odeeo_placement", "\"000000001\"", ""},
      {"odeeo_placement", "\"41802736\"", "ads.odeeo_placement"},
      {"odeeo_placement", "\"41802736x\"", "ads.odeeo_placement"},
      {"availability", "1.5", "sdk.audiomob.availability"},
      {"play_seconds", "0", "sdk.audiomob.play_seconds"},
      {"seed", "-1", "sdk.audiomob.seed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    std::string named;
    try {
      // The error may come from any of these three steps, and the table does not say which. An
      // exception of another type is not caught and fails the test.
      const auto s = crowns::engine::Settings::parse(with_line(c.key, c.value), "settings.toml");
      AppConfig::from(s);
      crowns::sdk::SimSettings::from(s);
    } catch (const crowns::engine::SettingsError& e) {
      named = e.key();
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    // Works both ways: a good value must leave this empty, and a bad one must be refused under its
    // full key, section included.
    EXPECT_EQ(named, c.named);
  }
}

}  // namespace
}  // namespace ads_test
