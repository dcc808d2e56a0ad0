// Byte vectors of the payload codec and the message layout, as tables of cases.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wire/framing.hpp"
#include "wire/message.hpp"
#include "wire/payload.hpp"
#include "wire/tag.hpp"

namespace crowns::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the bytes, since a span has no comparison of its own and must not outlive the writer it
// looks into. The cases below return such copies from lambdas whose writer ends with the call.
Bytes to_vec(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// The wire form of a text: its byte count, then UTF-16LE (ASCII only here).
Bytes text(std::string_view s) {
  // The count is in bytes, not characters, and goes out with the highest byte first: "odeeo" has 5
  // characters, so 10, written 00 00 00 0A.
  const auto n = static_cast<std::uint32_t>(s.size() * 2);
  Bytes b = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n)};
  // Unlike the count, each code unit has its low byte first, so 'a' becomes 61 00. The zero is
  // right only for ASCII.
  for (const char c : s) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
  }
  return b;
}

// Builds the expected frame without the writer under test. The length in front covers the flags
// byte, the tag and the values but not itself: a message without values has a length of 3 and
// takes 7 bytes.
Bytes frame(std::uint16_t tag, const std::vector<Bytes>& values) {
  // The flags byte is 0, so this helper fits plain messages only; flagged frames are spelled out
  // byte by byte in their own case.
  Bytes body = {0, static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag)};
  for (const auto& v : values) body.insert(body.end(), v.begin(), v.end());
  const auto n = static_cast<std::uint32_t>(body.size());
  Bytes out = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct ClientMessageCase {
  const char* name;
  Tag tag;
  std::vector<std::string> texts;
};

// Lets GoogleTest print the name of the case instead of its raw bytes. It is found through the
// type's namespace, so it has to stay in the same one as the struct.
void PrintTo(const ClientMessageCase& c, std::ostream* os) { *os << c.name; }

// Every message the client sends is a list of texts (or nothing); the table has each with
// sample values, and the frame is checked against an independently built byte vector.
class WireClientMessages : public ::testing::TestWithParam<ClientMessageCase> {};

TEST_P(WireClientMessages, FrameIsLengthFlagsTagThenTexts) {
  const auto& c = GetParam();
  MessageWriter m(c.tag);
  std::vector<Bytes> values;
  // The same texts go to the writer and to the expected values in the same order, and a message
  // without texts leaves both with just the header.
  for (const auto& t : c.texts) {
    m.write_text(t);
    values.push_back(text(t));
  }
  EXPECT_EQ(to_vec(m.frame()), frame(to_u16(c.tag), values));
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WireClientMessages,
    ::testing::Values(
        ClientMessageCase{"LOGIN",
                          Tag::LOGIN,
                          {"0x52908400098527886E0F7030069857D2E4169EE7", "27", "0", "dev-1", "GB", "81.2.69.160"}},
        ClientMessageCase{"ENJ_LOGIN", Tag::ENJ_LOGIN, {"efTwwbyJ5ycnEEMAi8pXcx4b4QmyRDD", "27", "4", "dev-1", "DE"}},
        ClientMessageCase{"CHECK_LOGIN", Tag::CHECK_LOGIN, {"player@example.org"}},
        ClientMessageCase{"RECONNECT_ME", Tag::RECONNECT_ME, {"0xabc", "dev-1", "27", "GB"}},
        ClientMessageCase{"ADVERT_COMPLETED", Tag::ADVERT_COMPLETED, {"audiomob"}},
        ClientMessageCase{"WITHDRAW", Tag::WITHDRAW, {"BNB"}},
        ClientMessageCase{"SET_REFERRER", Tag::SET_REFERRER, {" code with spaces "}},
        ClientMessageCase{"VIDEO", Tag::VIDEO, {}}, ClientMessageCase{"DELETE_ACCOUNT", Tag::DELETE_ACCOUNT, {}},
        ClientMessageCase{"ADVERT_COMPLETED_VIDEO", Tag::ADVERT_COMPLETED_VIDEO, {}},
        ClientMessageCase{"FETCH_UPDATE", Tag::FETCH_UPDATE, {}},
        ClientMessageCase{"PENDING_ZIB", Tag::PENDING_ZIB, {}}, ClientMessageCase{"PING_SERVER", Tag::PING_SERVER, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Here the expected bytes are written out by hand, so a mistake shared by the writer and the
// helpers above would still show.
TEST(WireBytes, FixedVectors) {
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    Bytes want;
  };
  const std::vector<Case> cases = {
      {"PING_SERVER is 7 bytes",
       [] { return to_vec(MessageWriter(Tag::PING_SERVER).frame()); },
       {0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x14}},
      {"ADVERT_COMPLETED odeeo is 21 bytes",
       [] {
         // 3 bytes for flags and tag, 4 for the count and 10 for the text make 17, or 0x11; with
         // the length itself the frame has 21 bytes.
         MessageWriter m(Tag::ADVERT_COMPLETED);
         m.write_text("odeeo");
         return to_vec(m.frame());
       },
       {0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x0A,
        0x6F, 0x00, 0x64, 0x00, 0x65, 0x00, 0x65, 0x00, 0x6F, 0x00}},
      {"empty text",
       [] {
         PayloadWriter w;
         w.write_text("");
         return to_vec(w.payload());
       },
       {0, 0, 0, 0}},
      {"double 1.5",
       [] {
         // The IEEE 754 form with its highest byte first: the exponent of 1.5 is stored as 0x3FF
         // and the half sets the top bit of the fraction, which gives 3F F8 and six zeros.
         PayloadWriter w;
         w.write_double(1.5);
         return to_vec(w.payload());
       },
       {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
      {"int32 -2",
       [] {
         PayloadWriter w;
         w.write_int32(-2);
         return to_vec(w.payload());
       },
       {0xFF, 0xFF, 0xFF, 0xFE}},
      {"uint16 0xBEEF",
       [] {
         PayloadWriter w;
         w.write_uint16(0xBEEF);
         return to_vec(w.payload());
       },
       {0xBE, 0xEF}},
      {"list of two texts",
       [] {
         // The number in front counts entries, while each entry has its own count in bytes. The
         // empty text still takes 4 bytes, so the list has 4 + 6 + 4 = 14.
         PayloadWriter w;
         const std::vector<std::string> l = {"a", ""};
         w.write_text_list(l);
         return to_vec(w.payload());
       },
       {0, 0, 0, 2, 0, 0, 0, 2, 'a', 0, 0, 0, 0, 0}},
      {"euro sign and a pair",
       [] {
         // U+20AC is one unit, AC 20. U+1F600 lies above U+FFFF and becomes the pair D83D DE00, so
         // the count is 6 bytes for two characters.
         PayloadWriter w;
         w.write_text("\xE2\x82\xAC\xF0\x9F\x98\x80");
         return to_vec(w.payload());
       },
       {0, 0, 0, 6, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}},
      {"invalid UTF-8 becomes U+FFFD",
       [] {
         // The byte FF cannot occur in UTF-8. It is replaced by one unit, FD FF, and the count of
         // 4 includes the replacement.
         PayloadWriter w;
         w.write_text("a\xFF");
         return to_vec(w.payload());
       },
       {0, 0, 0, 4, 'a', 0, 0xFD, 0xFF}},
      {"ping-flagged frame carries its code",
       [] {
         // The code follows the tag and comes before the values. It is part of the length: 1 + 2 +
         // 2 + 4 = 9.
         MessageWriter m(to_u16(Tag::UPDATE), flag::ping, 0x1234);
         m.write_int32(7);
         return to_vec(m.frame());
       },
       {0, 0, 0, 9, 0x40, 0x00, 0x01, 0x12, 0x34, 0, 0, 0, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.make(), c.want) << c.what;
}

TEST(WireBytes, EveryValueTypeRoundTrips) {
  PayloadWriter w;
  w.write_int32(-123456);
  w.write_double(-0.1);
  w.write_uint16(65535);
  w.write_text("Grüße \xF0\x9F\x91\x91");
  const std::vector<std::string> list = {"17#2024-03-01 10:15:00#25.5#pending", "", "x"};
  w.write_text_list(list);
  // The payload holds no marks for the types, so the reads must follow the order of the writes.
  PayloadReader r(w.payload());
  EXPECT_EQ(r.read_int32(), -123456);
  // Compared exactly, as the eight bytes carry the double unchanged and nothing is rounded on the
  // way.
  EXPECT_EQ(r.read_double(), -0.1);
  EXPECT_EQ(r.read_uint16(), 65535);
  EXPECT_EQ(r.read_text(), "Grüße \xF0\x9F\x91\x91");
  EXPECT_EQ(r.read_text_list(), list);
  EXPECT_TRUE(r.at_end());
  // A read at the end gives an empty result rather than a zero.
  EXPECT_FALSE(r.read_int32());
}

// Texts are narrowed and widened several code units at a time when they are plain ASCII:
// every length around the block sizes, with a character outside ASCII at the start, in
// the middle and at the end, comes back as itself.
TEST(WireBytes, TextsOfEveryLengthAroundTheBlockSizes) {
  // Powers of two from 4 to 64 with lengths next to them, so that both full blocks and the
  // characters left over after a block are covered.
  for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 64u}) {
    const std::string ascii(n, 'a');
    std::vector<std::string> texts = {ascii};
    if (n > 0) {
      // For a length of 1 the three places are the same, which repeats a case but does no harm.
      for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
        // Each replacement takes the place of one 'a'. With é the text keeps n code units but
        // grows to n + 1 bytes in UTF-8; with the pair it has n + 1 units and n + 3 bytes.
        std::string t = ascii;
        t.replace(at, 1, "\xC3\xA9");  // é, one code unit, two UTF-8 bytes
        texts.push_back(t);
        std::string u = ascii;
        u.replace(at, 1, "\xF0\x9F\x91\x91");  // a surrogate pair
        texts.push_back(u);
      }
    }
    for (const auto& t : texts) {
      PayloadWriter w;
      w.write_text(t);
      PayloadReader r(w.payload());
      EXPECT_EQ(r.read_text(), t) << "length " << n;
      // Shows that the count written matches the units that follow: a count too small would leave
      // bytes behind.
      EXPECT_TRUE(r.at_end());
    }
  }
}

// Reads that must fail cleanly, and leave the position where it was so a caller can try
// another value (the optional last value of a reply).
TEST(WireReader, HostileAndShortInputFails) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::function<bool(PayloadReader&)> read;  // true when the read succeeded
  };
  // Both ways of reading a text, and stepping over one, must refuse the same counts.
  const auto text_read = [](PayloadReader& r) {
    // Taken before the first read moves r, so the second way starts at the same place.
    PayloadReader copy = r;
    std::string into = "kept";
    // This read works on r itself, so the position check at the end of the test covers it.
    const bool a = r.read_text().has_value();
    const bool b = copy.read_text(into);
    PayloadReader skip = r;
    const bool c = skip.skip_text();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    if (!b) {
      EXPECT_EQ(into, "kept") << "a failed read leaves the target alone";
    }
    // True when any of the ways got through, so the caller's check for false holds only if all of
    // them refused.
    return a || b || c;
  };
  const auto list_read = [](PayloadReader& r) { return r.read_text_list().has_value(); };
  // The bad counts are built to fail for one reason each. 0x7FFFFFFE is positive and even, so just
  // the missing bytes can refuse it. A list of 2 needs at least 8 bytes for the counts of its
  // entries, and 7 follow.
  const std::vector<Case> cases = {
      {"int32 from 3 bytes", {0, 0, 1}, [](PayloadReader& r) { return r.read_int32().has_value(); }},
      {"int32 into a variable from 3 bytes",
       {0, 0, 1},
       [](PayloadReader& r) {
         // The starting value must survive the failed read, so a caller can keep a default in the
         // variable.
         std::int32_t v = 42;
         const bool ok = r.read(v);
         EXPECT_EQ(v, 42);
         return ok;
       }},
      {"double from 7 bytes",
       {0x3F, 0xF8, 0, 0, 0, 0, 0},
       [](PayloadReader& r) { return r.read_double().has_value(); }},
      {"uint16 from 1 byte", {1}, [](PayloadReader& r) { return r.read_uint16().has_value(); }},
      {"text count missing", {0, 0, 0}, text_read},
      {"text count negative", {0xFF, 0xFF, 0xFF, 0xFE, 'a', 0}, text_read},
      {"text count odd", {0, 0, 0, 1, 'a', 0}, text_read},
      {"text count past the end", {0, 0, 0, 4, 'a', 0}, text_read},
      {"text count of 2 GiB with 2 bytes present", {0x7F, 0xFF, 0xFF, 0xFE, 'a', 0}, text_read},
      {"list count negative", {0x80, 0, 0, 0}, list_read},
      {"list count more than the bytes could hold", {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, list_read},
      {"list count 2 with room for 1", {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, list_read},
      {"list entry truncated", {0, 0, 0, 1, 0, 0, 0, 4, 'a', 0}, list_read},
  };
  for (const auto& c : cases) {
    PayloadReader r(c.bytes);
    EXPECT_FALSE(c.read(r)) << c.what;
    // For the truncated list entry the list's count has already been read when the failure shows,
    // so the reader has to go back to the start of the whole value, not of the entry.
    EXPECT_EQ(r.position(), 0u) << c.what;
  }
}

TEST(WireReader, UnpairedSurrogatesDecodeToReplacement) {
  struct Case {
    const char* what;
    Bytes utf16;
    std::string want;
  };
  // With two highs and a low, the first high is replaced and the second still pairs with the low.
  // A reader that dropped both units after a failed pair would lose the character.
  const std::vector<Case> cases = {
      {"lone high at the end", {'a', 0, 0x3D, 0xD8}, "a\xEF\xBF\xBD"},
      {"lone low",
       {0x00, 0xDE, 'b', 0},
       "\xEF\xBF\xBD"
       "b"},
      {"high followed by a letter",
       {0x3D, 0xD8, 'c', 0},
       "\xEF\xBF\xBD"
       "c"},
      {"two highs then a low", {0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"pair", {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"two-byte and three-byte forms", {0xE9, 0x00, 0xAC, 0x20}, "\xC3\xA9\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    // Only the last byte of the count is filled in, so a case must stay below 256 bytes.
    const auto n = static_cast<std::uint8_t>(c.utf16.size());
    Bytes payload = {0, 0, 0, n};
    payload.insert(payload.end(), c.utf16.begin(), c.utf16.end());
    PayloadReader r(payload);
    EXPECT_EQ(r.read_text(), c.want) << c.what;
  }
}

TEST(WireMessage, LayoutOfFlagsPingCodeAndCommands) {
  // A ping-flagged balance update: the two ping-code bytes are not part of the payload.
  const Bytes ping_update = {0x40, 0x00, 0x01, 0xAB, 0xCD, 0, 0, 0, 0};
  auto m = parse_message(ping_update);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->tag, to_u16(Tag::UPDATE));
  EXPECT_TRUE(m->is_ping());
  EXPECT_EQ(m->ping_code, 0xABCD);
  EXPECT_EQ(to_vec(m->payload), (Bytes{0, 0, 0, 0}));

  // 0x60 is the ping bit 0x40 together with 0x20. The bytes after tag 0x0014 are the code 7, which
  // leaves the payload empty.
  const Bytes ack = {0x60, 0x00, 0x14, 0x00, 0x07};
  m = parse_message(ack);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->is_ping_ack());
  EXPECT_FALSE(m->is_command());
  EXPECT_TRUE(m->payload.empty());

  // The command bit alone brings no ping code, so the bytes after the tag are not taken for one.
  const Bytes configure = {0x80, 0x00, 0x00, 0x00, 0x05};
  m = parse_message(configure);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->is_command());
  EXPECT_FALSE(m->ping_code);

  // Flags and tag need 3 bytes, and a ping code raises that to 5; these two inputs are one byte
  // short of each.
  EXPECT_FALSE(parse_message(Bytes{0x00, 0x01}));              // no room for the tag
  EXPECT_FALSE(parse_message(Bytes{0x40, 0x00, 0x01, 0x00}));  // no room for the ping code
}

TEST(WireTag, NamesAndNumbers) {
  EXPECT_EQ(tag_name(Tag::LOGIN), "LOGIN");
  EXPECT_EQ(tag_name(Tag::VERSION_MISSMATCH), "VERSION_MISSMATCH");
  EXPECT_EQ(tag_name(Tag::PING_SERVER), "PING_SERVER");
  EXPECT_EQ(tag_name(21), "ADVERT_COMPLETED_ID");
  EXPECT_EQ(tag_name(22), "REWARD_RECEIPT");
  // 22 is the last number here with a name; one without a name is printed in decimal, and
  // parse_tag takes decimal texts back.
  EXPECT_EQ(tag_name(23), "23");
  EXPECT_EQ(tag_name(65535), "65535");
  EXPECT_EQ(parse_tag("DEVICE_LIMIT"), 19);
  EXPECT_EQ(parse_tag("300"), 300);
  // Names are matched with their case, so "login" is not LOGIN. 70000 is refused because a tag has
  // 16 bits and ends at 65535, instead of being cut down to another tag.
  EXPECT_FALSE(parse_tag("login"));
  EXPECT_FALSE(parse_tag("70000"));
  EXPECT_FALSE(parse_tag(""));
}

}  // namespace
}  // namespace crowns::wire
