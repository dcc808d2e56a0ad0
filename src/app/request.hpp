#pragma once
// One exchange with an HTTP endpoint as every screen's routines make it: the post, the
// body written to the log, the reply cut into its record, and a failure handed to the
// screen's retry dispatcher under the routine's name.
//
//   url = config.api + "/path.php";
//   const http_request::Reply reply =
//       co_await http_request::post_form(http, url, fields, {"fetchWithdrawRates", dispatcher});
//   if (!reply) co_return;  // failed: logged, and "fetchWithdrawRates" handed to the dispatcher
//   data = reply.pieces();
//
// What the dispatcher does with the name (start the routine again, take a unit of the
// budget, tell the player once the budget is spent) stays the screen's own: the helper
// only hands the name on, once, after the failure is logged.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/http.hpp"
#include "engine/routine.hpp"

namespace http_request {

// Where a failed exchange goes: the screen's retry dispatcher, given the routine's name.
// An empty dispatcher hands the name to no one (the failure is still logged).
//
// Not an aggregate on purpose: GCC 12 destroys an aggregate temporary made inside a
// co_await expression twice, and `co_await post_form(..., {"name", dispatcher})` is how
// the callers write it. A constructor of its own keeps that form safe.
struct OnFailure {
  OnFailure(std::string name_, std::function<void(const std::string& name)> retry_)
      : name(std::move(name_)), retry(std::move(retry_)) {}
  std::string name;
  std::function<void(const std::string& name)> retry;
};

// Which exchanges count as failed.
enum class Rule {
  // The form endpoints' rule (http_convention::failed): a connection error or an empty
  // body, whose error text or "empty response" is logged; an HTTP error status is read
  // like any other reply, and its body is logged.
  convention,
  // A connection error or an HTTP error status, of which nothing is logged but the error
  // text of a reply stopped for its length; any other body is logged, an empty one too.
  error_status_fails,
};

// A finished exchange. False when it failed; the dispatcher has then had the name.
class Reply {
 public:
  Reply(bool ok, crowns::engine::HttpResult result) : ok_(ok), result_(std::move(result)) {}

  explicit operator bool() const { return ok_; }
  bool ok() const { return ok_; }
  const crowns::engine::HttpResult& result() const { return result_; }
  const std::string& body() const { return result_.body; }
  // The body cut at every ";" (http_convention::cut_reply): never empty, and its first
  // piece is the record that the keys are read from.
  std::vector<std::string> pieces() const;

 private:
  bool ok_;
  crowns::engine::HttpResult result_;
};

// What an exchange's result becomes under `rule`: logged, and a failure handed to the
// dispatcher. The awaitable below does this as its routine resumes.
Reply take(crowns::engine::HttpResult result, const OnFailure& on_failure, Rule rule = Rule::convention);

// The awaitable of one exchange: the routine resumes with its Reply. Destroyed with its
// routine before the result came, it cancels the transfer as the Pending does.
class Exchange {
 public:
  Exchange(crowns::engine::Pending<crowns::engine::HttpResult> pending, OnFailure on_failure,
           Rule rule = Rule::convention)
      : pending_(std::move(pending)), on_failure_(std::move(on_failure)), rule_(rule) {}

  bool await_ready() const noexcept { return pending_.await_ready(); }
  void await_suspend(crowns::engine::Routine::Handle h) { pending_.await_suspend(h); }
  Reply await_resume() { return take(pending_.await_resume(), on_failure_, rule_); }

 private:
  crowns::engine::Pending<crowns::engine::HttpResult> pending_;
  OnFailure on_failure_;
  Rule rule_;
};

// A form post (HttpClient::post_form) under the form endpoints' rule.
Exchange post_form(crowns::engine::HttpClient& http, const std::string& url, const crowns::engine::HttpFields& fields,
                   OnFailure on_failure);

// A post of `body` as it stands (HttpClient::post_json), under the rule the endpoint keeps.
Exchange post_json(crowns::engine::HttpClient& http, const std::string& url, std::string body,
                   const crowns::engine::HttpHeaders& headers, OnFailure on_failure, Rule rule = Rule::convention);

}  // namespace http_request
