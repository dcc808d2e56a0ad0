// The request operations: each builds its message and hands it to the client. When the
// session is down, most connect first and tell the server again who the player is; the
// message then goes when that connect ends, if it brought the session up. The reports try
// again every 2 seconds until one finds the session up.

#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "wire/messages.hpp"

using namespace crowns;
using wire::MessageWriter;
using wire::Tag;

namespace {
// Accepts a missing Library, so a request can run before one exists. The flag is only raised here;
// no request below lowers it again, not even one that returns without sending.
void set_loading(Library* library) {
  if (library != nullptr) library->loading = true;
}
}  // namespace

void NetworkingManager::login(const std::string& address) {
  GameLog::LogMessage("login: " + address);
  set_loading(library);
  if (!IsConnected()) {
    GameLog::LogMessage("not connected: going to connect");
    Connect();
    // The login goes when the connect ends, if it brought the session up.
    if (connecting())
      after_connect([this, address] {
        if (IsConnected()) send_login(address);
      });
    return;
  }
  send_login(address);
}

void NetworkingManager::send_login(const std::string& address) {
  GameLog::LogMessage("connected");
  IdSource source{};
  std::optional<std::string> device = device_identifier(source);
  if (!device) return;
  send(wire::LoginRequest{.address = address,
                          .version = app_version(),
                          .referrer_table_id = Data::referrer_table_id,
                          .device_id = *device,
                          .geo = Data::geo,
                          .ip_address = Data::ipaddress});
  bound_to(address);
  GameLog::LogMessage(source == IdSource::engine ? "login: 1" : "login: 2");
}

void NetworkingManager::enj_login(const std::string& address) {
  set_loading(library);
  if (!IsConnected()) {
    Connect();
    if (connecting())
      after_connect([this, address] {
        if (IsConnected()) send_enj_login(address);
      });
    return;
  }
  send_enj_login(address);
}

void NetworkingManager::send_enj_login(const std::string& address) {
  IdSource source{};
  std::optional<std::string> device = device_identifier(source);
  if (!device) return;
  send(wire::EnjLoginRequest{.address = address,
                             .version = app_version(),
                             .referrer_table_id = Data::referrer_table_id,
                             .device_id = *device,
                             .geo = Data::geo});
  bound_to(address);
}

void NetworkingManager::check_login(const std::string& address) {
  set_loading(library);
  const auto send_check = [this, address] {
    if (!IsConnected()) return;
    send(wire::CheckLoginRequest{address});
  };
  if (!IsConnected()) {
    Connect();
    if (connecting()) after_connect(send_check);
    return;
  }
  send_check();
}

void NetworkingManager::back_to_logging_in() {
  GameLog::LogMessage("back_to_logging_in");
  if (!IsConnected()) {
    engine::log().info("not connected");
    logOut();
    return;
  }
  IdSource source{};
  std::optional<std::string> device = device_identifier(source);
  if (!device) return;
  send(
      wire::Reconnect{.wallet = Data::player.Wallet, .device_id = *device, .version = app_version(), .geo = Data::geo});
  bound_to(Data::player.Wallet);
}

bool NetworkingManager::reconnect_if_down() {
  if (IsConnected()) return false;
  Connect();
  // The reconnect message goes as soon as the connect ends, before any waiting message;
  // one connect carries one, however many operations asked for it.
  if (connecting())
    bind_on_connect_ = true;
  else
    back_to_logging_in();
  return true;
}

void NetworkingManager::after_connect(std::function<void()> then) {
  if (!connecting()) {
    then();
    return;
  }
  start_routine(run_after_connect(std::move(then)));
}

engine::Routine NetworkingManager::run_after_connect(std::function<void()> then) {
  (void)co_await connect_ended();
  then();
}

void NetworkingManager::send_empty(Tag tag) {
  MessageWriter m(tag);
  send(m);
}

void NetworkingManager::advert_completed(const std::string& ad_company) {
  set_loading(library);
  if (reconnect_if_down()) {
    start_routine(delayAudio(ad_company));
    return;
  }
  send(wire::AdvertCompleted{ad_company});
}

void NetworkingManager::advert_completed_video() {
  set_loading(library);
  if (reconnect_if_down()) {
    start_routine(delayVideo());
    return;
  }
  send_empty(Tag::ADVERT_COMPLETED_VIDEO);
}

void NetworkingManager::video_watched() {
  set_loading(library);
  if (reconnect_if_down()) {
    start_routine(delayVideoWatched());
    return;
  }
  send_empty(Tag::VIDEO);
}

void NetworkingManager::fetch_update() {
  set_loading(library);
  // Unlike the reports, the balance request also goes out at once when its own connect worked.
  if (reconnect_if_down()) start_routine(delayfetch_update());
  after_connect([this] {
    if (IsConnected()) send_empty(Tag::FETCH_UPDATE);
  });
}

void NetworkingManager::GetPendingZIB() {
  set_loading(library);
  reconnect_if_down();
  after_connect([this] {
    if (IsConnected()) send_empty(Tag::PENDING_ZIB);
  });
}

engine::Pending<bool> NetworkingManager::request_withdraw() {
  GameLog::LogMessage("request_withdraw");
  set_loading(library);
  reconnect_if_down();
  auto [pending, resolver] = engine::make_pending<bool>();
  after_connect([this, currency = Data::currency, done = std::move(resolver)]() mutable {
    if (!IsConnected()) {
      done.resolve(false);
      return;
    }
    send(wire::Withdraw{currency});
    done.resolve(true);
  });
  return std::move(pending);
}

bool NetworkingManager::SubmitReferral(const std::string& referral_code) {
  set_loading(library);
  // The code belongs to the wallet that typed it; a newer code of that wallet replaces one
  // that still waits.
  waiting_referral_ = WaitingReferral{Data::player.Wallet, referral_code};
  if (send_waiting_referral()) return true;
  GameLog::LogMessage("referral code kept until the session is up");
  start_routine(referral_retry());
  return false;
}

bool NetworkingManager::send_waiting_referral() {
  if (!waiting_referral_) return false;
  const WaitingReferral& w = *waiting_referral_;
  // The server books the code to whichever account the connection is bound to, so it goes
  // only over one bound to the wallet that typed it, as the advert reports do.
  if (!IsConnected()) {
    reconnect_if_down();
    return false;
  }
  if (bound_wallet_ != w.wallet) {
    back_to_logging_in();
    return false;
  }
  MessageWriter m = wire::message(wire::SetReferrer{w.code});
  if (!client->send(m)) return false;
  last_sent_tag_ = m.tag();
  GameLog::LogMessage("referral code sent");
  waiting_referral_.reset();
  return true;
}

engine::Routine NetworkingManager::referral_retry() {
  // One retry loop at a time; a code typed meanwhile replaces the one it carries.
  if (referral_retry_running_) co_return;
  referral_retry_running_ = true;
  while (waiting_referral_) {
    co_await engine().wait_seconds(2);
    // Only while that wallet is the one signed in and no one is signing in: after a logout
    // the code connects nothing and waits for that player's next session.
    if (!waiting_referral_ || waiting_referral_->wallet != Data::player.Wallet ||
        engine().scene_name() == "Titlescreen")
      continue;
    if (!send_waiting_referral()) continue;
    // The main screen, when it is up, tells the player.
    engine::GameObject* camera = engine().find("Main Camera");
    std::string why;
    if (engine().scene_name() == "Main" && camera != nullptr && !engine().invoke_on(*camera, "showReferralSent", &why))
      engine::log().warn("referral: the main screen was not told: {}", why);
  }
  referral_retry_running_ = false;
}

void NetworkingManager::DeleteAccount() {
  reconnect_if_down();
  after_connect([this] {
    if (IsConnected())
      send_empty(Tag::DELETE_ACCOUNT);
    else
      logOut();
  });
}

void NetworkingManager::ping_server() {
  // The keep-alive never reconnects the session.
  if (IsConnected()) send_empty(Tag::PING_SERVER);
}

engine::Routine NetworkingManager::delayAudio(std::string ad_company) {
  co_await engine().wait_seconds(2);
  advert_completed(ad_company);
  // A connect still in flight is not yet a lost connection: its end says.
  if (connecting()) (void)co_await connect_ended();
  if (!IsConnected() && library != nullptr) library->INACTIVITY_DISCONNECT = true;
}

engine::Routine NetworkingManager::delayVideo() {
  co_await engine().wait_seconds(2);
  advert_completed_video();
}

engine::Routine NetworkingManager::delayVideoWatched() {
  co_await engine().wait_seconds(2);
  video_watched();
}

engine::Routine NetworkingManager::delayfetch_update() {
  co_await engine().wait_seconds(2);
  fetch_update();
}
