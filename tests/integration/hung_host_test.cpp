// Every kind of HTTP request the app makes, against hosts that accept and never answer:
// each request ends at its deadline as a connection error and is retried by name under
// the retry budget, as a refused connection is; the consent result takes one unit of the
// budget and is not posted again; a withdrawal is never posted again and ends in the panel
// of an outcome not known. The deadlines are shortened here so that the cases run fast.

#include "support/real_time.hpp"
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/ads/audio_ad_handler.hpp"
#include "app/main/main_menu.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/log.hpp"
#include "engine/widgets.hpp"
#include "support/app_world.hpp"
#include "support/hung_host.hpp"

namespace {

using namespace std::chrono_literals;
using namespace crowns::engine;

constexpr int64_t kDeadlineMs = 200;

// The app on its own HTTP client with the short deadlines, every host hung.
struct HungWorld : app_world::Platform {
  explicit HungWorld(const std::string& scene) : Platform("dev-device") {
    app_world::quiet_log(true);
    app_world::reset_process_state();
    config.api = config.web = config.web2 = host.url();
    config.http_timeout_ms = kDeadlineMs;
    config.http_connect_timeout_ms = kDeadlineMs;
    client = std::make_unique<HttpClient>(config.http_options());
    identity = AppIdentity{config.version, config.package};
    engine = app_world::open_app_engine(
        std::filesystem::path(CROWNS_SOURCE_ROOT) / "assets", registry, time, utc,
        {prefs, *client, browser, clipboard, device, android, reachability, identity, &overlays}, config);
    if (scene == "Main") {
      app_world::keep_library(*engine);
      Library::libraryInstance->failed_to_connect_to_server = true;  // HTTP mode
      Data::player.Id = 4711;
      Data::player.Wallet = "0x" + std::string(40, 'a');
    }
    engine->load_scene_now(scene);
    frame();
    // What the scene's start sends to the hung hosts ends with its first failure: the
    // budget is spent until a case gives it back.
    // The main screen's networks finish their start and the first public-IP check goes
    // out within its first seconds; the next one is 300 seconds off.
    library().FailSafe = 51;
    engine->advance(10);
    run_until([&] { return client->open_transfers() == 0; });
  }
  ~HungWorld() {
    engine.reset();
    client.reset();
    app_world::reset_process_state();
  }

  // A millisecond of engine time a frame: the requests run on real time, and the screens'
  // timed work (the periodic public-IP check) stays far off.
  void frame() {
    time.advance(0.001);
    engine->run_frame();
  }
  // Frames in real time until `done` holds or `limit` has passed.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return test_support::frames_until([this] { frame(); }, done, limit);
  }
  void settle(std::chrono::milliseconds span) {
    run_until([] { return false; }, span);
  }
  Library& library() { return *Library::libraryInstance; }
  template <class T>
  T& camera() {
    return *engine->find("Main Camera")->get<T>();
  }

  crowns::testing::HungHost host;
  std::unique_ptr<HttpClient> client;
  ManualTimeSource time;
  FixedUtcClock utc{std::chrono::sys_days{std::chrono::year{2024} / 3 / 20} + std::chrono::hours(12)};
  std::unique_ptr<Engine> engine;
};

struct Case {
  const char* name;
  std::string path;
  int attempts;      // posts the hung host sees in all
  int budget_after;  // Library.FailSafe once it is over, from 49
  std::function<void(HungWorld&)> start;
  bool logs_error = true;  // the device report logs no failure of its own
};

// From a budget of 49 a routine retried by name is sent three times: the first attempt and
// the two retries that take the budget to 51.
void run_case(HungWorld& w, const Case& c) {
  SCOPED_TRACE(c.name);
  ASSERT_EQ(w.client->open_transfers(), 0u);
  w.host.clear();
  clear_captured();
  w.library().FailSafe = 49;
  c.start(w);
  ASSERT_TRUE(w.run_until([&] {
    return w.host.requests(c.path) >= c.attempts && w.library().FailSafe == c.budget_after;
  })) << w.host.requests(c.path)
      << " posts, budget " << w.library().FailSafe;
  // Long enough for one more attempt to have been sent and to have timed out.
  w.settle(std::chrono::milliseconds(4 * kDeadlineMs));
  EXPECT_EQ(w.host.requests(c.path), c.attempts);
  EXPECT_EQ(w.library().FailSafe, c.budget_after);
  EXPECT_EQ(w.host.all_requests(), c.attempts) << "nothing else was sent meanwhile";
  if (c.logs_error) {
    EXPECT_TRUE(log_contains("timed out")) << "the client's error text is logged";
  }
  EXPECT_EQ(w.client->open_transfers(), 0u) << "nothing waits on the hung host any longer";
}

TEST(HungHost, TitleScreenRequestsEndAtTheirDeadlineAndAreRetriedByName) {
  HungWorld w("Titlescreen");
  auto& field = app_world::find_widget<InputField>(*w.engine, "LoginField_email");
  const Case cases[] = {
      // The query the screen's start sends.
      {"pre-login query", "/unityZIBFaucet_cookiedata2.php", 3, 51,
       [](HungWorld& x) { x.camera<Titlescreen>().start_routine(x.camera<Titlescreen>().prelogin.fetchCookieData()); }},
      {"Enjin wallet check", "/unityEE_wallet_checker.php", 3, 51,
       [&](HungWorld& x) {
         field.text = "enjin-wallet";
         x.camera<Titlescreen>().start_routine(x.camera<Titlescreen>().reward_type.checkEnjinWallet());
       }},
      {"sign-in", "/unityZIBFaucet_login.php", 3, 51,
       [&](HungWorld& x) {
         field.text = "0x" + std::string(40, 'b');
         x.camera<Titlescreen>().start_routine(x.camera<Titlescreen>().signin.new_login());
       }},
      {"device report", "/device_data.php", 3, 51,
       [](HungWorld& x) {
         x.camera<Titlescreen>().start_routine(x.camera<Titlescreen>().device_report.test_device_data_json());
       },
       false},
  };
  for (const Case& c : cases) {
    run_case(w, c);
    // A hung request no longer holds the screen: once the budget is spent the player is told.
    EXPECT_TRUE(log_contains("retry budget spent: ")) << c.name;
  }
}

TEST(HungHost, MainScreenRequestsEndAtTheirDeadlineAndAreRetriedByName) {
  HungWorld w("Main");
  MainMenu& m = w.camera<MainMenu>();
  AudioAdHandler* ads = AudioAdHandler::find(*w.engine);
  ASSERT_NE(ads, nullptr);
  const Case cases[] = {
      {"rates", "/unityZIBFaucet_get_rates.php", 3, 51, [&](HungWorld&) { m.start_routine(m.fetchWithdrawRates()); }},
      {"referral", "/unityZIBFaucet_submit_referral.php", 3, 51,
       [&](HungWorld&) { m.start_routine(m.SubmitReferral()); }},
      {"pending list", "/unityZIBFaucet_pending_crowns.php", 3, 51,
       [&](HungWorld&) { m.start_routine(m.show_pending_zib()); }},
      // One unit of the budget under a name that starts nothing: the result is not sent again.
      {"consent result", "/unityZIBFaucet_set_consents.php", 1, 50,
       [&](HungWorld&) { m.start_routine(m.UserConsents("1")); }},
      {"public-IP check", "/get_ip.php", 3, 51,
       [&](HungWorld&) { ads->start_routine(ads->address_check.checkIPAddress()); }},
      {"in-play refresh", "/unityZIBFaucet_cookiedata2.php", 3, 51,
       [&](HungWorld&) { ads->start_routine(ads->address_check.fetchCookieData()); }},
  };
  for (const Case& c : cases) run_case(w, c);
}

TEST(HungHost, AHungWithdrawalIsPostedOnceAndEndsAsAnOutcomeNotKnown) {
  HungWorld w("Main");
  MainMenu& m = w.camera<MainMenu>();
  Data::player.crowns = 25000;
  Data::currency = "MOXA";
  const Case withdrawal{"withdrawal", "/unityZIBFaucet_request_withdraw.php", 1, 49,
                        [&](HungWorld&) { m.request_withdraw(); }};
  run_case(w, withdrawal);
  EXPECT_TRUE(app_world::find_widget<Canvas>(*w.engine, "Canvas_withdraw_unknown").enabled);
  EXPECT_FALSE(m.withdrawal_out()) << "a later withdrawal can be asked for";
  EXPECT_EQ(Data::player.crowns, 0) << "the balance waits for the server's word, not given back on a guess";
  // Its name started by a control or a retry finds nothing to post.
  m.retry("request_withdraw_server");
  w.settle(std::chrono::milliseconds(3 * kDeadlineMs));
  EXPECT_EQ(w.host.requests("/unityZIBFaucet_request_withdraw.php"), 1);
}

}  // namespace
