#pragma once
// The engine log: every line to the console and to <data dir>/log/crowns.log.
// A capture sink keeps the lines since start for scripts (`expect log ...`).

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace crowns::engine {

// The logger everything writes to. Before setup_logging() it is a console logger.
spdlog::logger& log();

struct LogOptions {
  std::filesystem::path file;   // empty: console only
  bool console = true;
  bool capture = false;         // keep lines in memory for scripts
};

// Hands one finished line at info level, stamped `at`, to every sink of the engine logger:
// what log().log(at, {}, info, line) does, less the logger's per-line extras that this
// logger never uses (it keeps no backtrace and flushes only on warnings). The path for the
// app's many game-log lines. A sink that throws is skipped for that line; the others still
// get it.
void write_info_line(std::chrono::system_clock::time_point at, std::string_view line);

// Replaces the engine logger. Throws std::runtime_error when the file cannot be opened.
void setup_logging(const LogOptions& options);
void flush_log();

// Lines written since capture began (only when LogOptions::capture was set).
bool log_contains(const std::string& needle);
std::vector<std::string> captured_lines();
void clear_captured();

// Lets a test or a benchmark route every line to a sink of its choice.
void set_log_sinks(std::vector<spdlog::sink_ptr> sinks);

}  // namespace crowns::engine
