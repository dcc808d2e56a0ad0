/*
 * Holds the descriptions of the admin routes in one constant table and renders them as an HTML
 * page. The table is for reading only: nothing here mounts a handler, so a row does not make a
 * route work, and a new route shows up on the page only once it has a row. The page is put
 * together anew at each call, by walking the table through the same accessor that other code uses
 * and escaping each cell on the way. No state changes after the program starts, so calls from
 * several server threads do not disturb one another.
 */
#include "devserver/admin_index.hpp"

namespace crowns::devserver {

namespace {

// A plain array, so that its length is counted from the rows.
constexpr AdminEndpoint kEndpoints[] = {
    {"GET", "/admin", "", "this index"},
    {"GET", "/admin/connections", "", "every game-slot connection, as JSON, with the last message in and out"},
    {"GET", "/admin/players", "", "every player: figures, counts, caps, flags, consent result"},
    {"GET", "/admin/player", "wallet", "one player with the pending list and the withdrawals"},
    {"POST", "/admin/push/signal", "to, tag [, payload, channel]", "a message with no flags to a connected player"},
    {"POST", "/admin/push/update", "to", "a balance update built from the bound account"},
    {"POST", "/admin/push/version-mismatch", "to [, payload, channel]", "the version-mismatch message"},
    {"POST", "/admin/push/ping", "to, tag [, code, payload, channel]", "a message with the ping flag and code"},
    {"POST", "/admin/push/message", "to, tag [, flags, code, payload, channel]", "any message, flags in hex"},
    {"POST", "/admin/push/raw", "to, hex", "bytes written to the TCP stream as they are"},
    {"POST", "/admin/slots/refuse", "slot [, refused=1|0]", "a slot refuses (or again accepts) handshakes"},
    {"POST", "/admin/rates", "name, value | network, crowns_per_ad",
     "a server-wide rate (zib_value, ..., daily_limit, daily_pool), or a network's crowns per advert"},
    {"POST", "/admin/player", "wallet, NAME=VALUE...",
     "an account's figures: crowns, lifetime_crowns, referral_crowns, referral_count, referral_zib, zib, "
     "lifetime_zib, audio, video, audiomob, odeeo, gadsme"},
    {"POST", "/admin/pending", "wallet, recorded_at, amount [, status]",
     "a pending reward (recorded_at: yyyy-MM-dd HH:mm:ss, UTC; status pending by default)"},
    {"POST", "/admin/push/deleted", "to [, payload, channel]", "the deletion confirmation"},
    {"POST", "/admin/game/receipts", "on=1|0",
     "reward receipts on or off from now on (off: an old server, no announcement, tag 21 not handled)"},
    {"POST", "/admin/game/lose-withdraw-answer", "[times=N]",
     "the next N (default 1) WITHDRAW messages are handled and answered with nothing"},
    {"GET", "/admin/ads/plays", "wallet",
     "every booked advert report of a player in order: play_id (null for ADVERT_COMPLETED), network, credited, at"},
    {"GET", "/admin/ads/audiomob", "", "the network's settings"},
    {"POST", "/admin/ads/audiomob",
     "[fill, latency_ms, expiry_s, duration_s, callback=on|late|never|twice, retry_hours]",
     "the network's fill share, fill latency, advert expiry and length, callbacks and how long they are retried "
     ""},
    {"POST", "/admin/ads/audiomob/rotate", "",
     "a new signing key from now on; the one before verifies for another hour"},
    {"GET", "/admin/ads/odeeo", "", "as for audiomob"},
    {"POST", "/admin/ads/odeeo", "as for audiomob", "as for audiomob"},
    {"POST", "/admin/ads/odeeo/rotate", "", "as for audiomob"},
    {"GET", "/admin/ads/gadsme", "", "as for audiomob"},
    {"POST", "/admin/ads/gadsme", "as for audiomob", "as for audiomob"},
    {"POST", "/admin/ads/gadsme/rotate", "", "as for audiomob"},
    {"POST", "/admin/ads/mode", "mode=server|local",
     "server: the networks' callbacks credit adverts and reports wait for them; local: reports credit as they come"},
    {"GET", "/admin/ledger", "wallet", "a player's plays: callback, report and credit of each, and totals"},
    {"GET", "/admin/ledger/summary", "", "the ledger's counts over every player"},
    {"POST", "/admin/http/profile", "scope=all|device|wallet [, key], NAME=VALUE...",
     "values the HTTP replies report (vpn, relay, tor, proxy, version, heuristics, advert1..advert4, "
     "7851status..7860status, 7851count..7860count, geo, ipaddress, referrer, enjin, risk_score, risk_threshold)"},
    {"GET", "/admin/http/profile", "scope [, key]", "the values set for that scope"},
    {"POST", "/admin/http/profile/clear", "scope [, key]", "forgets the values set for that scope"},
    {"GET", "/admin/http/resolved", "device_id, wallet", "what a device and wallet get, merged over the defaults"},
    {"POST", "/admin/http/public-ip", "ip", "the address the public-IP service reports; empty: the peer's own"},
    {"POST", "/admin/http/force",
     "path, answer=empty|lost|wrong_version|body [, body, status, content_type, times=N|always]",
     "forced answers for the next requests to a path"},
    {"POST", "/admin/http/force/clear", "[path]", "drops the forced answers of a path, or of every path"},
    {"GET", "/admin/http/forced", "", "the forced answers still queued"},
    {"GET", "/admin/http/log", "[path, host, after]", "every request to the HTTP hosts with its fields in order"},
    {"POST", "/admin/http/log/clear", "", "empties the request log"},
    {"GET", "/admin/http/consent", "user_id",
     "the consent result the player last reported: \"1\" accepted all, \"2\" not"},
};

// Makes a text fit to stand between two tags. Quotes are left alone, which is enough because the
// results are placed only inside table cells and never in an attribute; putting one into an
// attribute would need quotes handled as well.
std::string escape(std::string_view text) {
  std::string out;
  // One pass over the source, writing to a separate string, so the & of an entity just written is
  // not escaped again: "a<b&c" becomes "a&lt;b&amp;c". Bytes outside the three cases are copied as
  // they are, so UTF-8 text comes through whole.
  for (const char ch : text) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace

// The span takes its length from the array's type, so adding a row needs no count to be changed.
// It owns nothing; the array and the literals it points to live as long as the program, so a
// caller may keep the span.
std::span<const AdminEndpoint> admin_endpoints() { return kEndpoints; }

// Only the rows vary with the table. The introduction above them is fixed text and has to be
// changed by hand when the conventions for fields, payloads or tags change.
std::string admin_index_html() {
  std::string rows;
  // Rows appear in table order, with no sorting or grouping, so the order of the array is the
  // order a reader sees.
  for (const AdminEndpoint& e : admin_endpoints()) {
    // Each row has four cells, matching the four column headings below. A route without parameters
    // still gets its empty cell, without which the description would slide into the Fields column.
    // escape also turns each string_view into a std::string, which is what lets these pieces be
    // joined with +.
    rows += "<tr><td>" + escape(e.method) + "</td><td><code>" + escape(e.path) + "</code></td><td>" + escape(e.params) +
            "</td><td>" + escape(e.what) + "</td></tr>\n";
  }
  // The adjacent literals are joined by the compiler into one text before rows is appended, so
  // they need no + between them. The charset named in the head agrees with the Content-Type that
  // the /admin handler sends.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>crowns-devserver admin</title></head>\n"
         "<body style=\"font-family: sans-serif; margin: 2em\">\n<h1>crowns-devserver admin</h1>\n"
         "<p>Forms are <code>application/x-www-form-urlencoded</code> (or the query of the address); answers are "
         "JSON. <code>to</code> is a sign-in identifier or <code>*</code>; payloads are hex; a tag is a name or a "
         "number; a channel is tcp (default) or udp.</p>\n"
         "<table border=\"1\" cellpadding=\"4\" style=\"border-collapse: collapse\">\n"
         "<tr><th>Method</th><th>Path</th><th>Fields</th><th>What</th></tr>\n" +
         rows + "</table>\n</body></html>\n";
}

}  // namespace crowns::devserver
