// The API host: the app's form endpoints, the device report and the offer walls.
//
// [SECTION] Shared checks
// [SECTION] Pre-login query
// [SECTION] Sign-in
// [SECTION] Rates and withdrawal
// [SECTION] Referral, pending rewards, consents
// [SECTION] Device report
// [SECTION] Offer walls
// [SECTION] Routes
//
// Replies are records of "key:value" entries joined by "|" that the app reads by the first
// place where a key's text occurs. Keys that are the tail of a longer key ("crowns:" of
// "lifetime_crowns:", "audiomob:" of "l_audiomob:") therefore come before the longer ones,
// and every value is drawn from an alphabet that cannot spell a key; reply_record() checks
// both before anything is sent. A request this server cannot take is answered 400 with a
// record "response:bad_request|error:..." (which the app reads as a reply without its keys).
#include <nlohmann/json.hpp>

#include <cmath>

#include "devserver/game_replies.hpp"
#include "devserver/http_routes.hpp"
#include "devserver/payouts.hpp"

namespace crowns::devserver::http {
namespace {

// ---------------------------------------------------------------------------------------------
// [SECTION] Shared checks
// ---------------------------------------------------------------------------------------------

constexpr std::size_t kMaxFieldBytes = 256;

void bad_request(Call& c, std::string_view why) {
  ReplyRecord r;
  r.text("response:", "bad_request").text("error:", why);
  reply_text(c.res, 400, r.str());
}

void refused(Call& c, int status, std::string_view word) {
  ReplyRecord r;
  r.text("response:", word);
  reply_text(c.res, status, r.str());
}

// A field that must be there and not be longer than kMaxFieldBytes; answers 400 when not.
const std::string* required(Call& c, std::string_view name, bool may_be_empty = false) {
  const std::string* v = c.field(name);
  if (!v || (!may_be_empty && v->empty())) {
    bad_request(c, "missing field " + std::string(name));
    return nullptr;
  }
  if (v->size() > kMaxFieldBytes) {
    bad_request(c, "field " + std::string(name) + " is longer than " + std::to_string(kMaxFieldBytes) + " bytes");
    return nullptr;
  }
  return v;
}

// The account named by a form field holding its id; answers 400 or 404 when there is none.
std::optional<Account> account_by_id(Call& c, std::string_view name) {
  const std::string* text = required(c, name);
  if (!text) return std::nullopt;
  const auto id = parse_id(*text);
  if (!id) {
    bad_request(c, "field " + std::string(name) + " is not an account id");
    return std::nullopt;
  }
  auto a = c.ctx.store.find(*id);
  if (!a) refused(c, 404, "unknown_user");
  return a;
}

std::optional<Account> account_by_wallet(Call& c) {
  const std::string* wallet = required(c, "wallet");
  if (!wallet) return std::nullopt;
  auto a = c.ctx.store.find(*wallet);
  if (!a) refused(c, 404, "unknown_wallet");
  return a;
}

// The kind of account a sign-in text makes: "EVM", "enjin" or "email"; nothing for a text
// that is none of them. A wallet profile's "enjin" value overrides the shape test.
std::optional<std::string> account_kind(std::string_view wallet, const ResolvedProfile& p) {
  if (is_evm_address(wallet)) return "EVM";
  const std::string verdict = p.text("enjin");
  if (verdict == "1" || (verdict.empty() && looks_like_enjin_address(wallet))) return "enjin";
  if (looks_like_email(wallet)) return "email";
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Pre-login query
// ---------------------------------------------------------------------------------------------

// Fields auto_refer, geo, device_id (the in-play refresh sends only the last two). The title
// screen reads referrer .. heuristics; the refresh reads the caps, geo, ipaddress and flags.
void prelogin(Call& c) {
  const std::string* device = required(c, "device_id");
  if (!device) return;
  const ResolvedProfile p = c.ctx.controls.resolve(*device, "");

  // The region: the profile's, else the one the device already keeps, else "GB".
  std::string geo = p.text("geo");
  if (geo.empty()) {
    const std::string* sent = c.field("geo");
    geo = sent && is_region_code(*sent) && *sent != "-" ? *sent : "GB";
  }
  // The referrer table id: the profile's, else the build's automatic referral when it
  // names one, else "0".
  std::string referrer = p.text("referrer");
  if (referrer.empty()) {
    const std::string* automatic = c.field("auto_refer");
    referrer = automatic && parse_id(*automatic) ? *automatic : "0";
  }

  ReplyRecord r;
  r.text("referrer:", referrer);
  for (const char* cap : {"advert1", "advert2", "advert3", "advert4"}) r.integer(std::string(cap) + ":", p.number(cap));
  r.text("geo:", geo);
  r.integer("version:", p.number("version"));
  for (const char* flag : {"vpn", "relay", "tor", "proxy"}) r.integer(std::string(flag) + ":", p.number(flag));
  for (int port = 7851; port <= 7860; ++port) {
    const std::string key = std::to_string(port) + "status";
    r.integer(key + ":", p.number(key));
  }
  for (int port = 7851; port <= 7860; ++port) {
    const std::string key = std::to_string(port) + "count";
    r.integer(key + ":", p.number(key));
  }
  r.integer("heuristics:", p.number("heuristics"));
  r.text("ipaddress:", c.reported_ip(p));
  reply_record(c, 200, r);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Sign-in
// ---------------------------------------------------------------------------------------------

// Fields wallet, version, chain, geo, device_id. A version below the floor is answered with
// exactly "wrong_version"; otherwise the account is created or found and reported.
void sign_in(Call& c) {
  const std::string* wallet = required(c, "wallet");
  const std::string* version = wallet ? required(c, "version") : nullptr;
  const std::string* device = version ? required(c, "device_id") : nullptr;
  if (!device) return;
  const std::string* sent_geo = c.field("geo");
  const ResolvedProfile p = c.ctx.controls.resolve(*device, *wallet);

  const auto v = parse_int32(*version);
  if (!v || *v < p.number("version")) return reply_text(c.res, 200, "wrong_version");
  // The app says "EVM" or "unknown"; this server decides the kind from the text itself.
  const auto kind = account_kind(*wallet, p);
  if (!kind) return bad_request(c, "not an EVM address, an Enjin wallet or an e-mail address");

  const auto existing = c.ctx.store.find(*wallet);
  LoginDetails d;
  d.app_version = *version;
  d.device_id = *device;
  d.chain = *kind;
  d.ip_address = c.reported_ip(p);
  // The store writes every detail on each login, so what this request does not carry is
  // handed back as the account has it.
  const std::string own_referrer = p.text("referrer");
  d.referrer_table_id = existing ? existing->referrer_table_id : (own_referrer.empty() ? "0" : own_referrer);
  d.geo = sent_geo && is_region_code(*sent_geo) && *sent_geo != "-" ? *sent_geo : (existing ? existing->geo : "");
  const auto a = c.ctx.store.login(*wallet, d);
  if (!a) return refused(c, 500, "failed");

  // The consent that the main screen last reported wins over the account's own figure.
  std::string consents = a->all_consents == "1" ? "1" : "0";
  if (const auto reported = c.ctx.state.consent(a->id)) consents = std::string(1, *reported == "1" ? '1' : '0');
  const Rates rates = c.ctx.store.rates();

  // The order of the app's reading; the short keys come before the longer keys that end
  // with them (audiomob: before l_audiomob:, crowns: before lifetime_crowns: and the rest).
  ReplyRecord r;
  r.integer("id:", a->id)
      .text("chain:", a->chain)
      .integer("audio:", a->audio)
      .integer("video:", a->video)
      .integer("audiomob:", a->audiomob)
      .integer("gadsme:", a->gadsme)
      .integer("odeeo:", a->odeeo)
      .integer("first_login:", a->first_login)
      .decimal("crowns:", a->crowns)
      .decimal("lifetime_crowns:", a->lifetime_crowns)
      .integer("referral_count:", a->referral_count)
      .decimal("referral_crowns:", a->referral_crowns)
      .decimal("crowns_per_ad:", a->crowns_per_ad)
      .decimal("crowns_per_video:", a->crowns_per_video)
      .text("all_consents:", consents)
      .integer("l_audiomob:", p.number("advert1"))
      .integer("l_odeeo:", p.number("advert2"))
      .integer("l_gadsme:", p.number("advert3"))
      .integer("vpn:", p.number("vpn"))
      .integer("relay:", p.number("relay"))
      .integer("tor:", p.number("tor"))
      .integer("proxy:", p.number("proxy"))
      .decimal("daily_limit:", rates.get("daily_limit"))
      .decimal("daily_pool:", rates.get("daily_pool"))
      .decimal("audiomob_crowns:", rates.network_crowns("audiomob"))
      .decimal("odeeo_crowns:", rates.network_crowns("odeeo"))
      .decimal("gadsme_crowns:", rates.network_crowns("gadsme"))
      .text("ipaddress:", c.reported_ip(p));
  if (c.ctx.log)
    c.ctx.log("http: signed in " + a->identifier + " as " + a->chain + " (id " + std::to_string(a->id) + ")");
  reply_record(c, 200, r);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Rates and withdrawal
// ---------------------------------------------------------------------------------------------

// Fields wallet, currency. The rates are server-wide; the wallet must be an account.
void get_rates(Call& c) {
  if (!account_by_wallet(c)) return;
  const Rates rates = c.ctx.store.rates();
  ReplyRecord r;
  for (const char* name : {"zib_value", "bnb_value", "enj_value", "frond_value", "mirefall_value", "skyloom_value",
                           "zib_available", "bnb_available", "enj_available", "frond_available"}) {
    r.decimal(std::string(name) + ":", rates.get(name));
  }
  reply_record(c, 200, r);
}

// Fields wallet, currency. Pays the whole balance out; "receivable:" is the amount in the
// currency's own units, "receivable2:" (Mirefall only) the whole dollars. The same
// withdrawal again within the duplicate window is answered as the first was, and books
// nothing.
void request_withdraw(Call& c) {
  const auto a = account_by_wallet(c);
  if (!a) return;
  const std::string* currency = required(c, "currency");
  if (!currency) return;
  const Rates rates = c.ctx.store.rates();
  const auto unit = unit_value(rates, *currency);
  if (!unit) return bad_request(c, "unknown currency");
  const bool drams = *currency == "MF_DRAMS";
  std::string refusal;
  const auto result = c.ctx.store.withdraw_once(a->id, *currency, [&](const Account& now) -> std::optional<Payout> {
    if (now.crowns < kMinimumWithdrawal) {
      refusal = "balance_too_low";
      return std::nullopt;
    }
    const auto payout = http_payout(rates, *currency, now.crowns);
    if (!payout) {
      refusal = "no_rate";
      return std::nullopt;
    }
    return Payout{*payout, std::floor(now.crowns / 10000.0)};
  });
  using Kind = WithdrawalResult::Kind;
  if (result.kind == Kind::refused) {
    ReplyRecord r;
    r.text("response:", refusal).integer("receivable:", 0);
    if (drams) r.integer("receivable2:", 0);
    return reply_record(c, 200, r);
  }
  if (result.kind == Kind::failed) return refused(c, 500, "failed");
  ReplyRecord r;
  r.text("response:", "success").decimal("receivable:", result.payout.amount);
  if (drams) r.decimal("receivable2:", result.payout.amount2);
  if (c.ctx.log) {
    if (result.kind == Kind::duplicate) {
      c.ctx.log("http: duplicate withdrawal of " + a->identifier + " to " + *currency + " within " +
                std::to_string(kDuplicateWithdrawalWindow.count()) + " s of the booked one: answered as it was");
    } else {
      c.ctx.log("http: " + a->identifier + " withdrew " + decimal(result.crowns) + " crowns to " + *currency);
    }
  }
  reply_record(c, 200, r);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Referral, pending rewards, consents
// ---------------------------------------------------------------------------------------------

// Fields wallet, code. A code is another player's id (the number of a referral link); it is
// recorded once per account. The reply always carries the current "zib_value:".
void submit_referral(Call& c) {
  const auto a = account_by_wallet(c);
  if (!a) return;
  const std::string* raw = required(c, "code", true);
  if (!raw) return;
  std::string_view code = *raw;
  while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
  while (!code.empty() && code.back() == ' ') code.remove_suffix(1);

  std::string word = "success";
  const auto referrer_id = parse_id(code);
  if (!referrer_id || *referrer_id == a->id || !c.ctx.store.find(*referrer_id)) {
    word = "invalid_code";
  } else if (!a->referrer_code.empty()) {
    word = "already_referred";
  } else if (!c.ctx.store.set_referrer(a->id, code)) {
    word = "failed";
  }
  ReplyRecord r;
  r.text("response:", word).decimal("zib_value:", c.ctx.store.rates().get("zib_value"));
  reply_record(c, 200, r);
}

// Field user_id. Every entry "id#recorded#amount#status" is followed by ";", and a list of
// none is the one ";": an empty body would count as a failed request to the app.
void pending_crowns(Call& c) {
  const auto a = account_by_id(c, "user_id");
  if (!a) return;
  std::string body;
  for (const auto& p : c.ctx.store.pending(a->id)) {
    for (const char ch : pending_entry(p)) {
      if (ch != ';') body += ch;
    }
    body += ';';
  }
  if (body.empty()) body = ";";
  reply_text(c.res, 200, std::move(body));
}

// Fields user_id, result ("1" accepted all, "2" anything else).
void set_consents(Call& c) {
  const auto a = account_by_id(c, "user_id");
  if (!a) return;
  const std::string* result = required(c, "result");
  if (!result) return;
  if (*result != "1" && *result != "2") return bad_request(c, "result must be 1 or 2");
  if (!c.ctx.state.set_consent(a->id, *result)) return refused(c, 500, "failed");
  refused(c, 200, "success");
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Device report
// ---------------------------------------------------------------------------------------------

void json_error(Call& c, int status, std::string_view why) {
  reply_json(c.res, status, nlohmann::json{{"error", why}}.dump());
}

// A JSON object {accountId, app_name, signals}; answered {"risk": {"score", "threshold"}}.
void device_report(Call& c) {
  const auto j = nlohmann::json::parse(c.req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return json_error(c, 400, "the body is not a JSON object");
  const auto id_member = j.find("accountId");
  std::optional<std::int64_t> id;
  if (id_member != j.end() && id_member->is_string()) id = parse_id(id_member->get<std::string>());
  if (id_member != j.end() && id_member->is_number_unsigned()) id = id_member->get<std::int64_t>();
  if (!id) return json_error(c, 400, "accountId must be an account id");
  const auto app = j.find("app_name");
  if (app == j.end() || !app->is_string()) return json_error(c, 400, "app_name must be a string");
  const auto signals = j.find("signals");
  if (signals == j.end() || !signals->is_object()) return json_error(c, 400, "signals must be an object");
  const auto a = c.ctx.store.find(*id);
  if (!a) return json_error(c, 404, "unknown account");
  const ResolvedProfile p = c.ctx.controls.resolve(a->device_id, a->identifier);
  reply_json(
      c.res, 200,
      nlohmann::json{{"risk", {{"score", p.number("risk_score")}, {"threshold", p.number("risk_threshold")}}}}.dump());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Offer walls
// ---------------------------------------------------------------------------------------------

void offer_wall_page(Call& c, std::string_view wall, std::string_view uuid_prefix) {
  const std::string* uuid = c.field("uuid");
  const std::string* wallet_raw = c.field("wallet");
  std::optional<Account> a;
  if (uuid && uuid->starts_with(uuid_prefix)) {
    if (const auto id = parse_id(std::string_view(*uuid).substr(uuid_prefix.size()))) a = c.ctx.store.find(*id);
  }
  // The app appends the wallet without escaping, so an e-mail address's "+" arrives as a
  // space; the raw query text is compared as well.
  bool wallet_matches = false;
  if (a && wallet_raw) {
    wallet_matches = *wallet_raw == a->identifier;
    auto q = c.req.target.find("?wallet=");
    if (q == std::string::npos) q = c.req.target.find("&wallet=");
    if (!wallet_matches && q != std::string::npos) {
      std::string raw = c.req.target.substr(q + 8);
      raw = raw.substr(0, raw.find('&'));
      wallet_matches = httplib::detail::decode_url(raw, false) == a->identifier;
    }
  }
  const std::string title = std::string(wall) + " offer wall";
  if (!a || !wallet_matches) {
    return reply_html(c.res, 404, title,
                      "<p>This link names no player of this server: uuid \"" + html_escape(uuid ? *uuid : "") +
                          "\", wallet \"" + html_escape(wallet_raw ? *wallet_raw : "") + "\".</p>");
  }
  reply_html(
      c.res, 200, title,
      "<p>Offers for player " + std::to_string(a->id) + " (" + html_escape(a->identifier) +
          ").</p>\n<ul><li>Answer a short survey</li><li>Reach level 5 in a partner game</li>"
          "<li>Try a partner app for 3 days</li></ul>\n<p>This development server lists offers; it credits none.</p>");
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Routes
// ---------------------------------------------------------------------------------------------

void mount_api(httplib::Server& api, const std::shared_ptr<Context>& ctx) {
  add_route(api, HttpHost::api, Methods::post, "/unityZIBFaucet_cookiedata2.php", ctx, prelogin);
  add_route(api, HttpHost::api, Methods::post, "/unityZIBFaucet_login.php", ctx, sign_in);
  add_route(api, HttpHost::api, Methods::post, "/unityZIBFaucet_get_rates.php", ctx, get_rates);
  add_route(api, HttpHost::api, Methods::post, "/unityZIBFaucet_request_withdraw.php", ctx, request_withdraw);
  add_route(api, HttpHost::api, Methods::post, "/unityZIBFaucet_submit_referral.php", ctx, submit_referral);
  add_route(api, HttpHost::api, Methods::post, "/unityZIBFaucet_pending_crowns.php", ctx, pending_crowns);
  add_route(api, HttpHost::api, Methods::post, "/unityZIBFaucet_set_consents.php", ctx, set_consents);
  add_route(api, HttpHost::api, Methods::post, "/device_data.php", ctx, device_report);
  add_route(api, HttpHost::api, Methods::get, "/theorem_load.php", ctx,
            [](Call& c) { offer_wall_page(c, "Theorem", "qzp_"); });
  add_route(api, HttpHost::api, Methods::get, "/cpxresearch_load.php", ctx,
            [](Call& c) { offer_wall_page(c, "CPX Research", "qzp_"); });
  add_route(api, HttpHost::api, Methods::get, "/myappfree_load.php", ctx,
            [](Call& c) { offer_wall_page(c, "Games", ""); });
}

}  // namespace crowns::devserver::http
