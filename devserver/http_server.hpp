// What every HTTP server of the dev server (the three hosts and the admin interface) does
// the same way, before any route sees a request.
#pragma once

namespace httplib {
class Server;
}

namespace crowns::devserver {

// Installs the server's pre-routing step. A request without Content-Length and without a
// chunked body has an empty body (RFC 9112, 6.3): `curl -X POST URL` is an empty form,
// answered at once. Left alone, httplib reads such a POST until the peer closes, which a
// client waiting for its answer never does, and refuses it after the read timeout.
// Further checks that every request must pass belong in this one step: httplib keeps only
// one pre-routing handler per server.
void install_request_prelude(httplib::Server& server);

// Makes the server's port its own: httplib sets SO_REUSEPORT on its sockets, which lets a
// second dev server bind the same port and take a share of its requests. Only SO_REUSEADDR
// is set here (a restart may bind over connections in TIME_WAIT), so a port in use by a
// listener cannot be bound and start-up names it.
void make_ports_exclusive(httplib::Server& server);

}  // namespace crowns::devserver
