// The scenario language's SDK lines: `sdk ...`, `pause`, `focus` and the `called`
// condition, parsed and run against the stand-ins on a virtual clock; the stand-ins'
// own timelines and their delivery at a frame boundary.

#include <gtest/gtest.h>

#include <sstream>

#include "engine/engine.hpp"
#include "engine/overlay.hpp"
#include "engine/preferences.hpp"
#include "frontend/controls.hpp"
#include "frontend/headless/driver.hpp"
#include "frontend/headless/script.hpp"
#include "sdk/sims.hpp"
#include "support/sims_engine.hpp"

using namespace crowns::engine;
using namespace crowns::frontend;
namespace sdk = crowns::sdk;

namespace {

// Each row is parsed as a one-line script of its own and nothing is run, so `true` says that the
// line was accepted, not that it had an effect. The rows go in near pairs that mark a limit: `fail
// 1` passes and `fail 2` does not, `late 2.5` passes and `late -2` does not.
TEST(SdkScript, ParsesTheSdkLinesAndRefusesBadOnes) {
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {
      {"sdk audiomob missing", true},
      {"sdk audiomob available yes", true},
      {"sdk audiomob available maybe", false},
      {"sdk audiomob status started", true},
      {"sdk audiomob status RequestFailed", true},
      {"sdk audiomob status 12", true},
      {"sdk audiomob status exploded", false},
      {"sdk audiomob fail 1", true},
      {"sdk audiomob fail 2", false},
      {"sdk audiomob paid 2.5", true},
      {"sdk odeeo init ok", true},
      {"sdk odeeo init fail 7 \"bad key\"", true},
      {"sdk odeeo init fail x", false},
      {"sdk odeeo init later", false},
      {"sdk odeeo available no", true},
      {"sdk odeeo reward 1", true},
      {"sdk odeeo reward", false},
      {"sdk gadsme ready", true},
      {"sdk gadsme play", true},
      {"sdk gadsme incomplete", true},
      {"sdk gadsme cancel 4", true},
      {"sdk gadsme cancel loud", false},
      {"sdk gadsme finish true", true},
      {"sdk gadsme finish yes", false},
      {"sdk gadsme available yes", false},
      {"sdk audiomob manual", true},
      {"sdk odeeo auto", true},
      {"sdk unity ready", false},
      {"pause on", true},
      {"pause maybe", false},
      {"focus off", true},
      {"focus", false},
      {"expect called odeeo show", true},
      {"expect called odeeo show 418027365", true},
      {"expect called odeeo explode", false},
      {"expect called unity show", false},
      {"expect called gadsme", false},
      {"until called audiomob play 5", true},
      {"sdk odeeo order close-first", true},
      {"sdk gadsme order reward-first", true},
      {"sdk audiomob order last", false},
      {"sdk gadsme duplicate on", true},
      {"sdk odeeo duplicate twice", false},
      {"sdk audiomob late 2.5", true},
      {"sdk gadsme late -2", false},
      {"sdk cmp duplicate on", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new Script and ScriptError for each row, so that neither commands nor a message carry over
    // from the line before.
    Script s;
    ScriptError e;
    EXPECT_EQ(parse_script(c.line, s, e), c.ok) << e.message;
  }
}

// Only the last number of an `until` is the timeout. `show 5` leaves the arguments odeeo, show and
// a timeout of 5, while in `show 418027365 5` the first number stays an argument because the 5
// follows it.
TEST(SdkScript, UntilCalledTakesATrailingNumberAsItsTimeout) {
  Script s;
  ScriptError e;
  // Stops the test on a failed parse, since the lines below index three commands.
  ASSERT_TRUE(parse_script(
      "until called odeeo show 5\nuntil called odeeo show 418027365 5\nexpect called odeeo pause true\n", s, e))
      << e.message;
  EXPECT_DOUBLE_EQ(s.commands[0].timeout, 5);
  EXPECT_EQ(s.commands[0].condition.args, (std::vector<std::string>{"odeeo", "show"}));
  EXPECT_EQ(s.commands[1].condition.args, (std::vector<std::string>{"odeeo", "show", "418027365"}));
  EXPECT_EQ(s.commands[2].condition.args, (std::vector<std::string>{"odeeo", "pause", "true"}));
}

// An engine with the stand-ins and a component that hears the platform notifications.
struct Listener : Component {
  // Kept in order of arrival, so that a test can check the sequence and that nothing else was
  // heard.
  std::vector<std::string> heard;
  void on_application_pause(bool p) override { heard.push_back(p ? "pause" : "resume"); }
  void on_application_focus(bool f) override { heard.push_back(f ? "focus" : "blur"); }
};

sdk::SimSettings script_settings(bool auto_play) {
  sdk::SimSettings s;
  // Goes through pointers so that the values land in `s` itself. The timeline test below depends
  // on them: its steps of 15 s and 2.1 s are chosen to pass the play's 15 s and the preload's 2 s.
  // Fields not set here keep their defaults.
  for (auto* n : {&s.audiomob, &s.odeeo, &s.gadsme}) {
    n->auto_play = auto_play;
    n->play_seconds = 15;
    n->ready_seconds = 2;
  }
  return s;
}

struct World : test_support::SimsEngine {
  std::ostringstream out, err;

  explicit World(bool auto_play = false) : SimsEngine(script_settings(auto_play)) {}
  int run(const std::string& text) {
    Script s;
    ScriptError e;
    if (!parse_script(text, s, e)) return 2;
    DriverHooks hooks;
    // Script time passes only through this step, a sixtieth of a second of engine time, so a
    // `wait` never waits on the real clock.
    hooks.step = [this] { engine->advance(1.0 / 60); };
    hooks.sdk = [this](const std::vector<std::string>& a, std::string& why) { return sims->command(a, why); };
    hooks.sdk_calls = [this](const std::string& n) { return sims->calls(n); };
    Driver d(*engine, hooks, out, err);
    return d.run(s, "t.scn");
  }
};

TEST(SdkScript, CalledComparesArgumentsByTheScriptsRule) {
  World w;
  w.sims->odeeo.initialize("3f6c1e2a-8b4d-4c7e-9a15-2d0b7e6f4a91");
  w.sims->odeeo.set_icon_size("418027365", 160);
  w.sims->odeeo.pause(true);
  // A condition without arguments matches a call that had some; arguments that are given must
  // agree.
  EXPECT_EQ(w.run("expect called odeeo initialize\n"), 0);
  EXPECT_EQ(w.run("expect called odeeo initialize 3f6c1e2a-8b4d-4c7e-9a15-2d0b7e6f4a91\n"), 0);
  EXPECT_EQ(w.run("expect called odeeo pause true\n"), 0);
  EXPECT_EQ(w.run("expect called odeeo pause false\n"), 1);
  // The failure message shows the call that was recorded, with the bool as the text "true", which
  // is also how the script writes it.
  EXPECT_NE(w.err.str().find("pause(\"true\")"), std::string::npos);
  EXPECT_EQ(w.run("expect called odeeo show\n"), 1);
  EXPECT_NE(w.err.str().find("no call of show"), std::string::npos);
  // A call made after the script asked: until waits for it.
  w.sims->audiomob.play("RewardedRectangle");
  // The trailing 1 is the timeout, so only RewardedRectangle is compared. The play is already
  // recorded when the script starts.
  EXPECT_EQ(w.run("until called audiomob play RewardedRectangle 1\n"), 0);
}

TEST(SdkScript, PauseAndFocusReachEveryStartedComponent) {
  World w;
  auto& obj = w.engine->create_object("listener");
  auto& l = obj.add<Listener>();
  // Lets the component start before the script sends its notifications.
  w.engine->advance(0.05);
  EXPECT_EQ(w.run("pause on\npause off\nfocus off\nfocus on\n"), 0);
  EXPECT_EQ(l.heard, (std::vector<std::string>{"pause", "resume", "blur", "focus"}));
}

TEST(SdkScript, EventsArriveAtTheNextFrameBoundaryNeverInsideTheCall) {
  World w;
  int statuses = 0;
  // Handed to the subscriptions and held to the end of the test, as the handlers write to the
  // test's locals by reference.
  auto alive = std::make_shared<int>(0);
  w.sims->audiomob.OnAdPlaybackStatusChanged.subscribe(
      {&w, "t", alive}, [&](sdk::audiomob::AdSequence, sdk::audiomob::AdPlaybackStatus) { ++statuses; });
  w.sims->audiomob.fire_status(2);
  EXPECT_EQ(statuses, 0);
  w.engine->advance(1.0 / 60);
  EXPECT_EQ(statuses, 1);
  // A handler that causes another event does not get it inside the same delivery.
  int odeeo_inits = 0;
  w.sims->odeeo.OnInitializationSuccess.subscribe({&w, "u", alive}, [&] { ++odeeo_inits; });
  w.sims->odeeo.initialize("k");
  // The request and its answer both come before the next frame, so the count must still be 0
  // below.
  w.sims->odeeo.answer_init(true, 0, "");
  EXPECT_EQ(odeeo_inits, 0);
  w.engine->advance(1.0 / 60);
  EXPECT_EQ(odeeo_inits, 1);
}

TEST(SdkScript, ScriptedInitAnswersWhenTheAppAsks) {
  World w;
  int fails = 0;
  auto alive = std::make_shared<int>(0);
  w.sims->odeeo.OnInitializationFailed.subscribe({&w, "f", alive}, [&](int code, const std::string& text) {
    EXPECT_EQ(code, 7);
    EXPECT_EQ(text, "bad key");
    ++fails;
  });
  // The script sets the answer before there is a request. The second of waiting shows that it is
  // held back until `initialize` is called, and the quotes make "bad key" one argument.
  EXPECT_EQ(w.run("sdk odeeo init fail 7 \"bad key\"\nwait 1\n"), 0);
  EXPECT_EQ(fails, 0);  // not asked yet
  w.sims->odeeo.initialize("k");
  w.engine->advance(1.0 / 30);
  EXPECT_EQ(fails, 1);
}

TEST(SdkScript, AutoPlaysRunTheirTimelineUnderAnOverlayThatCoversTheScreen) {
  World w(true);
  std::vector<int> statuses;
  auto alive = std::make_shared<int>(0);
  w.sims->audiomob.OnAdPlaybackStatusChanged.subscribe(
      {&w, "t", alive},
      [&](sdk::audiomob::AdSequence, sdk::audiomob::AdPlaybackStatus s) { statuses.push_back(static_cast<int>(s)); });
  // The question is what loads the advert and the play uses it up, so it is asked again before the
  // second play.
  ASSERT_TRUE(w.sims->audiomob.is_available("RewardedRectangle"));
  w.sims->audiomob.play("RewardedRectangle");
  w.engine->advance(0.05);
  // 2 is heard when a play starts, 8 when it runs its full time and 5 when it is skipped.
  EXPECT_EQ(statuses, (std::vector<int>{2}));
  ASSERT_TRUE(w.overlays.covering());
  std::string why;
  auto& button = w.engine->create_object("Button_X");
  button.add<Button>();
  EXPECT_FALSE(controls::press(*w.engine, button, why));
  // The reason has to name the advert, which shows that the overlay refused the press and not the
  // button.
  EXPECT_NE(why.find("audiomob advert covers the screen"), std::string::npos);
  w.engine->advance(15);
  EXPECT_EQ(statuses, (std::vector<int>{2, 8}));
  EXPECT_FALSE(w.overlays.covering());

  // The skip control ends the play with Skipped and no Finished.
  ASSERT_TRUE(w.sims->audiomob.is_available("RewardedRectangle"));
  w.sims->audiomob.play("RewardedRectangle");
  w.engine->advance(0.05);
  ASSERT_TRUE(w.overlays.skip_top());
  // Longer than the whole 15 s play, so a timeline still running after the skip would add an 8 to
  // the list.
  w.engine->advance(20);
  EXPECT_EQ(statuses, (std::vector<int>{2, 8, 2, 5}));

  // gadsme: ready after its preload, then a play that is skipped is incomplete and unfinished.
  std::vector<std::string> gadsme;
  w.sims->gadsme.OnAudioAdReadyToPlay.subscribe({&w, "r", alive},
                                                [&](const sdk::gadsme::AudioAdInfo&) { gadsme.push_back("ready"); });
  w.sims->gadsme.OnAudioAdIncompletePlaythrough.subscribe(
      {&w, "i", alive}, [&](const sdk::gadsme::AudioAdInfo&) { gadsme.push_back("incomplete"); });
  w.sims->gadsme.OnFinishAudioAd.subscribe({&w, "f", alive}, [&](const sdk::gadsme::AudioAdInfo&, bool c) {
    gadsme.push_back(c ? "finish true" : "finish false");
  });
  // Starts as true so that the false expected at the end can only come from the callback.
  bool completion = true;
  w.sims->gadsme.preload();
  w.engine->advance(2.1);
  w.sims->gadsme.start([&](bool c) { completion = c; });
  w.engine->advance(0.05);
  ASSERT_TRUE(w.overlays.skip_top());
  // The skip's events are delivered at a frame boundary, so a little time must pass before they
  // are checked.
  w.engine->advance(0.05);
  EXPECT_EQ(gadsme, (std::vector<std::string>{"ready", "incomplete", "finish false"}));
  EXPECT_FALSE(completion);
}

}  // namespace
