// The inbound dispatcher and the message handlers. A handler reads its payload in order,
// storing each value as soon as it is read, and raises its flag last. A value that is
// missing or of the wrong kind stops the handler there: what it stored stays, the flag
// stays down, and the connection and the next message are untouched.

#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"

using namespace crowns;
using wire::PayloadReader;
using wire::Tag;

namespace {

// Each read stores into its field and says whether it could; a failed read leaves the field
// as it was. The reads are forced inline like the reader's own: a handler is one straight
// run of checks and loads.
struct Fields {
  PayloadReader& r;
  CROWNS_WIRE_HOT bool i32(int32_t& out) { return r.read(out); }
  CROWNS_WIRE_HOT bool f64(double& out) { return r.read(out); }
  CROWNS_WIRE_HOT bool text(std::string& out) { return r.read_text(out); }
  // A text that holds a decimal number in the app's culture.
  bool decimal_text(double& out) {
    static std::string scratch;  // main thread only, like every handler
    if (!r.read_text(scratch)) return false;
    auto d = culture::parse_double(scratch);
    if (d) out = *d;
    return d.has_value();
  }
  CROWNS_WIRE_HOT bool skip_f64() {
    double ignored;
    return r.read(ignored);
  }
  CROWNS_WIRE_HOT bool skip_i32() {
    int32_t ignored;
    return r.read(ignored);
  }
  CROWNS_WIRE_HOT bool skip_text() { return r.skip_text(); }
};

void raise(Library* library, std::atomic<bool> Library::*flag) {
  if (library != nullptr) (library->*flag).store(true, std::memory_order_release);
}

// The most entries one inbound list may bring (net.max_list_entries).
std::size_t list_bound(const crowns::engine::Engine& engine) {
  if (const auto* config = engine.find_service<const AppConfig>())
    return static_cast<std::size_t>(config->max_list_entries);
  return static_cast<std::size_t>(AppConfig().max_list_entries);
}

}  // namespace

const std::string& NetworkingManager::received_line(std::uint16_t tag) {
  // A burst of messages is mostly of one kind: the line of the last tag is kept.
  if (!received_line_ready_ || received_line_tag_ != tag) {
    received_line_ = "Message received" + wire::tag_name(tag) + "  " + endpoints_;
    received_line_tag_ = tag;
    received_line_ready_ = true;
  }
  return received_line_;
}

void NetworkingManager::OnMessageReceived(const wire::InboundMessage& message) {
  last_received_tag_ = message.tag;
  ++messages_received_;
  // The lines of one message share one reading of the clock. Nothing is formatted for a
  // log that writes nothing.
  GameLog::Moment moment;
  if (GameLog::enabled()) {
    (GameLog::Line() << GameLog::Plain("Data.server_port ") << Data::server_port).write();
    GameLog::LogMessage(received_line(message.tag));
  }
  PayloadReader reader(message.payload);
  switch (static_cast<Tag>(message.tag)) {
    case Tag::LOGIN: login(reader); break;
    case Tag::UPDATE: update_received(reader); break;
    case Tag::CHECK_LOGIN: check_login_received(reader); break;
    case Tag::PENDING_ZIB: pending_zib(reader); break;
    case Tag::VIDEO: video(); break;
    case Tag::DELETE_ACCOUNT: delete_acccount(); break;
    case Tag::VERSION_MISSMATCH: versionMissmatch(); break;
    case Tag::DEVICE_ID: device_id(); break;
    case Tag::IP_LIMIT: ip_limit(); break;
    case Tag::DEVICE_LIMIT: device_limit(); break;
    case Tag::INACTIVITY_DISCONNECT: logOut(); break;
    // The one tag above the protocol's first twenty that this client knows.
    case Tag::REWARD_RECEIPT: reward_receipt(reader); break;
    default: break;  // answers the client ignores, and tags it does not know
  }
}

void NetworkingManager::login(PayloadReader& reader) {
  Fields f{reader};
  Player& p = Data::player;
  if (!(f.i32(p.Id) && f.f64(p.zib) && f.i32(p.audio) && f.i32(p.video) && f.f64(Data::zib_value) &&
        f.f64(p.zib_per_ad) && f.i32(p.audiomob) && f.i32(p.gadsme) && f.i32(p.odeeo)))
    return;
  p.withdraw = 0;
  if (!(f.f64(p.lifetime_zib) && f.i32(p.referral_count) && f.f64(p.referral_zib) && f.text(Data::faucet_video_link) &&
        f.f64(p.zib_per_video) && f.i32(p.first_login) && f.i32(p.is_enjin) && f.f64(p.crowns) &&
        f.f64(p.lifetime_crowns) && f.f64(p.referral_crowns) && f.f64(p.crowns_per_ad) &&
        f.f64(p.crowns_per_video) && f.f64(Data::enj_value) && f.f64(Data::bnb_value) && f.f64(Data::zib_available) &&
        f.f64(Data::bnb_available) && f.f64(Data::enj_available) && f.skip_f64() && f.skip_text() && f.skip_i32() &&
        f.f64(Data::frond_available) && f.f64(Data::frond_value) && f.f64(Data::mirefall_value) &&
        f.f64(Data::skyloom_value) && f.skip_text() && f.skip_text() && f.decimal_text(Data::audiomob_crowns) &&
        f.decimal_text(Data::odeeo_crowns) && f.decimal_text(Data::gadsme_crowns) && f.f64(Data::daily_limit) &&
        f.f64(Data::daily_pool)))
    return;
  // The address count is optional: a reply of 40 values is complete.
  if (auto ip_count = reader.read_int32()) Data::ip_count = *ip_count;
  // A new sign-in: an account deleted earlier in this run no longer holds the main
  // screen's deleted-account panel open.
  if (library != nullptr) library->account_delete.store(false, std::memory_order_release);
  raise(library, &Library::login);
}

void NetworkingManager::update_received(PayloadReader& reader) {
  // A burst of updates comes through here: the wallet is read into a long-lived string
  // (main thread only) and the lines are put together in place, so that an update
  // allocates nothing.
  static std::string wallet;
  const bool log_on = GameLog::enabled();
  if (log_on) GameLog::LogMessage("update_received ");
  if (!reader.read_text(wallet) || wallet != Data::player.Wallet) return;
  Fields f{reader};
  Player& p = Data::player;
  auto logged = [&](double& field, GameLog::Plain name) {
    if (!f.f64(field)) return false;
    if (log_on) (GameLog::Line() << name << field).write();
    return true;
  };
  if (!(f.f64(p.zib) && f.i32(p.audio) && f.i32(p.video) && f.f64(Data::zib_value) && f.f64(p.zib_per_ad) &&
        f.f64(p.withdraw) && f.f64(p.lifetime_zib) && f.f64(p.zib_per_video) && f.f64(p.crowns) &&
        f.f64(p.lifetime_crowns) && f.f64(p.referral_crowns) && f.f64(p.crowns_per_ad) && f.f64(p.crowns_per_video) &&
        f.f64(Data::enj_value) && f.f64(Data::bnb_value) && f.f64(Data::zib_available) && f.f64(Data::bnb_available) &&
        f.f64(Data::enj_available) && f.skip_f64() && f.skip_text() && f.skip_i32() &&
        logged(Data::frond_available, "Data.frond_available ") && logged(Data::frond_value, "Data.frond_value ") &&
        logged(Data::mirefall_value, "Data.mirefall_value ") && logged(Data::skyloom_value, "Data.skyloom_value ") &&
        logged(Data::audiomob_crowns, "Data.audiomob_crowns ") && logged(Data::odeeo_crowns, "Data.odeeo_crowns ") &&
        logged(Data::gadsme_crowns, "Data.gadsme_crowns ") && f.f64(Data::daily_limit) && f.f64(Data::daily_pool)))
    return;
  if (library != nullptr) library->fetch_update_required.store(false, std::memory_order_release);
  raise(library, &Library::update_received);
}

void NetworkingManager::check_login_received(PayloadReader& reader) {
  GameLog::LogMessage("check_login_received");
  Fields f{reader};
  if (!f.i32(Data::check_login)) return;
  raise(library, &Library::check_login);
}

void NetworkingManager::pending_zib(PayloadReader& reader) {
  // The entries kept from one message are bounded (net.max_list_entries): a legal frame
  // could otherwise hold hundreds of thousands. Past the bound the rest of the message is
  // dropped, the entries read so far are kept, and one line says so.
  const std::size_t max_entries = list_bound(engine());
  std::size_t announced = 0;
  auto list = reader.read_text_list(max_entries, announced);
  if (!list) return;
  if (announced > list->size())
    GameLog::LogMessage("pending_zib: " + culture::format_general(static_cast<int64_t>(announced)) +
                        " entries sent, the first " + culture::format_general(static_cast<int64_t>(list->size())) +
                        " kept, the rest dropped (net.max_list_entries)");
  Data::player.logs = std::move(*list);
  raise(library, &Library::logs_received);
}

void NetworkingManager::video() { raise(library, &Library::video_finished); }

void NetworkingManager::delete_acccount() { raise(library, &Library::account_delete); }

void NetworkingManager::versionMissmatch() { raise(library, &Library::versionMissmatch); }

void NetworkingManager::device_id() {
  GameLog::LogMessage("device_id called");
  raise(library, &Library::device_error);
}

void NetworkingManager::ip_limit() { Data::ip_limit = true; }

void NetworkingManager::device_limit() { Data::device_limit = true; }
