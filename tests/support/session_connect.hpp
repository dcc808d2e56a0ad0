#pragma once
// The session's connect runs on a thread of its own, in real time, and its end is collected at
// the start of a frame. For tests on a virtual clock: frames that do not move the clock until
// that end has come and what waited for it has run.

#include <chrono>

#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "real_time.hpp"

namespace test_support {

// False when the connect in flight has not ended within `limit`.
inline bool connect_settled(crowns::engine::Engine& e, NetworkingManager& session,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(12000)) {
  return frames_until([&] { e.run_frame(); }, [&] { return !session.connecting(); }, limit);
}

// Connects the session (when it is down) and waits for the end; true when it is up.
inline bool connect_now(crowns::engine::Engine& e, NetworkingManager& session) {
  if (!session.IsConnected()) session.Connect();
  return connect_settled(e, session) && session.IsConnected();
}

}  // namespace test_support
