// The TC string writer: hand-checked bit layouts, the vendor sections' two encodings, the
// choices a consent layer maps to, and fields out of range.
#include "sdk/tcf.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tcf = crowns::sdk::tcf;

namespace {

// Decodes base64url back to a bit string, so that a test can read fields by position.
std::string bits_of(const std::string& segment) {
  // The place of a character in this string is its six-bit value, so 'C' is 2 and '_' is 63; the
  // order has to stay that of base64url.
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (char c : segment) {
    auto v = digits.find(c);
    // EXPECT rather than ASSERT, since ASSERT works only in functions that return void. Decoding
    // therefore goes on after a bad character such as '.', which is why callers cut the string at
    // the dot first.
    EXPECT_NE(v, std::string::npos) << c;
    // The highest bit comes first, so 'C' adds "000010" and bit n of the segment is character n of
    // the result.
    for (int i = 5; i >= 0; --i) out += ((v >> i) & 1U) ? '1' : '0';
  }
  return out;
}

// Reads an unsigned number with its highest bit first: field("000010", 0, 6) is 2. A start past
// the end makes substr throw, while a field that runs over the end is read from the bits that are
// left, so positions must lie within the segment.
std::uint64_t field(const std::string& bits, std::size_t at, std::size_t width) {
  return std::stoull(bits.substr(at, width), nullptr, 2);
}

// Builds the one record the tests vary. Language and publisher country are not set here, so they
// keep the defaults, which the tests below read back as "EN" and "GB".
tcf::Record sample(tcf::Choice choice) {
  tcf::Record r;
  r.created_deciseconds = 17000000000;  // 2023-11-14 22:13:20 UTC
  // Ten deciseconds, one second, after the creation time, so that a mix-up of the two times shows.
  r.last_updated_deciseconds = 17000000010;
  r.cmp_id = 300;
  r.cmp_version = 7;
  r.consent_screen = 1;
  r.vendor_list_version = 150;
  r.disclosed_vendors = {12, 345, 1021};
  r.choice = std::move(choice);
  return r;
}

}  // namespace

// The bits are 001, then 0000000000000011, then 0 for a bit field, then 111. Cut into sixes with
// one zero added they are 001000 000000 000001 101110, which is 8, 0, 1 and 46, or I, A, B and u.
TEST(TcString, DisclosedVendorsSegmentMatchesHandEncodedBits) {
  // SegmentType 001, MaxVendorId 3, bit field 111: 23 bits, "IABu" once padded.
  tcf::Record r = sample(tcf::deny_all());
  r.disclosed_vendors = {1, 2, 3};
  std::string s = tcf::encode(r);
  ASSERT_NE(s.find('.'), std::string::npos);
  EXPECT_EQ(s.substr(s.find('.') + 1), "IABu");
}

// Whole strings for the three answers, as the IAB's own decoder reads them back (the
// decoder test checks the same choices field by field).
TEST(TcString, WholeStringsForTheThreeAnswers) {
  // The first 23 characters hold bits 0 to 137, everything before the choice, so the three strings
  // agree there. The part after the dot lists the disclosed vendors and does not depend on the
  // answer.
  const std::set<int> vendors = {12, 345, 1021};
  EXPECT_EQ(tcf::encode(sample(tcf::accept_all(vendors))),
            "CP1R2oAP1R2oKEsAHBENCWEsAP_gAEPgAAwIH-wAwAGAFZAf6B_sAMABgBWQH-gAA.IH-wAwAGAFZAf6");
  EXPECT_EQ(tcf::encode(sample(tcf::deny_all())), "CP1R2oAP1R2oKEsAHBENCWEgAAAAAAAAAAwIAAAAAAAA.IH-wAwAGAFZAf6");
  // In the characters "KI", 001010 001000, the first two bits end the special features and the
  // rest starts the purposes: 1010001000 sets 1, 3 and 7.
  EXPECT_EQ(tcf::encode(sample(tcf::granular({1, 3, 7}, vendors))),
            "CP1R2oAP1R2oKEsAHBENCWEgAKIAAAAAAAwIH-wAwAGAFZAf6AAAAA.IH-wAwAGAFZAf6");
}

// Every position is the start of the field before it plus that field's width, for example 42 + 36
// = 78 for CmpId. A change of one width moves all the checks after it.
TEST(TcString, CoreFieldsSitWhereTheFormatPutsThem) {
  std::string s = tcf::encode(sample(tcf::accept_all({12, 345, 1021})));
  std::string core = bits_of(s.substr(0, s.find('.')));
  EXPECT_EQ(field(core, 0, 6), 2u);                             // Version
  EXPECT_EQ(field(core, 6, 36), 17000000000u);                  // Created
  EXPECT_EQ(field(core, 42, 36), 17000000010u);                 // LastUpdated
  EXPECT_EQ(field(core, 78, 12), 300u);                         // CmpId
  EXPECT_EQ(field(core, 90, 12), 7u);                           // CmpVersion
  EXPECT_EQ(field(core, 102, 6), 1u);                           // ConsentScreen
  // Letters are stored as their distance from 'A' in six bits, so "EN" is 4 and 13, and "GB"
  // further down is 6 and 1.
  EXPECT_EQ(field(core, 108, 6), 4u);                           // 'E'
  EXPECT_EQ(field(core, 114, 6), 13u);                          // 'N'
  EXPECT_EQ(field(core, 120, 12), 150u);                        // VendorListVersion
  EXPECT_EQ(field(core, 132, 6), 4u);                           // TcfPolicyVersion
  EXPECT_EQ(core[138], '1');                                    // IsServiceSpecific
  EXPECT_EQ(core[139], '0');                                    // UseNonStandardTexts
  EXPECT_EQ(core.substr(140, 12), "110000000000");              // special features 1 and 2
  // Purpose p sits at bit 152 + p - 1, so purpose 1 is the leftmost digit. The field has 24
  // places, and the 13 past purpose 11 stay zero.
  EXPECT_EQ(core.substr(152, 24), "111111111110000000000000");  // purposes 1..11
  EXPECT_EQ(core.substr(176, 24), "010000111110000000000000");  // LI: 2, 7..11
  EXPECT_EQ(core[200], '0');                                    // PurposeOneTreatment
  EXPECT_EQ(field(core, 201, 6), 6u);                           // 'G'
  EXPECT_EQ(field(core, 207, 6), 1u);                           // 'B'
  EXPECT_EQ(field(core, 213, 16), 1021u);                       // MaxVendorId of the consents
  // Three single ids cost 12 bits for the count and 17 for each entry, 63 together, against 1021
  // bits for a bit field up to the highest id.
  EXPECT_EQ(core[229], '1');                                    // three scattered ids: ranges are shorter
  EXPECT_EQ(field(core, 230, 12), 3u);                          // NumEntries
  // A 0 marks an entry with a single id, so one 16-bit number follows: 12, the lowest of the set.
  EXPECT_EQ(core[242], '0');
  EXPECT_EQ(field(core, 243, 16), 12u);
}

TEST(TcString, VendorSectionTakesTheShorterEncoding) {
  // A dense set is a bit field; a sparse one with a high id is a list of ranges.
  tcf::Record dense = sample(tcf::deny_all());
  // A bit field needs 8 bits here, while four separate ids as ranges would take 12 + 4 * 17 = 80.
  // The digits 10101001 have ones in places 1, 3, 5 and 8.
  dense.choice.vendor_consents = {1, 3, 5, 8};
  std::string core = bits_of(tcf::encode(dense).substr(0, tcf::encode(dense).find('.')));
  EXPECT_EQ(field(core, 213, 16), 8u);
  EXPECT_EQ(core[229], '0');
  EXPECT_EQ(core.substr(230, 8), "10101001");

  tcf::Record sparse = sample(tcf::deny_all());
  // The highest id is 702, so a bit field would take 702 bits. One range takes 12 + 1 + 16 + 16 =
  // 45, as neighbouring ids are joined into a first and a last id.
  sparse.choice.vendor_consents = {700, 701, 702};
  core = bits_of(tcf::encode(sparse).substr(0, tcf::encode(sparse).find('.')));
  EXPECT_EQ(core[229], '1');
  EXPECT_EQ(field(core, 230, 12), 1u);
  EXPECT_EQ(core[242], '1');  // one range 700..702
  EXPECT_EQ(field(core, 243, 16), 700u);
  EXPECT_EQ(field(core, 259, 16), 702u);
}

// Checks the choices before any encoding, so a failure here points at the mapping and not at the
// writer.
TEST(TcString, ChoicesMapToPurposesAndInterests) {
  const std::set<int> vendors = {12, 345, 1021};
  tcf::Choice all = tcf::accept_all(vendors);
  EXPECT_EQ(all.purpose_consents.size(), 11u);
  EXPECT_EQ(all.purpose_legitimate_interests, (std::set<int>{2, 7, 8, 9, 10, 11}));
  EXPECT_EQ(all.vendor_consents, vendors);

  tcf::Choice none = tcf::deny_all();
  EXPECT_TRUE(none.purpose_consents.empty());
  EXPECT_TRUE(none.purpose_legitimate_interests.empty());
  EXPECT_TRUE(none.vendor_consents.empty());

  // Purposes picked one by one give consents alone: although 7 is among the legitimate interests
  // of accept_all, none is set here.
  tcf::Choice some = tcf::granular({1, 3, 7}, vendors);
  EXPECT_EQ(some.purpose_consents, (std::set<int>{1, 3, 7}));
  EXPECT_TRUE(some.purpose_legitimate_interests.empty());
  EXPECT_EQ(some.vendor_consents, vendors);
  // With no purpose chosen the vendors passed in are dropped, so the result does not consent to
  // vendors without a purpose.
  EXPECT_TRUE(tcf::granular({}, vendors).vendor_consents.empty());
  // Purposes end at 11. A number beyond that makes the call throw instead of being left out.
  EXPECT_THROW(tcf::granular({12}, vendors), std::invalid_argument);
}

TEST(TcString, FieldsOutOfRangeAreRefused) {
  // Starts from a record that other tests encode without error and changes one field, so the
  // exception can be put down to that field.
  auto with = [](auto change) {
    tcf::Record r = sample(tcf::deny_all());
    change(r);
    return r;
  };
  // 4096 is the first number that does not fit the 12 bits of CmpId; the largest that does is
  // 4095.
  EXPECT_THROW(tcf::encode(with([](tcf::Record& r) { r.cmp_id = 4096; })), std::invalid_argument);
  EXPECT_THROW(tcf::encode(with([](tcf::Record& r) { r.consent_language = "en"; })), std::invalid_argument);
  EXPECT_THROW(tcf::encode(with([](tcf::Record& r) { r.publisher_cc = "GBR"; })), std::invalid_argument);
  // Vendor ids start at 1, as the first place of a bit field stands for vendor 1. The upper limit,
  // which 70000 passes in the next check, comes from the 16-bit id, at most 65535.
  EXPECT_THROW(tcf::encode(with([](tcf::Record& r) { r.disclosed_vendors = {0}; })), std::invalid_argument);
  EXPECT_THROW(tcf::encode(with([](tcf::Record& r) { r.choice.vendor_consents = {70000}; })), std::invalid_argument);
  EXPECT_THROW(tcf::encode(with([](tcf::Record& r) { r.created_deciseconds = -1; })), std::invalid_argument);
}

// Character p of the text is '1' when p is in the set, counted from 1. The second argument is a
// least length: {5} with 2 still gives five characters, and an empty set with 11 gives eleven
// zeros.
TEST(TcString, InAppKeyDigits) {
  EXPECT_EQ(tcf::bits_text({1, 3}, 0), "101");
  EXPECT_EQ(tcf::bits_text({}, 11), "00000000000");
  EXPECT_EQ(tcf::bits_text({2, 7, 8, 9, 10, 11}, 11), "01000011111");
  EXPECT_EQ(tcf::bits_text({5}, 2), "00001");
}

TEST(TcString, DayStartIsMidnightUtcOfTheMomentsDay) {
  // 24 * 60 * 60 * 10.
  constexpr std::int64_t kDay = 864000;  // deciseconds
  struct Case {
    std::int64_t at, day;
  } cases[] = {{0, 0},
               {1, 0},
               {kDay - 1, 0},
               {kDay, kDay},
               {17000000000, 17000000000 - 17000000000 % kDay},  // 2023-11-14 22:13:20 -> 00:00:00
               {-1, -kDay}};
  // The result is rounded down, not towards zero. For -1 a plain integer division would give day
  // 0, but the moment belongs to the day before, which starts at -864000.
  for (const auto& c : cases) EXPECT_EQ(tcf::day_start(c.at), c.day) << c.at;
}

// The inspector reads stored strings back: every answer and both vendor encodings come back
// as written; texts that are not TC strings are refused rather than read as zeros.
TEST(TcString, DecodeReadsBackWhatEncodeWrote) {
  const std::set<int> few = {12, 345, 1021};
  std::set<int> run;
  for (int v = 1; v <= 600; ++v) run.insert(v);  // ranges are shorter here
  for (const tcf::Choice& choice :
       {tcf::accept_all(few), tcf::deny_all(), tcf::granular({1, 3, 7}, few), tcf::accept_all(run)}) {
    const tcf::Record r = sample(choice);
    const auto back = tcf::decode(tcf::encode(r));
    // ASSERT ends the test here, because the lines below read through the optional.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->created_deciseconds, r.created_deciseconds);
    EXPECT_EQ(back->last_updated_deciseconds, r.last_updated_deciseconds);
    EXPECT_EQ(back->cmp_id, 300);
    EXPECT_EQ(back->cmp_version, 7);
    EXPECT_EQ(back->vendor_list_version, 150);
    EXPECT_EQ(back->consent_language, "EN");
    EXPECT_EQ(back->publisher_cc, "GB");
    EXPECT_EQ(back->choice.purpose_consents, choice.purpose_consents);
    EXPECT_EQ(back->choice.purpose_legitimate_interests, choice.purpose_legitimate_interests);
    EXPECT_EQ(back->choice.special_feature_optins, choice.special_feature_optins);
    EXPECT_EQ(back->choice.vendor_consents, choice.vendor_consents);
    EXPECT_EQ(back->choice.vendor_legitimate_interests, choice.vendor_legitimate_interests);
    // The disclosed vendors come from sample and stay the same while the consents change. With the
    // run of 1 to 600 the two lists differ, so a reader that mixed them up would fail.
    EXPECT_EQ(back->disclosed_vendors, few);
  }
  const std::string good = tcf::encode(sample(tcf::accept_all(few)));
  // Twenty characters hold 120 bits, so the cut string ends just before the vendor list version.
  // The last one swaps the leading 'C' (2) for 'A' (0) and leaves the other characters as they
  // were.
  for (const std::string& bad : {std::string(), std::string("not a tc string!"), good.substr(0, 20),
                                 std::string("A") + good.substr(1) /* version 0 */}) {
    EXPECT_FALSE(tcf::decode(bad).has_value()) << bad;
  }
}
