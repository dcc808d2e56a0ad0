/*
 * Resolves server slot numbers to the separate Data fields, puts Data back to its initial values,
 * and carries a log line from its recorded parts to finished text. LogMessage and other callers
 * fill a Line; write() takes the time from stamp_line(), puts it at the front of the record and
 * hands the record to the engine log with render() as the function that expands it. An open Moment
 * acts on stamp_line() through the thread's t_stamp, so it must be opened and closed on the thread
 * that writes the lines.
 */
#include "app/models.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <chrono>
#include <cstring>

#include "engine/compiler.hpp"
#include "engine/culture.hpp"
#include "engine/log.hpp"

namespace {
std::array<int32_t*, 10> status_table() {
  return {&Data::server_status_1, &Data::server_status_2, &Data::server_status_3, &Data::server_status_4,
          &Data::server_status_5, &Data::server_status_6, &Data::server_status_7, &Data::server_status_8,
          &Data::server_status_9, &Data::server_status_10};
}
std::array<int32_t*, 10> count_table() {
  return {&Data::server_count_1, &Data::server_count_2, &Data::server_count_3, &Data::server_count_4,
          &Data::server_count_5, &Data::server_count_6, &Data::server_count_7, &Data::server_count_8,
          &Data::server_count_9, &Data::server_count_10};
}

// The clock reading of an open GameLog::Moment on this thread. Constant initialised, so
// that a line pays no check of a thread-local's construction.
struct Stamp {
  int moments = 0;           // open GameLog::Moment objects
  bool moment_read = false;  // the clock was read for the outermost one
  // Meaningful only while moments is above zero and moment_read is set.
  std::chrono::system_clock::time_point moment_at{};
};
thread_local Stamp t_stamp;

// The time a line written now is stamped with.
std::chrono::system_clock::time_point stamp_line() {
  Stamp& s = t_stamp;
  // With a Moment open, the first line reads the clock and stores the result, and later lines
  // return here; with none open, each line takes a fresh reading.
  if (s.moments > 0 && s.moment_read) return s.moment_at;
  crowns::engine::SystemUtcClock system;
  const auto at = GameLog::clock != nullptr ? GameLog::clock->now() : system.now();
  if (s.moments > 0) {
    s.moment_at = at;
    s.moment_read = true;
  }
  return at;
}

// The " || <stamp>" ending of the lines made on one thread, kept for the second it was
// made for: many lines share a second (a burst of balance updates writes ten each), so it
// is formatted once per second.
struct Ending {
  std::chrono::sys_seconds second = std::chrono::sys_seconds::min();
  std::size_t size = 0;
  char text[GameLog::Line::kEndingRoom];
};
thread_local Ending t_ending;

// The view points into this thread's t_ending, so it holds only until the next call here for a
// different second.
std::string_view ending_for(std::chrono::system_clock::time_point at) {
  Ending& e = t_ending;
  const auto second = std::chrono::floor<std::chrono::seconds>(at);
  // The size test covers the first call on a thread, when nothing has been formatted yet.
  if (second != e.second || e.size == 0) {
    std::string text = " || ";
    text += crowns::culture::format_general(crowns::culture::from_sys_seconds(second));
    e.size = std::min(text.size(), sizeof e.text);
    std::memcpy(e.text, text.data(), e.size);
    // Set last, so that formatting that throws leaves the earlier second and its text still
    // matching.
    e.second = second;
  }
  return std::string_view(e.text, e.size);
}
}  // namespace

int32_t& Data::server_status(int slot) {
  assert(slot >= 1 && slot <= 10 && "server slots are numbered 1 to 10");
  // Slot 1 is index 0 and slot 10 is index 9.
  return *status_table()[static_cast<std::size_t>(slot - 1)];
}

int32_t& Data::server_count(int slot) {
  assert(slot >= 1 && slot <= 10 && "server slots are numbered 1 to 10");
  return *count_table()[static_cast<std::size_t>(slot - 1)];
}

// The values repeat the initialisers in models.hpp, so a field added or changed there needs the
// same change here.
void Data::reset_for_tests(const std::string& faucet_link) {
  player = Player{};
  build_type.clear();
  ipaddress.clear();
  geo.clear();
  device_id_string.clear();
  CROWNS_GCC_NO_RESTRICT_WARNING(referrer_table_id = "0";)
  currency.clear();
  tcString.clear();
  UserConsented = false;
  faucet_video_link = faucet_link;
  audio_company_loaded.clear();
  advert_order.clear();
  version = vpn = proxy = tor = relay = heuristics = 0;
  audiomob = odeeo = gadsme = iion = 10;
  r_score = r_threshold = 0;
  server_port = 0;
  for (int i = 1; i <= 10; ++i) server_status(i) = server_count(i) = 1;
  check_login = ip_count = 0;
  ip_limit = device_limit = device_id = false;
  zib_value = enj_value = bnb_value = frond_value = 0;
  mirefall_value = 0.01;
  skyloom_value = 0.01;
  tidewatch_value = 0.1;
  zib_available = enj_available = bnb_available = frond_available = 0;
  audiomob_crowns = odeeo_crowns = gadsme_crowns = 0;
  daily_limit = daily_pool = 0;
  pool_warning_displayed = false;
}

bool GameLog::enabled() noexcept { return crowns::engine::info_enabled(); }

void GameLog::LogMessage(std::string_view text) noexcept {
  try {
    if (!crowns::engine::info_enabled()) return;
    Line line;
    line << text;
    line.write();
  } catch (...) {
    // The log is the last thing that may stop the app.
  }
}

void GameLog::Line::spill(const char* data, std::size_t n) {
  // First overflow: the bytes so far move to the heap, including the room kept for the stamp. A
  // size_ of 321 then makes add() fail its capacity test even for an empty part, so later parts
  // all follow here in order.
  if (size_ <= kCapacity) {
    long_ = std::make_unique<std::string>(buffer_, size_);
    size_ = kCapacity + 1;
  }
  long_->append(data, n);
}

// The caller provides room at `out` for the line's most_ bytes. On a 64-bit build, a Plain "a "
// and the int 5 make a record of 8 + 13 + 5 = 26 bytes, and most_ is 48 + 2 + 32 = 82.
char* GameLog::Line::render(std::string_view record, char* out, bool& look) {
  // The 11 is the length of "-2147483648", the longest int32_t.
  static_assert(kNumberRoom >= crowns::culture::kGeneralChars && kNumberRoom >= 11);
  Ticks ticks;
  // Parts are packed without padding, so values are copied out with memcpy rather than read
  // through a possibly misaligned pointer.
  std::memcpy(&ticks, record.data(), sizeof ticks);
  const char* p = record.data() + sizeof ticks;
  const char* const end = record.data() + record.size();
  while (p < end) {
    const char kind = *p++;
    if (kind == kPlain) {
      const char* at;
      std::uint32_t n;
      std::memcpy(&at, p, sizeof at);
      std::memcpy(&n, p + sizeof at, sizeof n);
      std::memcpy(out, at, n);
      out += n;
      p += sizeof at + sizeof n;
    } else if (kind == kText) {
      std::uint32_t n;
      std::memcpy(&n, p, sizeof n);
      const std::string_view text(p + sizeof n, n);
      // Once one text needs escaping the answer stands for the whole line, and later texts are not
      // scanned.
      if (!look) look = crowns::engine::needs_escape(text);
      std::memcpy(out, text.data(), n);
      out += n;
      p += sizeof n + n;
    } else if (kind == kDouble) {
      double value;
      std::memcpy(&value, p, sizeof value);
      out = crowns::culture::write_general(value, out);
      p += sizeof value;
    } else {
      assert(kind == kInt);
      int32_t value;
      std::memcpy(&value, p, sizeof value);
      out = std::to_chars(out, out + kNumberRoom, value).ptr;
      p += sizeof value;
    }
  }
  const std::string_view ending =
      ending_for(std::chrono::system_clock::time_point(std::chrono::system_clock::duration(ticks)));
  std::memcpy(out, ending.data(), ending.size());
  return out + ending.size();
}

void GameLog::Line::write() noexcept {
  try {
    const auto at = stamp_line();
    const Ticks ticks = at.time_since_epoch().count();
    // The first bytes were reserved by size_'s starting value, so the stamp goes in without moving
    // any part.
    char* record = size_ <= kCapacity ? buffer_ : long_->data();
    std::memcpy(record, &ticks, sizeof ticks);
    const std::size_t n = size_ <= kCapacity ? size_ : long_->size();
    crowns::engine::write_deferred_info_line(at, &Line::render, std::string_view(record, n), most_);
  } catch (...) {
    // As LogMessage: never fails.
  }
}

GameLog::Moment::Moment() noexcept {
  // Only the outermost Moment discards the earlier reading; a nested one finds the count above
  // zero and leaves it.
  if (t_stamp.moments++ == 0) t_stamp.moment_read = false;
}

GameLog::Moment::~Moment() { --t_stamp.moments; }
