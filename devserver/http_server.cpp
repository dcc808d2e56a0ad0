#include "devserver/http_server.hpp"

#include <httplib.h>
#include <sys/socket.h>

namespace crowns::devserver {

void install_request_prelude(httplib::Server& server, RequestCheck check) {
  server.set_pre_routing_handler([check = std::move(check)](const httplib::Request& req, httplib::Response& res) {
    if (check) {
      if (const auto why = check(req)) {
        res.status = 403;
        res.set_content("forbidden: " + *why + "\n", "text/plain; charset=UTF-8");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    const bool has_length = req.has_header("Content-Length");
    const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    if (!has_length && !chunked) {
      // httplib hands the handler a const view of the request it owns and reads the
      // body right after this step; the object itself is not const.
      const_cast<httplib::Request&>(req).set_header("Content-Length", "0");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

void make_ports_exclusive(httplib::Server& server) {
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

}  // namespace crowns::devserver
