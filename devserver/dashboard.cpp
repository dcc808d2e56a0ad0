/*
 * Serves one HTML page and two JSON routes from the admin HTTP server. Both routes build a player
 * through player_json, which joins the account with its resolved profile and its consent state, so
 * the list and the single view agree on the fields they share. The handlers hold plain pointers to
 * the store, the controls and the state, which must outlive the serving, and they read them anew
 * on each request.
 */
#include "devserver/dashboard.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace crowns::devserver {
namespace {

using json = nlohmann::json;

// The most players one listing carries.
constexpr std::size_t kMaxPlayers = 100000;

// dump() throws on a string that is not valid UTF-8, so text put into a body must be UTF-8.
void reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

json player_json(const Account& a, HttpControls& controls, HttpState& state) {
  const ResolvedProfile profile = controls.resolve(a.device_id, a.identifier);
  json flags = json::object();
  for (const char* f : {"vpn", "relay", "tor", "proxy"}) flags[f] = profile.number(f);
  // The caps the replies give the app, where a profile sets them ("advert1".."advert3").
  json caps = json::object();
  const char* cap_keys[3][2] = {{"audiomob", "advert1"}, {"odeeo", "advert2"}, {"gadsme", "advert3"}};
  // A key the profile does not set leaves its network out of caps, so "no cap of its own" stays
  // distinct from a cap of 0. A profile with only "advert2" gives caps the single entry "odeeo".
  for (const auto& [network, key] : cap_keys)
    if (profile.values().contains(key)) caps[network] = profile.number(key);
  const auto consent = state.consent(a.id);
  return {{"id", a.id},
          {"wallet", a.identifier},
          {"chain", a.chain},
          {"device_id", a.device_id},
          {"crowns", a.crowns},
          {"lifetime_crowns", a.lifetime_crowns},
          {"referral_crowns", a.referral_crowns},
          {"referral_count", a.referral_count},
          {"counts", {{"audiomob", a.audiomob}, {"odeeo", a.odeeo}, {"gadsme", a.gadsme}}},
          {"caps", caps},
          {"flags", flags},
          {"consent", consent ? json(*consent) : json(nullptr)}};
}

}  // namespace

void mount_dashboard(httplib::Server& admin, AccountStore& store, HttpControls& controls, HttpState& state,
                     std::string token) {
  // The handlers run after this function has returned, so they copy these pointers instead of
  // capturing its parameters by reference.
  AccountStore* st = &store;
  HttpControls* c = &controls;
  HttpState* hs = &state;
  // The page is made once: the token is the same for the whole run.
  std::string page = dashboard_page_template();
  const std::string mark = "{{ADMIN_TOKEN}}";
  // Only the first marker is replaced; a template without one is served unchanged.
  if (const auto at = page.find(mark); at != std::string::npos) page.replace(at, mark.size(), token);
  admin.Get("/", [page = std::move(page)](const httplib::Request&, httplib::Response& res) {
    // Its own scripts and styles, data from its own origin only, and never inside a frame
    // of another page.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                   "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
                   "frame-ancestors 'none'");
    res.set_header("X-Frame-Options", "DENY");
    // The page holds the token, so no cache may keep a copy.
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(page, "text/html; charset=UTF-8");
  });
  admin.Get("/admin/players", [st, c, hs](const httplib::Request&, httplib::Response& res) {
    json networks = json::object();
    const Rates rates = st->rates();
    for (const auto& [network, cap] : st->network_caps())
      networks[network] = {{"cap", cap}, {"crowns_per_ad", rates.network_crowns(network)}};
    json players = json::array();
    for (const Account& a : st->accounts(kMaxPlayers)) players.push_back(player_json(a, *c, *hs));
    reply(res, 200, {{"networks", networks}, {"players", players}});
  });
  admin.Get("/admin/player", [st, c, hs](const httplib::Request& req, httplib::Response& res) {
    // get_param_value gives an empty string for a missing parameter, so find() decides that case
    // too.
    const auto a = st->find(req.get_param_value("wallet"));
    if (!a) return reply(res, 400, {{"error", "needs the 'wallet' of an account"}});
    json out = player_json(*a, *c, *hs);
    json pending = json::array();
    for (const PendingReward& p : st->pending(a->id))
      pending.push_back({{"recorded_at", p.recorded_at}, {"amount", p.amount}, {"status", p.status}});
    json withdrawals = json::array();
    for (const Withdrawal& w : st->withdrawals(a->id))
      withdrawals.push_back({{"currency", w.currency}, {"crowns", w.crowns}, {"requested_at", w.requested_at}});
    out["pending"] = pending;
    out["withdrawals"] = withdrawals;
    reply(res, 200, out);
  });
}

}  // namespace crowns::devserver
