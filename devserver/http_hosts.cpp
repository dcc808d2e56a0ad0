// [SECTION] Answers
// [SECTION] The request wrapper
// [SECTION] Mounting the hosts
// [SECTION] Admin routes
// [SECTION] HttpHosts
#include "devserver/http_hosts.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>

#include "devserver/http_routes.hpp"
#include "devserver/http_server.hpp"
#include "devserver/loopback_guard.hpp"

namespace crowns::devserver {
namespace http {

// ---------------------------------------------------------------------------------------------
// [SECTION] Answers
// ---------------------------------------------------------------------------------------------

void reply_text(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "text/html; charset=UTF-8");
}

void reply_json(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, "application/json");
}

void reply_html(httplib::Response& res, int status, std::string_view title, const std::string& body_html) {
  const std::string t = html_escape(title);
  reply_text(res, status,
             "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + t +
                 "</title></head>\n<body style=\"font-family: sans-serif; max-width: 40em; margin: 2em auto\">\n<h1>" +
                 t + "</h1>\n" + body_html +
                 "\n<p><small>crowns-devserver: a development peer, not the live service."
                 "</small></p>\n</body></html>\n");
}

void reply_record(Call& c, int status, const ReplyRecord& record) {
  if (const auto key = record.misread_key()) {
    if (c.ctx.log) c.ctx.log("http: reply record of " + c.req.path + " would misread " + *key);
    return reply_text(c.res, 500, "server fault: the reply would misread " + *key);
  }
  reply_text(c.res, status, record.str());
}

std::string Call::reported_ip(const ResolvedProfile& p) const {
  if (auto own = p.text("ipaddress"); !own.empty()) return own;
  if (auto ip = ctx.controls.public_ip(); !ip.empty()) return ip;
  // Loopback peers report "127.0.0.1"; anything unusable is reported as nothing, which
  // the app treats as "find the address yourself".
  return is_ip_text(req.remote_addr) ? req.remote_addr : std::string();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The request wrapper
// ---------------------------------------------------------------------------------------------

namespace {

bool is_form(std::string_view content_type) { return content_type.starts_with("application/x-www-form-urlencoded"); }

void serve(Context& ctx, HttpHost host, const httplib::Request& req, httplib::Response& res, const Endpoint& endpoint) {
  LoggedRequest entry;
  entry.host = host;
  entry.method = req.method;
  entry.path = req.path;
  entry.remote = req.remote_addr;
  entry.content_type = req.get_header_value("Content-Type");
  if (const auto q = req.target.find('?'); q != std::string::npos)
    entry.query = parse_form(std::string_view(req.target).substr(q + 1));
  if (req.method == "POST" && is_form(entry.content_type)) entry.fields = parse_form(req.body);
  entry.body_cut = req.body.size() > HttpControls::kMaxLoggedBody;
  entry.body = req.body.substr(0, HttpControls::kMaxLoggedBody);

  auto forced = ctx.controls.take_forced(req.path);
  if (!forced || forced->handled) {
    try {
      Call call{req, res, ctx, entry.query, entry.fields};
      endpoint(call);
    } catch (const std::exception& e) {
      if (ctx.log) ctx.log("http: " + req.path + " failed: " + e.what());
      reply_text(res, 500, "server fault");
    }
  }
  if (forced) {
    entry.forced = true;
    res.status = forced->status;
    res.set_content(std::move(forced->body), forced->content_type);
  }
  if (res.status < 0) res.status = 200;
  entry.status = res.status;
  if (ctx.log) {
    ctx.log("http " + std::string(host_name(host)) + ": " + req.method + " " + req.path + " -> " +
            std::to_string(res.status) + (entry.forced ? " (forced)" : ""));
  }
  ctx.controls.record(std::move(entry));
}

}  // namespace

void add_route(httplib::Server& server, HttpHost host, Methods methods, const std::string& pattern,
               std::shared_ptr<Context> ctx, Endpoint endpoint) {
  auto handler = [host, ctx = std::move(ctx), endpoint = std::move(endpoint)](
                     const httplib::Request& req, httplib::Response& res) { serve(*ctx, host, req, res, endpoint); };
  if (methods != Methods::post) server.Get(pattern, handler);
  if (methods != Methods::get) server.Post(pattern, handler);
}

}  // namespace http

// ---------------------------------------------------------------------------------------------
// [SECTION] Mounting the hosts
// ---------------------------------------------------------------------------------------------

namespace {

// The largest body any host takes; the app's largest is the device report, a few KiB.
// (httplib refuses form bodies above 8 KiB on its own.)
constexpr std::size_t kMaxBody = 1024 * 1024;

// Each connection holds one worker thread for as long as it is open, idle or not: the pool
// takes 64 idle connections with room to spare for the requests that come meanwhile.
constexpr std::size_t kWorkers = 80;
// A connection that sends no byte of a request for this long is closed, before its first
// request and between requests alike, so that silent connections give their workers back.
constexpr int kHeaderSeconds = 2;

void configure(httplib::Server& s) {
  install_request_prelude(s);
  make_ports_exclusive(s);
  s.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  s.set_payload_max_length(kMaxBody);
  s.set_read_timeout(kHeaderSeconds);
  s.set_write_timeout(5);
  s.set_keep_alive_timeout(kHeaderSeconds);
  // Headers and body leave in separate writes; without this a kept-alive client waits for
  // its own delayed acknowledgement before the body of every answer.
  s.set_tcp_nodelay(true);
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    http::reply_text(res, 500, "server fault");
  });
}

// After every endpoint: an unknown path is answered 404, and still logged, so that a test
// sees a request that went to the wrong place.
void add_fallback(httplib::Server& s, HttpHost host, const std::shared_ptr<http::Context>& ctx) {
  http::add_route(s, host, http::Methods::both, ".*", ctx, [host](http::Call& c) {
    http::reply_text(
        c.res, 404,
        "no such endpoint on the " + std::string(host_name(host)) + " host: " + http::html_escape(c.req.path));
  });
}

}  // namespace

void mount_http_hosts(httplib::Server& api, httplib::Server& web, httplib::Server& web2, AccountStore& store,
                      HttpState& state, HttpControls& controls, HttpLogFn log, const MountFn& more_api) {
  auto ctx = std::make_shared<http::Context>(http::Context{store, state, controls, std::move(log)});
  configure(api);
  configure(web);
  configure(web2);
  http::mount_api(api, ctx);
  http::mount_web(web, ctx);
  http::mount_web2(web2, ctx);
  if (more_api) more_api(api);
  add_fallback(api, HttpHost::api, ctx);
  add_fallback(web, HttpHost::web, ctx);
  add_fallback(web2, HttpHost::web2, ctx);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Admin routes
// ---------------------------------------------------------------------------------------------

namespace {

using nlohmann::json;

// Request texts may hold any bytes; invalid UTF-8 is replaced rather than thrown over.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void admin_reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(dump(body), "application/json");
}

void admin_bad(httplib::Response& res, const std::string& why) { admin_reply(res, 400, {{"error", why}}); }

json fields_json(const http::Fields& fields) {
  json out = json::array();
  for (const auto& f : fields) out.push_back(json::array({f.name, f.value}));
  return out;
}

json forced_json(const ForcedAnswer& a) {
  return {{"status", a.status},
          {"body", a.body},
          {"content_type", a.content_type},
          {"times", a.times == 0 ? json("always") : json(a.times)},
          {"handled", a.handled}};
}

// Reads scope and key; false (with the answer given) when they do not fit.
bool read_scope(const httplib::Request& req, httplib::Response& res, ProfileScope& scope, std::string& key) {
  const auto s = parse_scope(req.get_param_value("scope"));
  if (!s) return admin_bad(res, "'scope' must be all, device or wallet"), false;
  scope = *s;
  key = req.get_param_value("key");
  if (scope != ProfileScope::all && key.empty()) return admin_bad(res, "a device or wallet scope needs 'key'"), false;
  return true;
}

template <class F>
auto guarded(F f) {
  return [f](const httplib::Request& req, httplib::Response& res) {
    try {
      f(req, res);
    } catch (const std::exception& e) {
      admin_reply(res, 500, {{"error", e.what()}});
    }
  };
}

}  // namespace

void mount_http_admin(httplib::Server& admin, HttpControls& controls) {
  HttpControls* c = &controls;

  admin.Post("/admin/http/profile", guarded([c](const httplib::Request& req, httplib::Response& res) {
               ProfileScope scope{};
               std::string key;
               if (!read_scope(req, res, scope, key)) return;
               ProfileValues values;
               for (const auto& [name, value] : req.params) {
                 if (name != "scope" && name != "key") values[name] = value;
               }
               if (values.empty()) return admin_bad(res, "no profile value given");
               if (auto why = c->set_profile(scope, key, values)) return admin_bad(res, *why);
               admin_reply(res, 200, c->profile(scope, key));
             }));
  admin.Post("/admin/http/profile/clear", guarded([c](const httplib::Request& req, httplib::Response& res) {
               ProfileScope scope{};
               std::string key;
               if (!read_scope(req, res, scope, key)) return;
               c->clear_profile(scope, key);
               admin_reply(res, 200, {{"cleared", true}});
             }));
  admin.Get("/admin/http/profile", guarded([c](const httplib::Request& req, httplib::Response& res) {
              ProfileScope scope{};
              std::string key;
              if (!read_scope(req, res, scope, key)) return;
              admin_reply(res, 200, c->profile(scope, key));
            }));
  admin.Get("/admin/http/resolved", guarded([c](const httplib::Request& req, httplib::Response& res) {
              admin_reply(res, 200,
                          c->resolve(req.get_param_value("device_id"), req.get_param_value("wallet")).values());
            }));
  admin.Post("/admin/http/public-ip", guarded([c](const httplib::Request& req, httplib::Response& res) {
               const auto ip = req.get_param_value("ip");
               if (!ip.empty() && !http::is_ip_text(ip)) return admin_bad(res, "'ip' must be an IPv4 or IPv6 address");
               c->set_public_ip(ip);
               admin_reply(res, 200, {{"ip", ip}});
             }));
  admin.Post("/admin/http/force", guarded([c](const httplib::Request& req, httplib::Response& res) {
               const auto path = req.get_param_value("path");
               if (path.empty() || path.front() != '/') return admin_bad(res, "'path' must start with '/'");
               ForcedAnswer a;
               const auto answer = req.get_param_value("answer");
               if (answer == "empty") {
                 a.body.clear();
               } else if (answer == "lost") {
                 a.body.clear();
                 a.handled = true;
               } else if (answer == "wrong_version") {
                 a.body = "wrong_version";
               } else if (answer.empty() || answer == "body") {
                 a.body = req.get_param_value("body");
               } else {
                 return admin_bad(res, "'answer' must be empty, lost, wrong_version or body");
               }
               if (req.has_param("status")) {
                 const auto s = http::parse_int32(req.get_param_value("status"));
                 if (!s || *s < 100 || *s > 599) return admin_bad(res, "'status' must be 100..599");
                 a.status = *s;
               }
               if (req.has_param("content_type")) a.content_type = req.get_param_value("content_type");
               if (a.content_type.find_first_of("\r\n") != std::string::npos)
                 return admin_bad(res, "bad 'content_type'");
               const auto times = req.get_param_value("times");
               if (times == "always") {
                 a.times = 0;
               } else if (!times.empty()) {
                 const auto n = http::parse_int32(times);
                 if (!n || *n < 1) return admin_bad(res, "'times' must be a positive number or always");
                 a.times = *n;
               }
               c->force(path, a);
               json out = forced_json(a);
               out["path"] = path;
               admin_reply(res, 200, out);
             }));
  admin.Post("/admin/http/force/clear", guarded([c](const httplib::Request& req, httplib::Response& res) {
               c->clear_forced(req.get_param_value("path"));
               admin_reply(res, 200, {{"cleared", true}});
             }));
  admin.Get("/admin/http/forced", guarded([c](const httplib::Request&, httplib::Response& res) {
              json out = json::object();
              for (const auto& [path, answers] : c->forced()) {
                json list = json::array();
                for (const auto& a : answers) list.push_back(forced_json(a));
                out[path] = list;
              }
              admin_reply(res, 200, out);
            }));
  admin.Get("/admin/http/log", guarded([c](const httplib::Request& req, httplib::Response& res) {
              std::uint64_t after = 0;
              if (req.has_param("after")) {
                const auto n = http::parse_id(req.get_param_value("after"));
                if (!n && req.get_param_value("after") != "0")
                  return admin_bad(res, "'after' must be a sequence number");
                after = n ? static_cast<std::uint64_t>(*n) : 0;
              }
              const auto path = req.get_param_value("path");
              const auto host = req.get_param_value("host");
              json out = json::array();
              for (const auto& e : c->requests(after)) {
                if (!path.empty() && e.path != path) continue;
                if (!host.empty() && host_name(e.host) != host) continue;
                out.push_back({{"seq", e.seq},
                               {"host", host_name(e.host)},
                               {"method", e.method},
                               {"path", e.path},
                               {"content_type", e.content_type},
                               {"remote", e.remote},
                               {"query", fields_json(e.query)},
                               {"fields", fields_json(e.fields)},
                               {"body", e.body},
                               {"body_cut", e.body_cut},
                               {"status", e.status},
                               {"forced", e.forced}});
              }
              admin_reply(res, 200, out);
            }));
  admin.Post("/admin/http/log/clear", guarded([c](const httplib::Request&, httplib::Response& res) {
               c->clear_log();
               admin_reply(res, 200, {{"cleared", true}});
             }));
}

void mount_consent_admin(httplib::Server& admin, HttpState& state) {
  HttpState* st = &state;
  admin.Get("/admin/http/consent", guarded([st](const httplib::Request& req, httplib::Response& res) {
              const auto id = http::parse_id(req.get_param_value("user_id"));
              if (!id) return admin_bad(res, "'user_id' must be an account id");
              const auto result = st->consent(*id);
              admin_reply(res, 200, {{"user_id", *id}, {"result", result ? json(*result) : json(nullptr)}});
            }));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] HttpHosts
// ---------------------------------------------------------------------------------------------

HttpHosts::HttpHosts(AccountStore& store, HttpState& state, HttpControls& controls, HttpLogFn log,
                     const MountFn& more_api) {
  for (auto& s : servers_) s = std::make_unique<httplib::Server>();
  log_ = log;
  mount_http_hosts(*servers_[0], *servers_[1], *servers_[2], store, state, controls, std::move(log), more_api);
}

// Destroying a std::thread that is still joinable ends the program, so the loops are stopped and
// joined first.
HttpHosts::~HttpHosts() { stop(); }

std::optional<std::string> HttpHosts::start(const std::string& address, std::uint16_t api_port, std::uint16_t web_port,
                                            std::uint16_t web2_port) {
  const std::uint16_t wanted[3] = {api_port, web_port, web2_port};
  const char* names[3] = {"api", "web", "web2"};
  for (int i = 0; i < 3; ++i) {
    auto& s = *servers_[i];
    if (wanted[i] == 0) {
      const int bound = s.bind_to_any_port(address);
      if (bound > 0) ports_[i] = static_cast<std::uint16_t>(bound);
    } else if (s.bind_to_port(address, wanted[i])) {
      ports_[i] = wanted[i];
    }
    if (ports_[i] == 0) {
      stop();
      return std::string("http ") + names[i] + ": cannot bind " + address + ":" + std::to_string(wanted[i]);
    }
  }
  for (int i = 0; i < 3; ++i) {
    install_request_prelude(*servers_[i], loopback_check(address, ports_[i], log_));
    threads_[i] = std::thread([s = servers_[i].get()] { s->listen_after_bind(); });
  }
  // httplib's stop() only reaches a server whose loop has begun, so start() returns once
  // every loop runs; a stop() straight after it then cannot miss one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (auto& s : servers_) {
    while (!s->is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return std::nullopt;
}

void HttpHosts::stop() {
  for (int i = 0; i < 3; ++i) {
    if (threads_[i].joinable()) {
      servers_[i]->stop();
      threads_[i].join();
    }
  }
}

}  // namespace crowns::devserver
