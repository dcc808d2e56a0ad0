#include "engine/log.hpp"

// [SECTION] index
//   Line format: the escaped text and a line feed, the one format every sink writes
//   Sinks: the buffered console, the rotating file, the capture window
//   State: the engine logger, its flush timer, the ends of the process that flush it

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <spdlog/details/os.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

namespace crowns::engine {

namespace {

// ---- [SECTION] Line format ---------------------------------------------------------

// Whether any of the eight bytes is below 0x20 (tab included: the slow path keeps it).
inline bool has_control(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  return ((x - ones * 0x20) & ~x & highs) != 0;
}

// The length of the prefix of `text` that needs no escape.
std::size_t plain_prefix(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (has_control(word)) break;
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 && c != '\t') return i;
  }
  return n;
}

template <class Buffer>
void append(Buffer& out, const char* p, std::size_t n) {
  out.append(p, p + n);
}

template <class Buffer>
void append_escaped(Buffer& out, std::string_view text) {
  std::size_t plain = plain_prefix(text);
  append(out, text.data(), plain);
  static constexpr char kHex[] = "0123456789abcdef";
  while (plain < text.size()) {
    const auto c = static_cast<unsigned char>(text[plain]);
    if (c == '\r') {
      append(out, "\\r", 2);
    } else if (c == '\n') {
      append(out, "\\n", 2);
    } else {
      const char code[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      append(out, code, 4);
    }
    text.remove_prefix(plain + 1);
    plain = plain_prefix(text);
    append(out, text.data(), plain);
  }
}

// The engine's one line format: the text as given (the game log carries its own time)
// and a line feed. The text reaches the sinks already escaped (EngineLogger and
// write_info_line escape it once for all of them).
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    dest.push_back('\n');
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// The line as the sinks get it: `text` itself when it holds nothing to escape, else its
// escaped form in a buffer of the calling thread.
std::string_view escaped_line(std::string_view text) {
  if (plain_prefix(text) == text.size()) return text;
  static thread_local std::string buffer;
  buffer.clear();
  append_escaped(buffer, text);
  return buffer;
}

// The engine logger: every line of the spdlog calls (log().info(...)) is escaped once
// before any sink sees it.
class EngineLogger final : public spdlog::logger {
 public:
  using spdlog::logger::logger;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view text(msg.payload.data(), msg.payload.size());
    const std::string_view line = escaped_line(text);
    if (line.data() == text.data()) {
      spdlog::logger::sink_it_(msg);
      return;
    }
    spdlog::details::log_msg copy = msg;
    copy.payload = spdlog::string_view_t(line.data(), line.size());
    spdlog::logger::sink_it_(copy);
  }
};

// ---- [SECTION] Sinks ---------------------------------------------------------------

// The console: lines gather in memory and go to stdout in one write when 64 KiB have
// gathered or at a flush. Written through stdio, so that what the rest of the program
// prints with it stays in order with the log at every flush.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr std::size_t kChunk = 64 * 1024;
  ~ConsoleSink() override { write_out(); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    formatter_->format(msg, pending_);
    if (pending_.size() >= kChunk) write_out();
  }
  void flush_() override {
    write_out();
    std::fflush(stdout);
  }

 private:
  void write_out() {
    if (pending_.size() == 0) return;
    std::fwrite(pending_.data(), 1, pending_.size(), stdout);
    pending_.clear();
  }
  spdlog::memory_buf_t pending_;
};

// The latest lines, as written, in blocks of whole lines; the oldest blocks go once the
// window's size is passed. A line longer than a block gets a block of its own.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Blocks of an eighth of the window (at most 64 KiB): at least seven eighths of the
  // window stay searchable when its oldest block goes.
  explicit CaptureSink(std::size_t window)
      : window_(std::max<std::size_t>(window, 1)),
        block_(std::clamp<std::size_t>(window_ / 8, 1, 64 * 1024)) {}

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& b : blocks_) {
      std::size_t start = 0;
      for (std::size_t end; (end = b.find('\n', start)) != std::string::npos; start = end + 1)
        out.emplace_back(b, start, end - start);
    }
    return out;
  }
  bool contains(const std::string& needle) {
    std::string escaped;
    escape_control(needle, escaped);
    std::lock_guard<std::mutex> lock(mutex_);
    // The escaped needle holds no line feed, so a match never spans two lines.
    for (const auto& b : blocks_)
      if (b.find(escaped) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.clear();
    held_ = 0;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    line_.clear();
    formatter_->format(msg, line_);
    const std::size_t n = line_.size();
    if (blocks_.empty() || blocks_.back().size() + n > block_) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(block_, n));
    }
    blocks_.back().append(line_.data(), n);
    held_ += n;
    while (held_ > window_ && blocks_.size() > 1) {
      held_ -= blocks_.front().size();
      blocks_.pop_front();
    }
  }
  void flush_() override {}

 private:
  const std::size_t window_;
  const std::size_t block_;
  std::deque<std::string> blocks_;
  std::size_t held_ = 0;
  spdlog::memory_buf_t line_;
};

// ---- [SECTION] State ---------------------------------------------------------------

// Flushes the logger every `interval` from a thread of its own, until stopped.
class FlushTimer {
 public:
  FlushTimer(std::shared_ptr<spdlog::logger> logger, std::chrono::milliseconds interval)
      : logger_(std::move(logger)), interval_(interval), thread_([this] { loop(); }) {}
  ~FlushTimer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stop_; })) logger_->flush();
  }

  std::shared_ptr<spdlog::logger> logger_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

struct State {
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<CaptureSink> capture;
  std::unique_ptr<FlushTimer> timer;
};

std::shared_ptr<spdlog::logger> make_logger(std::vector<spdlog::sink_ptr> sinks) {
  auto logger = std::make_shared<EngineLogger>("engine", sinks.begin(), sinks.end());
  logger->set_formatter(std::make_unique<LineFormatter>());
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::warn);
  return logger;
}

// Kept out of line so that state() itself stays a guard check: every log line asks for it.
[[gnu::noinline]] State* make_state() {
  // Never destroyed: code that logs while the process ends still finds a logger. The
  // lines still buffered are written by the exit handler below.
  auto* st = new State;
  st->logger = make_logger({make_console_sink()});
  return st;
}

State& state() {
  static State* s = make_state();
  return *s;
}

std::terminate_handler g_previous_terminate = nullptr;

void flush_quietly() noexcept {
  try {
    state().logger->flush();
  } catch (...) {
  }
}

// An uncaught exception (or any other call of std::terminate) writes what the sinks hold
// before the process aborts.
[[noreturn]] void flush_then_terminate() {
  flush_quietly();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void install_process_ends() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_previous_terminate = std::set_terminate(flush_then_terminate);
    std::atexit([] {
      state().timer.reset();
      flush_quietly();
    });
  });
}

void replace_logger(std::vector<spdlog::sink_ptr> sinks, std::chrono::milliseconds flush_every) {
  State& s = state();
  s.timer.reset();  // stopped before the logger it flushes goes
  if (s.logger) flush_quietly();
  s.logger = make_logger(std::move(sinks));
  if (flush_every.count() > 0) s.timer = std::make_unique<FlushTimer>(s.logger, flush_every);
}

}  // namespace

void escape_control(std::string_view text, std::string& out) { append_escaped(out, text); }

spdlog::logger& log() { return *state().logger; }

bool info_enabled() { return state().logger->should_log(spdlog::level::info); }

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
  const std::string_view escaped = escaped_line(line);
  msg.payload = spdlog::string_view_t(escaped.data(), escaped.size());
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

constexpr std::size_t kFileBuffer = 256 * 1024;

spdlog::sink_ptr make_console_sink() { return std::make_shared<ConsoleSink>(); }

spdlog::sink_ptr make_file_sink(const std::filesystem::path& file, std::size_t file_bytes, std::size_t files) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The file's stdio buffer is made larger than the system's default page, so that a
  // burst of lines costs a write per 256 KiB, not per 4 KiB. The buffer outlives every
  // stream the sink opens (it reopens the file at each rotation, closing the old one first).
  auto buffer = std::shared_ptr<char[]>(new char[kFileBuffer]);
  spdlog::file_event_handlers events;
  events.after_open = [buffer](const spdlog::filename_t&, std::FILE* stream) {
    std::setvbuf(stream, buffer.get(), _IOFBF, kFileBuffer);
  };
  try {
    return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), std::max<std::size_t>(file_bytes, 1),
                                                                  files, false, events);
  } catch (const spdlog::spdlog_ex& e) {
    throw std::runtime_error("cannot open the log file " + file.string() + ": " + e.what());
  }
}

void setup_logging(const LogOptions& options) {
  install_process_ends();
  std::vector<spdlog::sink_ptr> sinks;
  if (options.console) sinks.push_back(make_console_sink());
  if (!options.file.empty()) sinks.push_back(make_file_sink(options.file, options.file_bytes, options.files));
  // Only the console and the file hold lines back; a capture alone needs no timer.
  const bool buffered = !sinks.empty();
  State& s = state();
  s.capture.reset();
  if (options.capture) {
    s.capture = std::make_shared<CaptureSink>(options.capture_bytes);
    sinks.push_back(s.capture);
  }
  replace_logger(std::move(sinks), buffered ? options.flush_every : std::chrono::milliseconds(0));
}

void set_log_sinks(std::vector<spdlog::sink_ptr> sinks) { replace_logger(std::move(sinks), std::chrono::milliseconds(0)); }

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
