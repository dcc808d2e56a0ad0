// The server's side of each client message. A payload that cannot be read is logged and
// dropped; only a broken frame closes the connection (game_server.cpp).
#include <string>

#include "devserver/game_replies.hpp"
#include "devserver/payouts.hpp"
#include "devserver/game_server.hpp"
#include "wire/tag.hpp"

namespace crowns::devserver {

using wire::Tag;

void GameServer::answer_update(Connection& c, const Account& a, double withdraw) {
  auto m = wire::message(update_of(a, store_.rates(), withdraw));
  send(c, m);
}

void GameServer::send_receipt(Connection& c, std::string_view play_id) {
  auto m = wire::message(wire::RewardReceipt{std::string(play_id)});
  send(c, m);
}

void GameServer::announce_receipts(Connection& c) {
  if (receipts_.load()) send_receipt(c, "");
}

namespace {

// A play id the books take: 1 to 64 of [0-9A-Za-z-] (a UUID text is 36).
bool valid_play_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char ch : id) {
    const bool ok = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_known_network(std::string_view n) { return n == "audiomob" || n == "odeeo" || n == "gadsme"; }

}  // namespace

// ADVERT_COMPLETED_ID on a bound connection with receipts on. Every booked play id (new, a
// duplicate, or another account's) is acknowledged, so that the client stops resending it;
// what is not booked (a bad play id, an unknown network, a failure) is not.
void GameServer::advert_with_id(Connection& c, std::string_view network, std::string_view play_id) {
  const std::string who = "game: client " + std::to_string(c.client_number) + ": ";
  if (!valid_play_id(play_id)) {
    return log(who + "advert of " + std::string(network) + " with a play id of " + std::to_string(play_id.size()) +
               " bytes, not 1 to 64 of [0-9A-Za-z-]; ignored");
  }
  const std::string play(play_id);
  if (options_.ads_report && is_known_network(network) && options_.ads_report(*c.account_id, network, play_id)) {
    // The network's signed callback credits the play (or has); the report is acknowledged.
    log(who + "play " + play + " of " + std::string(network) +
        " reported; its credit waits for the network's callback");
    return send_receipt(c, play_id);
  }
  const auto result = store_.book_play(*c.account_id, network, play_id);
  switch (result.booking) {
    case PlayBooking::unknown_network:
      return log(who + "advert of unknown network " + std::string(network) + " (play " + play + ") ignored");
    case PlayBooking::failed:
      return log(who + "play " + play + " of " + std::string(network) + " not booked: the account store failed");
    case PlayBooking::duplicate:
      log(who + "play " + play + " of " + std::string(network) + " is a duplicate; acknowledged, not credited");
      return send_receipt(c, play_id);
    case PlayBooking::other_account:
      log(who + "play " + play + " is booked to another account; acknowledged, not credited");
      return send_receipt(c, play_id);
    case PlayBooking::over_cap:
      log(who + "advert of " + std::string(network) + " over its cap; not credited (play " + play + " booked)");
      break;
    case PlayBooking::credited: log(who + "play " + play + " of " + std::string(network) + " credited"); break;
  }
  send_receipt(c, play_id);
  if (result.account) answer_update(c, *result.account);
}

void GameServer::login(Connection& c, wire::PayloadReader& r, bool enjin) {
  // The Enjin login is the login without the IP address.
  wire::LoginRequest q;
  wire::ReadStream s(r);
  const bool read = enjin ? wire::EnjLoginRequest::fields(s, q) : wire::LoginRequest::fields(s, q);
  if (!read) {
    log("game: client " + std::to_string(c.client_number) + ": unreadable login ignored");
    return;
  }
  LoginDetails d;
  d.app_version = std::move(q.version);
  d.referrer_table_id = std::move(q.referrer_table_id);
  d.device_id = std::move(q.device_id);
  d.geo = std::move(q.geo);
  d.ip_address = std::move(q.ip_address);
  if (enjin) d.chain = "enjin";
  const auto a = store_.login(q.address, d);
  if (!a) {
    log("game: login of " + q.address + " failed in the account store");
    return;
  }
  c.account_id = a->id;
  c.identifier = a->identifier;
  log("game: client " + std::to_string(c.client_number) + " logged in as " + a->identifier + " (id " +
      std::to_string(a->id) + ")");
  std::optional<std::int32_t> ip_count;
  if (options_.ip_count) ip_count = *options_.ip_count;
  auto reply = wire::message(login_reply(*a, store_.rates(), ip_count));
  send(c, reply);
  announce_receipts(c);
}

void GameServer::handle(Connection& c, const wire::MessageView& m) {
  if (m.is_command() || m.is_ping_ack()) return;
  c.last_in = wire::tag_name(m.tag);
  if (m.is_ping()) {
    // A ping is acknowledged with its own code; what it carries is then handled as usual.
    wire::MessageWriter ack(m.tag, wire::flag::ping_ack, m.ping_code);
    send(c, ack);
  }
  wire::PayloadReader r(m.payload);
  wire::ReadStream s(r);
  const std::string who = "game: client " + std::to_string(c.client_number) + ": ";
  const auto unreadable = [&] { log(who + wire::tag_name(m.tag) + " payload unreadable; ignored"); };
  const auto not_handled = [&] { log(who + "tag " + wire::tag_name(m.tag) + " not handled by this server; ignored"); };
  // The messages below act on the account that a login or reconnect bound.
  const auto bound = [&]() -> std::optional<Account> {
    if (!c.account_id) {
      log(who + wire::tag_name(m.tag) + " before a login; ignored");
      return std::nullopt;
    }
    auto a = store_.find(*c.account_id);
    if (!a) log(who + wire::tag_name(m.tag) + " for a deleted account; ignored");
    return a;
  };

  switch (static_cast<Tag>(m.tag)) {
    case Tag::LOGIN: return login(c, r, false);
    case Tag::ENJ_LOGIN: return login(c, r, true);
    case Tag::RECONNECT_ME: {
      // Only the wallet is read: the rest of the message is not looked at.
      struct {
        std::string wallet;
        wire::Ignored device_id, version, geo;
      } q;
      if (!wire::Reconnect::fields(s, q)) return unreadable();
      const auto a = store_.find(q.wallet);
      if (!a) return log(who + "reconnect for unknown account " + q.wallet);
      c.account_id = a->id;
      c.identifier = a->identifier;
      log(who + "reconnected as " + a->identifier);
      return announce_receipts(c);
    }
    case Tag::CHECK_LOGIN: {
      wire::CheckLoginRequest q;
      if (!wire::CheckLoginRequest::fields(s, q)) return unreadable();
      auto reply = wire::message(wire::CheckLoginReply{store_.find(q.address) ? 1 : 0});
      return send(c, reply);
    }
    case Tag::ADVERT_COMPLETED: {
      wire::AdvertCompleted q;
      if (!wire::AdvertCompleted::fields(s, q)) return unreadable();
      if (!bound()) return;
      bool over_cap = false;
      const auto a = store_.credit_advert(*c.account_id, q.network, &over_cap);
      if (!a) return log(who + "advert of unknown network " + q.network + " ignored");
      if (over_cap) log(who + "advert of " + q.network + " over its cap; not credited");
      return answer_update(c, *a);
    }
    case Tag::ADVERT_COMPLETED_ID: {
      // An old server (receipts off) knows no tag 21: the default's line, nothing else.
      if (!receipts_.load()) return not_handled();
      wire::AdvertCompletedId q;
      if (!wire::AdvertCompletedId::fields(s, q)) return unreadable();
      if (!bound()) return;
      return advert_with_id(c, q.network, q.play_id);
    }
    case Tag::ADVERT_COMPLETED_VIDEO: {
      if (!bound()) return;
      if (const auto a = store_.credit_video(*c.account_id)) answer_update(c, *a);
      return;
    }
    case Tag::VIDEO: {
      auto reply = wire::message(wire::Empty<Tag::VIDEO, wire::Direction::to_client>{});
      return send(c, reply);
    }
    case Tag::FETCH_UPDATE: {
      if (const auto a = bound()) answer_update(c, *a);
      return;
    }
    case Tag::WITHDRAW: {
      wire::Withdraw q;
      if (!wire::Withdraw::fields(s, q)) return unreadable();
      if (!bound()) return;
      // The answer carries the payout in the destination's units; a balance under
      // one dollar (or a destination without a rate) is paid nothing and answered
      // with nothing. The same withdrawal again within the window is answered as the
      // first was, and books nothing.
      const Rates rates = store_.rates();
      const auto result =
          store_.withdraw_once(*c.account_id, q.currency, [&](const Account& a) -> std::optional<Payout> {
            const auto payout = game_payout(rates, q.currency, a.crowns);
            if (!payout) return std::nullopt;
            return Payout{*payout, 0};
          });
      using Kind = WithdrawalResult::Kind;
      if (result.kind == Kind::refused) {
        return log(who + "withdrawal of " + decimal_text(result.before->crowns) + " crowns to " + q.currency +
                   " refused: under 10000 crowns, or no rate for it; nothing answered");
      }
      const auto a = store_.find(*c.account_id);
      if (result.kind == Kind::failed || !a) return;
      if (int lost = lost_withdraw_answers_.load(); lost > 0) {
        lost_withdraw_answers_.compare_exchange_strong(lost, lost - 1);
        log(who +
            (result.kind == Kind::duplicate ? "duplicate withdrawal to "
                                            : "withdrew " + decimal_text(result.crowns) + " crowns to ") +
            q.currency + ": the answer is lost (admin)");
        return;
      }
      if (result.kind == Kind::duplicate) {
        log(who + "duplicate withdrawal to " + q.currency + " within " +
            std::to_string(kDuplicateWithdrawalWindow.count()) + " s of the booked one: answered as it was (pays " +
            decimal_text(result.payout.amount) + ")");
        return answer_update(c, *a, result.payout.amount);
      }
      log(who + "withdrew " + decimal_text(result.crowns) + " crowns to " + q.currency + ": pays " +
          decimal_text(result.payout.amount));
      return answer_update(c, *a, result.payout.amount);
    }
    case Tag::SET_REFERRER: {
      wire::SetReferrer q;
      if (!wire::SetReferrer::fields(s, q)) return unreadable();
      if (!bound()) return;
      store_.set_referrer(*c.account_id, q.code);
      return log(who + "referrer code \"" + q.code + "\"");
    }
    case Tag::PENDING_ZIB: {
      if (!bound()) return;
      wire::PendingList list;
      for (const auto& p : store_.pending(*c.account_id)) list.entries.push_back(pending_entry(p));
      auto reply = wire::message(list);
      return send(c, reply);
    }
    case Tag::DELETE_ACCOUNT: {
      if (!bound()) return;
      store_.remove(*c.account_id);
      log(who + "deleted account " + c.identifier);
      c.account_id.reset();
      c.identifier.clear();
      auto reply = wire::message(wire::Empty<Tag::DELETE_ACCOUNT, wire::Direction::to_client>{});
      return send(c, reply);
    }
    case Tag::PING_SERVER: return;
    default: return not_handled();
  }
}

}  // namespace crowns::devserver
