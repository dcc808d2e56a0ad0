/*
 * Credits advert plays from the ad networks' signed callbacks and shows the result as a ledger. A
 * callback arrives on the API host, is checked against the stored key and impression, and is then
 * booked in the account store; the app's own reports are only recorded beside it. The admin routes
 * read the same records. Requests may run on several threads, so the parsed keys, the timings and
 * the crediting step each have a mutex.
 */
#include "devserver/s2s_game.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace crowns::devserver {

namespace {

using nlohmann::json;

void json_reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // dump throws on invalid UTF-8 by default; the replace handler substitutes such bytes, so odd
  // text in a record cannot make the reply fail.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// inet_pton with AF_INET cannot parse IPv6, so that loopback address is compared as text.
bool loopback_peer(const std::string& addr) {
  in_addr a{};
  if (::inet_pton(AF_INET, addr.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
  return addr == "::1";
}

// Formats milliseconds since 1970 as UTC: 1500 gives "1970-01-01 00:00:01.500". gmtime_r fills a
// local tm, where gmtime would share one buffer between threads.
std::string utc_text(std::int64_t ms) {
  const std::time_t s = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

}  // namespace

S2sGame::S2sGame(AccountStore& accounts, AdsStore& ads, DevClock& clock, std::int64_t grace_ms, Log log)
    : accounts_(accounts), ads_(ads), clock_(clock), grace_ms_(grace_ms), log_(std::move(log)) {}

// Records and logs a refusal before answering 403. A network name that is not known gets its 404
// without passing through here.
S2sGame::Answer S2sGame::refuse(std::string_view network, std::string reason, std::string_view play_id) {
  ads_.note_refused(network, reason, play_id, clock_.now_ms());
  if (log_) log_("s2s " + std::string(network) + ": callback refused: " + reason);
  return Answer{403, std::move(reason), false};
}

// Parses each public key once and keeps it by key id. The returned pointer stays good after the
// lock is released, because the key lives in its own heap object and nothing here erases entries.
// Null means that the PEM text did not parse; that is not remembered, so the next call tries
// again.
const s2s::Key* S2sGame::public_key(const SigningKey& k) {
  std::lock_guard lock(keys_mutex_);
  auto it = keys_.find(k.key_id);
  if (it == keys_.end()) {
    auto parsed = s2s::Key::from_public_pem(k.public_pem);
    if (!parsed) return nullptr;
    it = keys_.emplace(k.key_id, std::make_unique<s2s::Key>(std::move(*parsed))).first;
  }
  return it->second.get();
}

// Works through the checks in order: form, key, signature, age, impression. The fields only serve
// to look up the key until the signature over them has been verified. Refusals say which check
// failed.
S2sGame::Answer S2sGame::callback(std::string_view network, std::string_view raw_query) {
  if (!is_ad_network(network)) return Answer{404, "no such network", false};
  const auto started = std::chrono::steady_clock::now();
  bool timed = false;
  const auto time_it = [&] {
    if (timed) return;
    timed = true;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::lock_guard lock(times_mutex_);
    // The cap bounds the memory that a long run can use.
    if (verify_ms_.size() < 1000000) verify_ms_.push_back(ms);
  };
  std::string why;
  const auto parsed = s2s::parse_query(raw_query, why);
  if (!parsed) return refuse(network, "malformed: " + why, "");
  const auto& f = parsed->fields;
  const std::int64_t now = clock_.now_ms();

  const auto key = ads_.key(f.key_id);
  // The key has to belong to the network in the path, so one network's key cannot vouch for
  // another's plays.
  if (!key || key->network != network) return refuse(network, "unknown key id", f.play_id);
  // A retired key still counts for kRetiredKeyMs, so callbacks signed shortly before a key change
  // are accepted.
  if (key->retired_ms && now - *key->retired_ms > kRetiredKeyMs) return refuse(network, "key retired", f.play_id);
  const s2s::Key* pub = public_key(*key);
  const bool good = pub && pub->verify(parsed->signed_bytes, parsed->signature);
  if (!good) {
    time_it();
    return refuse(network, "bad signature", f.play_id);
  }
  // The absolute difference limits timestamps in the future as well as those in the past.
  if (std::llabs(now - f.timestamp_ms) > kCallbackWindowMs) return refuse(network, "stale timestamp", f.play_id);
  const auto imp = ads_.impression(network, f.impression_id);
  if (!imp) return refuse(network, "impression unknown to " + std::string(network), f.play_id);
  if (imp->play_id != f.play_id || imp->user_id != f.user_id || imp->completed != true)
    return refuse(network, "callback does not match its impression", f.play_id);
  time_it();

  // From here the callback is genuine: its transaction (the impression) credits once.
  std::lock_guard lock(credit_mutex_);
  // Looked up under the same lock as the booking, so two copies arriving together cannot both get
  // past it. A duplicate is answered 200, which tells the network to stop sending.
  if (ads_.callback_done(network, f.impression_id)) {
    if (log_) log_("s2s " + std::string(network) + ": duplicate callback of " + f.impression_id + "; nothing credited");
    return Answer{200, "duplicate", false};
  }
  const auto booked = accounts_.book_play(f.user_id, network, f.play_id);
  if (booked.booking == PlayBooking::failed || booked.booking == PlayBooking::unknown_network) {
    // Not answered 200, so that the network sends it again.
    return Answer{500, "the account store failed", false};
  }
  const bool credited = booked.booking == PlayBooking::credited;
  // Comes after the booking, so a failed one returns above without being noted as verified and the
  // resent callback gets another try.
  ads_.note_verified(network, f.impression_id, f.play_id, f.user_id, credited, f.reward_amount, now);
  if (log_) {
    log_("s2s " + std::string(network) + ": play " + f.play_id + " of player " + std::to_string(f.user_id) +
         (credited ? " credited" : " verified, not credited (booked before or over the cap)"));
  }
  // Runs with credit_mutex_ held, so the hook must not call takes_report or callback, which lock
  // it too.
  if (credited && on_credit_ && booked.account) on_credit_(*booked.account);
  return Answer{200, credited ? "credited" : "not credited", credited};
}

// Works on a copy, since nth_element reorders its input. With an even count it gives the upper of
// the two middle values: 3 for 1, 2, 3, 4.
double S2sGame::median_verify_ms() {
  std::lock_guard lock(times_mutex_);
  if (verify_ms_.empty()) return 0;
  auto v = verify_ms_;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Counts the timings kept, which include callbacks refused for a bad signature, and stops growing
// at the cap.
std::size_t S2sGame::verified_count() {
  std::lock_guard lock(times_mutex_);
  return verify_ms_.size();
}

// The lock keeps a report from being noted in the middle of a callback's crediting.
bool S2sGame::takes_report(std::int64_t account_id, std::string_view network, std::string_view play_id) {
  if (!server_mode()) return false;
  std::lock_guard lock(credit_mutex_);
  ads_.note_report(account_id, network, play_id, clock_.now_ms());
  return true;
}

void S2sGame::mount(httplib::Server& api) {
  api.Get(R"(/s2s/([a-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!loopback_peer(req.remote_addr)) {
      res.status = 403;
      res.set_content("forbidden\n", "text/plain");
      return;
    }
    // Takes the query from the raw target, because decoded parameters would no longer be the bytes
    // that were signed.
    const auto q = req.target.find('?');
    const std::string_view raw =
        q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q + 1);
    const auto a = callback(req.matches[1].str(), raw);
    res.status = a.status;
    // Every 200 reads "ok", duplicates and uncredited plays included; the reason is sent only with
    // other statuses.
    res.set_content(a.status == 200 ? "ok\n" : "refused: " + a.reason + "\n", "text/plain");
  });
}

void S2sGame::mount_admin(httplib::Server& admin) {
  admin.Get("/admin/ledger", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("wallet").empty()) return json_reply(res, 400, {{"error", "'wallet' is required"}});
    const auto account = accounts_.find(req.get_param_value("wallet"));
    if (!account) return json_reply(res, 404, {{"error", "no account for that wallet"}});
    // Marks overdue plays as held before reading, so the rows and totals reflect the present
    // moment.
    ads_.mark_held(clock_.now_ms(), grace_ms_);
    json rows = json::array();
    double credited = 0;
    int n_credited = 0, n_held = 0;
    for (const auto& r : ads_.ledger(account->id)) {
      rows.push_back({{"play_id", r.play_id},
                      {"network", r.network},
                      {"impression_id", r.impression_id},
                      {"filled_at", r.filled_ms ? json(utc_text(*r.filled_ms)) : json(nullptr)},
                      {"completed", r.completed ? json(*r.completed) : json(nullptr)},
                      {"callback", r.callback},
                      {"report", r.report},
                      {"credited", r.credited},
                      {"amount", r.amount}});
      // Sums the amount of every row, whatever its credited state; the two counters below look at
      // that state.
      credited += r.amount;
      n_credited += r.credited == "yes" ? 1 : 0;
      n_held += r.credited == "held" ? 1 : 0;
    }
    json totals = {{"plays", rows.size()}, {"credited", n_credited}, {"held", n_held}, {"amount", credited}};
    json_reply(res, 200, {{"wallet", account->identifier}, {"plays", rows}, {"totals", totals}});
  });
  admin.Get("/admin/ledger/summary", [this](const httplib::Request&, httplib::Response& res) {
    ads_.mark_held(clock_.now_ms(), grace_ms_);
    const auto s = ads_.summary();
    json_reply(res, 200,
               {{"plays", s.plays},
                {"credited_once", s.credited_once},
                {"credited_twice", s.credited_twice},
                {"lost", s.lost},
                {"held", s.held},
                {"forged_refused", s.forged_refused},
                {"callbacks_verified", s.callbacks_verified},
                {"callbacks_missing", s.callbacks_missing},
                {"reports_missing", s.reports_missing}});
  });
  // Decides how reports are treated from the next one on; callback() does not consult the mode.
  admin.Post("/admin/ads/mode", [this](const httplib::Request& req, httplib::Response& res) {
    const auto m = req.get_param_value("mode");
    if (m != "server" && m != "local") return json_reply(res, 400, {{"error", "'mode' must be server or local"}});
    set_server_mode(m == "server");
    json_reply(res, 200, {{"mode", m}});
  });
}

}  // namespace crowns::devserver
