#pragma once
// The dev server's advert side in this process, for the tests and benchmarks that need the
// networks as servers: the accounts and ads stores in a database of its own, the S2S
// callbacks' endpoint on the API host, and the ads host that fills and signs. Each starts
// on a free port of loopback; a failure to open or start throws, naming what failed.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "devserver/accounts.hpp"
#include "devserver/ads_host.hpp"
#include "devserver/ads_store.hpp"
#include "devserver/http_hosts.hpp"
#include "devserver/s2s_game.hpp"

namespace test_support {

struct DevAds {
  static constexpr std::int64_t kGraceMs = 120000;  // the dev server's default S2S grace

  std::filesystem::path dir;
  crowns::devserver::DevClock clock;
  std::unique_ptr<crowns::devserver::AccountStore> accounts;
  std::unique_ptr<crowns::devserver::AdsStore> ads;
  std::unique_ptr<crowns::devserver::HttpState> http_state;
  crowns::devserver::HttpControls controls;
  std::unique_ptr<crowns::devserver::S2sGame> game;
  std::unique_ptr<crowns::devserver::HttpHosts> hosts;
  std::unique_ptr<crowns::devserver::AdsHost> host;

  // `name` names the folder (in the temporary directory, with the process id); `scale` runs
  // the dev clock that many times as fast.
  explicit DevAds(const std::string& name, double scale = 1.0) : clock(scale) {
    namespace ds = crowns::devserver;
    dir = std::filesystem::temp_directory_path() / ("crowns-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "accounts.sqlite3").string();
    std::string error;
    accounts = ds::AccountStore::open(db, error);
    ads = accounts ? ds::AdsStore::open(db, error) : nullptr;
    http_state = ads ? ds::HttpState::open(db, error) : nullptr;
    if (!http_state) throw std::runtime_error("the dev server's stores: " + error);
    if (!ads->ensure_keys(clock.now_ms())) throw std::runtime_error("the dev server's signing keys");
    game = std::make_unique<ds::S2sGame>(*accounts, *ads, clock, kGraceMs);
    hosts = std::make_unique<ds::HttpHosts>(*accounts, *http_state, controls, ds::HttpLogFn{},
                                            [this](httplib::Server& api) { game->mount(api); });
    if (auto e = hosts->start("127.0.0.1", 0, 0, 0)) throw std::runtime_error(*e);
    host = std::make_unique<ds::AdsHost>(*accounts, *ads, clock, kGraceMs);
    if (auto e = host->start("127.0.0.1", 0)) throw std::runtime_error(*e);
    host->set_game_server("127.0.0.1", hosts->api_port());
  }
  // The hosts stop before the stores they use close; the folder goes last.
  virtual ~DevAds() {
    host->stop();
    hosts->stop();
    host.reset();
    hosts.reset();
    game.reset();
    ads.reset();
    http_state.reset();
    accounts.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  DevAds(const DevAds&) = delete;
  DevAds& operator=(const DevAds&) = delete;

  std::string ads_url() const { return "http://127.0.0.1:" + std::to_string(host->port()); }
};

}  // namespace test_support
