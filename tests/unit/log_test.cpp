// The engine log: lines are buffered and written by a thread of their own, yet every line
// reaches the console and the file in the same order (from any thread), a warning is on
// disk at once, an uncaught exception loses nothing, a stalled sink holds the backlog at
// its bound and a full one loses only its own lines, the file rotates, control characters
// are written escaped, and the capture keeps a bounded window of the latest lines.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/log.hpp"
#include "support/stalled_stdout.hpp"

namespace fs = std::filesystem;
using namespace crowns::engine;
using crowns::testing::StalledStdout;
using namespace std::chrono_literals;

namespace {

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("crowns-log-test-" + std::to_string(::getpid()));
  TempDir() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    // Back to a logger that holds no file of this folder.
    setup_logging({"", false, false});
    fs::remove_all(path);
  }
};

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The child's body runs outside the test framework's handlers: an exception it throws is
// caught by nobody, as in the app's own main.
void run_uncaught(const std::function<void()>& body) noexcept { body(); }

// Runs `body` in a child process with stdout going to `console`; returns its wait status.
int in_child(const fs::path& console, const std::function<void()>& body) {
  setup_logging({"", false, true});  // no writer thread in this process at the fork
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (std::freopen(console.c_str(), "w", stdout) == nullptr) ::_exit(90);
    run_uncaught(body);
    std::exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Lines of every kind the program writes: the game log's path and the logger's own, info
// and warnings, interleaved.
void write_mixed_lines(int count) {
  for (int i = 0; i < count; ++i) {
    const std::string text = "line " + std::to_string(i);
    if (i % 97 == 0)
      log().warn("{} (a warning)", text);
    else if (i % 3 == 0)
      log().info("{}", text);
    else
      write_info_line(std::chrono::system_clock::now(), text);
  }
}

}  // namespace

TEST(Log, ConsoleAndFileGetEveryLineInTheSameOrderAtANormalExit) {
  TempDir dir;
  const fs::path file = dir.path / "log" / "crowns.log";
  const fs::path console = dir.path / "console.txt";
  const int status = in_child(console, [&] {
    LogOptions o;
    o.file = file;
    o.flush_every = 0ms;  // nothing but the exit writes what is buffered
    setup_logging(o);
    write_mixed_lines(5000);
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto on_disk = lines_of(file);
  ASSERT_EQ(on_disk.size(), 5000u);
  EXPECT_EQ(on_disk, lines_of(console));
  for (int i : {0, 1, 97, 4999})
    EXPECT_TRUE(on_disk[static_cast<std::size_t>(i)].starts_with("line " + std::to_string(i)));
}

TEST(Log, AConsoleThatIsNotATerminalGetsItsBoundAndThenOneLineNamingTheFile) {
  // Bounds below, at and above what 5000 lines make: the console has whole lines of the
  // file's start, at most the bound of them, and past the bound one line naming the file.
  struct Case {
    std::size_t bound;
    bool cut;
  };
  for (const Case c : {Case{4096, true}, Case{20000, true}, Case{100000000, false}}) {
    SCOPED_TRACE(c.bound);
    TempDir dir;
    const fs::path file = dir.path / "log" / "crowns.log";
    const fs::path console = dir.path / "console.txt";
    const int status = in_child(console, [&] {
      LogOptions o;
      o.file = file;
      o.console_bytes = c.bound;
      setup_logging(o);
      write_mixed_lines(5000);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto on_disk = lines_of(file);
    ASSERT_EQ(on_disk.size(), 5000u);
    auto shown = lines_of(console);
    if (!c.cut) {
      EXPECT_EQ(shown, on_disk);
      continue;
    }
    ASSERT_FALSE(shown.empty());
    const std::string note = shown.back();
    shown.pop_back();
    EXPECT_NE(note.find("the rest is in " + file.string()), std::string::npos) << note;
    ASSERT_LT(shown.size(), on_disk.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), on_disk.begin()));
    std::size_t bytes = 0;
    for (const auto& l : shown) bytes += l.size() + 1;
    EXPECT_LE(bytes, c.bound);
    // No more than one line's worth short of the bound: nothing is held back that fits.
    EXPECT_GT(bytes + on_disk[shown.size()].size() + 1, c.bound);
    EXPECT_EQ(fs::file_size(console), bytes + note.size() + 1);
  }
}

TEST(Log, LinesAreHeldBackUntilAWarningWhichIsOnDiskAtOnce) {
  TempDir dir;
  LogOptions o;
  o.file = dir.path / "crowns.log";
  o.console = false;
  o.flush_every = 1h;
  setup_logging(o);
  for (int i = 0; i < 10; ++i) write_info_line(std::chrono::system_clock::now(), "info " + std::to_string(i));
  EXPECT_EQ(fs::file_size(o.file), 0u) << "info lines are not written one system call each";
  log().warn("disk is getting full");
  const auto lines = lines_of(o.file);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.front(), "info 0");
  EXPECT_EQ(lines.back(), "disk is getting full");
}

TEST(Log, AnUncaughtExceptionLosesNoLine) {
  TempDir dir;
  const fs::path file = dir.path / "crowns.log";
  const fs::path console = dir.path / "console.txt";
  const int status = in_child(console, [&] {
    LogOptions o;
    o.file = file;
    o.flush_every = 0ms;
    setup_logging(o);
    for (int i = 0; i < 300; ++i)
      write_info_line(std::chrono::system_clock::now(), "before the end " + std::to_string(i));
    throw std::runtime_error("nobody catches this");
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines.back(), "before the end 299");
  EXPECT_EQ(lines_of(console), lines);
}

TEST(Log, TheTimerWritesHeldLinesOut) {
  TempDir dir;
  LogOptions o;
  o.file = dir.path / "crowns.log";
  o.console = false;
  o.flush_every = 20ms;
  setup_logging(o);
  write_info_line(std::chrono::system_clock::now(), "waiting for the timer");
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (fs::file_size(o.file) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(lines_of(o.file), std::vector<std::string>{"waiting for the timer"});
}

TEST(Log, TheFileRotatesAndKeepsTheConfiguredNumberOfFiles) {
  TempDir dir;
  LogOptions o;
  o.file = dir.path / "crowns.log";
  o.console = false;
  o.file_bytes = 4096;
  o.files = 2;
  setup_logging(o);
  const std::string filler(40, 'x');
  for (int i = 0; i < 1000; ++i) write_info_line(std::chrono::system_clock::now(), filler + " " + std::to_string(i));
  flush_log();
  EXPECT_TRUE(fs::exists(dir.path / "crowns.1.log"));
  EXPECT_TRUE(fs::exists(dir.path / "crowns.2.log"));
  EXPECT_FALSE(fs::exists(dir.path / "crowns.3.log"));
  for (const char* name : {"crowns.log", "crowns.1.log", "crowns.2.log"})
    EXPECT_LE(fs::file_size(dir.path / name), 4096u);
  const auto current = lines_of(o.file);
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(current.back(), filler + " 999");
  // The rotated files hold the lines just before, in order.
  const auto previous = lines_of(dir.path / "crowns.1.log");
  ASSERT_FALSE(previous.empty());
  const int last_before = std::stoi(previous.back().substr(filler.size() + 1));
  EXPECT_EQ(current.front(), filler + " " + std::to_string(last_before + 1));
  // A line longer than the limit gets a file of its own; the lines after it start the next.
  const std::string long_line(5000, 'L');
  write_info_line(std::chrono::system_clock::now(), long_line);
  for (int i = 0; i < 3; ++i) write_info_line(std::chrono::system_clock::now(), "after " + std::to_string(i));
  flush_log();
  EXPECT_EQ(lines_of(dir.path / "crowns.1.log"), std::vector<std::string>{long_line});
  EXPECT_EQ(lines_of(o.file), (std::vector<std::string>{"after 0", "after 1", "after 2"}));
  EXPECT_LE(fs::file_size(dir.path / "crowns.2.log"), 4096u);
}

TEST(Log, ControlCharactersAreWrittenEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\nforged line", "a\\nforged line"},
      {"cr\r\n", "cr\\r\\n"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"bell\a and \x1f", "bell\\x07 and \\x1f"},
      {"tab\tstays", "tab\tstays"},
      {"back\\slash and \x7f and caf\xc3\xa9", "back\\slash and \x7f and caf\xc3\xa9"},
      {"", ""},
      {"0123456789abcdef0123456789\n", "0123456789abcdef0123456789\\n"},
  };
  TempDir dir;
  LogOptions o;
  o.file = dir.path / "crowns.log";
  o.console = false;
  o.capture = true;
  setup_logging(o);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string escaped;
    escape_control(c.in, escaped);
    EXPECT_EQ(escaped, c.out);
    write_info_line(std::chrono::system_clock::now(), c.in);
    log().info("{}", c.in);
  }
  flush_log();
  const auto lines = lines_of(o.file);
  ASSERT_EQ(lines.size(), 2 * std::size(cases)) << "no text makes a line of its own";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[2 * i], cases[i].out);
    EXPECT_EQ(lines[2 * i + 1], cases[i].out);
  }
  EXPECT_EQ(captured_lines(), lines);
  // A script looks for the text as it came; it matches the line as written.
  EXPECT_TRUE(log_contains("a\nforged"));
  EXPECT_TRUE(log_contains("a\\nforged"));
  EXPECT_FALSE(log_contains("forged line\ncr"));
}

TEST(Log, TheCaptureKeepsABoundedWindowOfTheLatestLines) {
  LogOptions o;
  o.console = false;
  o.capture = true;
  o.capture_bytes = 4096;
  setup_logging(o);
  for (int i = 0; i < 2000; ++i)
    write_info_line(std::chrono::system_clock::now(), "captured line " + std::to_string(i) + ".");
  const auto lines = captured_lines();
  std::size_t held = 0;
  for (const auto& l : lines) held += l.size() + 1;
  EXPECT_LE(held, 4096u);
  EXPECT_GE(held, 4096u * 3 / 4);
  EXPECT_EQ(lines.back(), "captured line 1999.");
  EXPECT_TRUE(log_contains("captured line 1999."));
  EXPECT_TRUE(log_contains(lines.front()));
  EXPECT_FALSE(log_contains("captured line 0."));
  // The window holds whole lines, the latest ones, in order.
  const int first = std::stoi(lines.front().substr(14));
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(lines[i], "captured line " + std::to_string(first + static_cast<int>(i)) + ".");
  clear_captured();
  EXPECT_TRUE(captured_lines().empty());
  EXPECT_FALSE(log_contains("captured line 1999."));
}

// Four threads write 3000 lines each at once (`write(t, i, text)` for line i of thread t,
// whose text is "thread <t> line <i>"), in a child whose standard output is a file, with the
// log set up by `options`. Then the file and the console hold the same lines in the same
// order, every line once and whole, each thread's in its order; `check(line, i)` looks at
// each line besides.
void expect_lines_of_threads(LogOptions options, const fs::path& console,
                             const std::function<void(int, int, const std::string&)>& write,
                             const std::function<void(const std::string&, int)>& check = {}) {
  constexpr int kThreads = 4, kLines = 3000;
  const int status = in_child(console, [&] {
    setup_logging(options);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t, &write] {
        for (int i = 0; i < kLines; ++i) write(t, i, "thread " + std::to_string(t) + " line " + std::to_string(i));
      });
    for (auto& t : threads) t.join();
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto on_disk = lines_of(options.file);
  ASSERT_EQ(on_disk.size(), static_cast<std::size_t>(kThreads * kLines));
  EXPECT_EQ(on_disk, lines_of(console));
  int next[kThreads] = {};
  for (const auto& l : on_disk) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(l.c_str(), "thread %d line %d", &t, &i), 2) << l;
    ASSERT_TRUE(t >= 0 && t < kThreads) << l;
    ASSERT_EQ(i, next[t]) << "each thread's lines whole, once, in its order";
    if (check) check(l, i);
    ++next[t];
  }
}

TEST(Log, LinesFromManyThreadsReachBothSinksWholeAndInTheSameOrder) {
  TempDir dir;
  LogOptions o;
  o.file = dir.path / "crowns.log";
  o.backlog_bytes = 4096;  // blocks of 512 bytes: the threads keep waiting for the writer
  expect_lines_of_threads(o, dir.path / "console.txt", [](int, int i, const std::string& text) {
    if (i % 500 == 0)
      log().warn("{}", text);
    else if (i % 7 == 0)
      log().info("{}", text + std::string(700, 'y'));  // longer than a block
    else
      write_info_line(std::chrono::system_clock::now(), text);
  });
}

// Lines handed over as records, made and escaped by the writer thread, take their place
// among finished lines and warnings from every thread, on both sinks, and the end of the
// process writes the records still held.
TEST(Log, LinesMadeByTheWriterKeepTheirPlaceAmongTheOthers) {
  TempDir dir;
  // The record is the text itself; the made line adds a control character to escape.
  static constexpr LineRender render = [](std::string_view record, char* out, bool& look) {
    std::memcpy(out, record.data(), record.size());
    out[record.size()] = '\x1b';
    look = true;
    return out + record.size() + 1;
  };
  LogOptions o;
  o.file = dir.path / "crowns.log";
  o.flush_every = 0ms;
  o.backlog_bytes = 4096;
  expect_lines_of_threads(
      o, dir.path / "console.txt",
      [](int, int i, const std::string& text) {
        if (i % 500 == 0)
          log().warn("{}", text);
        else if (i % 2 == 0)
          write_deferred_info_line(std::chrono::system_clock::now(), render, text, text.size() + 1);
        else if (i % 7 == 0)
          write_deferred_info_line(std::chrono::system_clock::now(), render, text + std::string(700, 'y'),
                                   text.size() + 701);
        else
          write_info_line(std::chrono::system_clock::now(), text);
      },
      [](const std::string& l, int i) {
        const bool made = i % 500 != 0 && (i % 2 == 0 || i % 7 == 0);
        EXPECT_EQ(l.ends_with("\\x1b"), made) << l;
      });
}

TEST(Log, AStalledSinkHoldsTheBacklogAtItsBoundAndLosesNothing) {
  TempDir dir;
  LogOptions o;
  o.file = dir.path / "crowns.log";
  o.backlog_bytes = 16384;
  o.flush_every = 1ms;
  const std::string filler(60, 'z');
  StalledStdout out;
  setup_logging(o);
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int i = 0; i < 5000; ++i) {
      write_info_line(std::chrono::system_clock::now(), filler + " " + std::to_string(i));
      written = i + 1;
    }
  });
  // The writer fills the pipe and blocks; the lines behind it stay within the bound.
  bool high = false;
  for (int i = 0; i < 2000 && !high; ++i) {
    high = log_backlog_high();
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(50ms);
  const int stalled_at = written;
  const std::size_t held = log_backlog_bytes();
  const bool waited_out = wait_log_backlog_not_high(std::chrono::steady_clock::now() + 30ms);
  std::this_thread::sleep_for(20ms);
  const int still_at = written;
  out.release();
  const bool caught_up = wait_log_backlog_not_high(std::chrono::steady_clock::now() + 10s);
  writer.join();
  const auto console = out.restore();

  EXPECT_TRUE(high);
  EXPECT_LT(stalled_at, 5000) << "a line past the bound waits for the writer";
  EXPECT_EQ(still_at, stalled_at);
  EXPECT_LE(held, o.backlog_bytes);
  EXPECT_GT(held, o.backlog_bytes / 2);
  EXPECT_FALSE(waited_out) << "the wait gives up at its deadline while the sink is stalled";
  EXPECT_TRUE(caught_up);
  EXPECT_EQ(log_backlog_bytes(), 0u);
  const auto file = lines_of(o.file);
  ASSERT_EQ(file.size(), 5000u);
  EXPECT_EQ(console, file);
  EXPECT_EQ(file.back(), filler + " 4999");
}

TEST(Log, AFullDiskLosesOnlyThatSinksLinesAndTheProgramGoesOn) {
  TempDir dir;
  struct Case {
    const char* name;
    fs::path file, console;
    bool file_kept;
  } cases[] = {
      {"the console on a full disk", dir.path / "crowns.log", "/dev/full", true},
      {"the file on a full disk", "/dev/full", dir.path / "console.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = in_child(c.console, [&] {
      LogOptions o;
      o.file = c.file;
      o.backlog_bytes = 65536;
      setup_logging(o);
      write_mixed_lines(40000);  // half a megabyte, more than the file's buffer: many refused writes
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the program went on to its normal end";
    const auto kept = lines_of(c.file_kept ? c.file : c.console);
    ASSERT_EQ(kept.size(), 40000u) << "the other sink got every line";
    EXPECT_EQ(kept.back(), "line 39999");
  }
}
