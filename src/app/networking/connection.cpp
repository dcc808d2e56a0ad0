// The session's connection: creation, Connect, the device identifier and sending.

#include <algorithm>

#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/digest.hpp"

using namespace crowns;

NetworkingManager* NetworkingManager::Instance(engine::Engine& engine) {
  if (instance == nullptr) {
    engine::GameObject* holder = engine.find("Library");
    assert(holder != nullptr && "the session lives on the object named \"Library\"");
    if (holder == nullptr) return nullptr;
    instance = &holder->add<NetworkingManager>();
  }
  return instance;
}

void NetworkingManager::awake() {
  wire::ClientOptions options;
  if (const auto* config = engine().find_service<const AppConfig>()) {
    options.max_frame_bytes = static_cast<std::size_t>(config->max_frame_bytes);
    options.inbox_bytes = static_cast<std::size_t>(config->inbox_bytes);
    options.send_timeout = std::chrono::milliseconds(config->send_timeout_ms);
    options.connect_deadline = std::chrono::milliseconds(config->connect_deadline_ms);
    drain_budget_ = std::chrono::milliseconds(config->drain_ms);
  }
  options.log = [](std::string_view line) { engine::log().info("{}", line); };
  client = std::make_unique<wire::Client>(std::move(options));
  find_library();
  // Inbound messages reach the dispatcher at the start of each frame, on this thread, for at
  // most the drain budget; what is left waits, in order, for the next frame. The handlers'
  // lines are written out by the log's own thread. While that thread is behind (a slow disk
  // under a flood), the drain sleeps until it has caught up, within the same budget, and
  // looks again after each tenth of a millisecond of messages, so that this thread never
  // makes lines faster than the disk takes them and never waits in a write (a tenth of a
  // millisecond of lines is far less than the half of the backlog left above its high mark;
  // a whole millisecond of the fastest handlers was not); the inbox then fills and pushes
  // back on the peer, and nothing is lost.
  pump_ = engine().add_pump([this] {
    collect_connect();
    if (!handler_registered_) return;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + drain_budget_;
    while (engine::wait_log_backlog_not_high(deadline)) {
      const auto slice = std::min(deadline, Clock::now() + std::chrono::microseconds(100));
      const std::size_t handled = client->drain([this](const wire::InboundMessage& m) { OnMessageReceived(m); }, slice);
      if (handled == 0 || Clock::now() >= deadline) break;
    }
    settle_receipts();
  });
  // What an earlier run left for the server is there from the start, for the pending display.
  outbox();
}

void NetworkingManager::on_destroy() {
  engine().remove_pump(pump_);
  if (client) client->disconnect();
  if (instance == this) instance = nullptr;
}

void NetworkingManager::find_library() {
  engine::GameObject* holder = engine().find("Library");
  library = holder != nullptr ? holder->get<Library>() : nullptr;
}

const std::string& NetworkingManager::app_version() const { return engine().service<const AppConfig>().version; }

bool NetworkingManager::IsConnected() const { return client->state() == wire::State::Connected; }

bool NetworkingManager::Connect() {
  if (client->state() == wire::State::Connecting) return false;
  if (client->state() == wire::State::Connected) return true;
  const std::string& address = engine().service<const AppConfig>().game_server;
  const int32_t port = Data::server_port;
  if (port <= 0 || port > 65535) {
    GameLog::LogMessage("not connected !!!no server slot chosen (port " + std::to_string(port) + ")");
    return false;
  }
  // A new connection is bound to no wallet until it carries a login or reconnect.
  bound_wallet_.clear();
  receipts_ = false;
  client->start_connect(address, static_cast<uint16_t>(port));
  return false;
}

void NetworkingManager::collect_connect() {
  const std::optional<wire::ConnectResult> r = client->poll_connect();
  if (!r) return;
  bool ok = false;
  if (r->is_error()) {
    GameLog::LogMessage("not connected !!!" + r->text);
  } else if (r->reason == wire::EndReason::closed_by_client && !IsConnected()) {
    // This side closed the session while it was connecting (a new slot, a logout).
    engine::log().info("connect cut short: {}", r->text);
  } else {
    ok = true;
    handler_registered_ = true;
    bound_wallet_.clear();
    receipts_ = false;
    endpoints_ = client->endpoints();
    received_line_ready_ = false;
    GameLog::LogMessage("connected !!!");
    find_library();
  }
  offline_ = !IsConnected();
  // The reconnect message goes first, then whatever waited for the connection.
  if (bind_on_connect_) {
    bind_on_connect_ = false;
    back_to_logging_in();
  }
  std::vector<engine::Resolver<bool>> waiters;
  waiters.swap(connect_waiters_);
  for (auto& w : waiters) w.resolve(ok);
}

engine::Pending<bool> NetworkingManager::connect_ended() {
  auto [pending, resolver] = engine::make_pending<bool>();
  if (connecting())
    connect_waiters_.push_back(std::move(resolver));
  else
    resolver.resolve(IsConnected());
  return std::move(pending);
}

std::string NetworkingManager::GetDeviceID() {
  engine::SecureSettingRead read = engine().service<const engine::AndroidBridge>().secure_string("android_id");
  if (!read.ok()) throw std::runtime_error(read.error);
  return engine::md5_hex(*read.value);
}

std::optional<std::string> NetworkingManager::device_identifier(IdSource& source) {
  const std::string& id = engine().service<const engine::DeviceIdentity>().unique_identifier();
  if (id != engine::DeviceIdentity::kNone) {
    source = IdSource::engine;
    return id;
  }
  try {
    std::string digest = GetDeviceID();
    source = IdSource::android;
    return digest;
  } catch (const std::exception& e) {
    engine::log().info("no device identifier: {}", e.what());
    Data::device_id = true;
    return std::nullopt;
  }
}

void NetworkingManager::send(wire::MessageWriter& m) {
  // The result is not examined: a send while down does nothing, and the reports retry
  // on their own schedule.
  if (client->send(m)) last_sent_tag_ = m.tag();
}

void NetworkingManager::logOut() { engine::log().info("logOut"); }
