// The HTTP convention's pieces that need no peer: the reply record and its key lookup,
// number reading, the retry budget, the EVM-address test and the trimming of the
// sign-in text.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/http_convention.hpp"
#include "app/library.hpp"

using namespace http_convention;

namespace {

TEST(GetDataValue, Lookups) {
  struct Case {
    std::string data, index;
    std::optional<std::string> value;  // none: the lookup fails
  };
  const Case cases[] = {
      {"geo:GB|version:57", "geo:", "GB"},
      {"geo:GB|version:57", "version:", "57"},
      // A key at the end runs to the end of the record, white space and all.
      {"geo:GB|version:57 \r\n", "version:", "57 \r\n"},
      // The first occurrence anywhere wins, also inside a longer key.
      {"lifetime_crowns:9|crowns:5", "crowns:", "9"},
      {"crowns:5|lifetime_crowns:9", "crowns:", "5"},
      // ... and inside a value.
      {"note:tor:1|tor:0", "tor:", "1"},
      // A missing key reads from position (length of the key - 1).
      {"response:success", "geo:", "ponse:success"},
      {"response:success|id:4", "geo:", "ponse:success"},
      {"abc", "geo:", ""},           // starts exactly at the end: empty, not a failure
      {"ab", "geo:", std::nullopt},  // starts past the end
      {"", "geo:", std::nullopt},
      {"", "x", ""},  // a one-character key that is missing starts at 0
      {"short", "response:", std::nullopt},
      {"12345678", "response:", ""},
      {"geo:|x:1", "geo:", ""},
      {"a:1||b:2", "b:", "2"},
  };
  for (const Case& c : cases) {
    if (c.value) {
      EXPECT_EQ(GetDataValue(c.data, c.index), *c.value) << c.data << " / " << c.index;
    } else {
      EXPECT_THROW(GetDataValue(c.data, c.index), ReplyError) << c.data << " / " << c.index;
    }
  }
}

TEST(ReplyRecord, CutAtEverySemicolonKeepingEmptyPieces) {
  EXPECT_EQ(cut_reply("geo:GB;geo:US"), (std::vector<std::string>{"geo:GB", "geo:US"}));
  EXPECT_EQ(cut_reply("a;;b;"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(cut_reply("no cut"), (std::vector<std::string>{"no cut"}));
  EXPECT_EQ(cut_reply(""), (std::vector<std::string>{""}));
  // Only the first piece is read, so a key after the ";" is not seen.
  EXPECT_EQ(GetDataValue(cut_reply("geo:GB;geo:US")[0], "geo:"), "GB");
}

TEST(ReplyNumbers, IntegersAndDecimalsInTheCulture) {
  EXPECT_EQ(read_int("n: 42 \n", "n:"), 42);
  EXPECT_EQ(read_int("n:-7|m:1", "n:"), -7);
  EXPECT_EQ(read_int("n:+7", "n:"), 7);
  EXPECT_EQ(read_int("n:2147483647", "n:"), 2147483647);
  EXPECT_THROW(read_int("n:2147483648", "n:"), ReplyError);
  EXPECT_THROW(read_int("n:12.5", "n:"), ReplyError);
  EXPECT_THROW(read_int("n:1,000", "n:"), ReplyError);
  EXPECT_THROW(read_int("n:", "n:"), ReplyError);
  EXPECT_THROW(read_int("response:success", "geo:"), ReplyError);
  EXPECT_DOUBLE_EQ(read_decimal("d:1,250.5", "d:"), 1250.5);
  EXPECT_DOUBLE_EQ(read_decimal("d:\t.5\n", "d:"), 0.5);
  EXPECT_DOUBLE_EQ(read_decimal("d:-1.5e3", "d:"), -1500.0);
  EXPECT_DOUBLE_EQ(read_decimal("d:12", "d:"), 12.0);
  EXPECT_THROW(read_decimal("d:12,5.x", "d:"), ReplyError);
  EXPECT_THROW(read_decimal("d:,5", "d:"), ReplyError);
  EXPECT_THROW(read_decimal("d:abc", "d:"), ReplyError);
}

TEST(RetryBudget, FiftyOneRetriesPerRunThenNone) {
  Library library;
  int granted = 0;
  for (int i = 0; i < 100; ++i) granted += take_retry(&library) ? 1 : 0;
  EXPECT_EQ(granted, 51);
  EXPECT_EQ(library.FailSafe, 51);
  EXPECT_FALSE(take_retry(nullptr));
}

TEST(IsValidETHAddress, Cases) {
  const std::string hex40 = "52908400098527886E0F7030069857D2E4169EE7";
  struct Case {
    std::string address;
    bool valid;
  };
  const Case cases[] = {
      {"0x" + hex40, true},
      {hex40, true},
      {"0x52908400098527886e0f7030069857d2e4169ee7", true},
      {"0xabcdefABCDEF0123456789abcdefABCDEF012345", true},
      {"0X" + hex40, false},
      {"0x" + hex40.substr(1), false},  // 39 digits
      {"0x" + hex40 + "7", false},      // 41 digits
      {hex40.substr(1), false},
      {" 0x" + hex40, false},
      {"0x" + hex40 + " ", false},
      {"0x" + hex40 + "\n", false},
      {"\t0x" + hex40, false},
      {"0x52908400098527886E0F7030069857D2E4169EEG", false},
      {"0x", false},
      {"", false},
      {"0x0x" + hex40.substr(2), false},
      {"someone@example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidETHAddress(c.address), c.valid) << "\"" << c.address << "\"";
}

TEST(TrimSpaces, OnlyTheSpaceCharacter) {
  struct Case {
    std::string text, trimmed;
  };
  const Case cases[] = {
      {"  abc  ", "abc"},
      {"abc", "abc"},
      {"   ", ""},
      {"", ""},
      {"\tabc\t", "\tabc\t"},
      {" \nabc\n ", "\nabc\n"},
      {"a b", "a b"},
      {" a b ", "a b"},
      {"\xc2\xa0"
       "abc",
       "\xc2\xa0"
       "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_spaces(c.text), c.trimmed) << "\"" << c.text << "\"";
}

}  // namespace
