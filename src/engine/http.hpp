#pragma once
// The HTTP client: POSTs that a routine awaits.
//
//   HttpResult r = co_await http.post_form(api + "/path", {{"wallet", t}, {"geo", geo}});
//
// Transfers run on libcurl's multi interface and are driven by pump(), once per frame on
// the main thread, so they never block a frame and their results resume their routines
// on the main thread, in the frame in which they finish. Any number may run at once. Every
// request has a deadline for the whole exchange and one for setting up its connection
// (HttpOptions); past either it ends as a connection error with HttpResult::timed_out.
// Nothing is added to the request beyond the body's type. TLS peers are always verified.
//
// A routine destroyed while its request runs takes its Pending with it; that cancels the
// transfer at once and nothing of it is called afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/routine.hpp"

namespace crowns::engine {

class Engine;

struct HttpResult {
  enum Outcome {
    success,                // the transfer finished with a status below 400
    connection_error,       // no connection, no name, TLS refused, the transfer broke or was
                            // stopped for a body over the limit
    protocol_error,         // the server answered with a status of 400 or more
    data_processing_error,  // the reply arrived but could not be taken in
  };
  Outcome outcome = connection_error;
  std::string error;  // the client's text for anything but success
  long status = 0;    // the HTTP status, 0 when none arrived
  std::string body;   // the whole body, also for a protocol error
  // The body grew past HttpOptions::max_body_bytes and the transfer was stopped: the
  // outcome is then a connection error, `body` is empty, and `error` gives the number of
  // bytes that arrived and the first 200 of them.
  bool too_long = false;
  // The exchange passed one of its deadlines (HttpOptions) and was stopped: the outcome is
  // then a connection error.
  bool timed_out = false;
};

// Ordered (name, value) pairs: form fields, or request headers.
using HttpFields = std::vector<std::pair<std::string, std::string>>;
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded in the given order: letters, digits and "-._~" as
// they are, a space as "+", every other byte of the UTF-8 text as "%XX".
std::string form_encode(const HttpFields& fields);
// RFC 3986 percent-encoding of one query value: letters, digits and "-._~" as they are,
// every other byte of the UTF-8 text (a space and "+" included) as "%XX".
std::string percent_encode(std::string_view text);

struct HttpOptions {
  // A reply body larger than this stops its transfer, which ends as a connection error
  // with HttpResult::too_long; 0 is no limit.
  std::size_t max_body_bytes = 0;
  // Certificates to trust instead of the system's; for a test's own TLS server.
  std::string ca_file;
  // Milliseconds for the whole exchange, connection included, and for setting up the
  // connection (name, TCP, TLS). Both are always set: a value below 1 counts as 1.
  long timeout_ms = 30000;
  long connect_timeout_ms = 10000;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});
  ~HttpClient();  // open transfers end as connection errors
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Registers pump() with the engine's frame. The engine may outlive the client.
  void attach(Engine& engine);
  // Moves every open transfer on as far as it can without waiting and delivers the
  // finished ones.
  void pump();

  // Content-Type "application/x-www-form-urlencoded; charset=UTF-8".
  Pending<HttpResult> post_form(const std::string& url, const HttpFields& fields);
  // `body` as it stands, with the given headers (Content-Type "application/json" unless
  // they name one). Header names and values must not contain line breaks.
  Pending<HttpResult> post_json(const std::string& url, std::string body, const HttpHeaders& headers);

  std::size_t open_transfers() const;
  // Exchanges the server answered with a body (any status), since the client was made:
  // a figure that moves whenever a host is reachable, for whoever watches the link.
  std::uint64_t answered() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace crowns::engine
