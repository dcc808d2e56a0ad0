#include "engine/log.hpp"

// [SECTION] index
//   Line format: the escaped text and a line feed, the one format every sink writes
//   Sinks: the console before set-up, the capture window
//   Writer: the console and the rotating file, written by a thread of their own
//   State: the engine logger, its writer, the ends of the process that flush it

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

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

// The console of the logger before set-up (and of make_console_sink): lines gather in
// memory and go to stdout in one write when 64 KiB have gathered or at a flush. Written
// through stdio, so that what the rest of the program prints with it stays in order with
// the log at every flush.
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
      : window_(std::max<std::size_t>(window, 1)), block_(std::clamp<std::size_t>(window_ / 8, 1, 64 * 1024)) {}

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

// ---- [SECTION] Writer --------------------------------------------------------------

// A lock for a few pointer moves or one line's copy: taking and releasing it costs one
// atomic exchange and a store, where a mutex's release is a second atomic operation. A
// thread that finds it taken yields until it is free. Waits that can last (room in the
// backlog, work for the writer) go through condition_variable_any, never through the spin.
class SpinLock {
 public:
  void lock() noexcept {
    while (locked_.exchange(true, std::memory_order_acquire)) {
      while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  bool try_lock() noexcept { return !locked_.exchange(true, std::memory_order_acquire); }
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

// The console and the file of a set-up log, written by a thread of their own, so that the
// system calls, and the kernel's throttling of writers of dirty pages under a flood, never
// hold up the thread that logs.
//
// A line is appended once as a record to the block being filled, under a lock held for the
// copy alone: a finished line (already escaped), or the record of a line whose text is made
// at writing (write_deferred_info_line). A block holds whole records only. The writer
// thread takes the blocks that are full, and every `flush_every` the one being filled too,
// makes each block's text (records made into lines and escaped, finished lines as they
// are, each with its line feed) and writes it to stdout and then to the rotating file.
// flush() writes everything appended before it on the calling thread. Both write under
// `write_mutex_`, taken before the blocks are, so the lines reach each sink in the order
// they were appended.
//
// The backlog (bytes appended and not yet written) is bounded: a line that would take it
// past its bound waits for the writer, so no line is ever lost, and a thread that makes
// many lines can ask backlog_high() and hold off before it has to wait.
class LogWriter {
 public:
  using Clock = std::chrono::steady_clock;

  // `file` is the rotating sink of `file_path` (or none) and `file_bytes` its size limit;
  // `console` writes to stdout.
  // `console_bytes` bounds what stdout gets when it is not a terminal.
  LogWriter(bool console, spdlog::sink_ptr file, const std::filesystem::path& file_path, std::size_t file_bytes,
            std::chrono::milliseconds flush_every, std::size_t backlog_bytes, std::size_t console_bytes)
      : console_(console),
        console_bound_(console && ::isatty(STDOUT_FILENO) == 0),
        console_limit_(console_bytes),
        file_path_(file ? file_path : std::filesystem::path()),
        file_(std::move(file)),
        file_bytes_(std::max<std::size_t>(file_bytes, 1)),
        limit_(std::max<std::size_t>(backlog_bytes, 1)),
        block_bytes_(std::clamp<std::size_t>(limit_ / 8, 256, 256 * 1024)),
        every_(flush_every) {
    if (file_) {
      // The file gets the blocks as they are: whole lines, line feeds included.
      file_->set_formatter(std::make_unique<RawFormatter>());
      // The rotating sink counts from the size the file had when it opened it; so do we.
      std::error_code ec;
      const auto size = std::filesystem::file_size(file_path, ec);
      file_size_ = ec ? 0 : static_cast<std::size_t>(size);
    }
    thread_ = std::thread([this] { run(); });
  }

  ~LogWriter() { stop(); }

  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Appends the finished line `line` (escaped). Waits while the backlog is at its bound.
  void append(std::string_view line) { append_record(nullptr, line); }

  // Appends the record of a line that `render` makes at writing, of at most `most` bytes.
  // Waits as append does.
  void append_deferred(LineRender render, std::string_view record, std::size_t most) {
    append_record(render, record, most);
  }

  // Appends one record: its render (none for a finished line), its size, the most bytes of
  // its line and its bytes.
  void append_record(LineRender render, std::string_view body, std::size_t most = 0) {
    const std::size_t n = kRecordHead + body.size();
    const std::uint32_t sizes[2] = {static_cast<std::uint32_t>(body.size()), static_cast<std::uint32_t>(most)};
    std::unique_lock<SpinLock> lock(mutex_);
    if (current_.capacity - current_.size < n) make_room(lock, n);
    char* at = current_.data.get() + current_.size;
    std::memcpy(at, &render, sizeof render);
    std::memcpy(at + sizeof render, sizes, sizeof sizes);
    std::memcpy(at + kRecordHead, body.data(), body.size());
    current_.size += n;
    claim(current_.size - n + kClaimAhead, current_.size + kClaimAhead);
    backlog_.store(backlog_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    if (!running_) {
      // After stop() (the end of the process) every line is written at once.
      lock.unlock();
      flush();
    }
  }

  // Writes every line appended so far to both sinks and flushes them, before it returns.
  // On the writer's own thread (std::terminate while it writes) it does nothing: that
  // thread holds the sinks, and what it held is lost with the process either way.
  void flush() {
    if (on_writer_thread_) return;
    write_out(true);
    std::fflush(stdout);
  }

  // Ends the writer thread after writing what is held; later lines are written at once.
  void stop() {
    {
      std::lock_guard<SpinLock> lock(mutex_);
      if (!running_) return;
      running_ = false;
    }
    wake_.notify_one();
    room_.notify_all();
    thread_.join();
    flush();
  }

  std::size_t backlog() const { return backlog_.load(std::memory_order_relaxed); }
  bool backlog_high() const { return backlog() > limit_ / 2; }

  // Waits, without spinning, until the backlog is no longer high or `deadline` has passed.
  // Returns whether it is no longer high.
  bool wait_not_high(Clock::time_point deadline) {
    if (!backlog_high()) return true;
    std::unique_lock<SpinLock> lock(mutex_);
    return room_.wait_until(lock, deadline, [this] { return !backlog_high() || !running_; });
  }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };

  // A record: the render (null for a finished line), the body's size, the most bytes of its
  // line (a made one), the body.
  static constexpr std::size_t kRecordHead = sizeof(LineRender) + 2 * sizeof(std::uint32_t);

  // Text being made: room is asked for before each line is written into it.
  struct Text {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
    char* room(std::size_t n) {
      if (capacity - size < n) {
        const std::size_t grown = std::max(size + n, 2 * capacity + 1024);
        auto more = std::make_unique<char[]>(grown);
        if (size > 0) std::memcpy(more.get(), data.get(), size);
        data = std::move(more);
        capacity = grown;
      }
      return data.get() + size;
    }
    void append(std::string_view s) {
      std::memcpy(room(s.size()), s.data(), s.size());
      size += s.size();
    }
  };

  // Under write_mutex_: writes the text of the records of `b`, each a line with its line
  // feed, to the sinks, in runs of whole lines of about kTextRun bytes, so that the text
  // made stays in the cache until it is written. A line whose render fails (no memory) is
  // left out; the others are still made.
  static constexpr std::size_t kTextRun = 32 * 1024;
  void write_block(const Block& b) {
    text_.size = 0;
    const char* p = b.data.get();
    const char* const end = p + b.size;
    while (p < end) {
      if (text_.size >= kTextRun) write_text();
      LineRender render;
      std::uint32_t sizes[2];
      std::memcpy(&render, p, sizeof render);
      std::memcpy(sizes, p + sizeof render, sizeof sizes);
      const std::string_view body(p + kRecordHead, sizes[0]);
      p += kRecordHead + sizes[0];
      try {
        if (render == nullptr) {
          text_.append(body);
        } else {
          // Escaped as write_info_line escapes a finished line: the line's own text only.
          char* const at = text_.room(std::size_t{sizes[1]} + 1);
          bool look = false;
          const std::string_view made(at, static_cast<std::size_t>(render(body, at, look) - at));
          const std::size_t plain = look ? plain_prefix(made) : made.size();
          text_.size += plain;
          if (plain != made.size()) {
            escape_scratch_.assign(made.substr(plain));
            escaped_.clear();
            append_escaped(escaped_, escape_scratch_);
            text_.append(escaped_);
          }
        }
        text_.append("\n");
      } catch (...) {
        // No memory for the line's text: it is left out.
      }
    }
    write_text();
  }

  void write_text() {
    if (text_.size == 0) return;
    if (console_) write_console(text_.data.get(), text_.size);
    if (file_) write_file(text_.data.get(), text_.size);
    text_.size = 0;
  }

  // The file's text as the sinks get it: the payload, already a run of whole lines.
  class RawFormatter final : public spdlog::formatter {
   public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
      dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<RawFormatter>(); }
  };

  // Under mutex_: makes room for a line of `n` bytes in the block being filled. A block
  // without that room is queued for the writer, and a fresh one opened once the backlog
  // leaves room for all of it (a line longer than the bound goes once nothing else is
  // held). While this thread waits, another may open the fresh block and fill it: every
  // wake-up looks again.
  void make_room(std::unique_lock<SpinLock>& lock, std::size_t n) {
    for (;;) {
      if (current_.capacity - current_.size >= n) return;
      if (current_.size > 0) {
        full_.push_back(std::move(current_));
        current_ = Block{};
        wake_.notify_one();
      }
      // The fresh block's room counts in full, so that filling it keeps within the bound.
      if (backlog() + std::max(n, block_bytes_) <= limit_ || backlog() == 0 || !running_) break;
      room_.wait(lock);
    }
    // The block being filled is empty here: a line too long for it gets one of its size.
    if (current_.capacity == block_bytes_) spare_.push_back(std::move(current_));
    current_ = Block{};
    if (n > block_bytes_) {
      current_.data.reset(new char[n]);
      current_.capacity = n;
    } else if (!spare_.empty()) {
      current_ = std::move(spare_.back());
      spare_.pop_back();
    } else {
      current_.data.reset(new char[block_bytes_]);
      current_.capacity = block_bytes_;
    }
    claim(0, kClaimAhead);
  }

  // A block is reused once the writer thread has written it out, so its cache lines sit in
  // that thread's core, and a store to them waits for the core to hand them over: far
  // longer than the copy of a line, and the next line's lock waits for that store. So the
  // lines of the block some way ahead of what is appended are claimed for writing
  // beforehand, while the calling thread makes the lines in between.
  static constexpr std::size_t kClaimAhead = 4096;
  static constexpr std::uintptr_t kCacheLine = 64;

  // Under mutex_: claims the cache lines of the block being filled that begin between the
  // offsets `first` and `last`. The ranges of successive lines meet, so each is claimed once.
  void claim(std::size_t first, std::size_t last) const {
    const auto base = reinterpret_cast<std::uintptr_t>(current_.data.get());
    const std::uintptr_t end = base + std::min(last, current_.capacity);
    for (std::uintptr_t line = (base + first + kCacheLine - 1) & ~(kCacheLine - 1); line < end; line += kCacheLine) {
#if defined(__x86_64__)
      // prefetchw brings the line in owned, where prefetcht0 would leave it shared and the
      // hand-over to the store. A hint: a processor without it ignores it.
      asm volatile("prefetchw %0" : : "m"(*reinterpret_cast<const char*>(line)));
#else
      __builtin_prefetch(reinterpret_cast<const char*>(line), 1, 3);
#endif
    }
  }

  void run() {
    on_writer_thread_ = true;
    ::pthread_setname_np(::pthread_self(), "crowns-log");
    std::unique_lock<SpinLock> lock(mutex_);
    auto next = Clock::now() + every_;
    while (running_) {
      const auto ready = [this] { return !running_ || !full_.empty(); };
      if (every_.count() > 0)
        wake_.wait_until(lock, next, ready);
      else
        wake_.wait(lock, ready);
      if (!running_) break;
      const bool timed = every_.count() > 0 && Clock::now() >= next;
      if (timed) next = Clock::now() + every_;
      if (full_.empty() && !timed) continue;
      lock.unlock();
      write_out(timed);
      lock.lock();
    }
  }

  // Writes the full blocks, and with `all` the one being filled too, then flushes the
  // sinks. A sink that fails (a full disk) loses that block; the other still gets it.
  void write_out(bool all) {
    std::lock_guard<std::mutex> writing(write_mutex_);
    {
      std::lock_guard<SpinLock> lock(mutex_);
      for (auto& b : full_) batch_.push_back(std::move(b));
      full_.clear();
      if (all && current_.size > 0) {
        batch_.push_back(std::move(current_));
        current_ = Block{};
      }
    }
    if (batch_.empty()) return;
    for (Block& b : batch_) {
      write_block(b);
      {
        std::lock_guard<SpinLock> lock(mutex_);
        backlog_.store(backlog() - b.size, std::memory_order_relaxed);
        b.size = 0;
        // Blocks of the usual size are kept for reuse (the bound caps how many there are);
        // a long line's block goes.
        if (b.capacity == block_bytes_) spare_.push_back(std::move(b));
      }
      room_.notify_all();
    }
    batch_.clear();
    if (console_) std::fflush(stdout);
    if (file_) {
      try {
        file_->flush();
      } catch (...) {
      }
    }
  }

  // Writes a run of whole lines to stdout. Bounded (stdout not a terminal), the lines that
  // still fit within the bound are written whole, then one line saying where the rest goes,
  // and nothing more after it.
  void write_console(const char* p, std::size_t n) {
    if (console_done_) return;
    if (!console_bound_ || console_written_ + n <= console_limit_) {
      std::fwrite(p, 1, n, stdout);
      console_written_ += n;
      return;
    }
    const std::size_t room = console_limit_ - console_written_;
    if (const char* cut = room > 0 ? static_cast<const char*>(::memrchr(p, '\n', room)) : nullptr) {
      const std::size_t take = static_cast<std::size_t>(cut - p) + 1;
      std::fwrite(p, 1, take, stdout);
      console_written_ += take;
    }
    std::string note = "log: the console has had ";
    note += std::to_string(console_written_);
    note += " bytes (log.console_bytes); ";
    if (file_path_.empty()) {
      note += "the rest of the log is not written (no log file)";
    } else {
      note += "the rest is in ";
      std::string where;
      escape_control(file_path_.string(), where);
      note += where;
      note += " (rotated)";
    }
    note += '\n';
    std::fwrite(note.data(), 1, note.size(), stdout);
    console_done_ = true;
  }

  // Hands the rotating sink runs of whole lines that each fit in what is left of the
  // current file, so that it rotates at line boundaries before the file grows past its
  // limit. The sink rotates by the same count: when a run does not fit it starts a new
  // file (a single line longer than the limit gets a file of its own).
  void write_file(const char* p, std::size_t n) {
    while (n > 0) {
      const std::size_t room = file_size_ < file_bytes_ ? file_bytes_ - file_size_ : 0;
      std::size_t take = n;
      if (n > room) {
        const char* cut = room > 0 ? static_cast<const char*>(::memrchr(p, '\n', room)) : nullptr;
        if (cut == nullptr) {
          // Nothing more fits: the sink starts a new file with this run.
          file_size_ = 0;
          cut = n > file_bytes_ ? static_cast<const char*>(::memrchr(p, '\n', file_bytes_)) : p + n - 1;
          if (cut == nullptr) cut = static_cast<const char*>(std::memchr(p, '\n', n));
        }
        take = cut != nullptr ? static_cast<std::size_t>(cut - p) + 1 : n;
      }
      spdlog::details::log_msg msg;
      msg.level = spdlog::level::info;
      msg.payload = spdlog::string_view_t(p, take);
      try {
        file_->log(msg);
        file_size_ += take;
      } catch (...) {
        // A failing file (a full disk) keeps nothing of this run, and the sink counts
        // nothing of it; the console had it.
      }
      p += take;
      n -= take;
    }
  }

  const bool console_;
  const bool console_bound_;  // stdout is not a terminal: console_limit_ holds
  const std::size_t console_limit_;
  const std::filesystem::path file_path_;  // the rotating file, named in the console's last line
  const spdlog::sink_ptr file_;
  const std::size_t file_bytes_;
  const std::size_t limit_;
  const std::size_t block_bytes_;
  const std::chrono::milliseconds every_;

  SpinLock mutex_;
  std::condition_variable_any wake_;  // the writer thread: a block is full, or stop
  std::condition_variable_any room_;  // appenders: the backlog went down
  Block current_;                     // guarded by mutex_: the block being filled
  std::deque<Block> full_;            // guarded by mutex_: full blocks, oldest first
  std::vector<Block> spare_;          // guarded by mutex_
  bool running_ = true;               // guarded by mutex_
  // Written under mutex_, read anywhere: bytes appended and not yet written.
  std::atomic<std::size_t> backlog_{0};

  std::mutex write_mutex_;
  std::vector<Block> batch_;         // guarded by write_mutex_: the blocks being written
  Text text_;                        // guarded by write_mutex_: the text of the block being written
  std::string escape_scratch_;       // guarded by write_mutex_
  std::string escaped_;              // guarded by write_mutex_
  std::size_t file_size_ = 0;        // guarded by write_mutex_: the current file's size, as the sink counts it
  std::size_t console_written_ = 0;  // guarded by write_mutex_: bytes of lines stdout has had
  bool console_done_ = false;        // guarded by write_mutex_: the bound was reached and said so

  std::thread thread_;
  static thread_local bool on_writer_thread_;
};

thread_local bool LogWriter::on_writer_thread_ = false;

// The writer as the logger's sink: log().info(...) and write_info_line both reach it.
class WriterSink final : public spdlog::sinks::sink {
 public:
  explicit WriterSink(std::shared_ptr<LogWriter> writer) : writer_(std::move(writer)) {}
  void log(const spdlog::details::log_msg& msg) override {
    writer_->append(std::string_view(msg.payload.data(), msg.payload.size()));
  }
  void flush() override { writer_->flush(); }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  std::shared_ptr<LogWriter> writer_;
};

// ---- [SECTION] State ---------------------------------------------------------------

struct State {
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<CaptureSink> capture;
  std::shared_ptr<LogWriter> writer;  // the console and the file of a set-up log, if either
  // The writer when it is the logger's one sink: write_info_line then hands it the line
  // without building a message for the sinks.
  LogWriter* only_writer = nullptr;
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
      // The writer thread ends here, not in the static destructors; lines logged later
      // are written as they come.
      if (auto& w = state().writer) w->stop();
      flush_quietly();
    });
  });
}

void replace_logger(std::vector<spdlog::sink_ptr> sinks, std::shared_ptr<LogWriter> writer) {
  State& s = state();
  if (s.logger) flush_quietly();
  if (s.writer) s.writer->stop();  // its thread ends with everything written
  const bool alone = writer && sinks.size() == 1;
  s.logger = make_logger(std::move(sinks));
  s.writer = std::move(writer);
  s.only_writer = alone ? s.writer.get() : nullptr;
}

}  // namespace

void escape_control(std::string_view text, std::string& out) { append_escaped(out, text); }

spdlog::logger& log() { return *state().logger; }

bool info_enabled() { return state().logger->should_log(spdlog::level::info); }

namespace {

// write_info_line of a line already escaped.
void write_escaped_info_line(std::chrono::system_clock::time_point at, std::string_view escaped) {
  const State& s = state();
  spdlog::logger& logger = *s.logger;
  if (!logger.should_log(spdlog::level::info)) return;
  if (s.only_writer != nullptr) {
    try {
      s.only_writer->append(escaped);
    } catch (...) {
      // No memory for a block: the line is lost, the caller goes on.
    }
    return;
  }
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

}  // namespace

void write_info_line(std::chrono::system_clock::time_point at, std::string_view line) {
  if (info_enabled()) write_escaped_info_line(at, escaped_line(line));
}

void write_plain_info_line(std::chrono::system_clock::time_point at, std::string_view line) {
  write_escaped_info_line(at, line);
}

void write_deferred_info_line(std::chrono::system_clock::time_point at, LineRender render, std::string_view record,
                              std::size_t most) {
  const State& s = state();
  if (!s.logger->should_log(spdlog::level::info)) return;
  if (s.only_writer != nullptr) {
    try {
      s.only_writer->append_deferred(render, record, most);
    } catch (...) {
      // No memory for a block: the line is lost, the caller goes on.
    }
    return;
  }
  // Sinks of their own (the capture window, a test's): the line is made now.
  static thread_local std::string line;
  line.resize(most);
  bool look = false;
  const std::string_view made(line.data(), static_cast<std::size_t>(render(record, line.data(), look) - line.data()));
  if (look)
    write_info_line(at, made);
  else
    write_plain_info_line(at, made);
}

bool needs_escape(std::string_view text) { return plain_prefix(text) != text.size(); }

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
  spdlog::sink_ptr file;
  if (!options.file.empty()) file = make_file_sink(options.file, options.file_bytes, options.files);
  std::vector<spdlog::sink_ptr> sinks;
  std::shared_ptr<LogWriter> writer;
  if (options.console || file) {
    writer = std::make_shared<LogWriter>(options.console, std::move(file), options.file, options.file_bytes,
                                         options.flush_every, options.backlog_bytes, options.console_bytes);
    sinks.push_back(std::make_shared<WriterSink>(writer));
  }
  State& s = state();
  s.capture.reset();
  if (options.capture) {
    s.capture = std::make_shared<CaptureSink>(options.capture_bytes);
    sinks.push_back(s.capture);
  }
  replace_logger(std::move(sinks), std::move(writer));
}

void set_log_sinks(std::vector<spdlog::sink_ptr> sinks) { replace_logger(std::move(sinks), nullptr); }

void set_log_writer_sink(spdlog::sink_ptr sink) {
  install_process_ends();
  const LogOptions shipped;
  // The sink in the file's place, with no size to rotate at.
  auto writer = std::make_shared<LogWriter>(false, std::move(sink), std::filesystem::path(),
                                            std::numeric_limits<std::size_t>::max(), shipped.flush_every,
                                            shipped.backlog_bytes, shipped.console_bytes);
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<WriterSink>(writer)};
  state().capture.reset();
  replace_logger(std::move(sinks), std::move(writer));
}

void flush_log() { state().logger->flush(); }

std::size_t log_backlog_bytes() {
  const auto& w = state().writer;
  return w ? w->backlog() : 0;
}

bool log_backlog_high() {
  const auto& w = state().writer;
  return w && w->backlog_high();
}

bool wait_log_backlog_not_high(std::chrono::steady_clock::time_point deadline) {
  const auto& w = state().writer;
  return !w || w->wait_not_high(deadline);
}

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
