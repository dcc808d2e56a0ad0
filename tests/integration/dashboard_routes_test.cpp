// The dashboard's routes on an admin server of the test's own: every player with the flags
// and caps its profiles give, its consent result, and one player's pending list and
// withdrawals; the page carries this start's token and a policy that keeps other pages out.

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "devserver/accounts.hpp"
#include "devserver/dashboard.hpp"
#include "devserver/http_controls.hpp"
#include "devserver/http_state.hpp"

using namespace crowns::devserver;
using json = nlohmann::json;

namespace {

// Runs the dashboard's routes over real HTTP on a loopback port. For each test, SetUp opens an
// account store and an HTTP state on one SQLite file in a temporary directory, mounts the
// dashboard over them and serves it from a background thread. The tests write through the store,
// the controls and the state directly, then read the result back through the routes. TearDown must
// end the thread before the objects behind the routes go away.
class DashboardRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("crowns-dashboard-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string db = (dir_ / "accounts.sqlite").string();
    std::string error;
    store_ = AccountStore::open(db, error);
    ASSERT_TRUE(store_) << error;
    state_ = HttpState::open(db, error);
    ASSERT_TRUE(state_) << error;
    mount_dashboard(server_, *store_, controls_, *state_, "0123456789abcdef0123456789abcdef");
    // Port 0 is never asked for by hand: the system picks a free port, known before the thread
    // starts, so the requests can be addressed to it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // Stopping makes listen_after_bind return, and the join then waits for it, so no handler is
    // still running when the state and the store are closed below.
    server_.stop();
    // GoogleTest runs TearDown even after a failed ASSERT in SetUp; the thread may then never have
    // started, and joining it would throw.
    if (thread_.joinable()) thread_.join();
    state_.reset();
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Fetches a path and parses its body, checking the status against `want`. It uses EXPECT because
  // ASSERT needs a void function. With no response it returns a null json; a body that isn't JSON
  // gives a discarded value instead of an exception, which the caller's own checks then catch.
  json get(const std::string& path, int want = 200) {
    httplib::Client c("127.0.0.1", port_);
    const auto res = c.Get(path.c_str());
    EXPECT_TRUE(res) << path;
    if (!res) return {};
    EXPECT_EQ(res->status, want) << path << ": " << res->body;
    return json::parse(res->body, nullptr, false);
  }

  std::filesystem::path dir_;
  std::unique_ptr<AccountStore> store_;
  std::unique_ptr<HttpState> state_;
  HttpControls controls_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(DashboardRoutes, PlayersCarryTheirFlagsCapsConsentAndOnePlayerItsListsAndWithdrawals) {
  LoginDetails d;
  d.device_id = "device-a";
  const auto a = store_->login("a@example.com", d);
  d.device_id = "device-b";
  const auto b = store_->login("b@example.com", d);
  ASSERT_TRUE(a && b);
  // set_profile gives something false on success, hence ASSERT_FALSE here and on the next call.
  ASSERT_FALSE(controls_.set_profile(ProfileScope::wallet, "b@example.com", {{"vpn", "1"}, {"advert1", "5"}}));
  ASSERT_FALSE(controls_.set_profile(ProfileScope::device, "device-a", {{"tor", "1"}}));
  ASSERT_TRUE(state_->set_consent(a->id, "1"));
  ASSERT_TRUE(store_->add_pending(b->id, "2026-12-30 10:00:00", 12.5, "pending"));
  ASSERT_TRUE(store_->set_figures(b->id, {{"crowns", 20000}}));
  // The callback fixes the payout, so the result depends on no outside rate. The withdrawal takes
  // all 20000 crowns: the player list then shows 0, and the withdrawal's record 20000.
  const auto paid = store_->withdraw_once(b->id, "BNB", [](const Account&) { return Payout{1.5, 0}; });
  ASSERT_EQ(paid.kind, WithdrawalResult::Kind::paid);

  const json all = get("/admin/players");
  ASSERT_TRUE(all.is_object());
  EXPECT_EQ(all["networks"]["audiomob"]["cap"], 50);
  EXPECT_EQ(all["networks"]["audiomob"]["crowns_per_ad"], 12.5);
  ASSERT_EQ(all["players"].size(), 2u);
  const json& pa = all["players"][0];
  const json& pb = all["players"][1];
  EXPECT_EQ(pa["wallet"], "a@example.com");
  EXPECT_EQ(pa["flags"]["tor"], 1);  // the device's profile
  EXPECT_EQ(pa["flags"]["vpn"], 0);
  EXPECT_EQ(pa["consent"], "1");
  EXPECT_TRUE(pa["caps"].empty());   // no profile sets a cap: the network's holds
  EXPECT_EQ(pb["flags"]["vpn"], 1);  // the wallet's profile
  // The profile's "advert1" value comes out as audiomob's cap: 5 for this player, against the
  // network's 50.
  EXPECT_EQ(pb["caps"]["audiomob"], 5);
  // No answer was stored for this player, which is reported as null, distinct from any result
  // string.
  EXPECT_TRUE(pb["consent"].is_null());
  EXPECT_EQ(pb["crowns"], 0);  // paid out

  const json one = get("/admin/player?wallet=b%40example.com");
  ASSERT_EQ(one["pending"].size(), 1u);
  EXPECT_EQ(one["pending"][0]["amount"], 12.5);
  EXPECT_EQ(one["pending"][0]["recorded_at"], "2026-12-30 10:00:00");
  ASSERT_EQ(one["withdrawals"].size(), 1u);
  EXPECT_EQ(one["withdrawals"][0]["currency"], "BNB");
  EXPECT_EQ(one["withdrawals"][0]["crowns"], 20000);
  // The test doesn't set this time, so only its presence is checked.
  EXPECT_FALSE(one["withdrawals"][0]["requested_at"].get<std::string>().empty());

  EXPECT_TRUE(get("/admin/player?wallet=nobody%40example.com", 400).contains("error"));
}

TEST_F(DashboardRoutes, ThePageCarriesThisStartsTokenAndKeepsOtherPagesOut) {
  httplib::Client c("127.0.0.1", port_);
  const auto res = c.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("content=\"0123456789abcdef0123456789abcdef\""), std::string::npos);
  // The placeholder must be gone, not merely joined by the token elsewhere in the page.
  EXPECT_EQ(res->body.find("{{ADMIN_TOKEN}}"), std::string::npos);
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("connect-src 'self'"), std::string::npos);
  EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
}

}  // namespace
