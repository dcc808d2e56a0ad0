// The app's inbound message handlers against any message: a tag (the first two bytes, big
// end first) and a payload (the rest), dispatched on the main thread as the inbox pump
// dispatches it. A handler that cannot read its payload drops the message; nothing may
// crash, throw out of the dispatcher or read past the payload.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>

#include <unistd.h>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/device.hpp"
#include "engine/time.hpp"
#include "wire/inbox.hpp"

namespace {

using namespace crowns;

// One engine for the whole run, with the persistent Library and the session on it, as the
// title scene leaves them.
struct World {
  AppConfig config;
  engine::DeviceIdentity device{"fuzz-device"};
  engine::AndroidBridge android{"abc"};
  engine::ComponentRegistry registry;
  engine::ManualTimeSource time;
  engine::FixedUtcClock utc{std::chrono::system_clock::time_point{}};
  std::filesystem::path dir;
  std::unique_ptr<engine::Engine> engine;
  NetworkingManager* session = nullptr;

  World() {
    engine::setup_logging({"", false, false});
    config.game_server = "127.0.0.1";
    config.version = "45";
    app::register_components(registry);
    dir = std::filesystem::temp_directory_path() / ("crowns-inbound-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes" / "S.json") << R"({"objects": [{"name": "Library", "components": ["Library"]}]})";
    engine = std::make_unique<engine::Engine>(engine::EngineConfig{dir, 1.0, 50}, registry, time, utc);
    engine->provide<const AppConfig>(config);
    engine->provide<const engine::DeviceIdentity>(device);
    engine->provide<const engine::AndroidBridge>(android);
    engine->load_scene_now("S");
    engine->advance(0.02);
    session = NetworkingManager::Instance(*engine);
    std::filesystem::remove_all(dir);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  if (size < 2) return 0;
  wire::InboundMessage m;
  m.tag = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  m.flags = 0;
  m.payload = std::span<const std::uint8_t>(data + 2, size - 2);
  world->session->OnMessageReceived(m);
  // The flags the handlers raised are taken by the screens; here they are only cleared,
  // and a frame runs so that whatever the message started goes on as it would.
  world->engine->advance(0.02);
  return 0;
}
