// The ad networks' stand-ins in server mode against the dev server's ads host, API host and
// game side in this process, on free loopback ports: a fill and a played advert that the
// network's signed callback credits, no fill, an advert expired before its show, the fill
// share set through the admin interface, and a network that cannot be reached.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "devserver/accounts.hpp"
#include "devserver/ads_host.hpp"
#include "devserver/ads_store.hpp"
#include "devserver/http_hosts.hpp"
#include "devserver/s2s_game.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/overlay.hpp"
#include "engine/preferences.hpp"
#include "sdk/sims.hpp"
#include "support/dev_ads.hpp"
#include "support/sims_engine.hpp"
#include "../support/closed_port.hpp"

using namespace crowns::engine;
namespace sdk = crowns::sdk;
namespace ds = crowns::devserver;
using sdk::audiomob::AdFailureReason;
using sdk::audiomob::AdPlaybackStatus;

namespace {

constexpr const char* kWallet = "0x52908400098527886E0F7030069857D2E4169EE7";

// The dev server's pieces that the networks need: accounts, the ads host, the API host with
// the callbacks' endpoint, and an admin server with the networks' routes.
struct DevWorld : test_support::DevAds {
  httplib::Server admin;
  std::thread admin_thread;
  int admin_port = 0;
  std::int64_t player = 0;

  DevWorld() : DevAds("sdk-server") {
    player = accounts->login(kWallet, ds::LoginDetails{})->id;
    host->mount_admin(admin);
    admin_port = admin.bind_to_any_port("127.0.0.1");
    admin_thread = std::thread([this] { admin.listen_after_bind(); });
    while (!admin.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const char* n : ds::kAdNetworks) {
      auto s = host->settings(n);
      s.fill = 1;
      s.latency_ms = 0;
      host->set_settings(n, s);
    }
  }
  ~DevWorld() override {
    admin.stop();
    admin_thread.join();
  }
  std::string admin_url() const { return "http://127.0.0.1:" + std::to_string(admin_port); }
};

// The stand-ins in server mode on an engine of their own (manual clock, 60 frames a second),
// every event they deliver written down.
sdk::SimSettings server_settings(const std::string& ads_url, const std::string& admin_url) {
  sdk::SimSettings s;
  for (auto* n : {&s.audiomob, &s.odeeo, &s.gadsme}) {
    n->server = true;
    n->play_seconds = 2;
    n->ready_seconds = 0;
    n->expiry_s = 600;
  }
  s.ads_url = ads_url;
  s.admin_url = admin_url;
  return s;
}

struct SdkWorld : test_support::SimsEngine {
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::vector<std::string> heard;

  SdkWorld(const std::string& ads_url, const std::string& admin_url)
      : SimsEngine(server_settings(ads_url, admin_url), true) {
    auto& am = sims->audiomob;
    am.OnAdPlaybackStatusChanged.subscribe({this, "status", alive},
                                           [this](sdk::audiomob::AdSequence, AdPlaybackStatus st) {
                                             heard.push_back("audiomob " + sdk::audiomob::to_string(st));
                                           });
    am.OnAdFailed.subscribe({this, "failed", alive}, [this](const std::string&, AdFailureReason r) {
      heard.push_back("audiomob failed " + sdk::audiomob::to_string(r));
    });
    sims->gadsme.OnAudioAdReadyToPlay.subscribe(
        {this, "ready", alive}, [this](const sdk::gadsme::AudioAdInfo&) { heard.push_back("gadsme ready"); });
    sims->gadsme.OnCancelAudioAd.subscribe({this, "cancel", alive},
                                           [this](const sdk::gadsme::AudioAdInfo&, sdk::gadsme::CancelReason r) {
                                             heard.push_back("gadsme cancel " + sdk::gadsme::to_string(r));
                                           });
    sims->audiomob.set_custom_user("Custom", kWallet);
    frames(1);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine->advance(1.0 / 60);
  }
  // Runs frames (engine time and real time both move) until `done` holds; false after 10 s.
  bool until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool heard_of(const std::string& what) const { return std::find(heard.begin(), heard.end(), what) != heard.end(); }
};

TEST(SdkServerMode, AFilledAdvertPlayedToItsEndIsCreditedByTheNetworksCallback) {
  DevWorld dev;
  SdkWorld w(dev.ads_url(), dev.admin_url());
  auto& am = w.sims->audiomob;
  EXPECT_FALSE(am.is_available(sdk::audiomob::kRewardedRectangle));  // the fill request goes out
  ASSERT_TRUE(w.until([&] { return am.loaded(); }));
  const std::string impression = am.impression();
  ASSERT_FALSE(impression.empty());
  EXPECT_TRUE(dev.ads->impression("audiomob", impression));

  am.play(sdk::audiomob::kRewardedRectangle, "3f6c1e2a-8b4d-4c7e-9a15-2d0b7e6f4a91");
  w.frames(3 * 60);
  EXPECT_TRUE(w.heard_of("audiomob Finished"));
  ASSERT_TRUE(w.until([&] { return dev.ads->summary().credited_once == 1; }));
  const auto rows = dev.ads->ledger(dev.player);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].play_id, "3f6c1e2a-8b4d-4c7e-9a15-2d0b7e6f4a91");
  EXPECT_EQ(rows[0].impression_id, impression);
  EXPECT_EQ(rows[0].callback, "verified");
  EXPECT_EQ(rows[0].completed, true);
  EXPECT_DOUBLE_EQ(dev.accounts->find(dev.player)->crowns, 12.5);
}

TEST(SdkServerMode, NoFillAndAnAdvertExpiredBeforeItsShowAreRefusedAsTheNetworkRefuses) {
  DevWorld dev;
  SdkWorld w(dev.ads_url(), dev.admin_url());
  auto& am = w.sims->audiomob;

  // The fill share set through the admin interface, as `sdk audiomob available no` does.
  std::string why;
  ASSERT_TRUE(w.sims->command({"audiomob", "available", "no"}, why)) << why;
  ASSERT_TRUE(w.until([&] { return dev.host->settings("audiomob").fill == 0; }));
  am.is_available(sdk::audiomob::kRewardedRectangle);
  ASSERT_TRUE(w.until([&] { return !am.filling(); }));
  EXPECT_FALSE(am.loaded());
  EXPECT_TRUE(am.impression().empty());
  am.play(sdk::audiomob::kRewardedRectangle, "play-none");
  w.frames(2);
  EXPECT_TRUE(w.heard_of("audiomob failed PlaybackFailed"));

  // gadsme: an advert the network says expires in a second, shown after two.
  auto st = dev.host->settings("gadsme");
  st.expiry_s = 1;
  dev.host->set_settings("gadsme", st);
  auto& gd = w.sims->gadsme;
  gd.preload();
  ASSERT_TRUE(w.until([&] { return w.heard_of("gadsme ready"); }));
  EXPECT_TRUE(gd.loaded());
  w.frames(2 * 60);
  EXPECT_FALSE(gd.loaded());
  bool completed = true;
  gd.start([&](bool c) { completed = c; }, "play-late");
  w.frames(2);
  EXPECT_TRUE(w.heard_of("gadsme cancel InvalidData"));
  EXPECT_FALSE(completed);
  EXPECT_EQ(dev.ads->summary().credited_once, 0);
}

TEST(SdkServerMode, ANetworkThatCannotBeReachedSaysSoThroughTheSdksFailures) {
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
  SdkWorld w(nowhere, nowhere);
  auto& am = w.sims->audiomob;
  am.is_available(sdk::audiomob::kRewardedRectangle);
  ASSERT_TRUE(w.until([&] { return w.heard_of("audiomob failed RequestFailed"); }));
  EXPECT_TRUE(w.heard_of("audiomob RequestFailed"));
  EXPECT_FALSE(am.loaded());
  w.sims->gadsme.preload();
  ASSERT_TRUE(w.until([&] { return w.heard_of("gadsme cancel NetworkError"); }));
  // The next question asks again.
  EXPECT_FALSE(am.filling());
}

}  // namespace
