// What every HTTP server of the dev server (the three hosts and the admin interface) does
// the same way, before any route sees a request.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace crowns::devserver {

// Installs the server's pre-routing step. A request without Content-Length and without a
// chunked body has an empty body (RFC 9112, 6.3): `curl -X POST URL` is an empty form,
// answered at once. Left alone, httplib reads such a POST until the peer closes, which a
// client waiting for its answer never does, and refuses it after the read timeout.
// Further checks that every request must pass belong in this one step: httplib keeps only
// one pre-routing handler per server. `check` is such a check: when it gives a reason, the
// request is answered 403 with it and no route runs. Installing again replaces the step,
// so a server that learns its port at start-up installs its check then.
using RequestCheck = std::function<std::optional<std::string>(const httplib::Request&)>;
void install_request_prelude(httplib::Server& server, RequestCheck check = {});

// Makes the server's port its own: httplib sets SO_REUSEPORT on its sockets, which lets a
// second dev server bind the same port and take a share of its requests. Only SO_REUSEADDR
// is set here (a restart may bind over connections in TIME_WAIT), so a port in use by a
// listener cannot be bound and start-up names it.
void make_ports_exclusive(httplib::Server& server);

}  // namespace crowns::devserver
