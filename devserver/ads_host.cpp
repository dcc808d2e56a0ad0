/*
 * Plays the part of three advert networks for the dev server: it grants fills, records how a play
 * ended and then calls the game server back with a signed query. A fill stores an impression,
 * complete closes it and queues a job, and one sender thread delivers the jobs when they fall due,
 * retrying failures with growing pauses. HTTP threads and the sender share two locks: mutex_
 * covers the settings, the random generator and the game server's address, while jobs_mutex_
 * covers the queue and the stop flag. Waits are given in dev-clock time and converted before
 * anything really sleeps.
 */
#include "devserver/ads_host.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "devserver/http_server.hpp"
#include "devserver/loopback_guard.hpp"
#include "devserver/s2s_sign.hpp"

namespace crowns::devserver {

namespace {

using nlohmann::json;

// The replace handler puts a substitute character where a text is not valid UTF-8. Replies can
// echo parts of the request, such as its path, and the default handler would throw on such bytes.
void json_reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// Gives the position that settings_ is indexed with, so the settings follow the order of
// kAdNetworks. Callers must check for -1 before indexing.
int index_of(std::string_view network) {
  for (int i = 0; i < 3; ++i) {
    if (network == kAdNetworks[i]) return i;
  }
  return -1;
}

// A play id as the game server books it: 1 to 64 of [0-9A-Za-z-].
bool valid_play_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '-';
  });
}

// Takes a text only if all of it is a number.
std::optional<double> number(const std::string& s) {
  double v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "nan" and "inf". NaN compares false with everything, so it would slip
  // through a range test like *v < 0 || *v > 1; the finite check stops it here.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> whole(const std::string& s) {
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Two 64-bit draws give 16 hex digits each, lowest four bits first, so an id is "imp-" and 32
// digits. The generator is changed by this, so the caller holds mutex_ when passing rng_.
std::string new_impression_id(std::mt19937_64& rng) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "imp-";
  for (int i = 0; i < 2; ++i) {
    auto v = rng();
    for (int k = 0; k < 16; ++k, v >>= 4) out += hex[v & 15];
  }
  return out;
}

json settings_json(const AdNetworkSettings& s) {
  return {{"fill", s.fill},         {"latency_ms", s.latency_ms},
          {"expiry_s", s.expiry_s}, {"duration_s", s.duration_s},
          {"callback", s.callback}, {"retry_hours", s.retry_hours}};
}

}  // namespace

AdsHost::AdsHost(AccountStore& accounts, AdsStore& ads, DevClock& clock, std::int64_t grace_ms, Log log)
    : accounts_(accounts),
      ads_(ads),
      clock_(clock),
      grace_ms_(grace_ms),
      log_(std::move(log)),
      http_(std::make_unique<httplib::Server>()) {
  routes();
}

AdsHost::~AdsHost() { stop(); }

// Address and port change together under the lock, so the sender never pairs a new address with an
// old port. Until this is called with a port other than 0, delivery attempts count as failed.
void AdsHost::set_game_server(std::string address, std::uint16_t api_port) {
  std::lock_guard lock(mutex_);
  game_address_ = std::move(address);
  game_port_ = api_port;
}

// Returns a copy, so a handler works with one consistent set of values even if an admin request
// changes them meanwhile. An unknown network gets the defaults.
AdNetworkSettings AdsHost::settings(std::string_view network) {
  std::lock_guard lock(mutex_);
  const int i = index_of(network);
  return i < 0 ? AdNetworkSettings{} : settings_[i];
}

void AdsHost::set_settings(std::string_view network, const AdNetworkSettings& s) {
  std::lock_guard lock(mutex_);
  if (const int i = index_of(network); i >= 0) settings_[i] = s;
}

// Counts jobs waiting for their time or a retry. The one being sent at the moment has been taken
// off the queue and is not included.
std::size_t AdsHost::queued() {
  std::lock_guard lock(jobs_mutex_);
  return jobs_.size();
}

void AdsHost::routes() {
  auto& s = *http_;
  install_request_prelude(s);
  make_ports_exclusive(s);
  // A fill with latency sleeps on its worker thread, so the pool must be large enough for slow
  // fills to wait while other requests are still answered.
  s.new_task_queue = [] { return new httplib::ThreadPool(80); };
  s.set_read_timeout(2);
  s.set_keep_alive_timeout(2);
  s.set_tcp_nodelay(true);
  s.set_payload_max_length(64 * 1024);

  s.Post(R"(/(audiomob|odeeo|gadsme)/fill)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string network = req.matches[1].str();
    // The publisher's user: a player id, or the sign-in identifier the SDK was given.
    const auto user_text = req.get_param_value("user_id");
    // A number is tried as a player id first. If it is no number, or no account has that id, the
    // same text is looked up as a sign-in identifier, so an identifier made of digits still works.
    auto user = whole(user_text);
    if (!user || !accounts_.find(*user)) {
      const auto a = accounts_.find(user_text);
      if (!a) {
        if (log_) log_("ads " + network + ": fill for an unknown player \"" + user_text + "\" refused");
        return json_reply(res, 400, {{"error", "'user_id' names no player"}});
      }
      user = a->id;
    }
    const auto st = settings(network);
    // The sleep comes before the lock is taken; holding mutex_ here would stall the other
    // networks' fills and the settings for the whole latency.
    if (st.latency_ms > 0) std::this_thread::sleep_for(clock_.real(std::chrono::milliseconds(st.latency_ms)));
    bool filled = st.fill >= 1;
    std::string impression_id;
    {
      std::lock_guard lock(mutex_);
      // The draw lies in [0, 1), so a share of 0.25 fills about one request in four. Shares of 0
      // and 1 are settled without a draw. The lock is needed because the generator is shared by
      // all worker threads.
      if (!filled && st.fill > 0) filled = std::uniform_real_distribution<double>(0, 1)(rng_) < st.fill;
      impression_id = new_impression_id(rng_);
    }
    if (!filled) {
      if (log_) log_("ads " + network + ": no fill for player " + std::to_string(*user));
      return json_reply(res, 200, {{"fill", false}});
    }
    Impression imp;
    imp.impression_id = impression_id;
    imp.network = network;
    imp.user_id = *user;
    imp.device_id = req.get_param_value("device_id");
    imp.placement = req.get_param_value("placement");
    // The rate is read once, at the fill, and kept with the impression. The completion and its
    // callback use this stored amount and do not look the rate up again.
    imp.reward = accounts_.rates().network_crowns(network);
    imp.filled_ms = clock_.now_ms();
    // The expiry is in seconds and may be a fraction: 1.5 becomes 1500 ms after the fill.
    imp.expires_ms = imp.filled_ms + static_cast<std::int64_t>(st.expiry_s * 1000);
    if (!ads_.add_impression(imp)) return json_reply(res, 500, {{"error", "cannot record the impression"}});
    if (log_) log_("ads " + network + ": impression " + impression_id + " for player " + std::to_string(*user));
    json_reply(res, 200,
               {{"fill", true},
                {"impression_id", impression_id},
                {"duration_s", st.duration_s},
                {"reward", imp.reward},
                {"expires_in_s", st.expiry_s}});
  });

  s.Post(R"(/(audiomob|odeeo|gadsme)/complete)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string network = req.matches[1].str();
    const auto impression_id = req.get_param_value("impression_id");
    const auto play_id = req.get_param_value("play_id");
    const auto completed_text = req.get_param_value("completed");
    if (!valid_play_id(play_id)) return json_reply(res, 400, {{"error", "'play_id' must be 1 to 64 of [0-9A-Za-z-]"}});
    if (completed_text != "1" && completed_text != "0" && completed_text != "true" && completed_text != "false")
      return json_reply(res, 400, {{"error", "'completed' must be 1 or 0"}});
    const bool completed = completed_text == "1" || completed_text == "true";
    auto imp = ads_.impression(network, impression_id);
    if (!imp) return json_reply(res, 404, {{"error", "no such impression of " + network}});
    // The player the play was for, when the SDK names one: a player id or an identifier.
    std::optional<std::int64_t> user;
    if (const auto text = req.get_param_value("user_id"); !text.empty()) {
      const auto id = whole(text);
      if (id && accounts_.find(*id)) {
        user = *id;
      } else if (const auto a = accounts_.find(text)) {
        user = a->id;
      } else {
        return json_reply(res, 400, {{"error", "'user_id' names no player"}});
      }
      // Changes only the local copy, which the callback job below takes its player from. The store
      // learns of the named player through the last argument of complete().
      imp->user_id = *user;
    }
    // The store decides whether this report is the one that ends the play. When it says no, the
    // handler leaves with 409 before the scheduling below, so a repeated report queues no further
    // callback.
    if (!ads_.complete(network, impression_id, play_id, completed, clock_.now_ms(), user))
      return json_reply(res, 409, {{"error", "the impression's play has ended before"}});
    if (log_)
      log_("ads " + network + ": impression " + impression_id + " play " + play_id +
           (completed ? " completed" : " not completed"));
    json_reply(res, 200, {{"ok", true}});
    // A play that was not completed is recorded as ended but earns no callback. The answer is
    // already filled in, so this return and the one for "never" both still report success.
    if (!completed) return;
    const auto st = settings(network);
    if (st.callback == "never") return;
    Job job;
    job.network = network;
    job.impression_id = impression_id;
    job.play_id = play_id;
    job.user_id = imp->user_id;
    job.amount = imp->reward;
    // A callback comes a second after the play; a late one after the game server's grace.
    const auto delay = std::chrono::milliseconds(st.callback == "late" ? grace_ms_ + 10000 : 1000);
    // The first call queues a copy and the second gives the job away, so the two deliveries have
    // their own attempt counts and are retried independently.
    if (st.callback == "twice") schedule(job, delay);
    schedule(std::move(job), delay);
  });

  s.Get(R"(/(audiomob|odeeo|gadsme)/keys)", [this](const httplib::Request& req, httplib::Response& res) {
    json out = json::object();
    // Keyed by key id, so that a verifier can pick the key that a callback names. More than one
    // key can be valid at the same time after a rotation.
    for (const auto& k : ads_.valid_keys(req.matches[1].str(), clock_.now_ms())) out[k.key_id] = k.public_pem;
    json_reply(res, 200, out);
  });

  // Lists the callbacks recorded since a given time, for a game server that missed some. The
  // queries are signed again with the current key and the current time; the query stored at the
  // first attempt is not handed out.
  s.Get(R"(/(audiomob|odeeo|gadsme)/callbacks)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string network = req.matches[1].str();
    const auto since = whole(req.get_param_value("since"));
    if (!since) return json_reply(res, 400, {{"error", "'since' must be milliseconds since 1970"}});
    const auto key = ads_.signing_key(network);
    const auto signer = key ? s2s::Key::from_private_pem(key->private_pem) : std::nullopt;
    if (!signer) return json_reply(res, 500, {{"error", "no signing key"}});
    json out = json::array();
    const std::int64_t now = clock_.now_ms();
    for (const auto& c : ads_.sent_since(network, *since)) {
      const auto imp = ads_.impression(network, c.impression_id);
      // A record whose impression is gone or has no play id cannot be turned into a callback, and
      // the play id is read without a check just below.
      if (!imp || !imp->play_id) continue;
      s2s::Callback cb{imp->impression_id, *imp->play_id, imp->user_id, imp->reward, now, key->key_id};
      out.push_back(
          {{"impression_id", c.impression_id}, {"sent_at", c.sent_ms}, {"query", s2s::signed_query(cb, *signer)}});
    }
    json_reply(res, 200, out);
  });

  // Matches every path, so it has to be registered after the real routes: httplib takes the first
  // pattern that fits, in the order of registration.
  s.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    json_reply(res, 404, {{"error", "no such endpoint on the ads host: " + req.path}});
  });
  s.Post(".*", [](const httplib::Request& req, httplib::Response& res) {
    json_reply(res, 404, {{"error", "no such endpoint on the ads host: " + req.path}});
  });
}

// Adds this host's controls to another server, and so must run before that server starts. The
// handlers keep a pointer to this object, which therefore has to outlive their use.
void AdsHost::mount_admin(httplib::Server& admin) {
  using Handler = std::function<void(const std::string& network, const httplib::Request&, httplib::Response&)>;
  // Ties a network name to a shared handler, so that three handlers serve all nine routes. Name
  // and handler are moved into the returned lambda, so nothing refers back to this function's
  // locals.
  const auto of = [](std::string network, Handler h) {
    return [network = std::move(network), h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
      h(network, req, res);
    };
  };
  const Handler show = [this](const std::string& network, const httplib::Request&, httplib::Response& res) {
    json_reply(res, 200, settings_json(settings(network)));
  };
  const Handler change = [this](const std::string& network, const httplib::Request& req, httplib::Response& res) {
    // Changes are collected in a copy and stored only after every field has passed. With
    // fill=0.5&expiry_s=0 the answer is 400 and the fill share stays as it was; fields left out
    // keep their values.
    auto st = settings(network);
    const auto bad = [&](const char* why) { json_reply(res, 400, {{"error", why}}); };
    if (req.has_param("fill")) {
      const auto v = number(req.get_param_value("fill"));
      if (!v || *v < 0 || *v > 1) return bad("'fill' must be a share from 0 to 1");
      st.fill = *v;
    }
    if (req.has_param("latency_ms")) {
      const auto v = whole(req.get_param_value("latency_ms"));
      // The upper limit of one hour also makes the conversion to int below lossless.
      if (!v || *v < 0 || *v > 3600000) return bad("'latency_ms' must be 0 to 3600000");
      st.latency_ms = static_cast<int>(*v);
    }
    if (req.has_param("expiry_s")) {
      const auto v = number(req.get_param_value("expiry_s"));
      if (!v || *v <= 0) return bad("'expiry_s' must be a positive number of seconds");
      st.expiry_s = *v;
    }
    if (req.has_param("duration_s")) {
      const auto v = number(req.get_param_value("duration_s"));
      if (!v || *v <= 0) return bad("'duration_s' must be a positive number of seconds");
      st.duration_s = *v;
    }
    if (req.has_param("retry_hours")) {
      const auto v = number(req.get_param_value("retry_hours"));
      if (!v || *v < 0) return bad("'retry_hours' must be 0 or more");
      st.retry_hours = *v;
    }
    if (req.has_param("callback")) {
      const auto v = req.get_param_value("callback");
      if (v != "on" && v != "late" && v != "never" && v != "twice")
        return bad("'callback' must be on, late, never or twice");
      st.callback = v;
    }
    set_settings(network, st);
    json_reply(res, 200, settings_json(st));
  };
  const Handler rotate = [this](const std::string& network, const httplib::Request&, httplib::Response& res) {
    const auto k = ads_.rotate(network, clock_.now_ms());
    if (!k) return json_reply(res, 500, {{"error", "the rotation failed"}});
    // The key id only: a signing key never leaves the database.
    json_reply(res, 200, {{"key_id", k->key_id}});
  };
  admin.Get("/admin/ads/audiomob", of("audiomob", show));
  admin.Post("/admin/ads/audiomob", of("audiomob", change));
  admin.Post("/admin/ads/audiomob/rotate", of("audiomob", rotate));
  admin.Get("/admin/ads/odeeo", of("odeeo", show));
  admin.Post("/admin/ads/odeeo", of("odeeo", change));
  admin.Post("/admin/ads/odeeo/rotate", of("odeeo", rotate));
  admin.Get("/admin/ads/gadsme", of("gadsme", show));
  admin.Post("/admin/ads/gadsme", of("gadsme", change));
  admin.Post("/admin/ads/gadsme/rotate", of("gadsme", rotate));
}

std::optional<std::string> AdsHost::start(const std::string& address, std::uint16_t port) {
  if (port == 0) {
    const int bound = http_->bind_to_any_port(address);
    if (bound > 0) port_ = static_cast<std::uint16_t>(bound);
  } else if (http_->bind_to_port(address, port)) {
    port_ = port;
  }
  if (port_ == 0) return "ads: cannot bind " + address + ":" + std::to_string(port);
  // The check needs the bound port, so it replaces the plain prelude from routes() here, before
  // the listening thread can hand out a request.
  install_request_prelude(*http_, loopback_check(address, port_, log_));
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  {
    std::lock_guard lock(jobs_mutex_);
    // stop() leaves this flag set, and the sender's loop would end at once if it were not cleared
    // before the thread starts.
    stopping_ = false;
  }
  sender_ = std::thread([this] { sender(); });
  // A stop() that comes before the server is running could be lost, so start() waits for it, but
  // for five seconds at most.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!http_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::nullopt;
}

// The HTTP side ends first, so no handler can queue another job while the sender finishes. A
// delivery under way is completed before the join returns; jobs still waiting are not sent.
void AdsHost::stop() {
  if (thread_.joinable()) {
    http_->stop();
    thread_.join();
  }
  {
    std::lock_guard lock(jobs_mutex_);
    // Set under the lock the sender holds between testing the flag and waiting. Without it the
    // wake-up could fall into that gap and the join would hang.
    stopping_ = true;
  }
  jobs_cv_.notify_all();
  if (sender_.joinable()) sender_.join();
}

void AdsHost::schedule(Job job, std::chrono::milliseconds dev_delay) {
  // The dev-clock delay is turned into a real one now, when the job is queued. Clock changes made
  // later do not move a job that is already waiting.
  job.due = std::chrono::steady_clock::now() + clock_.real(dev_delay);
  {
    std::lock_guard lock(jobs_mutex_);
    jobs_.push(std::move(job));
  }
  jobs_cv_.notify_all();
}

// The only consumer of the queue. It holds jobs_mutex_ except while sending or reading settings,
// and after every wait it goes back to the top, since the stop flag, the queue or the earliest job
// may have changed.
void AdsHost::sender() {
  std::unique_lock lock(jobs_mutex_);
  while (!stopping_) {
    if (jobs_.empty()) {
      jobs_cv_.wait(lock);
      continue;
    }
    if (jobs_.top().due > std::chrono::steady_clock::now()) {
      // Ends at the due time or at a notify from schedule(), so a new job that is due sooner is
      // not held up by this wait.
      jobs_cv_.wait_until(lock, jobs_.top().due);
      continue;
    }
    Job job = jobs_.top();
    jobs_.pop();
    // Sending can take seconds. With the lock released, handlers can go on queuing callbacks; the
    // job is a local copy, so nothing else can touch it.
    lock.unlock();
    const bool answered = send(job);
    lock.lock();
    if (answered) continue;
    // Back-off: 1 s, 2 s, 4 s ... up to an hour between attempts, for retry_hours.
    const auto st_hours = [&] {
      // settings() takes mutex_, so the queue lock is let go first and the two are never held
      // together. Reading the hours after each failure lets a changed setting apply to jobs that
      // are already retrying.
      lock.unlock();
      const double h = settings(job.network).retry_hours;
      lock.lock();
      return h;
    }();
    const std::int64_t elapsed = clock_.now_ms() - job.first_ms;
    // Measured on the dev clock from the first attempt: 1.5 hours are 5400000 ms. With 0 hours a
    // callback is given up after its first failure.
    if (static_cast<double>(elapsed) >= st_hours * 3600000.0) {
      if (log_)
        log_("ads " + job.network + ": callback of " + job.impression_id + " given up after " +
             std::to_string(job.attempt) + " attempts");
      continue;
    }
    // After attempt 3 the shift is 2 and the pause 4000 ms; after attempt 13 it would be 4096000
    // ms and is cut to an hour. The limit of 20 on the shift keeps the value within 64 bits
    // however many attempts there are.
    const std::int64_t backoff = std::min<std::int64_t>(3600000, std::int64_t{1000} << std::min(job.attempt - 1, 20));
    job.due = std::chrono::steady_clock::now() + clock_.real(std::chrono::milliseconds(backoff));
    jobs_.push(std::move(job));
  }
}

// Makes one attempt and returns true only for a 200 answer; any other status or no answer leaves
// the job to be retried. It updates the job's attempt count and first time, which the back-off in
// sender() works from.
bool AdsHost::send(Job& job) {
  const auto key = ads_.signing_key(job.network);
  const auto signer = key ? s2s::Key::from_private_pem(key->private_pem) : std::nullopt;
  if (!signer) return false;
  const std::int64_t now = clock_.now_ms();
  // Each attempt is signed afresh, so that a retry hours later is not stale.
  const s2s::Callback cb{job.impression_id, job.play_id, job.user_id, job.amount, now, key->key_id};
  const std::string query = s2s::signed_query(cb, *signer);
  // Recorded once per job and before the request goes out, so the /callbacks list also contains
  // callbacks that were never delivered.
  if (job.attempt == 0) {
    job.first_ms = now;
    ads_.add_sent(job.network, job.impression_id, query, now);
  }
  ++job.attempt;
  std::string address;
  std::uint16_t port = 0;
  {
    // The address is copied so that the lock is not held during the network call.
    std::lock_guard lock(mutex_);
    address = game_address_;
    port = game_port_;
  }
  if (port == 0) return false;
  httplib::Client cli(address, port);
  // One thread delivers for all networks, so these limits keep a silent game server from holding
  // up the other jobs for long.
  cli.set_connection_timeout(2);
  cli.set_read_timeout(5);
  const auto r = cli.Get("/s2s/" + job.network + "?" + query);
  const bool ok = r && r->status == 200;
  if (!ok && log_) {
    log_("ads " + job.network + ": callback of " + job.impression_id + " attempt " + std::to_string(job.attempt) +
         (r ? " answered " + std::to_string(r->status) : std::string(" not answered")));
  }
  return ok;
}

}  // namespace crowns::devserver
