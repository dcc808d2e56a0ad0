// The cost of one frame of the runtime: an empty scene, and a scene of 500 objects
// (canvases, labels, buttons, images, and one component with per-frame work per 50).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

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
        big += R"({"name": "b)" + n + R"(", "button": {}, "image": {"picture": "Images/none"}, "children": [{"name": "bl)" + n +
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

}  // namespace

BENCHMARK_MAIN();
