// The connection's settings in the [net] table: required, whole numbers, at least 1; the
// shipped file holds the documented values.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/config.hpp"
#include "engine/compiler.hpp"

namespace {

using crowns::engine::Settings;
using crowns::engine::SettingsError;

std::string shipped_text() {
  std::ifstream in(std::string(CROWNS_SOURCE_ROOT) + "/config/settings.toml");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(NetSettings, ShippedValues) {
  const AppConfig c = AppConfig::from(Settings::parse(shipped_text(), "settings.toml"));
  EXPECT_EQ(c.inbox_bytes, 4194304);
  EXPECT_EQ(c.drain_ms, 8);
  EXPECT_EQ(c.send_timeout_ms, 5000);
  EXPECT_EQ(c.max_list_entries, 10000);
  EXPECT_EQ(c.http_timeout_ms, 30000);
  EXPECT_EQ(c.http_connect_timeout_ms, 10000);
  EXPECT_EQ(c.connect_deadline_ms, 10000);
  EXPECT_EQ(c.pending_rows, 200);
  // The client is given both deadlines.
  EXPECT_EQ(c.http_options().timeout_ms, 30000);
  EXPECT_EQ(c.http_options().connect_timeout_ms, 10000);
}

struct BadValue {
  const char* key;    // the name inside [net]
  const char* value;  // the line's new right-hand side; empty removes the line
};

class NetSettingsRefused : public ::testing::TestWithParam<BadValue> {};

TEST_P(NetSettingsRefused, NameTheKey) {
  const BadValue& bad = GetParam();
  CROWNS_GCC_NO_RESTRICT_WARNING(const std::regex line("\n" + std::string(bad.key) + " = [^\n]*");
                                 const std::string replacement =
                                     *bad.value ? "\n" + std::string(bad.key) + " = " + bad.value : "";)
  const std::string text = std::regex_replace(shipped_text(), line, replacement);
  ASSERT_NE(text, shipped_text());
  try {
    AppConfig::from(Settings::parse(text, "settings.toml"));
    FAIL() << "accepted " << bad.key << " = " << bad.value;
  } catch (const SettingsError& e) {
    EXPECT_EQ(e.key(), "net." + std::string(bad.key));
    EXPECT_NE(std::string(e.what()).find("\"net." + std::string(bad.key) + "\""), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NetSettingsRefused,
                         ::testing::Values(BadValue{"inbox_bytes", ""}, BadValue{"inbox_bytes", "0"},
                                           BadValue{"inbox_bytes", "\"4 MiB\""}, BadValue{"drain_ms", ""},
                                           BadValue{"drain_ms", "-8"}, BadValue{"drain_ms", "8.5"},
                                           BadValue{"send_timeout_ms", ""}, BadValue{"send_timeout_ms", "0"},
                                           BadValue{"max_list_entries", ""}, BadValue{"max_list_entries", "0"},
                                           BadValue{"http_timeout_ms", ""}, BadValue{"http_timeout_ms", "0"},
                                           BadValue{"http_timeout_ms", "\"30 s\""},
                                           BadValue{"http_connect_timeout_ms", ""},
                                           BadValue{"http_connect_timeout_ms", "-1"},
                                           BadValue{"connect_deadline_ms", ""}, BadValue{"connect_deadline_ms", "0"}));

TEST(MainSettings, PendingRowsIsRequiredAndAtLeastOne) {
  for (const char* replacement : {"", "\npending_rows = 0", "\npending_rows = \"200\""}) {
    CROWNS_GCC_NO_RESTRICT_WARNING(
        const std::string text =
            std::regex_replace(shipped_text(), std::regex("\npending_rows = [^\n]*"), std::string(replacement));)
    ASSERT_NE(text, shipped_text());
    try {
      AppConfig::from(Settings::parse(text, "settings.toml"));
      FAIL() << "accepted [" << replacement << "]";
    } catch (const SettingsError& e) {
      EXPECT_EQ(e.key(), "main.pending_rows");
    }
  }
}

}  // namespace
