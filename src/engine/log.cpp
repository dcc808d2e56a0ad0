#include "engine/log.hpp"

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

State& state() {
  static State s = [] {
    State st;
    st.logger = std::make_shared<spdlog::logger>("engine", std::make_shared<spdlog::sinks::stdout_sink_mt>());
    st.logger->set_pattern("%v");
    return st;
  }();
  return s;
}

}  // namespace

spdlog::logger& log() { return *state().logger; }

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
