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

}  // namespace crowns::devserver
