// The advert reports. Every credit's report goes to the outbox first; from there it is sent
// only over a connection that carried a login or reconnect for the wallet that earned it,
// since the server books a report to whichever account the connection is bound to.
//
// Two ways of sending, chosen per bind:
// - the server announced reward receipts (an empty REWARD_RECEIPT after the bind): each
//   report goes as ADVERT_COMPLETED_ID with its play id and stays in the outbox until the
//   server's receipt for that id; what is unacknowledged is sent again after the next bind,
//   and the server books a play id once however often it comes;
// - no announcement (any server that does not know receipts): each report goes as
//   ADVERT_COMPLETED with its network key and leaves the outbox as it is handed to the
//   connection. The first such send waits a second after the bind, so that a server's
//   announcement, which follows the bind at once, is not overtaken.

#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/preferences.hpp"
#include "wire/messages.hpp"

using namespace crowns;
using wire::MessageWriter;
using wire::Tag;

namespace {
// How long after a bind without the receipts announcement the reports go the old way.
constexpr float kAnnouncementWait = 1.0f;

std::int64_t utc_seconds(const engine::Engine& e) {
  return std::chrono::duration_cast<std::chrono::seconds>(e.utc().now().time_since_epoch()).count();
}
}  // namespace

RewardOutbox& NetworkingManager::outbox() {
  if (!outbox_) {
    RewardOutbox::Limits limits;
    if (const auto* config = engine().find_service<const AppConfig>()) {
      limits.max_reports = static_cast<std::size_t>(config->outbox_max);
      limits.days = static_cast<int>(config->outbox_days);
    }
    outbox_ = std::make_unique<RewardOutbox>(engine().find_service<engine::Preferences>(), limits);
  }
  return *outbox_;
}

void NetworkingManager::queue_report(AdvertReport report, bool hold) {
  if (hold) held_.push_back(report.play_id);
  outbox().add(std::move(report));
}

void NetworkingManager::release_report(const std::string& play_id) { std::erase(held_, play_id); }

void NetworkingManager::release_reports() { held_.clear(); }

double NetworkingManager::pending_crowns() const { return outbox_ ? outbox_->crowns_of(Data::player.Wallet) : 0.0; }

bool NetworkingManager::reports_offline() const { return offline_ && pending_crowns() > 0; }

void NetworkingManager::bound_to(const std::string& wallet) {
  bound_wallet_ = wallet;
  bound_at_ = engine().time();
  receipts_ = false;
  ++bind_serial_;
}

void NetworkingManager::send_reports(bool connect_if_down) {
  RewardOutbox& box = outbox();
  box.expire(utc_seconds(engine()));
  const std::string wallet = Data::player.Wallet;
  std::vector<const AdvertReport*> mine;
  for (const AdvertReport* r : box.of(wallet)) {
    if (std::find(held_.begin(), held_.end(), r->play_id) != held_.end()) continue;
    if (receipts_ && IsConnected() && bound_wallet_ == wallet) {
      auto it = sent_under_.find(r->play_id);
      if (it != sent_under_.end() && it->second == bind_serial_) continue;  // awaiting its receipt
    }
    mine.push_back(r);
  }
  if (mine.empty() || wallet.empty()) return;
  if (library != nullptr) library->loading = true;

  if (!IsConnected()) {
    if (!connect_if_down) return;
    reconnect_if_down();
    // A connect that failed at once is offline now; one in flight says so when it ends.
    if (!connecting()) offline_ = true;
    start_routine(report_retry());
    return;
  }
  offline_ = false;
  if (bound_wallet_ != wallet) {
    if (!connect_if_down) return;
    // A connection of no wallet, or of the one signed in before: bind it first.
    back_to_logging_in();
    start_routine(report_retry());
    return;
  }
  if (receipts_) {
    for (const AdvertReport* r : mine) {
      MessageWriter m = wire::message(wire::AdvertCompletedId{.network = r->network, .play_id = r->play_id});
      if (!client->send(m)) break;
      last_sent_tag_ = m.tag();
      last_sent_tag_ = m.tag();
      sent_under_[r->play_id] = bind_serial_;
    }
    return;
  }
  if (engine().time() - bound_at_ < kAnnouncementWait) {
    start_routine(report_retry());
    return;
  }
  std::vector<std::string> sent;
  for (const AdvertReport* r : mine) {
    MessageWriter m = wire::message(wire::AdvertCompleted{r->network});
    if (!client->send(m)) break;
    last_sent_tag_ = m.tag();
    sent.push_back(r->play_id);
  }
  box.remove(sent);
}

engine::Routine NetworkingManager::report_retry() {
  // One retry waits at a time; a credit made meanwhile goes with it.
  if (retry_running_) co_return;
  retry_running_ = true;
  co_await engine().wait_seconds(2);
  retry_running_ = false;
  send_reports();
  // A connect still in flight is not yet a lost connection: its end says.
  if (connecting()) (void)co_await connect_ended();
  if (!IsConnected() && library != nullptr) library->INACTIVITY_DISCONNECT = true;
}

void NetworkingManager::reward_receipt(wire::PayloadReader& reader) {
  wire::RewardReceipt receipt;
  wire::ReadStream s(reader);
  if (!wire::RewardReceipt::fields(s, receipt)) return;
  std::string& play_id = receipt.play_id;
  if (play_id.empty()) {
    // The announcement: this bind takes receipts, and what waits goes again under them.
    if (bound_wallet_.empty()) return;
    receipts_ = true;
    GameLog::LogMessage("reward receipts on for " + bound_wallet_);
    send_reports();
    return;
  }
  sent_under_.erase(play_id);
  acked_.push_back(std::move(play_id));
}

void NetworkingManager::settle_receipts() {
  if (acked_.empty()) return;
  outbox().remove(acked_);
  acked_.clear();
}
