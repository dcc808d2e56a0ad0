/*
 * Maps each way a connect can fail or a connection can end to a fixed English phrase, with no
 * state and no allocation.
 */
#include "wire/end_reason.hpp"

namespace crowns::wire {

// The views point at string literals, so they stay valid for the whole run.
std::string_view to_text(EndReason reason) {
  switch (reason) {
    case EndReason::none: return "none";
    case EndReason::bad_address: return "bad server address";
    case EndReason::socket_error: return "socket error";
    case EndReason::connect_timeout: return "connect timed out";
    case EndReason::handshake_timeout: return "handshake timed out";
    case EndReason::handshake_aborted: return "connection aborted during the handshake";
    case EndReason::configure_timeout: return "no configure command from the server";
    case EndReason::closed_by_client: return "closed by the client";
    case EndReason::closed_by_server: return "closed by the server";
    case EndReason::receive_error: return "receive error";
    case EndReason::bad_frame_length: return "bad frame length";
    case EndReason::send_timeout: return "send timed out";
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can warn
  // when a new one lacks its case.
  return "unknown";
}

}  // namespace crowns::wire
