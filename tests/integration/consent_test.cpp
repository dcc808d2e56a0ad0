// The consent flow of the main screen with the consent stand-in on the virtual clock, against
// the real Main scene and a loopback API host that records the reported results; and the
// stand-in's own rules (its callbacks, the in-app keys it stores, scripted answers).

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/widgets.hpp"
#include "sdk/sims.hpp"
#include "../support/app_world.hpp"

namespace {

namespace fs = std::filesystem;
using namespace crowns::engine;
using crowns::sdk::consent::Interaction;

// The API host's consent endpoint, recording every result it is sent. `answer_empty`
// makes it answer with an empty body, which the app counts as a failed exchange.
class ConsentHost {
 public:
  // Binding comes before the thread starts, so the port is known when url() is first asked for.
  // The constructor returns once the server is running, so the app's first post finds it
  // listening.
  ConsentHost() {
    server_.Post("/unityZIBFaucet_set_consents.php", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's threads while the test reads the posts and switches the
      // answer from its own, so both sides take this mutex.
      std::lock_guard lock(mutex_);
      // Each post is kept as user and result, for example "4242/1". It is recorded before the
      // reply is written, so a post answered with an empty body is counted too.
      posts_.push_back(req.get_param_value("user_id") + "/" + req.get_param_value("result"));
      res.set_content(answer_empty_ ? "" : "response:success|", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ConsentHost() {
    // Stopping makes the listening call return; without it the join would wait for ever.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  void answer_empty(bool on) {
    std::lock_guard lock(mutex_);
    answer_empty_ = on;
  }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::vector<std::string> posts_;
  bool answer_empty_ = false;
  int port_ = 0;
  std::thread thread_;
};

crowns::sdk::SimSettings manual_sims() {
  crowns::sdk::SimSettings s;
  for (auto* n : {&s.audiomob, &s.odeeo, &s.gadsme}) {
    n->auto_play = false;
    n->availability = 0;
  }
  s.consent.cmp_id = 300;
  s.consent.cmp_version = 2;
  s.consent.consent_screen = 1;
  s.consent.vendor_list_version = 150;
  s.consent.audiomob_vendor_id = 1001;
  s.consent.odeeo_vendor_id = 1002;
  s.consent.gadsme_vendor_id = 1003;
  return s;
}

struct Harness : app_world::Platform {
  ConsentHost host;
  ManualTimeSource time;
  FixedUtcClock utc{std::chrono::system_clock::time_point(std::chrono::seconds(1767225600))};
  std::unique_ptr<crowns::sdk::Sims> sims;
  std::unique_ptr<Engine> engine;

  Harness() : Platform("consent-test-device") {
    app_world::quiet_log(true);
    // Comes before the Data fields are filled in, because they are process-wide and may still hold
    // what an earlier test left.
    app_world::reset_process_state();
    Data::device_id_string = "consent-test-device";
    Data::player.Wallet = "0x52908400098527886E0F7030069857D2E4169EE7";
    // This id is the first half of each recorded post, as in "4242/2".
    Data::player.Id = 4242;
    // The public-IP check has tests of its own; here it would spend the retry budget.
    AudioAdHandler::vpn_timer = 1e9f;

    config.api = host.url();
    sims = std::make_unique<crowns::sdk::Sims>(manual_sims(), &overlays, &prefs);
    engine = open_engine(fs::path(CROWNS_SOURCE_ROOT) / "assets", time, utc);
    sims->attach(*engine);
    app_world::keep_library(*engine);
  }
  ~Harness() {
    // The engine goes first, while the objects it uses still exist and before the static state is
    // reset.
    engine.reset();
    app_world::reset_process_state();
  }

  crowns::sdk::ConsentSim& cmp() { return sims->consent; }
  void load_main() {
    engine->load_scene_now("Main");
    engine->advance(0.05);  // the starts, the initialisation's answer, the layer
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) engine->advance(1.0 / 60);
  }
  // Frames, each after 5 ms of real time, until `done` holds or `tries` have run: HTTP
  // runs on real sockets.
  template <class Done>
  void frames_until(Done done, int tries) {
    // The condition is tested before each frame, so nothing runs if it already holds. Running out
    // of tries is silent, and the caller has to assert the outcome itself.
    for (int i = 0; i < tries && !done(); ++i) {
      engine->advance(1.0 / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Frames until the API host has seen `count` posts.
  void until_posts(std::size_t count) {
    // 300 tries are at least 1.5 s of real time and 5 s on the virtual clock. The further frames
    // are for what the app does around the post, such as showing the panel.
    frames_until([&] { return host.posts().size() >= count; }, 300);
    frames(5);
  }
  bool panel_shown() {
    GameObject* obj = engine->find("Canvas_advert_consent");
    // A canvas that is not in the scene counts as not shown, so the absence checks also pass
    // before the scene is loaded.
    return obj != nullptr && obj->get<Canvas>()->enabled;
  }
  void call(const char* handler) {
    std::string why;
    // A fatal assertion in a helper leaves just the helper: the test is marked as failed but
    // carries on after the call.
    ASSERT_TRUE(engine->invoke(Binding{handler}, &why)) << why;
  }
  std::string last_gdpr() {
    const auto& calls = sims->gadsme.calls().calls();
    // Searches from the newest call backwards. The "(none)" below tells a string that was never
    // handed over from one that was handed over empty.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->operation == "set_gdpr_consent") return it->args.at(0);
    return "(none)";
  }
  std::size_t gdpr_count() { return sims->gadsme.calls().count("set_gdpr_consent"); }
};

bool logged(const std::string& text) {
  for (const auto& line : captured_lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(ConsentFlow, AcceptAllConsentsReportsOneAndHandsTheStringToGadsme) {
  Harness h;
  h.load_main();
  EXPECT_EQ(h.cmp().calls().count("initialize"), 1u);
  ASSERT_TRUE(h.cmp().layer_open());
  EXPECT_TRUE(h.overlays.covering());
  // Taken after loading, because the start may already have handed gadsme a string. The test then
  // looks for exactly one more.
  const std::size_t gdpr_before = h.gdpr_count();

  h.cmp().accept_all();
  EXPECT_FALSE(h.overlays.covering());
  h.until_posts(1);
  EXPECT_TRUE(Data::UserConsented);
  EXPECT_EQ(h.host.posts(), (std::vector<std::string>{"4242/1"}));
  EXPECT_FALSE(h.panel_shown());
  ASSERT_EQ(h.gdpr_count(), gdpr_before + 1);
  EXPECT_EQ(h.last_gdpr(), h.prefs.get_string("IABTCF_TCString"));
  EXPECT_FALSE(h.last_gdpr().empty());
}

TEST(ConsentFlow, EveryOtherAnswerReportsTwoAndShowsThePanel) {
  struct Case {
    const char* what;
    std::function<void(crowns::sdk::ConsentSim&)> answer;
  };
  const Case cases[] = {
      {"deny all", [](crowns::sdk::ConsentSim& c) { c.deny_all(); }},
      {"granular",
       [](crowns::sdk::ConsentSim& c) {
         c.granular({1, 3, 7});
       }},
      {"closed", [](crowns::sdk::ConsentSim& c) { c.close_layer(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.load_main();
    const std::size_t gdpr_before = h.gdpr_count();
    const std::size_t requests_before = h.cmp().calls().count("request_tcf_data");
    c.answer(h.cmp());
    h.until_posts(1);
    EXPECT_FALSE(Data::UserConsented);
    EXPECT_EQ(h.host.posts(), (std::vector<std::string>{"4242/2"}));
    EXPECT_TRUE(h.panel_shown());
    EXPECT_EQ(h.gdpr_count(), gdpr_before) << "no consent string is handed over without consent";
    EXPECT_EQ(h.cmp().calls().count("request_tcf_data"), requests_before) << "no TCF request without consent";
  }
}

// The TC string reaches gadsme once, when the consent SDK answers: inside the request or a
// frame later; never the empty text in its place.
TEST(ConsentFlow, TheTcStringReachesGadsmeWhenTheSdkAnswers) {
  for (const bool at_once : {true, false}) {
    SCOPED_TRACE(at_once ? "tcf now" : "tcf later");
    Harness h;
    h.load_main();
    h.cmp().answer_tcf_at_once(at_once);
    const std::size_t gdpr_before = h.gdpr_count();
    h.cmp().accept_all();
    h.until_posts(1);
    EXPECT_TRUE(Data::UserConsented);
    ASSERT_EQ(h.gdpr_count(), gdpr_before + 1);
    EXPECT_FALSE(h.last_gdpr().empty());
    EXPECT_EQ(h.last_gdpr(), h.prefs.get_string("IABTCF_TCString"));
  }
}

TEST(ConsentFlow, TheLayerIsShownOnEveryStartAndReopensFromThePanel) {
  Harness h;
  h.load_main();
  h.cmp().accept_all();
  h.until_posts(1);
  // A second start of the main screen shows the layer again, consent or not; its advert
  // initialisation sends audiomob the consent stored by the first answer.
  h.load_main();
  EXPECT_EQ(h.sims->audiomob.sent_consent(), h.cmp().tc_string_for(Interaction::AcceptAll, {}));
  // One layer for each start of the main screen, even though the first answer was full consent.
  EXPECT_EQ(h.cmp().calls().count("show_first_layer"), 2u);
  EXPECT_TRUE(h.cmp().layer_open());
  h.cmp().deny_all();
  h.until_posts(2);
  ASSERT_TRUE(h.panel_shown());

  // Hides the panel within the call, while the layer itself needs frames to come back. That is why
  // the third showing is counted after them.
  h.call("showCMPoptions");
  EXPECT_FALSE(h.panel_shown());
  h.frames();
  EXPECT_EQ(h.cmp().calls().count("show_first_layer"), 3u);
  h.cmp().accept_all();
  h.until_posts(3);
  EXPECT_EQ(h.host.posts().back(), "4242/1");
  EXPECT_TRUE(Data::UserConsented);
  EXPECT_FALSE(h.panel_shown());

  // The panel is already hidden by the acceptance, so this shows that closing it again is
  // harmless.
  h.call("closeCMPPrompt");
  EXPECT_FALSE(h.panel_shown());
}

TEST(ConsentFlow, AnInitialisationErrorShowsNothingAndIsLoggedOnlyOnStart) {
  Harness h;
  // Set before the scene loads, because the initialisation runs during the load and takes this
  // failure.
  h.cmp().fail_next_init("no ruleset");
  h.load_main();
  EXPECT_TRUE(logged("ERROR no ruleset"));
  EXPECT_EQ(h.cmp().calls().count("show_first_layer"), 0u);
  EXPECT_FALSE(h.overlays.covering());
  EXPECT_FALSE(h.panel_shown());

  // The same failure reached from the panel's button: no layer opens again, but this time the
  // message is not logged.
  h.cmp().fail_next_init("still no ruleset");
  h.call("showCMPoptions");
  h.frames();
  EXPECT_FALSE(logged("still no ruleset"));
  EXPECT_EQ(h.cmp().calls().count("show_first_layer"), 0u);
}

TEST(ConsentFlow, AFailedReportTakesOneRetryAndIsNotSentAgain) {
  Harness h;
  h.host.answer_empty(true);
  h.load_main();
  // Read after the load, so that what the start itself may have spent does not count against the
  // report.
  const int budget_before = Library::libraryInstance->FailSafe;
  h.cmp().deny_all();
  h.until_posts(1);
  // The host records the post before it answers, and the answer comes over a real socket:
  // frames until the app has taken it, however long a loaded machine makes that.
  h.frames_until([&] { return Library::libraryInstance->FailSafe != budget_before; }, 600);
  // Virtual time in which a delayed retry would fall due. The 40 frames after it add at least 0.2
  // s of real time for such a post to cross the socket.
  h.engine->advance(3);
  // Time for a second post to arrive, were one sent.
  h.frames_until([&] { return h.host.posts().size() >= 2; }, 40);
  EXPECT_EQ(h.host.posts().size(), 1u);
  // The failure is charged to the shared budget although no second post follows.
  EXPECT_EQ(Library::libraryInstance->FailSafe, budget_before + 1);
}

TEST(ConsentFlow, GetTcfStringStoresTheStoredString) {
  Harness h;
  h.load_main();
  // A granular answer does not count as consent, yet its string is stored, and the handler below
  // can still read it.
  h.cmp().granular({2, 4});
  h.until_posts(1);
  h.call("getTCFstring");
  EXPECT_EQ(Data::tcString, h.prefs.get_string("IABTCF_TCString"));
  EXPECT_FALSE(Data::tcString.empty());
}

// ---- The stand-in ---------------------------------------------------------------------

TEST(ConsentSim, AnswersAreStoredUnderTheInAppKeysWithTheirTypes) {
  Harness h;
  h.load_main();
  h.cmp().accept_all();
  h.frames();
  // The comparison covers the type as well as the value: the CMP numbers are stored as integers,
  // not as text. 300 and 2 come from manual_sims().
  EXPECT_EQ(h.prefs.get(std::string("IABTCF_CmpSdkID")), PrefValue(300));
  EXPECT_EQ(h.prefs.get(std::string("IABTCF_CmpSdkVersion")), PrefValue(2));
  EXPECT_EQ(h.prefs.get(std::string("IABTCF_PolicyVersion")), PrefValue(4));
  EXPECT_EQ(h.prefs.get(std::string("IABTCF_gdprApplies")), PrefValue(1));
  EXPECT_EQ(h.prefs.get(std::string("IABTCF_PublisherCC")), PrefValue(std::string("GB")));
  EXPECT_EQ(h.prefs.get_string("IABTCF_PurposeConsents"), "11111111111");
  // Accepting all does not switch on legitimate interest for each purpose: the digits are set for
  // purposes 2 and 7 to 11, and are 0 for 1 and 3 to 6.
  EXPECT_EQ(h.prefs.get_string("IABTCF_PurposeLegitimateInterests"), "01000011111");
  EXPECT_EQ(h.prefs.get_string("IABTCF_SpecialFeaturesOptIns"), "11");
  const std::string vendors = h.prefs.get_string("IABTCF_VendorConsents");
  // The digit at index n - 1 belongs to vendor n, and the string ends at the highest id. Vendors
  // 1001 to 1003 therefore fill indices 1000 to 1002, and the first 1 is at index 1000.
  ASSERT_EQ(vendors.size(), 1003u);
  EXPECT_EQ(vendors.substr(1000), "111");
  EXPECT_EQ(vendors.find('1'), 1000u);
  EXPECT_EQ(h.prefs.get_string("IABTCF_TCString"), h.cmp().tc_string_for(Interaction::AcceptAll, {}));

  // Loading the scene again reopens the layer, and the new answer replaces the stored one:
  // purposes 1 and 3 give "101" followed by eight zeros.
  h.load_main();
  h.cmp().granular({1, 3});
  h.frames();
  EXPECT_EQ(h.prefs.get_string("IABTCF_PurposeConsents"), "10100000000");
  EXPECT_EQ(h.prefs.get_string("IABTCF_PurposeLegitimateInterests"), "00000000000");
  EXPECT_EQ(h.prefs.get_string("IABTCF_VendorLegitimateInterests"), "");
}

// Created and LastUpdated of a stored string: the day of the answer at 00:00:00 UTC, in
// deciseconds, as the IAB requires, whatever the time of day.
TEST(ConsentSim, TheStringsDatesAreTheDayOfTheAnswer) {
  const auto bits_of = [](const std::string& segment) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (char c : segment) {
      const auto v = digits.find(c);
      for (int i = 5; i >= 0; --i) out += ((v >> i) & 1U) ? '1' : '0';
    }
    return out;
  };
  using namespace std::chrono;
  const sys_days day = sys_days{year{2026} / 1 / 1};
  const std::vector<system_clock::time_point> moments = {day + 0s, day + 13h + 45min + 12s + 300ms,
                                                         day + 23h + 59min + 59s + 900ms};
  for (const auto at : moments) {
    Harness h;
    h.utc.set(at);
    h.load_main();
    h.cmp().accept_all();
    h.frames();
    const std::string tc = h.prefs.get_string("IABTCF_TCString");
    const std::string core = bits_of(tc.substr(0, tc.find('.')));
    const auto want = static_cast<std::uint64_t>(duration_cast<milliseconds>(day.time_since_epoch()).count() / 100);
    EXPECT_EQ(std::stoull(core.substr(6, 36), nullptr, 2), want) << "Created";
    EXPECT_EQ(std::stoull(core.substr(42, 36), nullptr, 2), want) << "LastUpdated";
  }
}

TEST(ConsentSim, CallbacksComeAtAFrameBoundaryAndScriptedAnswersWaitForTheLayer) {
  Harness h;
  int ready = 0;
  // Starts as the opposite of the scripted answer, so DenyAll can come from the callback alone.
  Interaction got = Interaction::AcceptAll;
  int dismissed = 0;
  // An answer given before any layer is open is kept for the next one.
  h.cmp().deny_all();
  h.cmp().initialize([&](int) { ++ready; }, [](const std::string&) {});
  // The callback must not run inside initialize() itself; the next frame delivers it.
  EXPECT_EQ(ready, 0);
  h.frames(1);
  EXPECT_EQ(ready, 1);
  h.cmp().show_first_layer([&](const crowns::sdk::consent::UserResponse& r) {
    got = r.interaction;
    ++dismissed;
  });
  EXPECT_EQ(dismissed, 0);
  h.frames(2);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(got, Interaction::DenyAll);
  EXPECT_FALSE(h.cmp().layer_open());
}

TEST(ConsentSim, TcfRequestsAnswerTheStoredStringNowOrAFrameLater) {
  Harness h;
  // Starts with a text that no answer here gives, so that an empty answer can be told from no
  // answer.
  std::string tc = "(none)";
  h.cmp().request_tcf_data([&](const crowns::sdk::consent::TcfData& d) { tc = d.tc_string; });
  EXPECT_EQ(tc, "") << "nothing stored yet, answered inside the call";
  h.prefs.set_string("IABTCF_TCString", "CQ-stored");
  h.cmp().answer_tcf_at_once(false);
  h.cmp().request_tcf_data([&](const crowns::sdk::consent::TcfData& d) { tc = d.tc_string; });
  // Still the empty string from the first request: the second one has not been answered, although
  // the store already holds a value.
  EXPECT_EQ(tc, "");
  h.frames(1);
  EXPECT_EQ(tc, "CQ-stored");
}

TEST(ConsentSim, TheLayersControlsAnswerAsTheirLabelsSay) {
  Harness h;
  h.load_main();
  ASSERT_TRUE(h.overlays.covering());
  auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& c : h.overlays.top()->controls) out.push_back(c.label);
    return out;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"Accept all", "Deny all", "Settings", "Close"}));
  h.overlays.press_top(2);  // Settings
  ASSERT_TRUE(h.cmp().on_settings_page());
  ASSERT_EQ(h.overlays.top()->controls.size(), 13u);
  EXPECT_EQ(h.overlays.top()->controls[0].label, "1. Store and/or access information on a device");
  EXPECT_EQ(h.overlays.top()->controls[11].label, "Save choices");
  EXPECT_EQ(h.overlays.top()->controls[12].label, "Back");
  // Back shows the first page again, the switches kept for the next visit.
  h.overlays.press_top(1);   // purpose 2 on
  h.overlays.press_top(12);  // Back
  EXPECT_FALSE(h.cmp().on_settings_page());
  EXPECT_EQ(labels(), (std::vector<std::string>{"Accept all", "Deny all", "Settings", "Close"}));
  h.overlays.press_top(2);  // Settings again
  ASSERT_TRUE(h.cmp().on_settings_page());
  EXPECT_EQ(h.overlays.top()->controls[1].switch_state, 1);
  h.overlays.press_top(6);  // purpose 7 on
  h.overlays.press_top(6);  // and off again
  h.overlays.press_top(8);  // purpose 9 on
  EXPECT_EQ(h.overlays.top()->controls[1].switch_state, 1);
  EXPECT_EQ(h.overlays.top()->controls[6].switch_state, 0);
  h.overlays.press_top(11);  // Save choices
  EXPECT_FALSE(h.overlays.covering());
  h.until_posts(1);
  EXPECT_FALSE(Data::UserConsented);
  EXPECT_EQ(h.prefs.get_string("IABTCF_PurposeConsents"), "01000000100");
  EXPECT_EQ(h.host.posts(), (std::vector<std::string>{"4242/2"}));
}

}  // namespace
