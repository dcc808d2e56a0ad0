// The HTTP client against real loopback servers, driven by the engine's frame loop as
// the app drives it: a routine awaits the exchange and resumes on the main thread.
//
// [SECTION] Loopback servers (plain and TLS)
// [SECTION] The engine harness
// [SECTION] Requests as the server sees them
// [SECTION] Outcomes
// [SECTION] Many at once, cancelled, shut down
// [SECTION] TLS

#include "engine/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/engine.hpp"
#include "engine/json.hpp"
#include "engine/time.hpp"

#if defined(__SANITIZE_THREAD__)
// The loopback servers come from a shared library built without ThreadSanitizer. It
// hands work between its threads in ways the sanitizer cannot see, so the copies it makes
// through libc look like races. Only libc calls made from that library are exempt; the
// client under test and this file's own code stay checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
#endif

namespace fs = std::filesystem;
using namespace crowns::engine;
using namespace std::chrono_literals;

namespace {

// ---- [SECTION] Loopback servers (plain and TLS) --------------------------------------

// The bytes of a long body from `offset` on: the alphabet over and over.
std::string huge_body_bytes(std::size_t offset, std::size_t length) {
  std::string out(length, ' ');
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>('a' + (offset + i) % 26);
  return out;
}

struct SeenRequest {
  std::string path;
  std::string body;
  std::multimap<std::string, std::string> headers;  // as sent, without the server's own entries
};

class LoopbackServer {
 public:
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    // Enough workers for every request a test holds open at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_->set_payload_max_length(std::size_t{16} << 20);
    // Headers and body leave in separate writes; without this the body would wait for
    // the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    server_->Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("ok", "text/plain");
    });
    server_->Post(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = std::stoi(req.matches[1]);
      res.set_content("status " + std::string(req.matches[1]) + " body", "text/plain");
    });
    server_->Post("/empty", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = 200;
    });
    server_->Post("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'b'), "text/plain");
    });
    // A gigabyte streamed a piece at a time, never held: with its length declared, and
    // chunked without one. The server stops when the client hangs up.
    server_->Post("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          std::size_t{1} << 30, "text/plain", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::string piece = huge_body_bytes(offset, std::min<std::size_t>(length, 16384));
            return sink.write(piece.data(), piece.size());
          });
    });
    server_->Post("/huge-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= (std::size_t{1} << 30)) return sink.done(), true;
        const std::string piece = huge_body_bytes(offset, 16384);
        return sink.write(piece.data(), piece.size());
      });
    });
    server_->Post("/exact", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(huge_body_bytes(0, 64 * 1024), "text/plain");
    });
    // Answers once `gather_count` requests are in, so only transfers that run at the
    // same time can all succeed.
    server_->Post("/gather", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++gathered_;
      cv_.notify_all();
      if (cv_.wait_for(lock, 3s, [this] { return gathered_ >= gather_count; })) {
        res.set_content(req.body, "text/plain");
      } else {
        res.status = 503;
        res.set_content("not gathered", "text/plain");
      }
    });
    // Holds the request until release().
    server_->Post("/hold", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++held_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
      res.set_content("released", "text/plain");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the loopback server found no port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }

  ~LoopbackServer() {
    release();
    server_->stop();
    thread_.join();
  }

  std::string url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  int gather_count = 10;

 private:
  void record(const httplib::Request& req) {
    SeenRequest s{req.path, req.body, {}};
    for (const auto& [name, value] : req.headers)
      if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0) s.headers.emplace(name, value);
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(s));
  }

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SeenRequest> seen_;
  int gathered_ = 0;
  int held_ = 0;
  bool released_ = false;
};

// A port on which nothing listens: bound, so that no one else takes it, but never
// listening, so a connect is refused.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/echo"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// ---- [SECTION] The engine harness ------------------------------------------------------

struct Exchange {
  HttpResult result;
  bool done = false;
  std::thread::id thread;
};

class Caller final : public Component {
 public:
  Routine exchange(std::function<Pending<HttpResult>()> send, Exchange* out) {
    out->result = co_await send();
    out->thread = std::this_thread::get_id();
    out->done = true;
  }
};

class Harness {
 public:
  explicit Harness(HttpOptions options = {}) : http(std::make_unique<HttpClient>(std::move(options))) {
    http->attach(engine);
    caller = &engine.create_object("caller").add<Caller>();
  }

  Exchange& start(std::function<Pending<HttpResult>(HttpClient&)> send) {
    exchanges.push_back(std::make_unique<Exchange>());
    Exchange* ex = exchanges.back().get();
    caller->start_routine(caller->exchange([this, send] { return send(*http); }, ex));
    return *ex;
  }

  // Runs frames, each a little later on the engine clock, until `done` holds or `limit`
  // of real time has passed.
  // The limit is generous: a TLS exchange under ThreadSanitizer or the emulator on a busy
  // two-core machine takes seconds, and a wait that holds returns as soon as it does.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      time.advance(1.0 / 60.0);
      engine.run_frame();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  HttpResult exchange(std::function<Pending<HttpResult>(HttpClient&)> send) {
    Exchange& ex = start(std::move(send));
    EXPECT_TRUE(run_until([&] { return ex.done; })) << "the exchange did not finish";
    return ex.result;
  }

  ComponentRegistry registry;
  ManualTimeSource time;
  SystemUtcClock utc;
  Engine engine{EngineConfig{}, registry, time, utc};
  std::unique_ptr<HttpClient> http;
  Caller* caller = nullptr;
  std::vector<std::unique_ptr<Exchange>> exchanges;
};

std::string header(const SeenRequest& s, const std::string& name) {
  auto it = s.headers.find(name);
  return it == s.headers.end() ? std::string("<none>") : it->second;
}

// ---- [SECTION] Requests as the server sees them -----------------------------------------

TEST(HttpForm, FieldsInOrderPercentEncoded) {
  LoopbackServer server;
  Harness h;
  const HttpFields fields = {
      {"wallet", "a b&c=d+e"},
      {"geo", "Z\xc3\xbcrich \xe2\x9c\x93"},  // "Zürich ✓"
      {"device_id", "53f3b55f2694c6e62b22d0b07a4f9ec2"},
      {"auto_refer", "0"},
      {"empty", ""},
      {"kept", "-._~"},
      {"escaped", "%*/?#;'\"\n"},
  };
  const HttpResult r = h.exchange([&](HttpClient& c) { return c.post_form(server.url("/echo"), fields); });
  EXPECT_EQ(r.outcome, HttpResult::success);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "ok");

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body,
            "wallet=a+b%26c%3Dd%2Be&geo=Z%C3%BCrich+%E2%9C%93&device_id=53f3b55f2694c6e62b22d0b07a4f9ec2"
            "&auto_refer=0&empty=&kept=-._~&escaped=%25%2A%2F%3F%23%3B%27%22%0A");
  EXPECT_EQ(header(seen[0], "Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");

  // A server's own form reader gets back every value as it was given.
  httplib::Params decoded;
  httplib::detail::parse_query_text(seen[0].body, decoded);
  for (const auto& [name, value] : fields) {
    auto it = decoded.find(name);
    ASSERT_NE(it, decoded.end()) << name;
    EXPECT_EQ(it->second, value) << name;
  }
}

TEST(HttpPost, NoHeadersBeyondTheBodysType) {
  LoopbackServer server;
  Harness h;
  // The form as large as the server takes; the raw body past the size at which curl
  // would otherwise ask for a "100-continue" first.
  const HttpFields fields = {{"long", std::string(8000, 'x')}};
  const std::string raw(std::size_t{2} << 20, 'j');
  const HttpResult form = h.exchange([&](HttpClient& c) { return c.post_form(server.url("/echo"), fields); });
  EXPECT_EQ(form.outcome, HttpResult::success) << form.status << " " << form.error;
  const HttpResult json = h.exchange([&](HttpClient& c) { return c.post_json(server.url("/echo"), raw, {}); });
  EXPECT_EQ(json.outcome, HttpResult::success) << json.status << " " << json.error;

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const SeenRequest& s : seen) {
    std::set<std::string> names;
    for (const auto& [name, value] : s.headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Content-Length", "Content-Type", "Host"}));
  }
  EXPECT_EQ(seen[0].body.size(), 5u + 8000u);
  EXPECT_EQ(seen[1].body, raw);
  // A raw body without a type of its own is labelled as JSON, not as a form.
  EXPECT_EQ(header(seen[1], "Content-Type"), "application/json");
}

TEST(HttpJson, HeadersAndUtf8Body) {
  LoopbackServer server;
  Harness h;
  JsonRecord signals;
  signals["model"] =
      "Pixel \xe2\x80\x94 \xc5\x81\xc3\xb3"
      "d\xc5\xba";  // "Pixel — Łódź"
  JsonRecord body;
  body["accountId"] = "42";
  body["app_name"] = "com.example.app";
  body["signals"] = signals;
  const std::string text = write_json(body);
  const HttpResult r = h.exchange([&](HttpClient& c) {
    return c.post_json(server.url("/echo"), text,
                       {{"Content-Type", "application/json"}, {"Accept", "application/json"}});
  });
  EXPECT_EQ(r.outcome, HttpResult::success);
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, text);
  EXPECT_EQ(header(seen[0], "Content-Type"), "application/json");
  EXPECT_EQ(header(seen[0], "Accept"), "application/json");
  EXPECT_EQ(seen[0].headers.count("Accept"), 1u);
  const auto back = read_json(seen[0].body);
  ASSERT_TRUE(back);
  EXPECT_EQ(json_string(*back, {"signals", "model"}), signals["model"].get<std::string>());
}

// ---- [SECTION] Outcomes -------------------------------------------------------------------

TEST(HttpOutcome, StatusesAndBodies) {
  LoopbackServer server;
  Harness h;
  struct Case {
    const char* path;
    HttpResult::Outcome outcome;
    long status;
    const char* body;
  };
  const Case cases[] = {
      {"/status/404", HttpResult::protocol_error, 404, "status 404 body"},
      {"/status/500", HttpResult::protocol_error, 500, "status 500 body"},
      {"/status/400", HttpResult::protocol_error, 400, "status 400 body"},
      {"/status/399", HttpResult::success, 399, "status 399 body"},
      {"/status/201", HttpResult::success, 201, "status 201 body"},
      {"/empty", HttpResult::success, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpResult r = h.exchange([&](HttpClient& cl) { return cl.post_form(server.url(c.path), {{"a", "1"}}); });
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.error.empty(), c.outcome == HttpResult::success) << r.error;
  }
}

TEST(HttpOutcome, HostNamesResolveWhileFramesRun) {
  LoopbackServer server;
  Harness h;
  // The name goes through curl's resolver, which works beside the frames, not in them.
  std::string url = server.url("/echo");
  url.replace(url.find("127.0.0.1"), 9, "localhost");
  const HttpResult r = h.exchange([&](HttpClient& c) { return c.post_form(url, {{"a", "1"}}); });
  EXPECT_EQ(r.outcome, HttpResult::success) << r.error;
  EXPECT_EQ(r.body, "ok");
}

TEST(HttpOutcome, RefusedConnectionIsAConnectionError) {
  RefusingPort port;
  Harness h;
  const HttpResult r = h.exchange([&](HttpClient& c) { return c.post_form(port.url(), {{"a", "1"}}); });
  EXPECT_EQ(r.outcome, HttpResult::connection_error);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.body.empty());
  // curl's own words, with the address it tried.
  EXPECT_NE(r.error.find("127.0.0.1"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("onnect"), std::string::npos) << r.error;
}

TEST(HttpOutcome, AddressesThatCannotBeUsed) {
  Harness h;
  for (const char* url : {"file:///etc/passwd", "gopher://127.0.0.1/", "not a url", "http://"}) {
    SCOPED_TRACE(url);
    const HttpResult r = h.exchange([&](HttpClient& c) { return c.post_form(url, {}); });
    EXPECT_EQ(r.outcome, HttpResult::connection_error);
    EXPECT_FALSE(r.error.empty());
  }
}

// A body past the limit stops the transfer as soon as it passes, whether its length was
// declared or not: the server streams a gigabyte and the client keeps only the limit.
TEST(HttpOutcome, BodyPastTheLimitStopsTheTransferAsAConnectionError) {
  LoopbackServer server;
  constexpr std::size_t kLimit = 64 * 1024;
  Harness h(HttpOptions{kLimit, {}});
  for (const char* path : {"/huge", "/huge-chunked"}) {
    SCOPED_TRACE(path);
    const HttpResult r = h.exchange([&](HttpClient& c) { return c.post_form(server.url(path), {}); });
    EXPECT_EQ(r.outcome, HttpResult::connection_error);
    EXPECT_TRUE(r.too_long);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(r.error.find("over the limit of 65536 bytes"), std::string::npos) << r.error;
    // The error shows how the body began, 200 bytes of it and no more.
    const std::string head = huge_body_bytes(0, 200);
    const auto at = r.error.find("first 200 bytes: ");
    ASSERT_NE(at, std::string::npos) << r.error;
    EXPECT_EQ(r.error.substr(at + 17), head);
    if (std::string(path) == "/huge") {
      EXPECT_NE(r.error.find("declared length 1073741824"), std::string::npos) << r.error;
    }
  }
  // A body of exactly the limit is whole; the client goes on with other transfers.
  const HttpResult exact = h.exchange([&](HttpClient& c) { return c.post_form(server.url("/exact"), {}); });
  EXPECT_EQ(exact.outcome, HttpResult::success);
  EXPECT_FALSE(exact.too_long);
  EXPECT_EQ(exact.body.size(), kLimit);
}

// A peer that takes the connection and never answers, and one whose queue of connections
// is full so that the connection itself never completes: each request ends at its deadline
// as a connection error, while frames go on.
TEST(HttpOutcome, AHostThatNeverAnswersEndsAtTheDeadlineAsAConnectionError) {
  auto listener = [](int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, backlog), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return std::pair<int, std::string>(fd, "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x");
  };
  // Silent: the kernel completes the handshake; nothing ever reads or answers.
  {
    const auto [fd, url] = listener(16);
    Harness h(HttpOptions{0, {}, 300, 60000});
    const auto began = std::chrono::steady_clock::now();
    const HttpResult r = h.exchange([&](HttpClient& c) { return c.post_form(url, {{"a", "1"}}); });
    EXPECT_EQ(r.outcome, HttpResult::connection_error);
    EXPECT_TRUE(r.timed_out);
    EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << "a generous bound: the deadline is 300 ms";
    EXPECT_EQ(h.http->open_transfers(), 0u);
    ::close(fd);
  }
  // Unreachable: the listen queue is filled, so the connection never completes and the
  // connection deadline ends it, long before the whole exchange's.
  {
    const auto [fd, url] = listener(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers.push_back(c);
    }
    std::this_thread::sleep_for(50ms);
    Harness h(HttpOptions{0, {}, 60000, 300});
    const HttpResult r = h.exchange([&](HttpClient& c) { return c.post_form(url, {}); });
    EXPECT_EQ(r.outcome, HttpResult::connection_error);
    EXPECT_TRUE(r.timed_out) << r.error;
    for (const int c : fillers) ::close(c);
    ::close(fd);
  }
}

TEST(HttpOutcome, ABodyThatBeginsPastTheLimitShowsWhatFits) {
  LoopbackServer server;
  Harness h(HttpOptions{100, {}});
  const HttpResult big = h.exchange([&](HttpClient& c) { return c.post_form(server.url("/big"), {}); });
  EXPECT_EQ(big.outcome, HttpResult::connection_error);
  EXPECT_TRUE(big.too_long);
  EXPECT_NE(big.error.find("first 100 bytes: " + std::string(100, 'b')), std::string::npos) << big.error;
  EXPECT_EQ(big.error.find(std::string(101, 'b')), std::string::npos) << big.error;
}

// ---- [SECTION] Many at once, cancelled, shut down -----------------------------------------

TEST(HttpConcurrency, TenTransfersResumeOnTheMainThread) {
  LoopbackServer server;
  Harness h;
  std::vector<Exchange*> all;
  // One more each frame: the test server's listen queue is short, and ten connects in
  // the same microsecond would have some of them retried a second later by the kernel.
  // The server answers none before all ten are in, so they are all open at once.
  for (int i = 0; i < 10; ++i) {
    all.push_back(&h.start([&server, i](HttpClient& c) {
      return c.post_form(server.url("/gather"), {{"n", std::to_string(i)}});
    }));
    h.run_until([] { return false; }, 1ms);
  }
  EXPECT_EQ(h.http->open_transfers(), 10u);
  ASSERT_TRUE(
      h.run_until([&] { return std::all_of(all.begin(), all.end(), [](const Exchange* e) { return e->done; }); }));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(all[i]->result.outcome, HttpResult::success) << i << ": " << all[i]->result.body;
    EXPECT_EQ(all[i]->result.body, "n=" + std::to_string(i));
    EXPECT_EQ(all[i]->thread, std::this_thread::get_id());
  }
  EXPECT_EQ(h.http->open_transfers(), 0u);
}

TEST(HttpCancel, RoutineDestroyedMidTransferCancelsIt) {
  LoopbackServer server;
  Harness h;
  Exchange& ex = h.start([&](HttpClient& c) { return c.post_form(server.url("/hold"), {{"a", "1"}}); });
  ASSERT_TRUE(h.run_until([&] { return server.held() == 1; }));
  EXPECT_EQ(h.http->open_transfers(), 1u);

  h.engine.destroy(h.caller->game_object());
  h.engine.run_frame();
  EXPECT_EQ(h.engine.routine_count(), 0u);
  EXPECT_EQ(h.http->open_transfers(), 0u);

  // The server answers after all; nothing of the cancelled transfer may run.
  server.release();
  for (int i = 0; i < 20; ++i) {
    h.engine.run_frame();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(ex.done);
}

TEST(HttpCancel, ClientShutDownEndsOpenTransfers) {
  LoopbackServer server;
  Harness h;
  Exchange& ex = h.start([&](HttpClient& c) { return c.post_form(server.url("/hold"), {}); });
  ASSERT_TRUE(h.run_until([&] { return server.held() == 1; }));
  h.http.reset();
  // The engine's pump outlives the client and must do nothing; the routine learns the end.
  ASSERT_TRUE(h.run_until([&] { return ex.done; }));
  EXPECT_EQ(ex.result.outcome, HttpResult::connection_error);
  EXPECT_NE(ex.result.error.find("shut down"), std::string::npos) << ex.result.error;
}

// ---- [SECTION] TLS --------------------------------------------------------------------------

// A self-signed certificate for 127.0.0.1, written to PEM files for the server and,
// in one case, for the client to trust.
class SelfSigned {
 public:
  SelfSigned() {
    dir_ = fs::temp_directory_path() / ("crowns-tls-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {{NID_subject_alt_name, "IP:127.0.0.1"},
                                                      {NID_basic_constraints, "critical,CA:TRUE"}};
    for (const auto& [nid, value] : extensions) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(x, key, EVP_sha256());
    BIO* c = BIO_new_file(cert().c_str(), "w");
    PEM_write_bio_X509(c, x);
    BIO_free(c);
    BIO* k = BIO_new_file(key_file().c_str(), "w");
    PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(k);
    X509_free(x);
    EVP_PKEY_free(key);
  }
  ~SelfSigned() { fs::remove_all(dir_); }
  fs::path cert() const { return dir_ / "cert.pem"; }
  fs::path key_file() const { return dir_ / "key.pem"; }

 private:
  fs::path dir_;
};

TEST(HttpTls, PeersAreVerified) {
  SelfSigned tls;
  LoopbackServer server(std::make_unique<httplib::SSLServer>(tls.cert().c_str(), tls.key_file().c_str()));
  {
    Harness h;
    const HttpResult r = h.exchange([&](HttpClient& c) { return c.post_form(server.url("/echo", "https"), {}); });
    EXPECT_EQ(r.outcome, HttpResult::connection_error);
    EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
  }
  {
    Harness h(HttpOptions{0, tls.cert().string()});
    const HttpResult r = h.exchange([&](HttpClient& c) {
      return c.post_form(server.url("/echo", "https"), {{"a", "1"}});
    });
    EXPECT_EQ(r.outcome, HttpResult::success) << r.error;
    EXPECT_EQ(r.body, "ok");
  }
}

}  // namespace
