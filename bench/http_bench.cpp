// What the HTTP pump adds to a frame: with nothing open (every idle frame of the app),
// and with ten transfers held open by a loopback server that does not answer yet. The
// engine frame with and without the pump puts the figure beside a whole idle frame.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/time.hpp"

using namespace crowns::engine;
using namespace std::chrono_literals;

namespace {

// Takes requests and holds every one until it is destroyed.
class HoldingServer {
 public:
  HoldingServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_.Post("/hold", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++held_;
      cv_.wait(lock, [this] { return released_; });
      res.set_content("released", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HoldingServer() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hold"; }
  int held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  int held_ = 0;
  bool released_ = false;
};

void BM_PumpIdle(benchmark::State& state) {
  HttpClient http;
  for (auto _ : state) http.pump();
}
BENCHMARK(BM_PumpIdle);

void BM_PumpTenOpen(benchmark::State& state) {
  HoldingServer server;
  HttpClient http;
  std::vector<Pending<HttpResult>> open;
  open.reserve(10);
  for (int i = 0; i < 10; ++i) {
    open.push_back(http.post_form(server.url(), {{"n", std::to_string(i)}}));
    // The server's listen queue is short; let it take each connection.
    for (int k = 0; k < 5; ++k) {
      http.pump();
      std::this_thread::sleep_for(200us);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server.held() < 10 && std::chrono::steady_clock::now() < deadline) {
    http.pump();
    std::this_thread::sleep_for(1ms);
  }
  if (server.held() < 10 || http.open_transfers() != 10) {
    state.SkipWithError("the server did not hold ten requests");
    return;
  }
  for (auto _ : state) http.pump();
  state.counters["open"] = static_cast<double>(http.open_transfers());
  // The Pendings go first and cancel their transfers; then the server lets go.
  open.clear();
}
BENCHMARK(BM_PumpTenOpen);

void BM_IdleFrame(benchmark::State& state) {
  const bool with_pump = state.range(0) != 0;
  ComponentRegistry registry;
  ManualTimeSource time;
  SystemUtcClock utc;
  Engine engine(EngineConfig{}, registry, time, utc);
  HttpClient http;
  if (with_pump) http.attach(engine);
  for (auto _ : state) {
    time.advance(1.0 / 60.0);
    engine.run_frame();
  }
  state.SetLabel(with_pump ? "with the HTTP pump" : "without");
}
BENCHMARK(BM_IdleFrame)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
