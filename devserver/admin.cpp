/*
 * Serves the admin routes over HTTP and turns each request into calls on the game server or the
 * account store, answering in JSON except for the HTML index page. A request first passes the
 * check that start() installs, the loopback rule and then the token rule. Its handler then reads
 * the text parameters with strict parsers that yield nothing on bad input, so a 400 goes out
 * before anything is changed. The push routes hand the number of connections reached to one
 * helper, which picks 200 or 404. The constructor mounts the routes; start() binds, installs the
 * check and only then listens on its own thread, which stop() joins.
 */
#include "devserver/admin.hpp"

#include <map>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <type_traits>

#include "devserver/admin_index.hpp"
#include "devserver/admin_token.hpp"
#include "devserver/http_server.hpp"
#include "devserver/loopback_guard.hpp"
#include "wire/tag.hpp"

namespace crowns::devserver {
namespace {

// Separators are dropped before the digits are paired, so "00 00 00 03" and "00000003" both give
// the four bytes 0, 0, 0, 3. An empty text gives an empty vector, not a failure; a caller that
// needs bytes has to test for that itself.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (const char ch : text) {
    if (ch == ' ' || ch == ':' || ch == '\n') continue;  // allow "00 00 00 03"
    digits.push_back(ch);
  }
  // An odd count leaves half a byte, so "123" is refused as a whole and not padded.
  if (digits.size() % 2 != 0) return std::nullopt;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    std::uint8_t b = 0;
    const auto [p, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, b, 16);
    // from_chars stops quietly at the first character it cannot use: "1g" parses as 1 with p one
    // short of the end. Comparing p catches that, while ec catches a pair that starts with a bad
    // character.
    if (ec != std::errc{} || p != digits.data() + i + 2) return std::nullopt;
    out.push_back(b);
  }
  return out;
}

// Parses the whole text or nothing: "12ms" stops before the end and is refused, and so are a
// leading space, a plus sign and a value that T cannot hold, such as 70000 for a 16-bit code. The
// base counts for whole numbers only.
template <class T>
std::optional<T> number(const std::string& text, int base = 10) {
  T v{};
  std::from_chars_result res;
  // The floating-point overload of from_chars takes no integer base, so the two calls must be
  // split at compile time for the template to build with double.
  if constexpr (std::is_floating_point_v<T>) {
    res = std::from_chars(text.data(), text.data() + text.size(), v);
  } else {
    res = std::from_chars(text.data(), text.data() + text.size(), v, base);
  }
  const auto [p, ec] = res;
  if (text.empty() || ec != std::errc{} || p != text.data() + text.size()) return std::nullopt;
  return v;
}

void reply(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void bad(httplib::Response& res, const std::string& why) { reply(res, 400, {{"error", why}}); }

// Turns a count of reached connections into the answer. Zero is a 404, so that a script notices a
// wrong 'to' from the status alone.
void sent(httplib::Response& res, std::size_t n) {
  if (n == 0) return reply(res, 404, {{"sent", 0}, {"error", "no connected player matches"}});
  reply(res, 200, {{"sent", n}});
}

// The parameters that every push shares, read and checked in one place.
struct PushParams {
  std::string to;
  std::uint16_t tag = 0;
  std::uint8_t flags = 0;
  std::optional<std::uint16_t> code;
  std::vector<std::uint8_t> payload;
  wire::Channel channel = wire::Channel::tcp;
};

// On a bad parameter this writes the 400 into res itself and returns nothing, so a caller just
// skips its push and must not write another answer. Optional parameters are checked whenever they
// are present, even for routes that then ignore them: a push/update with a malformed payload is
// still refused.
std::optional<PushParams> read_push(const httplib::Request& req, httplib::Response& res, bool needs_tag) {
  PushParams p;
  p.to = req.get_param_value("to");
  // The comma expression writes the error answer first and then yields the empty result.
  // get_param_value gives an empty text for an absent parameter, so absent and empty are refused
  // alike.
  if (p.to.empty()) return bad(res, "missing 'to'"), std::nullopt;
  if (needs_tag) {
    const auto tag = wire::parse_tag(req.get_param_value("tag"));
    if (!tag) return bad(res, "missing or unknown 'tag'"), std::nullopt;
    p.tag = *tag;
  }
  if (req.has_param("flags")) {
    // Read in base 16 without a 0x prefix: flags=10 sets the value 16, and flags=100 is refused
    // because it does not fit in eight bits.
    const auto f = number<std::uint8_t>(req.get_param_value("flags"), 16);
    if (!f) return bad(res, "'flags' must be two hex digits"), std::nullopt;
    p.flags = *f;
  }
  if (req.has_param("code")) {
    const auto c = number<std::uint16_t>(req.get_param_value("code"));
    if (!c) return bad(res, "'code' must be 0..65535"), std::nullopt;
    p.code = *c;
  }
  if (req.has_param("payload")) {
    auto bytes = from_hex(req.get_param_value("payload"));
    if (!bytes) return bad(res, "'payload' must be hex"), std::nullopt;
    p.payload = std::move(*bytes);
  }
  // An absent or empty channel keeps the TCP default set in PushParams; any other unknown text is
  // an error and does not fall back to TCP.
  const std::string channel = req.get_param_value("channel");
  if (channel == "udp")
    p.channel = wire::Channel::udp;
  else if (!channel.empty() && channel != "tcp")
    return bad(res, "'channel' must be tcp or udp"), std::nullopt;
  return p;
}

}  // namespace

AdminServer::AdminServer(GameServer& game, AccountStore& store, LogFn log)
    : game_(game),
      store_(store),
      log_(std::move(log)),
      http_(std::make_unique<httplib::Server>()),
      token_(make_admin_token()) {
  // No check is given here, because the loopback check needs the port and that is known only after
  // binding. start() installs the prelude a second time, with the check.
  install_request_prelude(*http_);
  make_ports_exclusive(*http_);
  routes();
}

AdminServer::~AdminServer() { stop(); }

void AdminServer::routes() {
  auto& s = *http_;
  s.Get("/admin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(admin_index_html(), "text/html; charset=UTF-8");
  });
  // Builds the list from what connections() returns at the time of the request. With no connection
  // the answer is an empty array and status 200, unlike the push routes, which answer 404 when
  // nobody matches.
  s.Get("/admin/connections", [this](const httplib::Request&, httplib::Response& res) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& c : game_.connections()) {
      list.push_back({{"id", c.id},
                      {"slot", c.slot},
                      {"port", c.port},
                      {"client", c.client_number},
                      {"peer", c.peer},
                      {"handshake_done", c.handshake_done},
                      {"identifier", c.identifier},
                      {"last_in", c.last_in},
                      {"last_out", c.last_out}});
    }
    reply(res, 200, list);
  });
  s.Post("/admin/push/signal", [this](const httplib::Request& req, httplib::Response& res) {
    // Flags are fixed at 0 and no ping code is passed, so 'flags' and 'code' in the request have
    // no effect on this route.
    if (auto p = read_push(req, res, true)) sent(res, game_.push_message(p->to, p->channel, p->tag, 0, {}, p->payload));
  });
  s.Post("/admin/push/update", [this](const httplib::Request& req, httplib::Response& res) {
    // Only 'to' reaches the game server here; the content of the update is not taken from the
    // request.
    if (auto p = read_push(req, res, false)) sent(res, game_.push_update(p->to));
  });
  s.Post("/admin/push/version-mismatch", [this](const httplib::Request& req, httplib::Response& res) {
    if (auto p = read_push(req, res, false)) {
      sent(res, game_.push_message(p->to, p->channel, wire::to_u16(wire::Tag::VERSION_MISSMATCH), 0, {}, p->payload));
    }
  });
  s.Post("/admin/push/ping", [this](const httplib::Request& req, httplib::Response& res) {
    if (auto p = read_push(req, res, true)) {
      // The ping flag is set whatever 'flags' says, and a missing code becomes 1, so the code is
      // present whenever this route sends.
      sent(res, game_.push_message(p->to, p->channel, p->tag, wire::flag::ping, p->code.value_or(1), p->payload));
    }
  });
  s.Post("/admin/push/message", [this](const httplib::Request& req, httplib::Response& res) {
    if (auto p = read_push(req, res, true)) {
      // The ping code's presence follows the flags, as it does on the wire.
      std::optional<std::uint16_t> code;
      // A code without the ping flag is dropped, and the flag without a code sends 1. With the
      // flag set and code=7 the message carries 7.
      if ((p->flags & wire::flag::ping) != 0) code = p->code.value_or(1);
      sent(res, game_.push_message(p->to, p->channel, p->tag, p->flags, code, p->payload));
    }
  });
  s.Post("/admin/push/raw", [this](const httplib::Request& req, httplib::Response& res) {
    const auto to = req.get_param_value("to");
    const auto bytes = from_hex(req.get_param_value("hex"));
    // from_hex accepts an empty text, so emptiness needs its own test. The order matters too:
    // bytes may be looked into only after it is known to hold a value.
    if (to.empty() || !bytes || bytes->empty()) return bad(res, "needs 'to' and non-empty hex 'hex'");
    sent(res, game_.push_raw(to, *bytes));
  });
  s.Post("/admin/slots/refuse", [this](const httplib::Request& req, httplib::Response& res) {
    const auto slot = number<int>(req.get_param_value("slot"));
    // Anything but "0" means refuse, an absent parameter included, so a bare slot=N turns
    // handshakes away and refused=0 lets them in again.
    const bool refused = req.get_param_value("refused") != "0";
    // The slot is parsed before the game server is asked, and the || keeps an empty optional from
    // being read. A number that set_slot_refused rejects gets the same answer as a text that is no
    // number.
    if (!slot || !game_.set_slot_refused(*slot, refused)) return bad(res, "unknown 'slot'");
    reply(res, 200, {{"slot", *slot}, {"refused", refused}});
  });
  s.Post("/admin/rates", [this](const httplib::Request& req, httplib::Response& res) {
    // The presence of 'network' picks the form of the request: with it the per-network crowns are
    // set and 'name' and 'value' are not looked at; without it a named rate is set.
    if (req.has_param("network")) {
      const auto v = number<double>(req.get_param_value("crowns_per_ad"));
      if (!v) return bad(res, "'crowns_per_ad' must be a number");
      store_.set_network_crowns(req.get_param_value("network"), *v);
      return reply(res, 200, {{"network", req.get_param_value("network")}, {"crowns_per_ad", *v}});
    }
    const auto name = req.get_param_value("name");
    const auto v = number<double>(req.get_param_value("value"));
    if (name.empty() || !v) return bad(res, "needs 'name' and a numeric 'value'");
    store_.set_rate(name, *v);
    reply(res, 200, {{"name", name}, {"value", *v}});
  });
  // A player's figures, by wallet: crowns=25000&lifetime_crowns=...; the next balance update
  // or login reply carries them.
  s.Post("/admin/player", [this](const httplib::Request& req, httplib::Response& res) {
    const auto a = store_.find(req.get_param_value("wallet"));
    if (!a) return bad(res, "needs the 'wallet' of an account");
    // All fields are collected and checked before the store is called once. With
    // crowns=25000&lifetime_crowns=abc the answer is 400 and crowns stays as it was.
    std::map<std::string, double, std::less<>> figures;
    for (const auto& [name, value] : req.params) {
      // Every parameter other than the wallet is taken as a figure, so a misspelt name is reported
      // and not silently ignored.
      if (name == "wallet") continue;
      if (!AccountStore::is_figure(name)) return bad(res, "unknown figure '" + name + "'");
      const auto v = number<double>(value);
      if (!v) return bad(res, "'" + name + "' must be a number");
      figures[name] = *v;
    }
    // A request with only a wallet leaves the map empty and is refused before the store is asked
    // to write.
    if (figures.empty() || !store_.set_figures(a->id, figures)) return bad(res, "needs a figure to set");
    nlohmann::json out = {{"wallet", a->identifier}};
    for (const auto& [name, v] : figures) out[name] = v;
    reply(res, 200, out);
  });
  // A pending reward of a player: recorded_at "yyyy-MM-dd HH:mm:ss" (UTC), amount, status.
  s.Post("/admin/pending", [this](const httplib::Request& req, httplib::Response& res) {
    const auto a = store_.find(req.get_param_value("wallet"));
    if (!a) return bad(res, "needs the 'wallet' of an account");
    const auto amount = number<double>(req.get_param_value("amount"));
    const std::string at = req.get_param_value("recorded_at");
    // has_param tells an absent status from an empty one, since get_param_value returns an empty
    // text for both. Only the absent one becomes "pending".
    const std::string status = req.has_param("status") ? req.get_param_value("status") : "pending";
    if (!amount || at.empty() || at.find_first_of("#;") != std::string::npos ||
        status.find_first_of("#;") != std::string::npos)
      return bad(res, "needs 'recorded_at' and a numeric 'amount'; neither it nor 'status' may hold # or ;");
    if (!store_.add_pending(a->id, at, *amount, status)) return bad(res, "not stored");
    reply(res, 200, {{"wallet", a->identifier}, {"recorded_at", at}, {"amount", *amount}, {"status", status}});
  });
  // Reward receipts on or off for what the game slots handle next (an old server when off).
  s.Post("/admin/game/receipts", [this](const httplib::Request& req, httplib::Response& res) {
    const auto on = req.get_param_value("on");
    // Only the exact texts "1" and "0" pass, so a forgotten parameter is an error here and does
    // not switch anything.
    if (on != "1" && on != "0") return bad(res, "needs 'on' = 1 or 0");
    game_.set_reward_receipts(on == "1");
    if (log_) log_(on == "1" ? "admin: reward receipts on" : "admin: reward receipts off");
    reply(res, 200, {{"receipts", on == "1"}});
  });
  // The answers of the next WITHDRAW messages are lost (the withdrawal is still handled).
  s.Post("/admin/game/lose-withdraw-answer", [this](const httplib::Request& req, httplib::Response& res) {
    // The default is wrapped in an optional so that both arms of the choice have one type. A
    // present but malformed 'times' stays empty and is refused, and does not turn into 1.
    const auto times = req.has_param("times") ? number<int>(req.get_param_value("times")) : std::optional<int>(1);
    if (!times || *times < 0) return bad(res, "'times' must be a whole number, 0 or more");
    game_.lose_withdraw_answers(*times);
    if (log_) log_("admin: the answers of the next " + std::to_string(*times) + " withdrawals are lost");
    reply(res, 200, {{"times", *times}});
  });
  // Every booked advert report of a player, in the order booked; old-style ones without a
  // play id.
  s.Get("/admin/ads/plays", [this](const httplib::Request& req, httplib::Response& res) {
    const auto a = store_.find(req.get_param_value("wallet"));
    if (!a) return bad(res, "needs the 'wallet' of an account");
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : store_.advert_plays(a->id)) {
      // Both arms are made json values because a conditional needs a common type; a play without
      // an id is shown as null and keeps its key.
      list.push_back({{"play_id", p.play_id ? nlohmann::json(*p.play_id) : nlohmann::json(nullptr)},
                      {"network", p.network},
                      {"credited", p.credited},
                      {"at", p.at}});
    }
    reply(res, 200, list);
  });
  s.Post("/admin/push/deleted", [this](const httplib::Request& req, httplib::Response& res) {
    if (auto p = read_push(req, res, false)) {
      sent(res, game_.push_message(p->to, p->channel, wire::to_u16(wire::Tag::DELETE_ACCOUNT), 0, {}, p->payload));
    }
  });
}

// Returns nothing on success and the error text when binding fails. In that case no thread has
// been started, so a later stop() does nothing.
std::optional<std::string> AdminServer::start(const std::string& address, std::uint16_t port) {
  if (port == 0) {
    // With port 0 the system picks the port, and port_ takes the one really bound, which both
    // port() and the loopback check need.
    const int bound = http_->bind_to_any_port(address);
    if (bound <= 0) return "admin: cannot bind " + address;
    port_ = static_cast<std::uint16_t>(bound);
  } else {
    if (!http_->bind_to_port(address, port)) return "admin: cannot bind " + address + ":" + std::to_string(port);
    port_ = port;
  }
  // The loopback names and origins first, then a browser's token.
  install_request_prelude(*http_,
                          [loopback = loopback_check(address, port_, log_), token = token_,
                           log = log_](const httplib::Request& req) -> std::optional<std::string> {
                            // The first refusal wins, so a request that fails the loopback rule
                            // never gets as far as the token comparison.
                            if (auto why = loopback(req)) return why;
                            auto why = admin_token_refusal(req.method, req.path, req.get_header_value("Origin"),
                                                           req.get_header_value("Sec-Fetch-Site"),
                                                           req.get_header_value(kAdminTokenHeader), token);
                            if (why && log) log("refused " + req.method + " " + req.path + ": " + *why);
                            // Answers go uncompressed: on loopback compression only costs time, and httplib's
                            // brotli, which a browser asks for, takes most of a second for the dashboard's
                            // list of a thousand players. (httplib hands the step a const view of a request
                            // that is its own and not const, as the body-length step above relies on too.)
                            if (!why) const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
                            return why;
                          });
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // A stop() before the thread is listening would be lost, so start returns only once it is.
  while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::nullopt;
}

// May be called again, or without a successful start(), since the thread is joinable only between
// the two. The join means that no handler is still using the game server or the store when this
// returns, which the destructor relies on.
void AdminServer::stop() {
  if (!thread_.joinable()) return;
  http_->stop();
  thread_.join();
}

}  // namespace crowns::devserver
