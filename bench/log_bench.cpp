// The cost of one engine log line, as the inbound handlers write them: handed to the
// app's real sinks (the console writing to a file on disk and the rotating log file), or
// to a sink that drops it; and the escape of a line's control characters.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <spdlog/sinks/null_sink.h>

#include "engine/log.hpp"

using namespace crowns::engine;

namespace {

const std::string kLine = "Data.mirefall_value 1234.5 || 24/12/2026 03:20:01";

void BM_LogLineToConsoleAndFile(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-log-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open((dir / "console.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  LogOptions o;
  o.file = dir / "crowns.log";
  setup_logging(o);
  const auto at = std::chrono::system_clock::now();
  for (auto _ : state) write_info_line(at, kLine);
  flush_log();
  setup_logging({"", false, false});
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogLineToConsoleAndFile);

void BM_LogLineDropped(benchmark::State& state) {
  set_log_sinks({std::make_shared<spdlog::sinks::null_sink_st>()});
  const auto at = std::chrono::system_clock::now();
  for (auto _ : state) write_info_line(at, kLine);
}
BENCHMARK(BM_LogLineDropped);

void BM_EscapePlainLine(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    escape_control(kLine, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EscapePlainLine);

}  // namespace

BENCHMARK_MAIN();
