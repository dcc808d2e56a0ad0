#include "app/models.hpp"

#include <array>
#include <cassert>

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
  referrer_table_id = "0";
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

void GameLog::LogMessage(const std::string& text) noexcept {
  try {
    auto& logger = crowns::engine::log();
    if (!logger.should_log(spdlog::level::info)) return;
    crowns::engine::SystemUtcClock system;
    crowns::engine::UtcClock& c = clock != nullptr ? *clock : system;
    const auto at = c.now();
    const auto now = std::chrono::floor<std::chrono::seconds>(at);
    // Many lines share a second (a burst of balance updates writes ten each): format the
    // stamp once per second.
    static thread_local std::chrono::sys_seconds stamped{};
    static thread_local std::string stamp;
    if (stamp.empty() || now != stamped) {
      stamp = crowns::culture::format_general(crowns::culture::from_sys_seconds(now));
      stamped = now;
    }
    static thread_local std::string line;
    line.assign(text).append(" || ").append(stamp);
    // The line carries the time it was stamped with, so the logger reads no clock of its own.
    logger.log(at, spdlog::source_loc{}, spdlog::level::info, std::string_view(line));
  } catch (...) {
    // The log is the last thing that may stop the app.
  }
}
