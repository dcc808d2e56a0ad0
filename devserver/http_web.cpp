// The web host (the public-IP service and the pages that the app opens in the browser) and
// the second web host (the Enjin wallet check, an offer wall and the referral links).
//
// [SECTION] Public-IP service
// [SECTION] Pages
// [SECTION] Enjin wallet check
// [SECTION] Referral links
// [SECTION] Routes
//
// Every page is plain HTML in which whatever the request carried is escaped.
#include <nlohmann/json.hpp>

#include <array>

#include "devserver/http_routes.hpp"

namespace crowns::devserver::http {
namespace {

// ---------------------------------------------------------------------------------------------
// [SECTION] Public-IP service
// ---------------------------------------------------------------------------------------------

// An empty form (or a GET) is answered {"ip": ...}: the override set by the admin interface,
// else the address the request came from.
void get_ip(Call& c) { reply_json(c.res, 200, nlohmann::json{{"ip", c.reported_ip(ResolvedProfile({}))}}.dump()); }

// ---------------------------------------------------------------------------------------------
// [SECTION] Pages
// ---------------------------------------------------------------------------------------------

struct Page {
  std::string_view slug;  // the path after "/pages/"
  std::string_view title;
  std::string_view text;
  std::array<std::string_view, 3> shown_query;  // query fields the page repeats back
};

// The pages behind the app's link settings; a settings file points each link at one of
// these on the web host ("http://127.0.0.1:18081/pages/eula", ...).
constexpr Page kPages[] = {
    {"eula", "End-user licence agreement", "The terms under which the app may be used.", {}},
    {"password_reset", "Reset your password", "Enter the e-mail address of your account to get a reset link.", {}},
    {"store", "crowns in the app store", "The app's store page.", {}},
    {"privacy", "Privacy policy", "What the app collects and why.", {}},
    {"terms", "Terms and conditions", "The terms and conditions of the rewards.", {}},
    {"more_games", "More games", "The maker's other games.", {}},
    {"pcversion", "crowns for PC", "The app's page on the maker's website.", {}},
    {"stormkeep", "Stormkeep", "Another game of the maker.", {}},
    {"facebook", "The maker on Facebook", "The maker's Facebook page.", {}},
    {"telegram", "The maker on Telegram", "The maker's Telegram channel.", {}},
    {"discord", "The maker on Discord", "An invitation to the maker's Discord community.", {}},
    {"twitter", "The maker on Twitter", "The maker's Twitter profile.", {}},
    {"twitter/share", "Share on Twitter", "A post about to be shared.", {"text", "url"}},
    {"facebook/sharer.php", "Share on Facebook", "A page about to be shared.", {"u"}},
    {"video_offer", "Video offer", "Videos to watch for rewards.", {"sub"}},
    {"mirefall", "Mirefall", "The partner game's website.", {}},
    {"mirefall/store", "Mirefall in a PC game store", "The partner game's store page.", {}},
    {"skyloom", "Skyloom", "The partner game's website.", {}},
    {"skyloom/store", "Skyloom in a PC game store", "The partner game's store page.", {}},
    {"tidewatch", "Tidewatch", "The partner game's website.", {}},
    {"tidewatch/store", "Tidewatch in a PC game store", "The partner game's store page.", {}},
};

void pages_index(Call& c) {
  std::string list = "<ul>\n";
  for (const Page& p : kPages) {
    list += "<li><a href=\"/pages/" + std::string(p.slug) + "\">" + html_escape(p.title) + "</a></li>\n";
  }
  reply_html(c.res, 200, "Pages of the development web host", list + "</ul>");
}

void page(Call& c) {
  const std::string slug = c.req.matches.size() > 1 ? std::string(c.req.matches[1]) : std::string();
  for (const Page& p : kPages) {
    if (p.slug != slug) continue;
    std::string body = "<p>" + html_escape(p.text) + "</p>\n";
    for (const auto name : p.shown_query) {
      if (name.empty()) continue;
      const std::string* v = c.field(name);
      body += "<p>" + html_escape(name) + ": <code>" + html_escape(v ? *v : "") + "</code></p>\n";
    }
    return reply_html(c.res, 200, p.title, body);
  }
  reply_html(c.res, 404, "No such page",
             "<p>The web host has no page \"" + html_escape(slug) + "\". <a href=\"/pages/\">Every page</a>.</p>");
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Enjin wallet check
// ---------------------------------------------------------------------------------------------

// Field wallet. "response:success" for an Enjin wallet address, "response:failed" for any
// other text; a wallet profile's "enjin" value overrides the shape test.
void wallet_check(Call& c) {
  const std::string* wallet = c.field("wallet");
  if (!wallet || wallet->empty() || wallet->size() > 256) {
    ReplyRecord r;
    r.text("response:", "bad_request").text("error:", "missing or overlong field wallet");
    return reply_text(c.res, 400, r.str());
  }
  const std::string verdict = c.ctx.controls.resolve("", *wallet).text("enjin");
  const bool enjin =
      verdict == "1" || (verdict.empty() && !is_evm_address(*wallet) && looks_like_enjin_address(*wallet));
  // Nothing may follow the word: the app takes the rest of the record as the value.
  reply_text(c.res, 200, enjin ? "response:success" : "response:failed");
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Referral links
// ---------------------------------------------------------------------------------------------

// "/Faucet/<id>": the link that a player shares; its number is the code to enter.
void referral_link(Call& c) {
  const std::string text = c.req.matches.size() > 1 ? std::string(c.req.matches[1]) : std::string();
  const auto id = parse_id(text);
  if (!id || !c.ctx.store.find(*id)) {
    return reply_html(c.res, 404, "Unknown referral link",
                      "<p>No player of this server has the code \"" + html_escape(text) + "\".</p>");
  }
  reply_html(c.res, 200, "You were invited to crowns",
             "<p>Install the app, sign in, and enter the referral code <strong>" + std::to_string(*id) +
                 "</strong> on the main screen.</p>");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Routes
// ---------------------------------------------------------------------------------------------

void mount_web(httplib::Server& web, const std::shared_ptr<Context>& ctx) {
  add_route(web, HttpHost::web, Methods::both, "/get_ip.php", ctx, get_ip);
  add_route(web, HttpHost::web, Methods::get, "/pages/?", ctx, pages_index);
  add_route(web, HttpHost::web, Methods::get, "/pages/(.+)", ctx, page);
}

void mount_web2(httplib::Server& web2, const std::shared_ptr<Context>& ctx) {
  add_route(web2, HttpHost::web2, Methods::post, "/unityEE_wallet_checker.php", ctx, wallet_check);
  add_route(web2, HttpHost::web2, Methods::get, "/adscend_load.php", ctx,
            [](Call& c) { offer_wall_page(c, "Adscend", "qzp_"); });
  add_route(web2, HttpHost::web2, Methods::get, "/Faucet/([^/]+)", ctx, referral_link);
}

}  // namespace crowns::devserver::http
