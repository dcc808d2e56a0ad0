// Inside the HTTP side: what every endpoint shares. One wrapper (http_hosts.cpp) takes each
// request in, records it, applies a forced answer or runs the endpoint, and never lets an
// exception out; the endpoints (http_api.cpp, http_web.cpp) only read a Call and answer.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "devserver/accounts.hpp"
#include "devserver/http_controls.hpp"
#include "devserver/http_format.hpp"
#include "devserver/http_hosts.hpp"
#include "devserver/http_state.hpp"

namespace crowns::devserver::http {

struct Context {
  AccountStore& store;
  HttpState& state;
  HttpControls& controls;
  HttpLogFn log;
};

// One request as an endpoint sees it: the form fields of a POST body, or the query of a GET,
// in the order sent.
struct Call {
  const httplib::Request& req;
  httplib::Response& res;
  Context& ctx;
  const Fields& query;
  const Fields& fields;

  // A POST form field, or for a GET the query field of that name; the first one counts.
  const std::string* field(std::string_view name) const {
    return find_field(req.method == "GET" ? query : fields, name);
  }
  // The address this server reports as the device's: a profile's, else the public-IP
  // override, else the peer's own.
  std::string reported_ip(const ResolvedProfile& p) const;
};

using Endpoint = std::function<void(Call&)>;
enum class Methods { get, post, both };

void add_route(httplib::Server& server, HttpHost host, Methods methods, const std::string& pattern,
               std::shared_ptr<Context> ctx, Endpoint endpoint);

// Answers of the three kinds the hosts give.
void reply_text(httplib::Response& res, int status, std::string body);
void reply_json(httplib::Response& res, int status, const std::string& json);
void reply_html(httplib::Response& res, int status, std::string_view title, const std::string& body_html);
// A reply record, unless it would be misread: then a 500 naming the key, since that is a
// fault of this server that a test must see.
void reply_record(Call& c, int status, const ReplyRecord& record);

void mount_api(httplib::Server& api, const std::shared_ptr<Context>& ctx);
void mount_web(httplib::Server& web, const std::shared_ptr<Context>& ctx);
void mount_web2(httplib::Server& web2, const std::shared_ptr<Context>& ctx);

// Offer-wall pages share one check: the uuid names an account (with the wall's prefix) and
// the wallet is that account's.
void offer_wall_page(Call& c, std::string_view wall, std::string_view uuid_prefix);

}  // namespace crowns::devserver::http
