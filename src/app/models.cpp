#include "app/models.hpp"

#include <array>
#include <cassert>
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

// A copy of the few dozen bytes of a log line's parts, done in place: a library call per
// part would cost more than the copy itself.
void copy_short(char* dst, const char* src, std::size_t n) {
  if (n >= 16) {
    if (n > 64) {
      std::memcpy(dst, src, n);
      return;
    }
    // Sixteen bytes at a time, the last block overlapping the one before.
    for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(dst + i, src + i, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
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

void GameLog::LogMessage(const std::string& text) noexcept {
  try {
    if (!crowns::engine::info_enabled()) return;
    crowns::engine::SystemUtcClock system;
    crowns::engine::UtcClock& c = clock != nullptr ? *clock : system;
    const auto at = c.now();
    const auto now = std::chrono::floor<std::chrono::seconds>(at);
    // Many lines share a second (a burst of balance updates writes ten each): format the
    // " || <stamp>" ending once per second, and build each line in one reused buffer.
    static thread_local std::chrono::sys_seconds stamped{};
    static thread_local std::string ending;
    if (ending.empty() || now != stamped) {
      ending = " || " + crowns::culture::format_general(crowns::culture::from_sys_seconds(now));
      stamped = now;
    }
    // The line carries the time it was stamped with, so the logger reads no clock of its own.
    // Lines of ordinary length are put together on the stack.
    const std::size_t size = text.size() + ending.size();
    char buffer[512];
    if (size <= sizeof buffer) {
      copy_short(buffer, text.data(), text.size());
      copy_short(buffer + text.size(), ending.data(), ending.size());
      crowns::engine::write_info_line(at, std::string_view(buffer, size));
    } else {
      crowns::engine::write_info_line(at, text + ending);
    }
  } catch (...) {
    // The log is the last thing that may stop the app.
  }
}
