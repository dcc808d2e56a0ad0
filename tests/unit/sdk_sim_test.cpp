// The ad networks' stand-ins as networks behave: a loaded advert comes from a fill request
// answered after a latency (or not filled), expires, and is consumed by a play; a play
// asked for with nothing loaded is refused with the network's own failure; odeeo's pause
// holds the play's timeline; the scripted order, duplicate and late switches shape how a
// play's reward and end arrive, in automatic plays and through the test hooks alike; and
// the new settings keys are required and checked. On a manual clock, 60 frames a second.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/overlay.hpp"
#include "engine/preferences.hpp"
#include "engine/settings.hpp"
#include "sdk/sims.hpp"
#include "support/sims_engine.hpp"

using namespace crowns::engine;
namespace sdk = crowns::sdk;
using sdk::audiomob::AdFailureReason;
using sdk::audiomob::AdPlaybackStatus;

namespace {

constexpr const char* kUnit = sdk::audiomob::kRewardedRectangle;
constexpr const char* kPlacement = "418027365";

sdk::SimSettings sim_settings(double availability, int fill_latency_ms) {
  sdk::SimSettings s;
  for (auto* n : {&s.audiomob, &s.odeeo, &s.gadsme}) {
    n->auto_play = true;
    n->availability = availability;
    n->play_seconds = 10;
    n->ready_seconds = 0;
    n->expiry_s = 600;
    n->fill_latency_ms = fill_latency_ms;
  }
  return s;
}

// The stand-ins on an engine of their own, every event they deliver written down with the
// engine time it arrived at, and with whether an advert's overlay was still up then.
struct World : test_support::SimsEngine {
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  struct Heard {
    double at;
    std::string what;
  };
  std::vector<Heard> heard;
  double mark = 0;  // times are written down from here

  explicit World(const sdk::SimSettings& s = sim_settings(1, 0)) : SimsEngine(s, true) {
    listen();
    engine->advance(1.0 / 60);
  }
  double now() const { return engine->precise_time(); }
  void note(std::string what) { heard.push_back({now(), std::move(what) + (overlays.covering() ? " (overlay)" : "")}); }
  void listen() {
    auto& am = sims->audiomob;
    am.OnAdPlaybackStatusChanged.subscribe(
        {this, "status", alive},
        [this](sdk::audiomob::AdSequence, AdPlaybackStatus s) { note("audiomob " + sdk::audiomob::to_string(s)); });
    am.OnAdFailed.subscribe({this, "failed", alive}, [this](const std::string& unit, AdFailureReason r) {
      note("audiomob failed " + unit + " " + sdk::audiomob::to_string(r));
    });
    auto& od = sims->odeeo;
    od.reward_callback(kPlacement).subscribe({this, "reward", alive}, [this](float a) {
      note("odeeo reward " + std::to_string(static_cast<int>(a)));
    });
    od.close_callback(kPlacement).subscribe({this, "close", alive}, [this] { note("odeeo close"); });
    auto& gd = sims->gadsme;
    gd.OnAudioAdReadyToPlay.subscribe({this, "ready", alive},
                                      [this](const sdk::gadsme::AudioAdInfo&) { note("gadsme ready"); });
    gd.OnPlayAudioAd.subscribe({this, "play", alive}, [this](const sdk::gadsme::AudioAdInfo&) { note("gadsme play"); });
    gd.OnCancelAudioAd.subscribe({this, "cancel", alive},
                                 [this](const sdk::gadsme::AudioAdInfo&, sdk::gadsme::CancelReason r) {
                                   note("gadsme cancel " + sdk::gadsme::to_string(r));
                                 });
    gd.OnAudioAdIncompletePlaythrough.subscribe({this, "incomplete", alive},
                                                [this](const sdk::gadsme::AudioAdInfo&) { note("gadsme incomplete"); });
    gd.OnFinishAudioAd.subscribe({this, "finish", alive}, [this](const sdk::gadsme::AudioAdInfo&, bool c) {
      note(std::string("gadsme finish ") + (c ? "true" : "false"));
    });
  }
  std::function<void(bool)> completion() {
    return [this](bool c) { note(std::string("gadsme done ") + (c ? "true" : "false")); };
  }
  void odeeo_initialised() {
    sims->odeeo.initialize("k");
    sims->odeeo.answer_init(true, 0, "");
    engine->advance(1.0 / 60);
  }
  // What was heard since `mark`, each as "WHAT@SECONDS" from the mark, to a tenth.
  std::vector<std::string> since_mark(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (const Heard& h : heard) {
      if (h.at < mark - 1e-9 || h.what.rfind(prefix, 0) != 0) continue;
      char at[32];
      std::snprintf(at, sizeof at, "@%.1f", h.at - mark + 1e-6);
      out.push_back(h.what + at);
    }
    return out;
  }
  // A script's `sdk ...` line.
  void run(const std::string& line) {
    std::vector<std::string> args;
    std::istringstream in(line);
    for (std::string w; in >> w;) args.push_back(w);
    ASSERT_EQ(args.at(0), "sdk");
    args.erase(args.begin());
    std::string why;
    ASSERT_TRUE(sims->command(args, why)) << line << ": " << why;
  }
};

// ---- Fill requests and the loaded advert ------------------------------------------------

TEST(SdkSimFill, AQuestionWithNothingLoadedSendsOneRequestAnsweredAfterTheLatency) {
  struct Case {
    double availability;
    int latency_ms;
    bool answered_in_the_call;  // the first question already says yes
    bool filled;
  } cases[] = {
      {1, 0, true, true},
      {1, 200, false, true},
      {0, 200, false, false},
      {0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.availability) + " " + std::to_string(c.latency_ms) + " ms");
    World w(sim_settings(c.availability, c.latency_ms));
    w.odeeo_initialised();
    for (auto net : {"audiomob", "odeeo"}) {
      SCOPED_TRACE(net);
      const bool audiomob = std::string(net) == "audiomob";
      sdk::NetworkSim& sim = audiomob ? static_cast<sdk::NetworkSim&>(w.sims->audiomob) : w.sims->odeeo;
      auto ask = [&] {
        return audiomob ? w.sims->audiomob.is_available(kUnit) : w.sims->odeeo.is_available(kPlacement);
      };
      EXPECT_EQ(ask(), c.answered_in_the_call);
      if (c.latency_ms > 0) {
        // One request under way: asking again sends no other and still says no.
        EXPECT_TRUE(sim.filling());
        w.engine->advance(0.1);
        EXPECT_FALSE(ask());
        EXPECT_TRUE(sim.filling());
        w.engine->advance(0.11);
        EXPECT_FALSE(sim.filling());
      }
      EXPECT_EQ(sim.loaded(), c.filled);
      EXPECT_EQ(ask(), c.filled);
      // A no fill is forgotten: the next question sends a new request.
      if (!c.filled && c.latency_ms > 0) {
        EXPECT_TRUE(sim.filling());
      }
    }
  }
}

TEST(SdkSimFill, NoFillComesAtTheConfiguredRate) {
  // Each question after a no fill (answered at once) is a new request.
  World w(sim_settings(0.25, 0));
  int filled = 0;
  for (int i = 0; i < 400; ++i)
    if (w.sims->audiomob.is_available(kUnit)) {
      ++filled;
      w.sims->audiomob.play(kUnit);  // consumes it, so that the next question asks again
    }
  EXPECT_GT(filled, 60);
  EXPECT_LT(filled, 140);
}

TEST(SdkSimFill, AGadsmePreloadIsAFillRequestThatSaysReadyWhenFilled) {
  struct Case {
    double availability;
    double preload_seconds;
    int latency_ms;
    std::vector<std::string> heard;
  } cases[] = {
      {1, 0, 200, {"gadsme ready@0.2"}},
      {1, 1, 200, {"gadsme ready@1.2"}},
      {1, 0, 0, {"gadsme ready@0.0"}},  // loaded inside the call, the event at the next frame
      {0, 0, 200, {}},                  // no fill says nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.preload_seconds) + " s, " + std::to_string(c.latency_ms) + " ms");
    auto s = sim_settings(c.availability, c.latency_ms);
    s.gadsme.ready_seconds = c.preload_seconds;
    World w(s);
    w.mark = w.now();
    w.sims->gadsme.preload();
    w.sims->gadsme.preload();  // under way: no second request
    EXPECT_EQ(w.sims->gadsme.loaded(), c.latency_ms == 0 && c.preload_seconds == 0 && c.availability > 0);
    w.engine->advance(2);
    EXPECT_EQ(w.since_mark(), c.heard);
    EXPECT_EQ(w.sims->gadsme.loaded(), c.availability > 0);
    w.sims->gadsme.preload();  // loaded: nothing more; not filled: another request, unfilled again
    w.engine->advance(2);
    EXPECT_EQ(w.since_mark(), c.heard);
  }
}

TEST(SdkSimFill, ALoadedAdvertExpiresAfterItsExpiry) {
  auto s = sim_settings(1, 200);
  for (auto* n : {&s.audiomob, &s.odeeo, &s.gadsme}) n->expiry_s = 30;
  World w(s);
  w.odeeo_initialised();
  w.sims->audiomob.is_available(kUnit);
  w.sims->odeeo.is_available(kPlacement);
  w.sims->gadsme.preload();
  w.engine->advance(0.25);
  ASSERT_TRUE(w.sims->audiomob.is_available(kUnit));
  ASSERT_TRUE(w.sims->odeeo.is_available(kPlacement));
  ASSERT_TRUE(w.sims->gadsme.loaded());
  w.engine->advance(29.5);  // 29.75 s after the fill
  EXPECT_TRUE(w.sims->audiomob.loaded());
  EXPECT_TRUE(w.sims->odeeo.loaded());
  EXPECT_TRUE(w.sims->gadsme.loaded());
  w.engine->advance(0.5);
  EXPECT_FALSE(w.sims->audiomob.loaded());
  EXPECT_FALSE(w.sims->odeeo.loaded());
  EXPECT_FALSE(w.sims->gadsme.loaded());
  // An expired advert cannot be played.
  w.mark = w.now();
  w.sims->audiomob.play(kUnit);
  w.sims->odeeo.show(kPlacement);
  w.sims->gadsme.start(w.completion());
  w.engine->advance(0.05);
  EXPECT_EQ(w.since_mark(), (std::vector<std::string>{
                                "audiomob PlaybackFailed@0.0", "audiomob failed RewardedRectangle PlaybackFailed@0.0",
                                "odeeo close@0.0", "gadsme cancel InvalidData@0.0", "gadsme done false@0.0"}));
  // Asking again sends a new request, which fills.
  EXPECT_FALSE(w.sims->audiomob.is_available(kUnit));
  w.engine->advance(0.25);
  EXPECT_TRUE(w.sims->audiomob.is_available(kUnit));
}

TEST(SdkSimFill, AForcedAnswerDecidesWhetherAnAdvertIsLoaded) {
  World w(sim_settings(0, 200));
  w.run("sdk audiomob available yes");
  EXPECT_TRUE(w.sims->audiomob.loaded());
  // A play consumes one and the next is there.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(w.sims->audiomob.is_available(kUnit));
    w.sims->audiomob.play(kUnit);
    w.engine->advance(11);
  }
  w.run("sdk audiomob available no");
  EXPECT_FALSE(w.sims->audiomob.is_available(kUnit));
  EXPECT_FALSE(w.sims->audiomob.filling());
  w.mark = w.now();
  w.sims->audiomob.play(kUnit);
  w.engine->advance(0.05);
  EXPECT_EQ(w.since_mark("audiomob"),
            (std::vector<std::string>{"audiomob PlaybackFailed@0.0",
                                      "audiomob failed RewardedRectangle PlaybackFailed@0.0"}));
}

// ---- A play without a loaded advert -----------------------------------------------------

TEST(SdkSimRefusal, APlayWithNothingLoadedIsRefusedWithTheNetworksOwnFailure) {
  struct Case {
    const char* network;
    std::vector<std::string> heard;
  } cases[] = {
      {"audiomob", {"audiomob PlaybackFailed@0.0", "audiomob failed RewardedRectangle PlaybackFailed@0.0"}},
      {"odeeo", {"odeeo close@0.0"}},
      {"gadsme", {"gadsme cancel InvalidData@0.0", "gadsme done false@0.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.network);
    // Never asked, and asked once and played once: the play consumed the advert.
    for (bool played_before : {false, true}) {
      SCOPED_TRACE(played_before ? "consumed by a play" : "never loaded");
      World w;
      w.odeeo_initialised();
      const std::string net = c.network;
      auto play = [&] {
        if (net == "audiomob") w.sims->audiomob.play(kUnit);
        if (net == "odeeo") w.sims->odeeo.show(kPlacement);
        if (net == "gadsme") w.sims->gadsme.start(w.completion());
      };
      if (played_before) {
        w.sims->audiomob.is_available(kUnit);
        w.sims->odeeo.is_available(kPlacement);
        w.sims->gadsme.preload();
        w.engine->advance(0.05);
        play();
        w.engine->advance(11);
      }
      clear_captured();
      w.mark = w.now();
      play();
      w.engine->advance(12);
      EXPECT_EQ(w.since_mark(), c.heard);  // no start, no reward, no overlay
      EXPECT_EQ(log_contains("odeeo: no advert loaded for placement 418027365; the play ends without a reward"),
                net == "odeeo");
    }
  }
}

// ---- Pause ------------------------------------------------------------------------------

TEST(SdkSimPause, OdeeosPauseHoldsThePlayAndItsResumptionKeepsTheTimeLeft) {
  World w;
  w.odeeo_initialised();
  ASSERT_TRUE(w.sims->odeeo.is_available(kPlacement));
  w.mark = w.now();
  w.sims->odeeo.show(kPlacement);
  w.engine->advance(4);
  w.sims->odeeo.pause(true);
  ASSERT_NE(w.overlays.top(), nullptr);
  EXPECT_EQ(w.overlays.top()->body, "Paused");
  EXPECT_EQ(w.overlays.top()->ends_at, 0);
  w.sims->odeeo.pause(true);  // again: nothing more
  w.engine->advance(20);
  EXPECT_EQ(w.since_mark(), std::vector<std::string>{});
  w.sims->odeeo.pause(false);
  EXPECT_NEAR(w.overlays.top()->ends_at, w.now() + 6, 0.02);
  w.engine->advance(7);
  // 4 s before the pause, 20 s paused, the 6 s left after it.
  EXPECT_EQ(w.since_mark(), (std::vector<std::string>{"odeeo reward 1 (overlay)@30.0", "odeeo close@30.0"}));

  // A play shown while paused starts when the app comes back; the skip control still works.
  w.sims->odeeo.pause(true);
  ASSERT_TRUE(w.sims->odeeo.is_available(kPlacement));
  w.mark = w.now();
  w.sims->odeeo.show(kPlacement);
  w.engine->advance(15);
  w.sims->odeeo.pause(false);
  w.engine->advance(5);
  EXPECT_EQ(w.since_mark(), std::vector<std::string>{});
  ASSERT_TRUE(w.overlays.skip_top());
  w.engine->advance(0.05);
  EXPECT_EQ(w.since_mark(), (std::vector<std::string>{"odeeo close@20.0"}));
  w.engine->advance(20);
  EXPECT_EQ(w.since_mark().size(), 1u);
}

// ---- How a play's reward and end arrive -------------------------------------------------

// One play of `network`, ended by its own timeline (`hook` false) or, 2 s in, by the test
// hook that rewards it; the mark is the moment of its end.
void rewarded_play(World& w, const std::string& network, bool hook) {
  w.odeeo_initialised();
  if (network == "audiomob") {
    ASSERT_TRUE(w.sims->audiomob.is_available(kUnit));
    w.sims->audiomob.play(kUnit);
  } else if (network == "odeeo") {
    ASSERT_TRUE(w.sims->odeeo.is_available(kPlacement));
    w.sims->odeeo.show(kPlacement);
  } else {
    w.sims->gadsme.preload();
    w.engine->advance(1.0 / 60);
    ASSERT_TRUE(w.sims->gadsme.loaded());
    w.sims->gadsme.start(w.completion());
  }
  if (!hook) {
    w.mark = w.now() + 10;
    return;
  }
  w.engine->advance(2);
  w.mark = w.now();
  w.run(network == "audiomob" ? "sdk audiomob status Finished"
        : network == "odeeo"  ? "sdk odeeo reward 1"
                              : "sdk gadsme finish true");
}

TEST(SdkSimEnding, OrderDuplicateAndLateShapeTheRewardAndTheEnd) {
  // Per network, the reward and the end as heard: audiomob's end is its overlay closing
  // (seen as whether Finished finds the overlay still up); odeeo's reward callback and close
  // callback (its overlay closes with the close); gadsme's finish with true and completion
  // callback, its end the overlay closing.
  const std::string am_open = "audiomob Finished (overlay)", am_closed = "audiomob Finished";
  const std::string od_reward_open = "odeeo reward 1 (overlay)", od_reward = "odeeo reward 1", od_close = "odeeo close";
  const std::string gd_finish_open = "gadsme finish true (overlay)", gd_done_open = "gadsme done true (overlay)";
  const std::string gd_finish = "gadsme finish true", gd_done = "gadsme done true";
  struct Case {
    std::vector<std::string> commands;
    std::vector<std::string> audiomob, odeeo, gadsme;
  } cases[] = {
      {{},
       {am_open + "@0.0"},
       {od_reward_open + "@0.0", od_close + "@0.0"},
       {gd_finish_open + "@0.0", gd_done_open + "@0.0"}},
      {{"order close-first"},
       {am_closed + "@0.0"},
       {od_close + "@0.0", od_reward + "@0.0"},
       {gd_finish + "@0.0", gd_done + "@0.0"}},
      {{"duplicate on"},
       {am_open + "@0.0", am_open + "@0.0"},
       {od_reward_open + "@0.0", od_reward_open + "@0.0", od_close + "@0.0", od_close + "@0.0"},
       {gd_finish_open + "@0.0", gd_done_open + "@0.0", gd_finish_open + "@0.0", gd_done_open + "@0.0"}},
      {{"order close-first", "duplicate on"},
       {am_closed + "@0.0", am_closed + "@0.0"},
       {od_close + "@0.0", od_close + "@0.0", od_reward + "@0.0", od_reward + "@0.0"},
       {gd_finish + "@0.0", gd_done + "@0.0", gd_finish + "@0.0", gd_done + "@0.0"}},
      {{"late 5"},
       {am_closed + "@5.0"},
       {od_close + "@0.0", od_reward + "@5.0"},
       {gd_finish + "@5.0", gd_done + "@5.0"}},
      {{"late 5", "duplicate on"},
       {am_closed + "@5.0", am_closed + "@5.0"},
       {od_close + "@0.0", od_close + "@0.0", od_reward + "@5.0", od_reward + "@5.0"},
       {gd_finish + "@5.0", gd_done + "@5.0", gd_finish + "@5.0", gd_done + "@5.0"}},
      // Switched back: as the first case.
      {{"late 5", "late 0", "duplicate on", "duplicate off", "order close-first", "order reward-first"},
       {am_open + "@0.0"},
       {od_reward_open + "@0.0", od_close + "@0.0"},
       {gd_finish_open + "@0.0", gd_done_open + "@0.0"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& cmd : c.commands) name += cmd + "; ";
    SCOPED_TRACE(name);
    for (const std::string network : {"audiomob", "odeeo", "gadsme"}) {
      SCOPED_TRACE(network);
      for (bool hook : {false, true}) {
        SCOPED_TRACE(hook ? "the test hook" : "the play's own timeline");
        World w;
        for (const auto& cmd : c.commands) w.run("sdk " + network + " " + cmd);
        rewarded_play(w, network, hook);
        w.engine->advance(hook ? 8 : 18);
        const auto& expected = network == "audiomob" ? c.audiomob : network == "odeeo" ? c.odeeo : c.gadsme;
        std::vector<std::string> heard;
        for (const auto& h : w.since_mark())
          if (h.find("Finished") != std::string::npos || h.rfind("odeeo", 0) == 0 ||
              h.find(" true") != std::string::npos)
            heard.push_back(h);
        EXPECT_EQ(heard, expected);
        EXPECT_FALSE(w.overlays.covering());
      }
    }
  }
}

TEST(SdkSimEnding, APlayThatEndsUnrewardedHasItsEndDuplicatedAndNoReward) {
  // The skip control, and the hooks that end a play without its reward.
  struct Case {
    const char* network;
    const char* hook;  // empty: the overlay's skip control
    std::vector<std::string> heard;
  } cases[] = {
      {"audiomob", "", {"audiomob Skipped@0.0", "audiomob Skipped@0.0"}},
      {"audiomob", "sdk audiomob status Stopped", {"audiomob Stopped@0.0", "audiomob Stopped@0.0"}},
      {"audiomob", "sdk audiomob status PlaybackFailed", {"audiomob PlaybackFailed@0.0"}},  // a failure: once
      {"odeeo", "", {"odeeo close@0.0", "odeeo close@0.0"}},
      {"gadsme",
       "",
       {"gadsme incomplete@0.0", "gadsme finish false@0.0", "gadsme done false@0.0", "gadsme finish false@0.0",
        "gadsme done false@0.0"}},
      {"gadsme",
       "sdk gadsme finish false",
       {"gadsme finish false@0.0", "gadsme done false@0.0", "gadsme finish false@0.0", "gadsme done false@0.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.network) + " " + c.hook);
    World w;
    const std::string net = c.network;
    w.run("sdk " + net + " duplicate on");
    w.run("sdk " + net + " late 3");  // there is no reward to be late
    w.odeeo_initialised();
    if (net == "audiomob") {
      ASSERT_TRUE(w.sims->audiomob.is_available(kUnit));
      w.sims->audiomob.play(kUnit);
    } else if (net == "odeeo") {
      ASSERT_TRUE(w.sims->odeeo.is_available(kPlacement));
      w.sims->odeeo.show(kPlacement);
    } else {
      w.sims->gadsme.preload();
      w.engine->advance(1.0 / 60);
      w.sims->gadsme.start(w.completion());
    }
    w.engine->advance(2);
    w.mark = w.now();
    if (*c.hook == 0) {
      ASSERT_TRUE(w.overlays.skip_top());
    } else {
      w.run(c.hook);
    }
    w.engine->advance(20);
    EXPECT_EQ(w.since_mark(), c.heard);
  }
}

TEST(SdkSimEnding, ALateRewardIsNotLostToTheNextPlay) {
  World w;
  w.odeeo_initialised();
  w.run("sdk odeeo late 5");
  ASSERT_TRUE(w.sims->odeeo.is_available(kPlacement));
  w.mark = w.now();
  w.sims->odeeo.show(kPlacement);
  w.engine->advance(11);
  // The next play starts between the first play's end and its reward.
  ASSERT_TRUE(w.sims->odeeo.is_available(kPlacement));
  w.sims->odeeo.show(kPlacement);
  w.engine->advance(20);
  EXPECT_EQ(w.since_mark(), (std::vector<std::string>{"odeeo close@10.0", "odeeo reward 1 (overlay)@15.0",
                                                      "odeeo close@21.0", "odeeo reward 1@26.0"}));
}

// ---- The scripts' commands --------------------------------------------------------------

TEST(SdkSimCommands, TheNewCommandsAreCheckedWithAReason) {
  struct Case {
    const char* line;
    const char* why;  // empty: accepted
  } cases[] = {
      {"audiomob order reward-first", ""},
      {"odeeo order close-first", ""},
      {"gadsme order close-first", ""},
      {"odeeo order first", "sdk odeeo order takes reward-first or close-first"},
      {"odeeo order", "sdk odeeo order takes reward-first or close-first"},
      {"gadsme order close-first now", "sdk gadsme order takes reward-first or close-first"},
      {"gadsme duplicate on", ""},
      {"audiomob duplicate off", ""},
      {"audiomob duplicate yes", "sdk audiomob duplicate takes on or off"},
      {"audiomob duplicate", "sdk audiomob duplicate takes on or off"},
      {"odeeo late 0", ""},
      {"gadsme late 2.5", ""},
      {"audiomob late 30", ""},
      {"odeeo late -1", "sdk odeeo late takes the seconds"},
      {"odeeo late soon", "sdk odeeo late takes the seconds"},
      {"odeeo late inf", "sdk odeeo late takes the seconds"},
      {"odeeo late nan", "sdk odeeo late takes the seconds"},
      {"odeeo late", "sdk odeeo late takes the seconds"},
      {"odeeo late 1 2", "sdk odeeo late takes the seconds"},
      {"cmp late 1", "unknown cmp command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args;
    std::istringstream in(c.line);
    for (std::string w; in >> w;) args.push_back(w);
    std::string why;
    EXPECT_EQ(sdk::Sims::check_command(args, why), *c.why == 0);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// ---- The settings -----------------------------------------------------------------------

std::string shipped_text() {
  std::ifstream in(std::string(CROWNS_SOURCE_ROOT) + "/config/settings.toml");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The shipped settings with the line `key = ...` of table `table` replaced by `line`
// (empty: removed).
std::string with_line(const std::string& table, const std::string& key, const std::string& line) {
  std::string text = shipped_text();
  const std::size_t from = text.find("[" + table + "]");
  const std::size_t at = text.find("\n" + key + " = ", from);
  if (from == std::string::npos || at == std::string::npos) return text;
  const std::size_t end = text.find('\n', at + 1);
  return text.substr(0, at + 1) + line + text.substr(end);
}

TEST(SdkSimSettings, ExpiryAndFillLatencyAreRequiredAndChecked) {
  const auto shipped = sdk::SimSettings::from(Settings::parse(shipped_text(), "settings.toml"));
  for (const auto* n : {&shipped.audiomob, &shipped.odeeo, &shipped.gadsme}) {
    EXPECT_DOUBLE_EQ(n->expiry_s, 600);
    EXPECT_EQ(n->fill_latency_ms, 200);
  }
  struct Case {
    const char* table;
    const char* key;
    const char* line;   // empty: the key is missing
    const char* named;  // the key the error names; empty: fine
  } cases[] = {
      {"sdk.audiomob", "expiry_s", "expiry_s = 0", "sdk.audiomob.expiry_s"},
      {"sdk.audiomob", "expiry_s", "expiry_s = inf", "sdk.audiomob.expiry_s"},
      {"sdk.odeeo", "expiry_s", "", "sdk.odeeo.expiry_s"},
      {"sdk.gadsme", "expiry_s", "expiry_s = 0.5", ""},
      {"sdk.gadsme", "fill_latency_ms", "fill_latency_ms = -1", "sdk.gadsme.fill_latency_ms"},
      {"sdk.gadsme", "fill_latency_ms", "fill_latency_ms = 2.5", "sdk.gadsme.fill_latency_ms"},
      {"sdk.odeeo", "fill_latency_ms", "fill_latency_ms = 3600001", "sdk.odeeo.fill_latency_ms"},
      {"sdk.odeeo", "fill_latency_ms", "", "sdk.odeeo.fill_latency_ms"},
      {"sdk.audiomob", "fill_latency_ms", "fill_latency_ms = 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.line);
    const std::string text = with_line(c.table, c.key, c.line);
    ASSERT_NE(text, shipped_text());
    std::string named;
    try {
      sdk::SimSettings::from(Settings::parse(text, "settings.toml"));
    } catch (const SettingsError& e) {
      named = e.key();
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_EQ(named, c.named);
  }
}

}  // namespace
