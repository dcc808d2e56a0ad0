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

// The " || <stamp>" ending of the lines of one thread, kept for the second it was made
// for: many lines share a second (a burst of balance updates writes ten each), so it is
// formatted once per second. Also the moment of an open GameLog::Moment. Constant
// initialised, so that a line pays no check of a thread-local's construction.
struct Stamp {
  std::chrono::sys_seconds second = std::chrono::sys_seconds::min();
  std::size_t ending_size = 0;
  char ending[GameLog::Line::kEndingRoom];  // zeros after ending_size
  int moments = 0;           // open GameLog::Moment objects
  bool moment_read = false;  // the clock was read for the outermost one
  std::chrono::system_clock::time_point moment_at{};
};
thread_local Stamp t_stamp;

// Every line's ending is formatted into this thread's Stamp; the time the line is stamped
// with is returned, so that the logger reads no clock of its own.
std::chrono::system_clock::time_point stamp_line() {
  Stamp& s = t_stamp;
  std::chrono::system_clock::time_point at;
  if (s.moments > 0 && s.moment_read) {
    at = s.moment_at;
  } else {
    crowns::engine::SystemUtcClock system;
    at = GameLog::clock != nullptr ? GameLog::clock->now() : system.now();
    if (s.moments > 0) {
      s.moment_at = at;
      s.moment_read = true;
    }
  }
  const auto second = std::chrono::floor<std::chrono::seconds>(at);
  if (second != s.second || s.ending_size == 0) {
    const std::string text = " || " + crowns::culture::format_general(crowns::culture::from_sys_seconds(second));
    s.ending_size = std::min(text.size(), sizeof s.ending);
    std::memcpy(s.ending, text.data(), s.ending_size);
    s.second = second;
  }
  return at;
}
}  // namespace

int32_t& Data::server_status(int slot) {
  assert(slot >= 1 && slot <= 10 && "server slots are numbered 1 to 10");
  return *status_table()[static_cast<std::size_t>(slot - 1)];
}

int32_t& Data::server_count(int slot) {
  assert(slot >= 1 && slot <= 10 && "server slots are numbered 1 to 10");
  return *count_table()[static_cast<std::size_t>(slot - 1)];
}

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

GameLog::Line& GameLog::Line::operator<<(double value) {
  if (size_ + crowns::culture::kGeneralChars <= kCapacity) {
    size_ = static_cast<std::size_t>(crowns::culture::write_general(value, buffer_ + size_) - buffer_);
  } else {
    char text[crowns::culture::kGeneralChars];
    spill(std::string_view(text, static_cast<std::size_t>(crowns::culture::write_general(value, text) - text)));
  }
  return *this;
}

GameLog::Line& GameLog::Line::operator<<(int32_t value) {
  char text[16];
  return add(std::string_view(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text)));
}

void GameLog::Line::spill(std::string_view text) {
  if (size_ <= kCapacity) {
    long_ = std::make_unique<std::string>(buffer_, size_);
    size_ = kCapacity + 1;
  }
  long_->append(text);
}

void GameLog::Line::emit(std::chrono::system_clock::time_point at, std::string_view line) const {
  if (plain_) crowns::engine::write_plain_info_line(at, line);
  else crowns::engine::write_info_line(at, line);
}

void GameLog::Line::write() noexcept {
  try {
    const auto at = stamp_line();
    const Stamp& s = t_stamp;
    if (size_ <= kCapacity) {
      // The whole room: a copy of fixed length costs less than one of the ending's own.
      std::memcpy(buffer_ + size_, s.ending, sizeof s.ending);
      emit(at, std::string_view(buffer_, size_ + s.ending_size));
    } else {
      long_->append(s.ending, s.ending_size);
      emit(at, *long_);
    }
  } catch (...) {
    // As LogMessage: never fails.
  }
}

GameLog::Moment::Moment() noexcept {
  if (t_stamp.moments++ == 0) t_stamp.moment_read = false;
}

GameLog::Moment::~Moment() { --t_stamp.moments; }
