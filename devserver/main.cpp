// crowns-devserver: the local peer that plays the game-server slots (and, beside them, the
// HTTP hosts) over real sockets, with every account in one SQLite file.
//
// Start-up order: the account file, the game slots, the admin interface; then one line on
// standard output that scripts wait for. SIGINT and SIGTERM stop everything in reverse order.
// The HTTP hosts of the app join here as further servers over the same AccountStore.
#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "devserver/accounts.hpp"
#include "devserver/admin.hpp"
#include "devserver/ads_host.hpp"
#include "devserver/ads_store.hpp"
#include "devserver/s2s_game.hpp"
#include "devserver/dashboard.hpp"
#include "devserver/game_server.hpp"
#include "devserver/http_hosts.hpp"

namespace {

// inet_pton returns 1 only for a complete dotted address, so host names and IPv6 text are turned
// down.
bool is_ipv4(const std::string& address) {
  in_addr a{};
  return ::inet_pton(AF_INET, address.c_str(), &a) == 1;
}

bool is_loopback(const std::string& address) {
  in_addr a{};
  return ::inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

// Exits with 2 for an address that may not be bound, 1 when a store or a listener fails, and 0
// after a stop signal. CLI11_PARSE returns by itself on bad options and on --help.
int main(int argc, char** argv) {
  using namespace crowns::devserver;

  CLI::App app{"crowns-devserver: the game-server slots, the HTTP hosts and an admin interface for development"};
  std::string bind = "127.0.0.1";
  // Stays empty unless --app-bind is given; empty means that every listener uses --bind.
  std::string app_bind;
  int base_port = 7851;
  int slots = 10;
  int admin_port = 18090;
  int api_port = 18080, web_port = 18081, web2_port = 18082;
  std::string db = "crowns-devserver.sqlite";
  int ip_count = 1;
  bool no_ip_count = false;
  bool no_receipts = false;
  bool quiet = false;
  int ads_port = 18083;
  double time_scale = 1;
  double grace_s = 120;
  std::string ads_mode = "server";
  app.add_option("--bind", bind, "loopback address of every listener")->capture_default_str();
  app.add_option("--app-bind", app_bind,
                 "an IPv4 address of this host where the game slots and the HTTP hosts listen instead "
                 "of --bind, e.g. the link of a test network namespace (off: they use --bind); the "
                 "admin interface stays on --bind");
  // The upper limit leaves room for ten slots: base 65526 puts slot 10 at 65526 + 10 - 1 = 65535,
  // the last port.
  app.add_option("--game-base-port", base_port, "port of slot 1; slot N uses base + N - 1; 0 picks free ports")
      ->check(CLI::Range(0, 65535 - 9))
      ->capture_default_str();
  app.add_option("--slots", slots, "number of game-server slots")->check(CLI::Range(1, 10))->capture_default_str();
  app.add_option("--admin-port", admin_port, "port of the admin interface; 0 picks a free port")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--api-port", api_port, "port of the API host; 0 picks a free port")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--web-port", web_port, "port of the web host; 0 picks a free port")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--web2-port", web2_port, "port of the second web host; 0 picks a free port")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--ads-port", ads_port, "port of the ad networks' host; 0 picks a free port")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--ads-mode", ads_mode,
                 "server: the networks' signed callbacks credit adverts; local: the app's reports do")
      ->check(CLI::IsMember({"server", "local"}))
      ->capture_default_str();
  app.add_option("--s2s-grace-s", grace_s, "seconds a reported play waits for its callback before it is held")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--time-scale", time_scale,
                 "the dev server's own timers (callback delays, retries, the grace) run this many times as fast")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--db", db, "SQLite file of the accounts (created when missing)")->capture_default_str();
  app.add_option("--ip-count", ip_count, "value 41 of the login reply")->capture_default_str();
  app.add_flag("--no-ip-count", no_ip_count, "send login replies of 40 values");
  app.add_flag("--no-receipts", no_receipts,
               "an old server: no reward-receipt announcement, ADVERT_COMPLETED_ID not handled");
  app.add_flag("--quiet", quiet, "no log lines on standard error");
  CLI11_PARSE(app, argc, argv);

  // The admin interface has no sign-in of its own, so nothing here listens beyond this machine.
  if (!is_loopback(bind)) {
    std::cerr << "crowns-devserver: --bind must be a loopback address (127.x.x.x), not " << bind << '\n';
    return 2;
  }
  if (!app_bind.empty() && !is_ipv4(app_bind)) {
    std::cerr << "crowns-devserver: --app-bind must be a dotted IPv4 address, not " << app_bind << '\n';
    return 2;
  }
  // What the app reaches: the game slots and the HTTP hosts. The admin interface, which
  // changes accounts without any sign-in, never leaves loopback.
  const std::string app_address = app_bind.empty() ? bind : app_bind;

  // Block the stop signals before any thread starts, so that only sigwait() below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads inherit the mask of the thread that creates them. A thread started before this call
  // could receive the signal with its default action, which ends the process without the orderly
  // stops below.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Keeps lines logged by different server threads from mixing. It is declared before the servers,
  // so it is destroyed after them, and the log function that refers to it stays usable for as long
  // as they exist.
  std::mutex log_mutex;
  const LogFn log = [&](std::string_view line) {
    if (quiet) return;
    std::lock_guard lock(log_mutex);
    std::cerr << line << '\n';
  };

  std::string error;
  auto store = AccountStore::open(db, error);
  if (!store) {
    std::cerr << "crowns-devserver: cannot open " << db << ": " << error << '\n';
    return 1;
  }

  auto ads_store = AdsStore::open(db, error);
  DevClock dev_clock(time_scale);
  if (!ads_store || !ads_store->ensure_keys(dev_clock.now_ms())) {
    std::cerr << "crowns-devserver: cannot open " << db << " for the ad networks: " << error << '\n';
    return 1;
  }
  // Seconts become whole milliseconds: the default 120 gives 120000, and any fraction of a
  // millisecond is cut off.
  const auto grace_ms = static_cast<std::int64_t>(grace_s * 1000);
  S2sGame s2s(*store, *ads_store, dev_clock, grace_ms, log);
  // Set before a listener starts, so the first report already meets the chosen mode. The admin
  // interface can switch it later.
  s2s.set_server_mode(ads_mode == "server");

  GameServerOptions options;
  options.bind_address = app_address;
  options.base_port = static_cast<std::uint16_t>(base_port);
  options.slot_count = slots;
  // --no-ip-count wins over a value given with --ip-count.
  options.ip_count = no_ip_count ? std::nullopt : std::optional<int>(ip_count);
  options.reward_receipts = !no_receipts;
  options.log = log;
  // True means that the report was only recorded and the network's callback has to credit the
  // play; false, in local mode, leaves the crediting to the report.
  options.ads_report = [&s2s](std::int64_t account, std::string_view network, std::string_view play) {
    return s2s.takes_report(account, network, play);
  };
  // The game server and s2s refer to each other: the options above carry a call into s2s, and
  // on_credit below carries one back into the game. So s2s is built first, and its hook is set
  // once the game exists but before any host can deliver a callback.
  GameServer game(*store, options);
  // A play the network's callback credits shows on the player's screen as the server has it.
  s2s.on_credit([&game](const Account& a) { game.push_update(a.identifier); });
  if (const auto e = game.start()) {
    std::cerr << "crowns-devserver: " << *e << '\n';
    return 1;
  }
  auto http_state = HttpState::open(db, error);
  if (!http_state) {
    std::cerr << "crowns-devserver: cannot open " << db << " for the HTTP hosts: " << error << '\n';
    return 1;
  }
  HttpControls http_controls;
  // The last argument adds the /s2s/ callback route to the API host's own server, so the networks'
  // callbacks arrive on the API port.
  HttpHosts http(*store, *http_state, http_controls, log, [&s2s](httplib::Server& api) { s2s.mount(api); });
  // The narrowing casts lose nothing, since the options were limited to 0 to 65535.
  if (const auto e = http.start(app_address, static_cast<std::uint16_t>(api_port), static_cast<std::uint16_t>(web_port),
                                static_cast<std::uint16_t>(web2_port))) {
    std::cerr << "crowns-devserver: " << *e << '\n';
    return 1;
  }
  AdsHost ads(*store, *ads_store, dev_clock, grace_ms, log);
  if (const auto e = ads.start(app_address, static_cast<std::uint16_t>(ads_port))) {
    std::cerr << "crowns-devserver: " << *e << '\n';
    return 1;
  }
  // Has to follow http.start: with --api-port 0 the real port is known only once the host is
  // bound.
  ads.set_game_server(app_address, http.api_port());
  // Every admin route is mounted on this one server before it starts, and it starts last, so that
  // its pages act on hosts that are already running.
  AdminServer admin(game, *store, log);
  ads.mount_admin(admin.http());
  s2s.mount_admin(admin.http());
  mount_http_admin(admin.http(), http_controls);
  mount_consent_admin(admin.http(), *http_state);
  mount_dashboard(admin.http(), *store, http_controls, *http_state, admin.token());
  if (const auto e = admin.start(bind, static_cast<std::uint16_t>(admin_port))) {
    std::cerr << "crowns-devserver: " << *e << '\n';
    return 1;
  }

  if (!app_bind.empty()) {
    std::cout << "crowns-devserver: the game slots, the HTTP hosts and the ads host listen on " << app_bind
              << ", the admin interface on " << bind << std::endl;
  }
  std::string ports;
  // Joins the ports with commas; the defaults give "7851,7852" and so on up to "7860".
  for (const auto p : game.ports()) ports += (ports.empty() ? "" : ",") + std::to_string(p);
  // Reports the ports the servers hold, not the options, so a script that asked for port 0 learns
  // the real ones. std::endl flushes; without it the line could sit in the buffer while a script
  // waits on the pipe.
  std::cout << "crowns-devserver: listening on " << bind << " game " << ports << " api " << http.api_port() << " web "
            << http.web_port() << " web2 " << http.web2_port() << " ads " << ads.port() << " admin " << admin.port()
            << " db " << db << std::endl;

  int sig = 0;
  // A signal that came during start-up is still pending because it was blocked, so this returns at
  // once and the stops below run as usual.
  sigwait(&stop_signals, &sig);
  // The ads host stops before the API host that takes the callbacks, and that one before the game,
  // which the credit hook pushes updates to.
  admin.stop();
  ads.stop();
  http.stop();
  game.stop();
  std::cout << "crowns-devserver: stopped" << std::endl;
  return 0;
}
