#include "engine/log.hpp"

#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace crowns::engine {

namespace {

// Keeps every formatted line; scripts ask whether some line contains a text.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

struct State {
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<CaptureSink> capture;
};

// Kept out of line so that state() itself stays a guard check: every log line asks for it.
[[gnu::noinline]] State make_state() {
  State st;
  st.logger = std::make_shared<spdlog::logger>("engine", std::make_shared<spdlog::sinks::stdout_sink_mt>());
  st.logger->set_pattern("%v");
  return st;
}

State& state() {
  static State s = make_state();
  return s;
}

}  // namespace

spdlog::logger& log() { return *state().logger; }

void write_info_line(std::chrono::system_clock::time_point at, std::string_view line) {
  spdlog::logger& logger = *state().logger;
  if (!logger.should_log(spdlog::level::info)) return;
  // The same message the logger would build (its name, the thread, no source location).
  // One message per thread is kept and refilled, so that a line costs neither the zeroing
  // of a fresh one nor asking the system for the thread's number.
  static thread_local spdlog::details::log_msg msg = [] {
    spdlog::details::log_msg m;
    m.thread_id = spdlog::details::os::thread_id();
    m.level = spdlog::level::info;
    return m;
  }();
  msg.logger_name = logger.name();
  msg.time = at;
  msg.payload = spdlog::string_view_t(line.data(), line.size());
  msg.color_range_start = msg.color_range_end = 0;  // a colour formatter's marks of the last line
  for (const auto& sink : logger.sinks()) {
    if (!sink->should_log(msg.level)) continue;
    try {
      sink->log(msg);
    } catch (...) {
      // One failing sink (a full disk) must not keep the line from the others.
    }
  }
}

void setup_logging(const LogOptions& options) {
  std::vector<spdlog::sink_ptr> sinks;
  if (options.console) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  if (!options.file.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.file.parent_path(), ec);
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(options.file.string()));
    } catch (const spdlog::spdlog_ex& e) {
      throw std::runtime_error("cannot open the log file " + options.file.string() + ": " + e.what());
    }
  }
  State& s = state();
  s.capture.reset();
  if (options.capture) {
    s.capture = std::make_shared<CaptureSink>();
    sinks.push_back(s.capture);
  }
  set_log_sinks(std::move(sinks));
}

void set_log_sinks(std::vector<spdlog::sink_ptr> sinks) {
  State& s = state();
  auto logger = std::make_shared<spdlog::logger>("engine", sinks.begin(), sinks.end());
  // The app's own lines carry their time where they need it (the game log), so the
  // engine log writes each line as it was given.
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::warn);
  s.logger = std::move(logger);
}

void flush_log() { state().logger->flush(); }

bool log_contains(const std::string& needle) {
  auto& c = state().capture;
  return c && c->contains(needle);
}

std::vector<std::string> captured_lines() {
  auto& c = state().capture;
  return c ? c->lines() : std::vector<std::string>{};
}

void clear_captured() {
  if (auto& c = state().capture) c->clear();
}

}  // namespace crowns::engine
