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
#include "wire/messages.hpp"

using namespace crowns;
using wire::PayloadReader;
using wire::Tag;

namespace {

// The app's reading of the wire's message descriptions (wire/messages.hpp): the handlers
// read straight into the player and the rates through structs of references, so that each
// value is stored as soon as it is read. The wrappers below are the app's own value kinds:
// a double logged as it is read, the update's wallet (the rest is read only for the player
// signed in), and the login's lifetime balance, read after the last payout is cleared.
struct Logged {
  double& field;
  GameLog::Plain name;
  bool on;
};
struct WalletIs {
  const std::string& signed_in;
};
struct ClearsWithdraw {
  double& withdraw;
  double& field;
};

struct AppRead : wire::ReadStream {
  using ReadStream::f64;
  using ReadStream::ReadStream;
  using ReadStream::text;
  // A text that holds a decimal number in the app's culture.
  bool decimal_text(double& out, const char*) {
    static std::string scratch;  // main thread only, like every handler
    if (!reader().read_text(scratch)) return false;
    auto d = culture::parse_double(scratch);
    if (d) out = *d;
    return d.has_value();
  }
  bool f64(Logged l, const char*) {
    if (!reader().read(l.field)) return false;
    if (l.on) (GameLog::Line() << l.name << l.field).write();
    return true;
  }
  bool f64(ClearsWithdraw c, const char*) {
    c.withdraw = 0;
    return reader().read(c.field);
  }
  // A burst of updates comes through here: the wallet is read into a long-lived string
  // (main thread only), so that an update allocates nothing.
  CROWNS_WIRE_HOT bool text(WalletIs w, const char*) {
    static std::string wallet;
    return reader().read_text(wallet) && wallet == w.signed_in;
  }
};

// The login reply as the app stores it.
struct LoginInto {
  int32_t& id;
  double& zib;
  int32_t &audio, &video;
  double &zib_value, &zib_per_ad;
  int32_t &audiomob, &gadsme, &odeeo;
  ClearsWithdraw lifetime_zib;
  int32_t& referral_count;
  double& referral_zib;
  std::string& faucet_video_link;
  double& zib_per_video;
  int32_t &first_login, &is_enjin;
  double &crowns, &lifetime_crowns, &referral_crowns, &crowns_per_ad, &crowns_per_video;
  double &enj_value, &bnb_value, &zib_available, &bnb_available, &enj_available;
  double &frond_available, &frond_value, &mirefall_value, &skyloom_value;
  double &audiomob_crowns, &odeeo_crowns, &gadsme_crowns;
  double &daily_limit, &daily_pool;
  int32_t& ip_count;
};

// The balance update as the app stores it.
struct UpdateInto {
  WalletIs wallet;
  double& zib;
  int32_t &audio, &video;
  double &zib_value, &zib_per_ad, &withdraw, &lifetime_zib, &zib_per_video;
  double &crowns, &lifetime_crowns, &referral_crowns, &crowns_per_ad, &crowns_per_video;
  double &enj_value, &bnb_value, &zib_available, &bnb_available, &enj_available;
  Logged frond_available, frond_value, mirefall_value, skyloom_value;
  Logged audiomob_crowns, odeeo_crowns, gadsme_crowns;
  double &daily_limit, &daily_pool;
};

void raise(Library* library, bool Library::*flag) {
  if (library != nullptr) library->*flag = true;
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
  Player& p = Data::player;
  // The last payout is cleared once the first nine values are in; the address count is
  // optional: a reply of 40 values is complete.
  LoginInto into{.id = p.Id,
                 .zib = p.zib,
                 .audio = p.audio,
                 .video = p.video,
                 .zib_value = Data::zib_value,
                 .zib_per_ad = p.zib_per_ad,
                 .audiomob = p.audiomob,
                 .gadsme = p.gadsme,
                 .odeeo = p.odeeo,
                 .lifetime_zib = {p.withdraw, p.lifetime_zib},
                 .referral_count = p.referral_count,
                 .referral_zib = p.referral_zib,
                 .faucet_video_link = Data::faucet_video_link,
                 .zib_per_video = p.zib_per_video,
                 .first_login = p.first_login,
                 .is_enjin = p.is_enjin,
                 .crowns = p.crowns,
                 .lifetime_crowns = p.lifetime_crowns,
                 .referral_crowns = p.referral_crowns,
                 .crowns_per_ad = p.crowns_per_ad,
                 .crowns_per_video = p.crowns_per_video,
                 .enj_value = Data::enj_value,
                 .bnb_value = Data::bnb_value,
                 .zib_available = Data::zib_available,
                 .bnb_available = Data::bnb_available,
                 .enj_available = Data::enj_available,
                 .frond_available = Data::frond_available,
                 .frond_value = Data::frond_value,
                 .mirefall_value = Data::mirefall_value,
                 .skyloom_value = Data::skyloom_value,
                 .audiomob_crowns = Data::audiomob_crowns,
                 .odeeo_crowns = Data::odeeo_crowns,
                 .gadsme_crowns = Data::gadsme_crowns,
                 .daily_limit = Data::daily_limit,
                 .daily_pool = Data::daily_pool,
                 .ip_count = Data::ip_count};
  AppRead s(reader);
  if (!wire::LoginReply::fields(s, into)) return;
  // A new sign-in: an account deleted earlier in this run no longer holds the main
  // screen's deleted-account panel open.
  if (library != nullptr) library->account_delete = false;
  raise(library, &Library::login);
}

void NetworkingManager::update_received(PayloadReader& reader) {
  // A burst of updates comes through here: the lines are put together in place, so that an
  // update allocates nothing.
  const bool log_on = GameLog::enabled();
  if (log_on) GameLog::LogMessage("update_received ");
  Player& p = Data::player;
  UpdateInto into{.wallet = {p.Wallet},
                  .zib = p.zib,
                  .audio = p.audio,
                  .video = p.video,
                  .zib_value = Data::zib_value,
                  .zib_per_ad = p.zib_per_ad,
                  .withdraw = p.withdraw,
                  .lifetime_zib = p.lifetime_zib,
                  .zib_per_video = p.zib_per_video,
                  .crowns = p.crowns,
                  .lifetime_crowns = p.lifetime_crowns,
                  .referral_crowns = p.referral_crowns,
                  .crowns_per_ad = p.crowns_per_ad,
                  .crowns_per_video = p.crowns_per_video,
                  .enj_value = Data::enj_value,
                  .bnb_value = Data::bnb_value,
                  .zib_available = Data::zib_available,
                  .bnb_available = Data::bnb_available,
                  .enj_available = Data::enj_available,
                  .frond_available = {Data::frond_available, "Data.frond_available ", log_on},
                  .frond_value = {Data::frond_value, "Data.frond_value ", log_on},
                  .mirefall_value = {Data::mirefall_value, "Data.mirefall_value ", log_on},
                  .skyloom_value = {Data::skyloom_value, "Data.skyloom_value ", log_on},
                  .audiomob_crowns = {Data::audiomob_crowns, "Data.audiomob_crowns ", log_on},
                  .odeeo_crowns = {Data::odeeo_crowns, "Data.odeeo_crowns ", log_on},
                  .gadsme_crowns = {Data::gadsme_crowns, "Data.gadsme_crowns ", log_on},
                  .daily_limit = Data::daily_limit,
                  .daily_pool = Data::daily_pool};
  AppRead s(reader);
  if (!wire::Update::fields(s, into)) return;
  if (library != nullptr) library->fetch_update_required = false;
  raise(library, &Library::update_received);
}

void NetworkingManager::check_login_received(PayloadReader& reader) {
  GameLog::LogMessage("check_login_received");
  struct {
    int32_t& known;
  } into{Data::check_login};
  wire::ReadStream s(reader);
  if (!wire::CheckLoginReply::fields(s, into)) return;
  raise(library, &Library::check_login);
}

void NetworkingManager::pending_zib(PayloadReader& reader) {
  // The entries kept from one message are bounded (net.max_list_entries): a legal frame
  // could otherwise hold hundreds of thousands. Past the bound the rest of the message is
  // dropped, the entries read so far are kept, and one line says so.
  const std::size_t max_entries = list_bound(engine());
  wire::ReadStream s(reader, max_entries);
  wire::PendingList list;
  if (!wire::PendingList::fields(s, list)) return;
  const std::size_t announced = s.list_announced();
  if (announced > list.entries.size())
    GameLog::LogMessage("pending_zib: " + culture::format_general(static_cast<int64_t>(announced)) +
                        " entries sent, the first " +
                        culture::format_general(static_cast<int64_t>(list.entries.size())) +
                        " kept, the rest dropped (net.max_list_entries)");
  Data::player.logs = std::move(list.entries);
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
