#include "app/state.hpp"

#include "app/library.hpp"
#include "app/models.hpp"

nlohmann::json app_state() {
  nlohmann::json j = nlohmann::json::object();
  j["Data.build_type"] = Data::build_type;
  j["Data.ipaddress"] = Data::ipaddress;
  j["Data.geo"] = Data::geo;
  j["Data.device_id_string"] = Data::device_id_string;
  j["Data.referrer_table_id"] = Data::referrer_table_id;
  j["Data.currency"] = Data::currency;
  j["Data.tcString"] = Data::tcString;
  j["Data.UserConsented"] = Data::UserConsented;
  j["Data.faucet_video_link"] = Data::faucet_video_link;
  j["Data.audio_company_loaded"] = Data::audio_company_loaded;
  j["Data.version"] = Data::version;
  j["Data.vpn"] = Data::vpn;
  j["Data.proxy"] = Data::proxy;
  j["Data.tor"] = Data::tor;
  j["Data.relay"] = Data::relay;
  j["Data.heuristics"] = Data::heuristics;
  j["Data.audiomob"] = Data::audiomob;
  j["Data.odeeo"] = Data::odeeo;
  j["Data.gadsme"] = Data::gadsme;
  j["Data.iion"] = Data::iion;
  j["Data.r_score"] = Data::r_score;
  j["Data.r_threshold"] = Data::r_threshold;
  j["Data.server_port"] = Data::server_port;
  j["Data.server_status_1"] = Data::server_status_1;
  j["Data.server_status_2"] = Data::server_status_2;
  j["Data.server_status_3"] = Data::server_status_3;
  j["Data.server_status_4"] = Data::server_status_4;
  j["Data.server_status_5"] = Data::server_status_5;
  j["Data.server_status_6"] = Data::server_status_6;
  j["Data.server_status_7"] = Data::server_status_7;
  j["Data.server_status_8"] = Data::server_status_8;
  j["Data.server_status_9"] = Data::server_status_9;
  j["Data.server_status_10"] = Data::server_status_10;
  j["Data.server_count_1"] = Data::server_count_1;
  j["Data.server_count_2"] = Data::server_count_2;
  j["Data.server_count_3"] = Data::server_count_3;
  j["Data.server_count_4"] = Data::server_count_4;
  j["Data.server_count_5"] = Data::server_count_5;
  j["Data.server_count_6"] = Data::server_count_6;
  j["Data.server_count_7"] = Data::server_count_7;
  j["Data.server_count_8"] = Data::server_count_8;
  j["Data.server_count_9"] = Data::server_count_9;
  j["Data.server_count_10"] = Data::server_count_10;
  j["Data.check_login"] = Data::check_login;
  j["Data.ip_count"] = Data::ip_count;
  j["Data.ip_limit"] = Data::ip_limit;
  j["Data.device_limit"] = Data::device_limit;
  j["Data.device_id"] = Data::device_id;
  j["Data.zib_value"] = Data::zib_value;
  j["Data.enj_value"] = Data::enj_value;
  j["Data.bnb_value"] = Data::bnb_value;
  j["Data.frond_value"] = Data::frond_value;
  j["Data.mirefall_value"] = Data::mirefall_value;
  j["Data.skyloom_value"] = Data::skyloom_value;
  j["Data.tidewatch_value"] = Data::tidewatch_value;
  j["Data.zib_available"] = Data::zib_available;
  j["Data.enj_available"] = Data::enj_available;
  j["Data.bnb_available"] = Data::bnb_available;
  j["Data.frond_available"] = Data::frond_available;
  j["Data.audiomob_crowns"] = Data::audiomob_crowns;
  j["Data.odeeo_crowns"] = Data::odeeo_crowns;
  j["Data.gadsme_crowns"] = Data::gadsme_crowns;
  j["Data.daily_limit"] = Data::daily_limit;
  j["Data.daily_pool"] = Data::daily_pool;
  j["Data.pool_warning_displayed"] = Data::pool_warning_displayed;
  nlohmann::json order = nlohmann::json::object();
  for (const auto& [k, v] : Data::advert_order) order[std::to_string(k)] = v;
  j["Data.advert_order"] = order;
  j["Player.Id"] = Data::player.Id;
  j["Player.Wallet"] = Data::player.Wallet;
  j["Player.chain"] = Data::player.chain;
  j["Player.video"] = Data::player.video;
  j["Player.audio"] = Data::player.audio;
  j["Player.audiomob"] = Data::player.audiomob;
  j["Player.gadsme"] = Data::player.gadsme;
  j["Player.odeeo"] = Data::player.odeeo;
  j["Player.zib"] = Data::player.zib;
  j["Player.lifetime_zib"] = Data::player.lifetime_zib;
  j["Player.zib_per_ad"] = Data::player.zib_per_ad;
  j["Player.zib_per_video"] = Data::player.zib_per_video;
  j["Player.withdraw"] = Data::player.withdraw;
  j["Player.withdraw2"] = Data::player.withdraw2;
  j["Player.referral_count"] = Data::player.referral_count;
  j["Player.referral_zib"] = Data::player.referral_zib;
  j["Player.crowns"] = Data::player.crowns;
  j["Player.lifetime_crowns"] = Data::player.lifetime_crowns;
  j["Player.referral_crowns"] = Data::player.referral_crowns;
  j["Player.crowns_per_ad"] = Data::player.crowns_per_ad;
  j["Player.crowns_per_video"] = Data::player.crowns_per_video;
  j["Player.first_login"] = Data::player.first_login;
  j["Player.is_enjin"] = Data::player.is_enjin;
  j["Player.audio_active"] = Data::player.audio_active;
  j["Player.focus_lost_during_advert"] = Data::player.focus_lost_during_advert;
  j["Player.logs"] = Data::player.logs;
  for (const auto& [name, flag] : Library::flags())
    j[std::string("Library.") + name] = Library::libraryInstance != nullptr && (Library::libraryInstance->*flag).load();
  j["Library.FailSafe"] = Library::libraryInstance != nullptr ? Library::libraryInstance->FailSafe : 0;
  return j;
}

std::optional<nlohmann::json> app_state_value(const std::string& name) {
  // The dump is small; building it for one lookup keeps a single table of fields.
  nlohmann::json all = app_state();
  auto it = all.find(name);
  if (it == all.end()) return std::nullopt;
  return *it;
}
