// The cost of one frame of the runtime: an empty scene, and a scene of 500 objects
// (canvases, labels, buttons, images, and one component with per-frame work per 50). And
// the culture's general number form, which the game log writes seven times per balance
// update: its fast writer beside the long way, over kinds of values the app logs.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/culture.hpp"
#include "engine/engine.hpp"

using namespace crowns::engine;

namespace {

class Ticker : public Component {
 public:
  void fixed_update() override { ++steps; }
  void update() override { ++frames; }
  long long steps = 0, frames = 0;
};

std::filesystem::path write_scenes() {
  auto dir = std::filesystem::temp_directory_path() / ("crowns-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "scenes");
  std::ofstream(dir / "scenes" / "Empty.json") << R"({"objects": []})";
  std::string big = R"({"objects": [)";
  for (int c = 0; c < 10; ++c) {
    if (c) big += ",";
    big += R"({"name": "Canvas_)" + std::to_string(c) + R"(", "canvas": {"enabled": )" + (c % 2 ? "true" : "false") +
           R"(}, "children": [)";
    for (int i = 0; i < 49; ++i) {
      if (i) big += ",";
      const std::string n = std::to_string(c * 49 + i);
      if (i == 0) {
        big += R"({"name": "tick)" + n + R"(", "components": ["Ticker"]})";
      } else if (i % 3 == 0) {
        big += R"({"name": "b)" + n +
               R"(", "button": {}, "image": {"picture": "Images/none"}, "children": [{"name": "bl)" + n +
               R"(", "label": {"text": "Press"}}]})";
      } else {
        big += R"({"name": "l)" + n + R"(", "label": {"text": "0.00"}})";
      }
    }
    big += "]}";
  }
  big += "]}";
  std::ofstream(dir / "scenes" / "Big.json") << big;
  return dir;
}

void frame(benchmark::State& state, const char* scene) {
  static const auto dir = write_scenes();
  ComponentRegistry registry;
  registry.add<Ticker>("Ticker");
  ManualTimeSource time;
  FixedUtcClock utc{std::chrono::system_clock::time_point{}};
  Engine engine(EngineConfig{dir, 1.0, 60}, registry, time, utc);
  engine.load_scene_now(scene);
  std::size_t objects = 0;
  engine.for_each_object([&](GameObject&) { ++objects; });
  for (auto _ : state) {
    time.advance(1.0 / 60);
    engine.run_frame();
  }
  state.counters["objects"] = static_cast<double>(objects);
}

void BM_FrameEmptyScene(benchmark::State& s) { frame(s, "Empty"); }
void BM_Frame500Objects(benchmark::State& s) { frame(s, "Big"); }
BENCHMARK(BM_FrameEmptyScene);
BENCHMARK(BM_Frame500Objects);

void BM_FindByName(benchmark::State& state) {
  static const auto dir = write_scenes();
  ComponentRegistry registry;
  registry.add<Ticker>("Ticker");
  ManualTimeSource time;
  FixedUtcClock utc{std::chrono::system_clock::time_point{}};
  Engine engine(EngineConfig{dir, 1.0, 60}, registry, time, utc);
  engine.load_scene_now("Big");
  for (auto _ : state) benchmark::DoNotOptimize(engine.find("l489"));
}
BENCHMARK(BM_FindByName);

// 4096 values of one kind: 0 halves and whole numbers in turn (the benchmarks' balance
// updates), 1 prices in cents, 2 anything in the plain range (10^-4 to 10^15), 3 whole
// numbers alone, 4 halves alone.
std::vector<double> values_of_kind(int kind) {
  std::mt19937_64 random(7);
  std::vector<double> out;
  for (int i = 0; i < 4096; ++i) {
    if (kind == 0)
      out.push_back(100000.0 + i * 0.5);
    else if (kind == 3)
      out.push_back(100000.0 + i);
    else if (kind == 4)
      out.push_back(100000.5 + i);
    else if (kind == 1)
      out.push_back(static_cast<double>(random() % 10000000) / 100.0);
    else
      out.push_back(std::pow(10.0, std::uniform_real_distribution<double>(-4, 15)(random)));
  }
  return out;
}

void BM_GeneralFormWriter(benchmark::State& state) {
  const auto values = values_of_kind(static_cast<int>(state.range(0)));
  char text[crowns::culture::kGeneralChars];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(crowns::culture::write_general(values[i++ & 4095], text));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GeneralFormWriter)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

void BM_GeneralFormLongWay(benchmark::State& state) {
  const auto values = values_of_kind(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(crowns::culture::format_general_long_way(values[i++ & 4095]));
}
BENCHMARK(BM_GeneralFormLongWay)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
