// The messages: for every tag, the payload each side sends under it, described once. A
// description is a function template, `fields(stream, message)`, that names the values in
// their wire order; the same function writes a message (a WriteStream), reads one back (a
// ReadStream) and prints one (crowns-wire's --decode). Both ends, the inspector, the fuzz
// targets and the tests walk these descriptions, so a value exists in one place only.
//
// A description takes any `message` with the members it names, not only the structs here:
// a reader that stores straight into its own state passes a struct of references to it,
// and a stream of its own may add overloads for wrapper types it puts in such a struct (a
// value that is logged as it is read, say). Every stream call returns whether it could, and
// a description stops at the first that could not, so a reader stores the values before the
// one that failed and none after it.
//
// [SECTION] Streams: WriteStream, ReadStream, PrintStream
// [SECTION] Client to server
// [SECTION] Server to client
// [SECTION] Commands
// [SECTION] The tag table: visit_message, encode, decode, describe_payload
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "wire/payload.hpp"
#include "wire/tag.hpp"

namespace crowns::wire {

// ---------------------------------------------------------------------------------------------
// [SECTION] Streams
// ---------------------------------------------------------------------------------------------
//
// The value kinds a description names, each with the member's name for the printer:
//   i32, f64, u16, text, text_list  the protocol's value types
//   decimal_text   a double sent as a text of its shortest decimal form, "." as the point
//   opt_i32        an int32 that may be missing at the end of the payload
//   unused_f64, unused_text, unused_i32
//                  a value no side uses: written as 0 or the empty text, stepped over on read

// The shortest decimal text that reads back as the same double, "." as the decimal point.
inline std::string shortest_decimal(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// A member a reader leaves unread: the value and whatever follows it in the payload are not
// looked at (the dev server reads only the wallet of a reconnect). A reader's struct only.
struct Ignored {};

class WriteStream {
 public:
  explicit WriteStream(PayloadWriter& w) : w_(w) {}

  bool i32(std::int32_t v, const char*) {
    w_.write_int32(v);
    return true;
  }
  bool f64(double v, const char*) {
    w_.write_double(v);
    return true;
  }
  bool u16(std::uint16_t v, const char*) {
    w_.write_uint16(v);
    return true;
  }
  bool text(std::string_view v, const char*) {
    w_.write_text(v);
    return true;
  }
  bool text_list(std::span<const std::string> v, const char*) {
    w_.write_text_list(v);
    return true;
  }
  bool decimal_text(double v, const char* name) { return text(shortest_decimal(v), name); }
  bool opt_i32(const std::optional<std::int32_t>& v, const char*) {
    if (v) w_.write_int32(*v);
    return true;
  }
  bool unused_f64(const char*) { return f64(0, nullptr); }
  bool unused_text(const char*) { return text("", nullptr); }
  bool unused_i32(const char*) { return i32(0, nullptr); }

 private:
  PayloadWriter& w_;
};

// Reads into the members; a failed read leaves its member as it was. The fixed-size reads
// are forced inline like the reader's own: a reply of forty values stays one straight run
// of checks and loads.
class ReadStream {
 public:
  // A list keeps at most `max_list_entries` entries; the rest of the payload is then left
  // unread (list_announced() tells how many the list had).
  explicit ReadStream(PayloadReader& r, std::size_t max_list_entries = std::numeric_limits<std::size_t>::max())
      : r_(r), max_list_entries_(max_list_entries) {}

  CROWNS_WIRE_HOT bool i32(std::int32_t& v, const char*) { return r_.read(v); }
  CROWNS_WIRE_HOT bool f64(double& v, const char*) { return r_.read(v); }
  CROWNS_WIRE_HOT bool u16(std::uint16_t& v, const char*) { return r_.read(v); }
  CROWNS_WIRE_HOT bool text(std::string& v, const char*) { return r_.read_text(v); }
  bool text(Ignored, const char*) { return true; }
  bool text_list(std::vector<std::string>& v, const char*) {
    auto list = r_.read_text_list(max_list_entries_, list_announced_);
    if (!list) return false;
    v = std::move(*list);
    return true;
  }
  bool decimal_text(double& v, const char*) {
    std::string scratch;
    if (!r_.read_text(scratch)) return false;
    double d = 0;
    const auto res = std::from_chars(scratch.data(), scratch.data() + scratch.size(), d);
    if (res.ec != std::errc() || res.ptr != scratch.data() + scratch.size()) return false;
    v = d;
    return true;
  }
  bool opt_i32(std::optional<std::int32_t>& v, const char*) {
    if (auto x = r_.read_int32()) v = *x;
    return true;
  }
  bool opt_i32(std::int32_t& v, const char*) {
    (void)r_.read(v);
    return true;
  }
  CROWNS_WIRE_HOT bool unused_f64(const char*) {
    double ignored;
    return r_.read(ignored);
  }
  CROWNS_WIRE_HOT bool unused_text(const char*) { return r_.skip_text(); }
  CROWNS_WIRE_HOT bool unused_i32(const char*) {
    std::int32_t ignored;
    return r_.read(ignored);
  }

  std::size_t list_announced() const { return list_announced_; }
  PayloadReader& reader() { return r_; }

 private:
  PayloadReader& r_;
  std::size_t max_list_entries_;
  std::size_t list_announced_ = 0;
};

// Appends "name=value" for each used value, separated by spaces; texts in double quotes with
// `"` and `\` escaped and control characters as \xNN.
class PrintStream {
 public:
  explicit PrintStream(std::string& out) : out_(out) {}

  bool i32(std::int32_t v, const char* name) { return number(name, std::to_string(v)); }
  bool f64(double v, const char* name) { return number(name, shortest_decimal(v)); }
  bool u16(std::uint16_t v, const char* name) { return number(name, std::to_string(v)); }
  bool text(std::string_view v, const char* name) {
    start(name);
    quoted(v);
    return true;
  }
  bool text_list(std::span<const std::string> v, const char* name) {
    start(name);
    out_ += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out_ += ',';
      quoted(v[i]);
    }
    out_ += ']';
    return true;
  }
  bool decimal_text(double v, const char* name) { return number(name, shortest_decimal(v)); }
  bool opt_i32(const std::optional<std::int32_t>& v, const char* name) {
    return v ? number(name, std::to_string(*v)) : true;
  }
  bool unused_f64(const char*) { return true; }
  bool unused_text(const char*) { return true; }
  bool unused_i32(const char*) { return true; }

 private:
  void start(const char* name) {
    if (!out_.empty()) out_ += ' ';
    out_ += name;
    out_ += '=';
  }
  bool number(const char* name, const std::string& v) {
    start(name);
    out_ += v;
    return true;
  }
  void quoted(std::string_view v);

  std::string& out_;
};

enum class Direction { to_server, to_client };

// ---------------------------------------------------------------------------------------------
// [SECTION] Client to server
// ---------------------------------------------------------------------------------------------

struct LoginRequest {
  static constexpr Tag tag = Tag::LOGIN;
  static constexpr Direction direction = Direction::to_server;
  std::string address, version, referrer_table_id, device_id, geo, ip_address;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text(m.address, "address") && s.text(m.version, "version") &&
           s.text(m.referrer_table_id, "referrer_table_id") && s.text(m.device_id, "device_id") &&
           s.text(m.geo, "geo") && s.text(m.ip_address, "ip_address");
  }
  bool operator==(const LoginRequest&) const = default;
};

// The login of an Enjin wallet: the login request without the IP address.
struct EnjLoginRequest {
  static constexpr Tag tag = Tag::ENJ_LOGIN;
  static constexpr Direction direction = Direction::to_server;
  std::string address, version, referrer_table_id, device_id, geo;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text(m.address, "address") && s.text(m.version, "version") &&
           s.text(m.referrer_table_id, "referrer_table_id") && s.text(m.device_id, "device_id") && s.text(m.geo, "geo");
  }
  bool operator==(const EnjLoginRequest&) const = default;
};

// Binds a new connection to a wallet that signed in before.
struct Reconnect {
  static constexpr Tag tag = Tag::RECONNECT_ME;
  static constexpr Direction direction = Direction::to_server;
  std::string wallet, device_id, version, geo;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text(m.wallet, "wallet") && s.text(m.device_id, "device_id") && s.text(m.version, "version") &&
           s.text(m.geo, "geo");
  }
  bool operator==(const Reconnect&) const = default;
};

struct CheckLoginRequest {
  static constexpr Tag tag = Tag::CHECK_LOGIN;
  static constexpr Direction direction = Direction::to_server;
  std::string address;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text(m.address, "address");
  }
  bool operator==(const CheckLoginRequest&) const = default;
};

// A completed audio advert, by its network's key (audiomob, odeeo, gadsme).
struct AdvertCompleted {
  static constexpr Tag tag = Tag::ADVERT_COMPLETED;
  static constexpr Direction direction = Direction::to_server;
  std::string network;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text(m.network, "network");
  }
  bool operator==(const AdvertCompleted&) const = default;
};

// The same with the play id its receipt will carry (PROTOCOL.md, "Reward receipts").
struct AdvertCompletedId {
  static constexpr Tag tag = Tag::ADVERT_COMPLETED_ID;
  static constexpr Direction direction = Direction::to_server;
  std::string network, play_id;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text(m.network, "network") && s.text(m.play_id, "play_id");
  }
  bool operator==(const AdvertCompletedId&) const = default;
};

struct Withdraw {
  static constexpr Tag tag = Tag::WITHDRAW;
  static constexpr Direction direction = Direction::to_server;
  std::string currency;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text(m.currency, "currency");
  }
  bool operator==(const Withdraw&) const = default;
};

struct SetReferrer {
  static constexpr Tag tag = Tag::SET_REFERRER;
  static constexpr Direction direction = Direction::to_server;
  std::string code;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text(m.code, "code");
  }
  bool operator==(const SetReferrer&) const = default;
};

// A message whose tag is all it says: the client's requests without values, and the server's
// signals, which the client acts on without reading any payload they may bring.
template <Tag T, Direction D>
struct Empty {
  static constexpr Tag tag = T;
  static constexpr Direction direction = D;

  template <class S, class M>
  static bool fields(S&, M&) {
    return true;
  }
  bool operator==(const Empty&) const = default;
};

// ---------------------------------------------------------------------------------------------
// [SECTION] Server to client
// ---------------------------------------------------------------------------------------------

// The login reply: the player record and the server-wide rates, 40 values and the address
// count as an optional 41st. It answers LOGIN and ENJ_LOGIN alike.
struct LoginReply {
  static constexpr Tag tag = Tag::LOGIN;
  static constexpr Direction direction = Direction::to_client;
  std::int32_t id = 0;
  double zib = 0;
  std::int32_t audio = 0, video = 0;
  double zib_value = 0, zib_per_ad = 0;
  std::int32_t audiomob = 0, gadsme = 0, odeeo = 0;
  double lifetime_zib = 0;
  std::int32_t referral_count = 0;
  double referral_zib = 0;
  std::string faucet_video_link;
  double zib_per_video = 0;
  std::int32_t first_login = 0, is_enjin = 0;
  double crowns = 0, lifetime_crowns = 0, referral_crowns = 0, crowns_per_ad = 0, crowns_per_video = 0;
  double enj_value = 0, bnb_value = 0, zib_available = 0, bnb_available = 0, enj_available = 0;
  double frond_available = 0, frond_value = 0, mirefall_value = 0, skyloom_value = 0;
  double audiomob_crowns = 0, odeeo_crowns = 0, gadsme_crowns = 0;  // sent as decimal texts
  double daily_limit = 0, daily_pool = 0;
  std::optional<std::int32_t> ip_count;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.i32(m.id, "id") && s.f64(m.zib, "zib") && s.i32(m.audio, "audio") && s.i32(m.video, "video") &&
           s.f64(m.zib_value, "zib_value") && s.f64(m.zib_per_ad, "zib_per_ad") && s.i32(m.audiomob, "audiomob") &&
           s.i32(m.gadsme, "gadsme") && s.i32(m.odeeo, "odeeo") && s.f64(m.lifetime_zib, "lifetime_zib") &&
           s.i32(m.referral_count, "referral_count") && s.f64(m.referral_zib, "referral_zib") &&
           s.text(m.faucet_video_link, "faucet_video_link") && s.f64(m.zib_per_video, "zib_per_video") &&
           s.i32(m.first_login, "first_login") && s.i32(m.is_enjin, "is_enjin") && s.f64(m.crowns, "crowns") &&
           s.f64(m.lifetime_crowns, "lifetime_crowns") && s.f64(m.referral_crowns, "referral_crowns") &&
           s.f64(m.crowns_per_ad, "crowns_per_ad") && s.f64(m.crowns_per_video, "crowns_per_video") &&
           s.f64(m.enj_value, "enj_value") && s.f64(m.bnb_value, "bnb_value") &&
           s.f64(m.zib_available, "zib_available") && s.f64(m.bnb_available, "bnb_available") &&
           s.f64(m.enj_available, "enj_available") && s.unused_f64("unused_27") && s.unused_text("unused_28") &&
           s.unused_i32("unused_29") && s.f64(m.frond_available, "frond_available") &&
           s.f64(m.frond_value, "frond_value") && s.f64(m.mirefall_value, "mirefall_value") &&
           s.f64(m.skyloom_value, "skyloom_value") && s.unused_text("unused_34") && s.unused_text("unused_35") &&
           s.decimal_text(m.audiomob_crowns, "audiomob_crowns") && s.decimal_text(m.odeeo_crowns, "odeeo_crowns") &&
           s.decimal_text(m.gadsme_crowns, "gadsme_crowns") && s.f64(m.daily_limit, "daily_limit") &&
           s.f64(m.daily_pool, "daily_pool") && s.opt_i32(m.ip_count, "ip_count");
  }
  bool operator==(const LoginReply&) const = default;
};

// The balance update, 31 values, for the wallet it names. `withdraw` is the payout just made
// (0 otherwise), in the destination's units.
struct Update {
  static constexpr Tag tag = Tag::UPDATE;
  static constexpr Direction direction = Direction::to_client;
  std::string wallet;
  double zib = 0;
  std::int32_t audio = 0, video = 0;
  double zib_value = 0, zib_per_ad = 0, withdraw = 0, lifetime_zib = 0, zib_per_video = 0;
  double crowns = 0, lifetime_crowns = 0, referral_crowns = 0, crowns_per_ad = 0, crowns_per_video = 0;
  double enj_value = 0, bnb_value = 0, zib_available = 0, bnb_available = 0, enj_available = 0;
  double frond_available = 0, frond_value = 0, mirefall_value = 0, skyloom_value = 0;
  double audiomob_crowns = 0, odeeo_crowns = 0, gadsme_crowns = 0;
  double daily_limit = 0, daily_pool = 0;

  template <class S, class M>
  CROWNS_WIRE_HOT static bool fields(S& s, M& m) {
    return s.text(m.wallet, "wallet") && s.f64(m.zib, "zib") && s.i32(m.audio, "audio") && s.i32(m.video, "video") &&
           s.f64(m.zib_value, "zib_value") && s.f64(m.zib_per_ad, "zib_per_ad") && s.f64(m.withdraw, "withdraw") &&
           s.f64(m.lifetime_zib, "lifetime_zib") && s.f64(m.zib_per_video, "zib_per_video") &&
           s.f64(m.crowns, "crowns") && s.f64(m.lifetime_crowns, "lifetime_crowns") &&
           s.f64(m.referral_crowns, "referral_crowns") && s.f64(m.crowns_per_ad, "crowns_per_ad") &&
           s.f64(m.crowns_per_video, "crowns_per_video") && s.f64(m.enj_value, "enj_value") &&
           s.f64(m.bnb_value, "bnb_value") && s.f64(m.zib_available, "zib_available") &&
           s.f64(m.bnb_available, "bnb_available") && s.f64(m.enj_available, "enj_available") &&
           s.unused_f64("unused_20") && s.unused_text("unused_21") && s.unused_i32("unused_22") &&
           s.f64(m.frond_available, "frond_available") && s.f64(m.frond_value, "frond_value") &&
           s.f64(m.mirefall_value, "mirefall_value") && s.f64(m.skyloom_value, "skyloom_value") &&
           s.f64(m.audiomob_crowns, "audiomob_crowns") && s.f64(m.odeeo_crowns, "odeeo_crowns") &&
           s.f64(m.gadsme_crowns, "gadsme_crowns") && s.f64(m.daily_limit, "daily_limit") &&
           s.f64(m.daily_pool, "daily_pool");
  }
  bool operator==(const Update&) const = default;
};

// 1 when the address has an account, 0 otherwise.
struct CheckLoginReply {
  static constexpr Tag tag = Tag::CHECK_LOGIN;
  static constexpr Direction direction = Direction::to_client;
  std::int32_t known = 0;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.i32(m.known, "known");
  }
  bool operator==(const CheckLoginReply&) const = default;
};

// The pending rewards, one text each: "id#recorded#amount#status".
struct PendingList {
  static constexpr Tag tag = Tag::PENDING_ZIB;
  static constexpr Direction direction = Direction::to_client;
  std::vector<std::string> entries;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text_list(m.entries, "entries");
  }
  bool operator==(const PendingList&) const = default;
};

// A booked play id; the empty one is the announcement that the connection takes receipts.
struct RewardReceipt {
  static constexpr Tag tag = Tag::REWARD_RECEIPT;
  static constexpr Direction direction = Direction::to_client;
  std::string play_id;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.text(m.play_id, "play_id");
  }
  bool operator==(const RewardReceipt&) const = default;
};

// ---------------------------------------------------------------------------------------------
// [SECTION] Commands
// ---------------------------------------------------------------------------------------------

// The configure command (flags `command`, tag kConfigureCommand): the client's number on
// this server. Not in the tag table: commands never reach the application.
struct Configure {
  std::uint16_t client_number = 0;

  template <class S, class M>
  static bool fields(S& s, M& m) {
    return s.u16(m.client_number, "client_number");
  }
  bool operator==(const Configure&) const = default;
};

// ---------------------------------------------------------------------------------------------
// [SECTION] The tag table
// ---------------------------------------------------------------------------------------------

// Every message of the protocol, by direction and tag. A tag missing from a direction is
// one that side never sends (CLAIM_CROWNS and SET_ADS in either); its receiver ignores it.
using ClientMessages =
    std::tuple<LoginRequest, Empty<Tag::VIDEO, Direction::to_server>, Empty<Tag::DELETE_ACCOUNT, Direction::to_server>,
               AdvertCompleted, Empty<Tag::ADVERT_COMPLETED_VIDEO, Direction::to_server>,
               Empty<Tag::FETCH_UPDATE, Direction::to_server>, CheckLoginRequest,
               Empty<Tag::PENDING_ZIB, Direction::to_server>, Reconnect, Withdraw, SetReferrer, EnjLoginRequest,
               Empty<Tag::PING_SERVER, Direction::to_server>, AdvertCompletedId>;
using ServerMessages =
    std::tuple<LoginReply, Update, Empty<Tag::VIDEO, Direction::to_client>,
               Empty<Tag::DELETE_ACCOUNT, Direction::to_client>,
               Empty<Tag::INACTIVITY_DISCONNECT, Direction::to_client>, Empty<Tag::DEVICE_ID, Direction::to_client>,
               Empty<Tag::VERSION_MISSMATCH, Direction::to_client>, CheckLoginReply, PendingList,
               Empty<Tag::IP_LIMIT, Direction::to_client>, Empty<Tag::DEVICE_LIMIT, Direction::to_client>,
               Empty<Tag::PING_SERVER, Direction::to_client>, RewardReceipt>;

namespace detail {
template <class Tuple, class F, std::size_t... I>
bool visit_in(std::uint16_t tag, F& f, std::index_sequence<I...>) {
  const auto one = [&]<class M>(M) {
    if (to_u16(M::tag) != tag) return false;
    f(M{});
    return true;
  };
  return (one(std::tuple_element_t<I, Tuple>{}) || ...);
}
}  // namespace detail

// Calls f with a default message of the type that `tag` carries in `direction`; false when
// that side never sends the tag.
template <class F>
bool visit_message(Direction direction, std::uint16_t tag, F&& f) {
  if (direction == Direction::to_server)
    return detail::visit_in<ClientMessages>(tag, f, std::make_index_sequence<std::tuple_size_v<ClientMessages>>());
  return detail::visit_in<ServerMessages>(tag, f, std::make_index_sequence<std::tuple_size_v<ServerMessages>>());
}

template <class M>
void encode(const M& m, PayloadWriter& w) {
  WriteStream s(w);
  M::fields(s, m);
}

// The whole frame of a message, ready for Client::send or a server's send.
template <class M>
MessageWriter message(const M& m) {
  MessageWriter w(M::tag);
  encode(m, w);
  return w;
}

// Reads `m` from a payload; false when a value is missing or malformed (what was read before
// it is stored). Bytes after the last value are not looked at.
template <class M>
bool decode(std::span<const std::uint8_t> payload, M& m) {
  PayloadReader r(payload);
  ReadStream s(r);
  return M::fields(s, m);
}

template <class M>
std::string describe(const M& m) {
  std::string out;
  PrintStream s(out);
  M::fields(s, m);
  return out;
}

// The payload of `tag` sent in `direction`, decoded and printed as describe() prints it;
// nothing when the tag carries no message that way or its payload does not decode.
std::optional<std::string> describe_payload(Direction direction, std::uint16_t tag,
                                            std::span<const std::uint8_t> payload);

}  // namespace crowns::wire
