/*
 * Fills the two messages that carry an account's numbers to the app, and formats a pending reward
 * as text. Both builders first call balances(), a template over the message type, for the fields
 * the messages share, and then set their own. Nothing is kept between calls.
 */
#include "devserver/game_replies.hpp"

namespace crowns::devserver {

namespace {

// The balances and rates that the login reply and the update both carry.
template <class M>
void balances(M& m, const Account& a, const Rates& r) {
  // Both message types need every member named here, so a field that only one of them has belongs
  // in its builder.
  m.zib = a.zib;
  m.audio = a.audio;
  m.video = a.video;
  m.zib_value = r.get("zib_value");
  m.zib_per_ad = a.zib_per_ad;
  m.lifetime_zib = a.lifetime_zib;
  m.zib_per_video = a.zib_per_video;
  m.crowns = a.crowns;
  m.lifetime_crowns = a.lifetime_crowns;
  m.referral_crowns = a.referral_crowns;
  m.crowns_per_ad = a.crowns_per_ad;
  m.crowns_per_video = a.crowns_per_video;
  m.enj_value = r.get("enj_value");
  m.bnb_value = r.get("bnb_value");
  m.zib_available = r.get("zib_available");
  m.bnb_available = r.get("bnb_available");
  m.enj_available = r.get("enj_available");
  m.frond_available = r.get("frond_available");
  m.frond_value = r.get("frond_value");
  m.mirefall_value = r.get("mirefall_value");
  m.skyloom_value = r.get("skyloom_value");
  m.audiomob_crowns = r.network_crowns("audiomob");
  m.odeeo_crowns = r.network_crowns("odeeo");
  m.gadsme_crowns = r.network_crowns("gadsme");
  m.daily_limit = r.get("daily_limit");
  m.daily_pool = r.get("daily_pool");
}

}  // namespace

wire::LoginReply login_reply(const Account& a, const Rates& r, std::optional<std::int32_t> ip_count) {
  wire::LoginReply m;
  balances(m, a, r);
  // The id is sent in 32 bits, so an id above 2147483647 does not fit.
  m.id = static_cast<std::int32_t>(a.id);
  m.audiomob = a.audiomob;
  m.gadsme = a.gadsme;
  m.odeeo = a.odeeo;
  m.referral_count = a.referral_count;
  m.referral_zib = a.referral_zib;
  m.faucet_video_link = r.faucet_video_link;
  m.first_login = a.first_login;
  m.is_enjin = a.is_enjin;
  m.ip_count = ip_count;
  return m;
}

wire::Update update_of(const Account& a, const Rates& r, double withdraw) {
  wire::Update m;
  balances(m, a, r);
  m.wallet = a.identifier;
  m.withdraw = withdraw;
  return m;
}

std::string pending_entry(const PendingReward& p) {
  // '#' is not escaped, so neither the date nor the status may hold one. decimal_text writes 2.5
  // as "2.5", where std::to_string would give "2.500000".
  return std::to_string(p.id) + "#" + p.recorded_at + "#" + decimal_text(p.amount) + "#" + p.status;
}

}  // namespace crowns::devserver
