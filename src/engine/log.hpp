#pragma once
// The engine log: every line to the console and to <data dir>/log/crowns.log (rotated).
// A capture sink keeps a bounded window of the latest lines for scripts (`expect log ...`).
//
// Lines are buffered, not written one system call each, and the console and the file are
// written by a thread of their own: a line costs the calling thread a copy into memory.
// That thread writes when a block of lines is full and on a timer; the calling thread
// writes everything held itself at every line of warning level or above, when the log is
// set up again or flushed by flush_log() (quit), at the end of the process, and when the
// process ends through std::terminate (an uncaught exception). Nothing flushes from a
// signal handler: the sinks' locks could be held by the code the signal interrupted.
// Every line reaches the console and the file in the order it was written. The lines not
// yet written are bounded (LogOptions::backlog_bytes): past that a line waits for the
// writer rather than being lost.
//
// Every line is written with its control characters escaped (see escape_control), so a
// text from outside cannot forge a line or reach the terminal as an escape sequence.
//
// A line may also be handed over as a record of its parts (write_deferred_info_line): the
// writer thread, not the caller, then makes and escapes its text, and it takes its place
// among the other lines exactly as a finished line would. Where the lines are written on
// the calling thread (flush_log, warnings) the records held are made there too. The
// backlog's bound counts what is held: records as their size, finished lines as theirs.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace crowns::engine {

// The logger everything writes to. Before setup_logging() it is a console logger.
spdlog::logger& log();

struct LogOptions {
  std::filesystem::path file;  // empty: console only
  bool console = true;
  bool capture = false;  // keep the latest lines in memory for scripts
  // The shipped values of the settings log.flush_ms, log.file_bytes, log.files,
  // log.capture_bytes, log.backlog_bytes and log.console_bytes.
  std::chrono::milliseconds flush_every{1000};  // 0: no timed writes (full blocks, warnings, quit and flush_log only)
  std::size_t file_bytes = 10485760;            // the file rotates before it grows past this
  std::size_t files = 5;                        // rotated files kept: crowns.1.log .. crowns.<files>.log
  std::size_t capture_bytes = 8388608;          // the capture window's size
  // Bytes of lines (or of the records of lines still to be made) held for the console and
  // the file before a line waits for the writer.
  // Blocks of an eighth of it, at most 256 KiB, are written out as they fill.
  std::size_t backlog_bytes = 4194304;
  // When stdout is not a terminal (a file, a pipe), the most bytes of lines written to it:
  // past that, one line says where the rest is (the rotating file) and the console gets
  // no more. A terminal is written without a bound.
  std::size_t console_bytes = 67108864;
};

// Appends `text` to `out` with every control character below 0x20 except tab written
// escaped: "\r", "\n", "\t" stays, ESC is "\x1b", the rest "\xNN" (two lower-case hex
// digits). Everything else, other bytes above 0x1f included, is copied as it is.
void escape_control(std::string_view text, std::string& out);

// Hands one finished line at info level, stamped `at`, to every sink of the engine logger:
// what log().log(at, {}, info, line) does, less the logger's per-line extras that this
// logger never uses (it keeps no backtrace and flushes only on warnings). The path for the
// app's many game-log lines. A sink that throws is skipped for that line; the others still
// get it.
void write_info_line(std::chrono::system_clock::time_point at, std::string_view line);

// write_info_line for a line that its maker knows needs no escape, having made it of parts
// that need none (numbers, its own stamp) and of texts it looked at with needs_escape: the
// line is not looked at again.
void write_plain_info_line(std::chrono::system_clock::time_point at, std::string_view line);

// Makes the text of a line from its record (see write_deferred_info_line): writes it at
// `out`, which has room for the most bytes the line was said to have, without the line
// feed and unescaped, and returns its end. Sets `look` unless what it wrote holds nothing
// to escape (its parts cannot hold a control character, or it looked at them with
// needs_escape); the log then does not look at the line again. Called on the writer thread
// or, where the line is written at once, on the thread that wrote it.
using LineRender = char* (*)(std::string_view record, char* out, bool& look);

// An info line whose text is made later: `record` describes it compactly (in a form of the
// caller's own, which `render` reads) and is copied; the text made has at most `most`
// bytes. Where the console and the file are the log's only sinks, the record waits in the
// backlog and the writer thread makes the line, escapes it and writes it, in its place
// among every other line; the calling thread pays a copy of the record, not the
// formatting. Elsewhere (the capture window is on, sinks set by set_log_sinks, the log
// before set-up) the line is made here and written as write_info_line(at, line) would, so
// the capture window has it at once. The record must not point at anything that may go
// before the process ends (texts the caller owns are copied into it; string literals may
// be pointed at).
void write_deferred_info_line(std::chrono::system_clock::time_point at, LineRender render, std::string_view record,
                              std::size_t most);

// Whether escape_control would change `text`.
bool needs_escape(std::string_view text);

// Whether an info line would be written: callers test it before they format anything.
bool info_enabled();

// Replaces the engine logger. Throws std::runtime_error when the file cannot be opened.
void setup_logging(const LogOptions& options);
// Writes every line logged so far to every sink before it returns.
void flush_log();

// Bytes of lines logged and not yet written to the console and the file.
std::size_t log_backlog_bytes();
// Whether that backlog has passed half its bound. A loop that makes many lines (the inbox
// drain) holds off while it is, so that it is never made to wait for the disk; it looks
// often enough that it cannot make the other half in between.
bool log_backlog_high();
// Sleeps until that backlog is no longer past half its bound, or until `deadline`.
// Returns whether it is no longer past it.
bool wait_log_backlog_not_high(std::chrono::steady_clock::time_point deadline);

// Lines in the capture window (only when LogOptions::capture was set), as written.
// `needle` is escaped like a written line before it is looked for.
bool log_contains(const std::string& needle);
std::vector<std::string> captured_lines();
void clear_captured();

// Lets a test or a benchmark route every line to a sink of its choice. The sinks get the
// engine's line format (escaped text and a line feed), on the calling thread; the writer
// thread stops.
void set_log_sinks(std::vector<spdlog::sink_ptr> sinks);

// Lets a benchmark run every line through the writer thread, as with a set-up log, to
// `sink` alone in place of the console and the file: the sink gets the written text in runs
// of whole lines, on the writer thread (or where the log is flushed). The capture window
// goes.
void set_log_writer_sink(spdlog::sink_ptr sink);

// The engine's console sink: lines kept in memory and written to stdout when 64 KiB have
// gathered or when it is flushed.
spdlog::sink_ptr make_console_sink();
// The engine's file sink: spdlog's rotating sink. Throws std::runtime_error naming the file.
spdlog::sink_ptr make_file_sink(const std::filesystem::path& file, std::size_t file_bytes, std::size_t files);

}  // namespace crowns::engine
