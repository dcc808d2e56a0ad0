// The app's inbound message handlers against any message: a tag (the first two bytes, big
// end first) and a payload (the rest), dispatched on the main thread as the inbox pump
// dispatches it. A handler that cannot read its payload drops the message; nothing may
// crash, throw out of the dispatcher or read past the payload.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "../tests/support/session_world.hpp"
#include "wire/inbox.hpp"

namespace {

using namespace crowns;

// One engine for the whole run, with the persistent Library and the session on it, as the
// title scene leaves them. Its folder holds only the scene, which is loaded by now.
crowns::testing::SessionWorld& world() {
  static crowns::testing::SessionWorld* w = [] {
    engine::setup_logging({"", false, false});
    auto* made = new crowns::testing::SessionWorld(crowns::testing::session_config(), "fuzz-device", "abc");
    std::filesystem::remove_all(made->dir);
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  crowns::testing::SessionWorld& w = world();
  if (size < 2) return 0;
  wire::InboundMessage m;
  m.tag = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  m.flags = 0;
  m.payload = std::span<const std::uint8_t>(data + 2, size - 2);
  w.session->OnMessageReceived(m);
  // The flags the handlers raised are taken by the screens; here they are only cleared,
  // and a frame runs so that whatever the message started goes on as it would.
  w.engine->advance(0.02);
  return 0;
}
