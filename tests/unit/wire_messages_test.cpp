// The message descriptions (wire/messages.hpp): every message of the tag table survives
// encode then decode, the byte vectors the protocol fixes decode and encode back to the same
// bytes, and a reader stores the values before a missing one and none after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "wire/messages.hpp"

namespace crowns::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A span has no equality operator, so the comparisons below work on vectors.
Bytes to_vec(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// Appends the most significant byte first, so 10 becomes 00 00 00 0A.
void put_be32(Bytes& b, std::uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(n >> shift));
}

// Wire forms built by hand, independently of the writer (texts ASCII only).
void put_text(Bytes& b, std::string_view s) {
  // The length counts bytes, not characters, at two bytes a character: "BNB" gives 6, then 42 00
  // 4E 00 42 00.
  put_be32(b, static_cast<std::uint32_t>(s.size() * 2));
  for (const char c : s) {
    b.push_back(static_cast<std::uint8_t>(c));
    // The zero is the high byte of a UTF-16 unit, low byte first, unlike the big-endian length.
    // This holds for ASCII only.
    b.push_back(0);
  }
}
// The cast wraps modulo 2^32, which gives the two's complement bytes: -2 becomes FF FF FF FE.
void put_i32(Bytes& b, std::int32_t v) { put_be32(b, static_cast<std::uint32_t>(v)); }
void put_f64(Bytes& b, double v) {
  std::uint64_t bits;
  // Copies the bit pattern instead of converting the number. The high half then goes out first, so
  // 1.5 starts with 3F F8.
  std::memcpy(&bits, &v, 8);
  put_be32(b, static_cast<std::uint32_t>(bits >> 32));
  put_be32(b, static_cast<std::uint32_t>(bits));
}

// Texts simply follow one another, with no count in front of them.
Bytes texts(const std::vector<std::string>& values) {
  Bytes b;
  for (const auto& v : values) put_text(b, v);
  return b;
}

// Gives every value of a message a distinct sample, non-ASCII texts included, so that a
// value that is dropped, swapped or read as another kind shows in the comparison.
class FillStream {
 public:
  // A message's fields() calls one of these methods for each value in wire order; returning true
  // lets the walk go on. The first number drawn gives -1001, so the sign is tested as well.
  bool i32(std::int32_t& v, const char*) { return v = -1000 - next(), true; }
  bool f64(double& v, const char*) { return v = next() + 0.25, true; }
  // Values above 60000 do not fit a signed 16-bit number, so a signed reading would show.
  bool u16(std::uint16_t& v, const char*) { return v = static_cast<std::uint16_t>(60000 + next()), true; }
  // Holds a two-byte UTF-8 character and one outside the basic plane, which takes a surrogate pair
  // in UTF-16.
  bool text(std::string& v, const char*) { return v = "t\xC3\xA9" + std::to_string(next()) + "\xF0\x9F\x98\x80", true; }
  bool text_list(std::vector<std::string>& v, const char*) {
    // The empty entry in the middle must survive as an entry of its own, not end the list or
    // vanish.
    v = {"1#2027-01-02 10:00:00#5#pending", "", "\xE2\x82\xAC" + std::to_string(next())};
    return true;
  }
  // Adding 0.1 gives a value with no exact binary form, so the text must carry enough digits to
  // read back as the same double.
  bool decimal_text(double& v, const char*) { return v = next() / 8.0 + 0.1, true; }
  // The optional is always set here; its absence is tested with the 40-value login reply.
  bool opt_i32(std::optional<std::int32_t>& v, const char*) { return v = next(), true; }
  // Unused values have no member to fill, so they draw no number.
  bool unused_f64(const char*) { return true; }
  bool unused_text(const char*) { return true; }
  bool unused_i32(const char*) { return true; }

 private:
  // One counter serves all kinds of value, so two members of one message do not share a number.
  int next() { return ++n_; }
  int n_ = 0;
};

template <class M>
M filled() {
  M m;
  FillStream s;
  M::fields(s, m);
  return m;
}

// Encodes a filled message, decodes it into a fresh one and compares the two as structs, then
// encodes the result again and compares the bytes.
template <class M>
void expect_round_trip(const char* table) {
  const M sent = filled<M>();
  PayloadWriter w;
  encode(sent, w);
  M back;
  EXPECT_TRUE(decode(w.payload(), back)) << table << " " << tag_name(M::tag);
  EXPECT_EQ(back, sent) << table << " " << tag_name(M::tag) << ": " << describe(back);
  // And what was decoded encodes to the same bytes.
  PayloadWriter again;
  encode(back, again);
  EXPECT_EQ(to_vec(again.payload()), to_vec(w.payload())) << table << " " << tag_name(M::tag);
}

// The index sequence lets the fold expression run the check once for each type in the tuple, in
// order.
template <class Tuple, std::size_t... I>
void round_trip_all(const char* table, std::index_sequence<I...>) {
  (expect_round_trip<std::tuple_element_t<I, Tuple>>(table), ...);
}

TEST(WireMessages, EveryMessageOfTheTableRoundTrips) {
  round_trip_all<ClientMessages>("client", std::make_index_sequence<std::tuple_size_v<ClientMessages>>());
  round_trip_all<ServerMessages>("server", std::make_index_sequence<std::tuple_size_v<ServerMessages>>());
  expect_round_trip<Empty<Tag::VIDEO, Direction::to_client>>("empty");
}

TEST(WireMessages, TheTableHasEveryTagButTheTwoNoSideSends) {
  std::set<std::uint16_t> described;
  // Goes five tags past the end of the table to show that nothing is described there.
  for (std::uint16_t tag = 0; tag < kTagCount + 5; ++tag) {
    for (const auto d : {Direction::to_server, Direction::to_client}) {
      // 0xFFFF lies outside the loop's range, so a visit that reports success without calling the
      // visitor fails the comparison.
      std::uint16_t seen = 0xFFFF;
      if (visit_message(d, tag, [&](auto m) { seen = to_u16(decltype(m)::tag); })) {
        EXPECT_EQ(seen, tag);
        // Both directions add to one set, so a tag counts as described if either side sends it.
        described.insert(tag);
      }
    }
  }
  std::set<std::uint16_t> want;
  for (std::uint16_t tag = 0; tag < kTagCount; ++tag)
    if (tag != to_u16(Tag::CLAIM_CROWNS) && tag != to_u16(Tag::SET_ADS)) want.insert(tag);
  EXPECT_EQ(described, want);
  // One message per tag and direction: the directions' own tables.
  EXPECT_FALSE(visit_message(Direction::to_server, to_u16(Tag::UPDATE), [](auto) {}));
  // Each of these tags is described in the other direction only.
  EXPECT_FALSE(visit_message(Direction::to_client, to_u16(Tag::ADVERT_COMPLETED_ID), [](auto) {}));
}

// The frames the client has always sent, built by hand, decode into the message and encode
// back to the same bytes.
template <class M>
void expect_same_frame(const M& m, const Bytes& payload) {
  // Checks three things in turn: the payload decodes, the result equals the given message, and its
  // frame has the bytes built here by hand.
  M back;
  ASSERT_TRUE(decode(payload, back)) << tag_name(M::tag);
  EXPECT_EQ(back, m) << tag_name(M::tag);
  // A frame's body is a zero byte, the tag with its high byte first, then the payload.
  Bytes want = {0, static_cast<std::uint8_t>(to_u16(M::tag) >> 8), static_cast<std::uint8_t>(to_u16(M::tag))};
  want.insert(want.end(), payload.begin(), payload.end());
  Bytes framed;
  // The length covers the body but not its own four bytes, so a message without values has length
  // 3.
  put_be32(framed, static_cast<std::uint32_t>(want.size()));
  framed.insert(framed.end(), want.begin(), want.end());
  EXPECT_EQ(to_vec(message(back).frame()), framed) << tag_name(M::tag);
}

TEST(WireMessages, ClientFramesDecodeAndEncodeToTheSameBytes) {
  // The expected texts stand in the order of the struct's members, so two members swapped on the
  // wire would show.
  expect_same_frame(LoginRequest{"0x52908400098527886E0F7030069857D2E4169EE7", "27", "0", "dev-1", "GB", "81.2.69.160"},
                    texts({"0x52908400098527886E0F7030069857D2E4169EE7", "27", "0", "dev-1", "GB", "81.2.69.160"}));
  expect_same_frame(EnjLoginRequest{"efTwwbyJ5ycnEEMAi8pXcx4b4QmyRDD", "27", "4", "dev-1", "DE"},
                    texts({"efTwwbyJ5ycnEEMAi8pXcx4b4QmyRDD", "27", "4", "dev-1", "DE"}));
  expect_same_frame(CheckLoginRequest{"player@example.org"}, texts({"player@example.org"}));
  expect_same_frame(Reconnect{"0xabc", "dev-1", "27", "GB"}, texts({"0xabc", "dev-1", "27", "GB"}));
  expect_same_frame(AdvertCompleted{"audiomob"}, texts({"audiomob"}));
  expect_same_frame(AdvertCompletedId{"odeeo", "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b"},
                    texts({"odeeo", "3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b"}));
  expect_same_frame(Withdraw{"BNB"}, texts({"BNB"}));
  // The spaces at both ends must come through untrimmed.
  expect_same_frame(SetReferrer{" code with spaces "}, texts({" code with spaces "}));
  expect_same_frame(Empty<Tag::FETCH_UPDATE, Direction::to_server>{}, {});
}

TEST(WireMessages, FixedVectorsOfTheProtocol) {
  EXPECT_EQ(to_vec(message(Empty<Tag::PING_SERVER, Direction::to_server>{}).frame()),
            (Bytes{0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x14}));
  // The length 0x11 is 17: three bytes of zero and tag, four of text length and ten for the five
  // characters.
  EXPECT_EQ(to_vec(message(AdvertCompleted{"odeeo"}).frame()),
            (Bytes{0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A,
                   0x6F, 0x00, 0x64, 0x00, 0x65, 0x00, 0x65, 0x00, 0x6F, 0x00}));
  // The receipts announcement: an empty play id.
  const Bytes announcement = {0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(to_vec(message(RewardReceipt{""}).frame()), announcement);
  // Starts with a text in place, so the check below shows that an empty text on the wire
  // overwrites it.
  RewardReceipt r{"stale"};
  // Skips 7 bytes, the four of the length, the zero and the two of the tag, since decode takes the
  // payload alone.
  ASSERT_TRUE(decode(std::span(announcement).subspan(7), r));
  EXPECT_EQ(r.play_id, "");
  // The configure command's payload: client number 5.
  Configure c;
  ASSERT_TRUE(decode(Bytes{0x00, 0x05}, c));
  EXPECT_EQ(c.client_number, 5);
  PayloadWriter w;
  encode(c, w);
  EXPECT_EQ(to_vec(w.payload()), (Bytes{0x00, 0x05}));
}

// The login reply and the update, value by value in their wire order.
Bytes login_reply_bytes(bool with_ip_count) {
  // Written out by hand so that it does not depend on the order in LoginReply::fields. The unused
  // values still take their place on the wire; leaving one out would shift all that follows.
  Bytes b;
  put_i32(b, 7);
  put_f64(b, 1.5);
  put_i32(b, 3);
  put_i32(b, 4);
  put_f64(b, 0.001);
  put_f64(b, 2.5);
  put_i32(b, 10);
  put_i32(b, 11);
  put_i32(b, 12);
  put_f64(b, 100.25);
  put_i32(b, 2);
  put_f64(b, 0.5);
  put_text(b, "https://v.example/1");
  put_f64(b, 3.5);
  put_i32(b, 1);
  put_i32(b, 0);
  for (double v : {5000.0, 6000.0, 70.0, 25.0, 40.0, 0.3, 250.0, 1e6, 2e6, 3e6}) put_f64(b, v);
  put_f64(b, 0);    // not used
  put_text(b, "");  // not used
  put_i32(b, 0);    // not used
  for (double v : {4e6, 0.02, 0.01, 0.015}) put_f64(b, v);
  put_text(b, "");  // not used
  put_text(b, "");  // not used
  // These three amounts travel as decimal texts although the message holds them as numbers.
  put_text(b, "25");
  put_text(b, "30.5");
  put_text(b, "0.1");
  put_f64(b, 500);
  put_f64(b, 12000);
  // The optional value comes last, so a payload that ends before it is still a complete reply, of
  // 40 values.
  if (with_ip_count) put_i32(b, 2);
  return b;
}

LoginReply login_reply_sample(bool with_ip_count) {
  LoginReply m;
  // Follows the wire order of login_reply_bytes, leaving out its five unused values. Change both
  // functions together.
  m.id = 7, m.zib = 1.5, m.audio = 3, m.video = 4, m.zib_value = 0.001, m.zib_per_ad = 2.5;
  m.audiomob = 10, m.gadsme = 11, m.odeeo = 12, m.lifetime_zib = 100.25, m.referral_count = 2;
  m.referral_zib = 0.5, m.faucet_video_link = "https://v.example/1", m.zib_per_video = 3.5;
  m.first_login = 1, m.is_enjin = 0, m.crowns = 5000, m.lifetime_crowns = 6000, m.referral_crowns = 70;
  m.crowns_per_ad = 25, m.crowns_per_video = 40, m.enj_value = 0.3, m.bnb_value = 250, m.zib_available = 1e6;
  m.bnb_available = 2e6, m.enj_available = 3e6, m.frond_available = 4e6, m.frond_value = 0.02;
  m.mirefall_value = 0.01, m.skyloom_value = 0.015, m.audiomob_crowns = 25, m.odeeo_crowns = 30.5;
  m.gadsme_crowns = 0.1, m.daily_limit = 500, m.daily_pool = 12000;
  if (with_ip_count) m.ip_count = 2;
  return m;
}

TEST(WireMessages, LoginReplyOf40Or41Values) {
  for (const bool with_ip_count : {false, true}) {
    const Bytes bytes = login_reply_bytes(with_ip_count);
    LoginReply back;
    ASSERT_TRUE(decode(bytes, back)) << with_ip_count;
    EXPECT_EQ(back, login_reply_sample(with_ip_count)) << describe(back);
    PayloadWriter w;
    encode(back, w);
    // Without the count the encoder must stop after 40 values; a zero written in its place would
    // make the bytes differ.
    EXPECT_EQ(to_vec(w.payload()), bytes) << with_ip_count;
  }
}

TEST(WireMessages, UpdateInItsWireOrder) {
  Update m;
  m.wallet = "0xW";
  double next = 1;
  Bytes b;
  // The wallet is put here, before the walk, so Order::text adds nothing and leaves the member
  // alone.
  put_text(b, "0xW");
  // Every double of the update gets 1, 2, 3, ... in wire order, the two int32 -1 and -2.
  struct Order {
    // Both are references, so the walk appends to the test's own bytes and moves on its counter.
    Bytes& b;
    double& next;
    bool text(std::string&, const char*) { return true; }
    bool f64(double& v, const char*) {
      v = next++;
      return put_f64(b, v), true;
    }
    bool i32(std::int32_t& v, const char*) {
      // Draws from the same counter as the doubles and negates it, so an int32 shows its own place
      // in the order: audio is the second number and gets -2.
      v = static_cast<std::int32_t>(-next++);
      return put_i32(b, v), true;
    }
    // Unused values go out as zero or empty and leave the counter alone, so the numbers stay
    // consecutive across them.
    bool unused_f64(const char*) { return put_f64(b, 0), true; }
    bool unused_text(const char*) { return put_text(b, ""), true; }
    bool unused_i32(const char*) { return put_i32(b, 0), true; }
  } order{b, next};
  Update::fields(order, m);
  // The counter starts at 1 and moves once per number, so 28 means that 27 were drawn.
  EXPECT_EQ(next, 28);  // 27 numbers; with the wallet and the 3 unused values, 31
  EXPECT_EQ(m.zib, 1);
  EXPECT_EQ(m.audio, -2);
  // A member's value is its place among the numbers, so this pins withdraw as the sixth.
  EXPECT_EQ(m.withdraw, 6);
  EXPECT_EQ(m.daily_pool, 27);
  PayloadWriter w;
  encode(m, w);
  EXPECT_EQ(to_vec(w.payload()), b);
  Update back;
  ASSERT_TRUE(decode(b, back));
  EXPECT_EQ(back, m);
}

// A payload cut anywhere: the decode fails, the values wholly present are stored and the
// ones after the cut keep what they held.
TEST(WireMessages, ACutPayloadStoresTheValuesBeforeTheCut) {
  const LoginReply full = login_reply_sample(false);
  const Bytes bytes = login_reply_bytes(false);
  // Markers that differ from the full reply, so a member that was stored can be told from one left
  // alone.
  const LoginReply untouched = [] {
    LoginReply m;
    m.id = -1, m.zib = -1, m.daily_pool = -1, m.faucet_video_link = "old";
    return m;
  }();
  // The id takes bytes 0 to 3 and zib bytes 4 to 11. Cuts at 3 and 11 fall one byte short of a
  // value, those at 4 and 12 right behind it, and the last takes one byte off daily_pool.
  for (const std::size_t cut :
       {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{11}, std::size_t{12}, bytes.size() - 1}) {
    LoginReply m = untouched;
    EXPECT_FALSE(decode(std::span(bytes).first(cut), m)) << cut;
    EXPECT_EQ(m.id, cut >= 4 ? full.id : untouched.id) << cut;
    EXPECT_EQ(m.zib, cut >= 12 ? full.zib : untouched.zib) << cut;
    EXPECT_EQ(m.faucet_video_link, cut == bytes.size() - 1 ? full.faucet_video_link : untouched.faucet_video_link);
    // Even the longest cut leaves 7 of its 8 bytes, and a value present only in part is not
    // stored.
    EXPECT_EQ(m.daily_pool, untouched.daily_pool) << cut;
  }
  // A decimal text that holds no number stops the reply there.
  Bytes bad = bytes;
  const Bytes good_value = [] {
    Bytes b;
    put_text(b, "25");
    return b;
  }();
  const Bytes bad_value = [] {
    Bytes b;
    put_text(b, "2x");
    return b;
  }();
  // Finds the first text "25", which is audiomob_crowns; the 25.0 sent earlier is a double with
  // other bytes.
  const auto at = std::search(bad.begin(), bad.end(), good_value.begin(), good_value.end());
  // Must end the test if nothing is found, as the copy below would then write past the end of the
  // vector.
  ASSERT_NE(at, bad.end());
  // Both texts have the same length, so only one character changes and the values behind it stay
  // in place.
  std::copy(bad_value.begin(), bad_value.end(), at);
  LoginReply m;
  EXPECT_FALSE(decode(bad, m));
  // skyloom_value is the last number stored before the bad text, and odeeo_crowns, right behind
  // it, keeps its initial 0.
  EXPECT_EQ(m.skyloom_value, full.skyloom_value);
  EXPECT_EQ(m.odeeo_crowns, 0);
}

TEST(WireMessages, AnIgnoredMemberLeavesTheRestUnread) {
  // A reconnect of which only the wallet is read: the rest may be missing or broken.
  struct {
    std::string wallet;
    // fields() works on any struct with members of the right names, and the type Ignored marks
    // those the reader is not to read.
    Ignored device_id, version, geo;
  } q;
  Bytes b = texts({"0xabc"});
  // Read as the length of the device id, these bytes FF FF FF F9 are no valid text, so a reader
  // that does not ignore it must fail.
  put_i32(b, -7);
  PayloadReader r(b);
  ReadStream s(r);
  ASSERT_TRUE(Reconnect::fields(s, q));
  EXPECT_EQ(q.wallet, "0xabc");
  Reconnect whole;
  EXPECT_FALSE(decode(b, whole));
}

TEST(WireMessages, ListsKeepAtMostTheBoundAndSayHowManyCame) {
  PendingList sent{{"a", "b", "c"}};
  PayloadWriter w;
  encode(sent, w);
  PayloadReader r(w.payload());
  // The bound of 2 is below the three entries sent. The read still succeeds, and the number sent
  // remains available from the stream.
  ReadStream s(r, 2);
  PendingList back;
  ASSERT_TRUE(PendingList::fields(s, back));
  EXPECT_EQ(back.entries, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.list_announced(), 3u);
}

TEST(WireMessages, DescribePayloadPrintsTheValuesByName) {
  PayloadWriter w;
  encode(AdvertCompletedId{"odeeo", "id-\"1\""}, w);
  // Quotes inside a text are escaped with a backslash, so the end of a value stays recognizable.
  EXPECT_EQ(describe_payload(Direction::to_server, to_u16(Tag::ADVERT_COMPLETED_ID), w.payload()),
            R"(network="odeeo" play_id="id-\"1\"")");
  // The same bytes in the other direction have no description, which gives nullopt and not an
  // empty text.
  EXPECT_EQ(describe_payload(Direction::to_client, to_u16(Tag::ADVERT_COMPLETED_ID), w.payload()), std::nullopt);
  const Bytes reply = login_reply_bytes(true);
  const auto text = describe_payload(Direction::to_client, to_u16(Tag::LOGIN), reply);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(0, 31), "id=7 zib=1.5 audio=3 video=4 zi");
  EXPECT_NE(text->find(" audiomob_crowns=25 odeeo_crowns=30.5 "), std::string::npos) << *text;
  EXPECT_TRUE(text->ends_with(" daily_pool=12000 ip_count=2")) << *text;
  // Ten bytes hold the id and only 6 of the 8 bytes of zib; a payload that does not decode gives
  // no partial description.
  EXPECT_EQ(describe_payload(Direction::to_client, to_u16(Tag::LOGIN), std::span(reply).first(10)), std::nullopt);
  // This message has no values, so the result is an empty text in spite of the three extra bytes.
  EXPECT_EQ(describe_payload(Direction::to_client, to_u16(Tag::VIDEO), Bytes{1, 2, 3}), "");
}

}  // namespace
}  // namespace crowns::wire
