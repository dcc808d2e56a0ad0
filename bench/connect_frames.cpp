// Frames of the app while its game server is silent: the server session's real code, on a
// frame loop paced in real time at 60 frames a second, with an advert report that finds the
// session down and is retried every 2 seconds (each retry connects again). The peer accepts
// TCP and never sends the handshake block, so every connect runs to its limit.
//
//   crowns-connect-frames [SECONDS]     (default 30)
//
// Two rows, the same work on the same peer:
//   app       the session as it ships: the connect runs beside the frame loop
//   blocking  the same loop and the same retries, with the connect made on the frame's own
//             thread (wire::Client::connect), as the session did before
// Each row prints its frames, connect attempts, median / 99th percentile / longest frame.

#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/log.hpp"
#include "support/session_peer.hpp"
#include "support/session_world.hpp"
#include "wire/client.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrame = 1.0 / 60.0;

struct Row {
  std::vector<double> frame_ms;
  int attempts = 0;
};

void print(const char* name, Row& row) {
  std::sort(row.frame_ms.begin(), row.frame_ms.end());
  const auto at = [&](double q) {
    return row.frame_ms[std::min(row.frame_ms.size() - 1,
                                 static_cast<std::size_t>(q * static_cast<double>(row.frame_ms.size())))];
  };
  std::printf("%-9s frames %6zu  connects %3d  median %8.3f ms  p99 %9.3f ms  longest %9.3f ms\n", name,
              row.frame_ms.size(), row.attempts, at(0.5), at(0.99), row.frame_ms.back());
}

// Runs `frame` every 1/60 s of real time for `seconds`, timing each call.
template <class Frame>
void paced(double seconds, Row& row, Frame&& frame) {
  const auto start = Clock::now();
  auto next = start;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    const auto t0 = Clock::now();
    frame();
    row.frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrame));
    if (next > Clock::now())
      std::this_thread::sleep_until(next);
    else
      next = Clock::now();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: crowns-connect-frames [SECONDS]\n");
    return 2;
  }
  crowns::engine::setup_logging({"", false, false});

  // The app: one report that finds the session down; its delay task retries every 2 s.
  Row app;
  {
    crowns::testing::SessionPeer peer;
    peer.silent = true;
    crowns::testing::SessionWorld world(crowns::testing::session_config(), "dev-1234", "abc");
    Data::server_port = peer.port();
    Data::player.Wallet = "0x52908400098527886E0F7030069857D2E4169EE7";
    world.session->advert_completed("odeeo");
    paced(seconds, app, [&] { world.engine->advance(kFrame); });
    app.attempts = peer.connections();
    if (app.attempts == 0) {
      std::fprintf(stderr, "connect-frames: the app never connected: the row measures nothing\n");
      return 1;
    }
  }

  // The same retries with the connect on the frame's thread.
  Row blocking;
  {
    crowns::testing::SessionPeer peer;
    peer.silent = true;
    crowns::wire::Client client;  // the shipped limits, as the session's client has them
    double clock = 0, next_try = 0;
    paced(seconds, blocking, [&] {
      clock += kFrame;
      if (clock < next_try) return;
      (void)client.connect("127.0.0.1", peer.port());
      client.disconnect();
      next_try = clock + 2.0;
    });
    blocking.attempts = peer.connections();
  }

  print("app", app);
  print("blocking", blocking);
  return 0;
}
