// The HTTP client over libcurl's multi interface.
//
// [SECTION] Form encoding
// [SECTION] Transfers
// [SECTION] Starting a transfer
// [SECTION] The pump and the outcome of a transfer
//
// Ownership: the client's state (Impl) owns every open transfer. The engine's pump and a
// Pending's cancel callback hold the state only weakly, so either may run after the
// client is gone and then does nothing.

#include "engine/http.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include <curl/curl.h>

#include "engine/engine.hpp"

namespace crowns::engine {

// ---- [SECTION] Form encoding ---------------------------------------------------------

namespace {

// `space` is what a space becomes: "+" in a form, "%20" in a URI's query value.
void encode_into(std::string& out, std::string_view text, bool space_as_plus = true) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else if (c == ' ' && space_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  encode_into(out, text, false);
  return out;
}

std::string form_encode(const HttpFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out.push_back('&');
    encode_into(out, name);
    out.push_back('=');
    encode_into(out, value);
  }
  return out;
}

// ---- [SECTION] Transfers -----------------------------------------------------------------

namespace {

void global_init() {
  // libcurl's global set-up must run once before any handle exists.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string request;  // the body; curl reads it in place, so it must not change
  std::string response;
  std::size_t limit = 0;
  bool over_limit = false;
  std::size_t seen = 0;  // bytes of body that arrived, kept or not
  char error[CURL_ERROR_SIZE] = {};
  Resolver<HttpResult> resolver;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->seen += n;
  if (t->limit != 0 && t->response.size() + n > t->limit) {
    // What fits stays, so that the error can show how the body began.
    t->response.append(data, t->limit - t->response.size());
    t->over_limit = true;
    return 0;  // anything but n makes curl end the transfer with CURLE_WRITE_ERROR
  }
  t->response.append(data, n);
  return n;
}

}  // namespace

struct HttpClient::Impl {
  HttpOptions options;
  CURLM* multi = nullptr;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> open;
  std::uint64_t answered = 0;
  std::uint64_t next_id = 1;
  bool kick = false;  // a transfer was added since the last perform

  explicit Impl(HttpOptions o) : options(std::move(o)) {
    global_init();
    multi = curl_multi_init();
    assert(multi != nullptr && "libcurl could not make a multi handle");
  }

  ~Impl() {
    // Whoever still waits learns that the request will not be answered. The routines
    // resume, if the engine still runs, in its next frame.
    auto still_open = std::move(open);
    for (auto& [id, t] : still_open) {
      curl_multi_remove_handle(multi, t->easy);
      HttpResult r;
      r.error = "the request was cancelled: the HTTP client was shut down";
      t->resolver.resolve(std::move(r));
    }
    still_open.clear();
    curl_multi_cleanup(multi);
  }

  void cancel(std::uint64_t id) {
    auto it = open.find(id);
    if (it == open.end()) return;
    curl_multi_remove_handle(multi, it->second->easy);
    open.erase(it);
  }

  Pending<HttpResult> start(const std::string& url, std::string body, curl_slist* headers,
                            const std::weak_ptr<Impl>& self);
  void pump();
};

// ---- [SECTION] Starting a transfer ---------------------------------------------------

namespace {

curl_slist* append_header(curl_slist* list, const std::string& line, bool& ok) {
  curl_slist* next = curl_slist_append(list, line.c_str());
  if (next == nullptr) {
    ok = false;
    return list;
  }
  return next;
}

}  // namespace

Pending<HttpResult> HttpClient::Impl::start(const std::string& url, std::string body, curl_slist* headers,
                                            const std::weak_ptr<Impl>& self) {
  // Named references rather than a structured binding: the lambdas below use them, and
  // clang before 16 cannot capture a structured binding.
  auto made = make_pending<HttpResult>();
  Pending<HttpResult>& pending = made.first;
  Resolver<HttpResult>& resolver = made.second;
  auto t = std::make_unique<Transfer>();
  t->id = next_id++;
  t->headers = headers;
  t->request = std::move(body);
  t->limit = options.max_body_bytes;
  t->resolver = resolver;
  t->easy = curl_easy_init();

  auto refuse = [&](const std::string& why) {
    HttpResult r;
    r.error = why;
    resolver.resolve(std::move(r));
    return std::move(pending);
  };
  if (t->easy == nullptr) return refuse("the HTTP client could not start a transfer");

  CURL* e = t->easy;
  bool ok = true;
  auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, url.c_str()));
  // Only web addresses: a setting cannot turn a post into a file read or some other protocol.
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  // A peer that accepts and never answers must not hold a routine for the life of the app.
  set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, options.timeout_ms)));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, options.connect_timeout_ms)));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!options.ca_file.empty()) set(curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file.c_str()));
  set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request.size())));
  set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request.data()));
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(t.get())));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error));
  set(curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(t.get())));
  if (!ok) return refuse("the HTTP client could not set up the request to " + url);
  if (curl_multi_add_handle(multi, e) != CURLM_OK)
    return refuse("the HTTP client could not start the request to " + url);

  const std::uint64_t id = t->id;
  resolver.on_abandon([self, id] {
    if (auto impl = self.lock()) impl->cancel(id);
  });
  open.emplace(id, std::move(t));
  kick = true;
  return std::move(pending);
}

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

HttpClient::~HttpClient() = default;

void HttpClient::attach(Engine& engine) {
  engine.add_pump([weak = std::weak_ptr<Impl>(impl_)] {
    if (auto impl = weak.lock()) impl->pump();
  });
}

void HttpClient::pump() { impl_->pump(); }

std::size_t HttpClient::open_transfers() const { return impl_->open.size(); }

std::uint64_t HttpClient::answered() const { return impl_->answered; }

Pending<HttpResult> HttpClient::post_form(const std::string& url, const HttpFields& fields) {
  bool ok = true;
  curl_slist* headers = append_header(nullptr, "Content-Type: application/x-www-form-urlencoded; charset=UTF-8", ok);
  // An empty "Expect:" keeps curl from asking for a 100-continue before a large body.
  headers = append_header(headers, "Expect:", ok);
  assert(ok && "out of memory for request headers");
  return impl_->start(url, form_encode(fields), headers, impl_);
}

Pending<HttpResult> HttpClient::post_json(const std::string& url, std::string body, const HttpHeaders& headers) {
  bool ok = true;
  bool typed = false;
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    assert(name.find_first_of("\r\n:") == std::string::npos && value.find_first_of("\r\n") == std::string::npos &&
           "a header name or value holds a line break");
    if (curl_strequal(name.c_str(), "Content-Type") != 0) typed = true;
    list = append_header(list, name + ": " + value, ok);
  }
  // Without a type of its own, curl would label the body as a form.
  if (!typed) list = append_header(list, "Content-Type: application/json", ok);
  list = append_header(list, "Expect:", ok);
  assert(ok && "out of memory for request headers");
  return impl_->start(url, std::move(body), list, impl_);
}

// ---- [SECTION] The pump and the outcome of a transfer --------------------------------

namespace {

constexpr std::size_t kShownPrefix = 200;

HttpResult outcome_of(CURLcode code, Transfer& t) {
  HttpResult r;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
  if (code == CURLE_OK) {
    r.body = std::move(t.response);
    if (r.status >= 400) {
      r.outcome = HttpResult::protocol_error;
      r.error = "HTTP status " + std::to_string(r.status);
    } else {
      r.outcome = HttpResult::success;
    }
    return r;
  }
  const std::string text = t.error[0] != '\0' ? std::string(t.error) : std::string(curl_easy_strerror(code));
  if (code == CURLE_WRITE_ERROR && t.over_limit) {
    // Stopped on purpose: the caller treats it as a transfer that broke, and the error
    // says how much came and how the body began, in place of the body itself.
    r.outcome = HttpResult::connection_error;
    r.too_long = true;
    curl_off_t declared = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    r.error = "the reply was stopped after " + std::to_string(t.seen) + " bytes, over the limit of " +
              std::to_string(t.limit) + " bytes";
    if (declared >= 0) r.error += " (declared length " + std::to_string(declared) + ")";
    r.error += "; its first " + std::to_string(std::min<std::size_t>(kShownPrefix, t.response.size())) +
               " bytes: " + t.response.substr(0, kShownPrefix);
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    r.outcome = HttpResult::connection_error;
    r.timed_out = true;
    r.error = text;
  } else if (code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_OUT_OF_MEMORY) {
    r.outcome = HttpResult::data_processing_error;
    r.error = text;
  } else {
    r.outcome = HttpResult::connection_error;
    r.error = text;
  }
  return r;
}

}  // namespace

void HttpClient::Impl::pump() {
  // An idle frame costs one test.
  if (open.empty()) return;
  // Transfers that wait for a reply need nothing until one of their sockets has data or
  // one of curl's own timers falls due; one poll without waiting tells, which is much
  // cheaper than letting curl look at every connection in turn.
  int ready = 0;
  long due_ms = -1;
  curl_multi_poll(multi, nullptr, 0, 0, &ready);
  curl_multi_timeout(multi, &due_ms);
  if (ready == 0 && due_ms != 0 && !kick) return;
  kick = false;
  int running = 0;
  curl_multi_perform(multi, &running);

  // Results are delivered after curl is done with its lists: resolving resumes nothing
  // here, but it keeps the order plain.
  std::vector<std::pair<std::unique_ptr<Transfer>, HttpResult>> finished;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode code = msg->data.result;
    char* priv = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
    auto* t = reinterpret_cast<Transfer*>(priv);
    auto it = open.find(t->id);
    assert(it != open.end() && "a finished transfer the client does not hold");
    HttpResult r = outcome_of(code, *t);
    if (r.status > 0 && r.outcome != HttpResult::connection_error && !r.body.empty()) ++answered;
    curl_multi_remove_handle(multi, easy);
    finished.emplace_back(std::move(it->second), std::move(r));
    open.erase(it);
  }
  for (auto& [t, r] : finished) t->resolver.resolve(std::move(r));
}

}  // namespace crowns::engine
