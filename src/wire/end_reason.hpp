// Why a connection attempt failed or why an established connection ended.
#pragma once

#include <string_view>

namespace crowns::wire {

enum class EndReason {
  none,  // still connected, or never connected
  // A connect that ended with an error (steps before the connection was established).
  bad_address,        // the server address is not a dotted IPv4 address
  socket_error,       // the system refused a socket call; the text carries its message
  connect_timeout,    // the TCP connection was not accepted within the limit
  handshake_timeout,  // no handshake block, or no UDP answer, within the receive limit
  handshake_aborted,  // the handshake block or its UDP answer was not what the protocol says
  // A connection that ended after it was established (the connect itself reports no error).
  configure_timeout,  // the server never sent the configure command
  closed_by_client,   // disconnect() was called
  closed_by_server,   // the server closed the TCP connection (possibly in the middle of a frame)
  receive_error,      // a read on either channel failed
  bad_frame_length,   // a TCP length field was negative, too small or above max_frame_bytes
  send_timeout,       // a send could not complete within its limit (the server stopped reading)
};

// A short English text for log lines and tools.
std::string_view to_text(EndReason reason);

// True for the reasons that make connect() report an error.
constexpr bool is_connect_error(EndReason r) {
  return r == EndReason::bad_address || r == EndReason::socket_error || r == EndReason::connect_timeout ||
         r == EndReason::handshake_timeout || r == EndReason::handshake_aborted;
}

}  // namespace crowns::wire
