/*
 * Makes a post and judges its finished result. post_form and post_json wrap the client's pending
 * result in an Exchange, which calls take as the awaiting routine resumes. take picks the failure
 * test by rule, then either passes the routine's name on or logs the body, and moves the result
 * into a Reply in both cases.
 */
#include "app/request.hpp"

#include "app/http_convention.hpp"
#include "app/models.hpp"

namespace http_request {

using crowns::engine::HttpResult;

std::vector<std::string> Reply::pieces() const { return http_convention::cut_reply(result_.body); }

namespace {

bool failed_by_status(const HttpResult& result) {
  // An empty body passes here, unlike under the convention rule.
  if (result.outcome != HttpResult::connection_error && result.outcome != HttpResult::protocol_error) return false;
  // The error text of a reply stopped for its length gives its size and first bytes, in
  // place of the body that is never read.
  if (result.too_long) GameLog::LogMessage(result.error);
  return true;
}

}  // namespace

Reply take(HttpResult result, const OnFailure& on_failure, Rule rule) {
  const bool failed = rule == Rule::convention ? http_convention::failed(result) : failed_by_status(result);
  if (failed) {
    // Calling an empty std::function throws, hence the test. The dispatcher runs before the
    // awaiting routine has its Reply.
    if (on_failure.retry) on_failure.retry(on_failure.name);
    return Reply(false, std::move(result));
  }
  http_convention::log_body(result.body);
  return Reply(true, std::move(result));
}

Exchange post_form(crowns::engine::HttpClient& http, const std::string& url, const crowns::engine::HttpFields& fields,
                   OnFailure on_failure) {
  return Exchange(http.post_form(url, fields), std::move(on_failure), Rule::convention);
}

Exchange post_json(crowns::engine::HttpClient& http, const std::string& url, std::string body,
                   const crowns::engine::HttpHeaders& headers, OnFailure on_failure, Rule rule) {
  return Exchange(http.post_json(url, std::move(body), headers), std::move(on_failure), rule);
}

}  // namespace http_request
