// The app's settings: the shipped file starts, and each malformed value of a checked key
// is a start-up error that names that key.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "app/config.hpp"

using crowns::engine::Settings;
using crowns::engine::SettingsError;

namespace {

// Builds variants of the shipped settings text and checks how each one starts. shipped() reads the
// file from the source tree, with() changes or removes a single line of it, and error_key() parses
// the result and turns a refusal into the name of the key at fault. Since only one line differs
// from a text that starts, an error can be put down to that line. The two tables run through these
// helpers row by row, and the values of the unchanged file are checked separately.
std::string shipped() {
  std::ifstream in(std::string(CROWNS_SOURCE_ROOT) + "/config/settings.toml");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The shipped settings with the line of `leaf` (a key name unique in the file) replaced
// by `leaf = value`, or removed when there is no value.
std::string with(const std::string& leaf, const std::optional<std::string>& value) {
  // The leading group ties the match to the start of a line, so a longer key that merely ends in
  // the leaf does not match. `[^\n]*` takes the rest of that line, including a trailing comment.
  const std::regex line("(^|\n)" + leaf + " = [^\n]*");
  std::string text = shipped();
  // Without this check a misspelt leaf would leave the text unchanged, and the row would quietly
  // test the shipped file. It is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(std::regex_search(text, line)) << leaf;
  // `$1` puts back the newline the pattern consumed, so the line before stays separate: flush_ms
  // with 250 turns "\nflush_ms = 1000" into "\nflush_ms = 250". The value becomes part of a
  // replacement format, so it must not contain a dollar sign.
  return std::regex_replace(text, line, value ? "$1" + leaf + " = " + *value : std::string("$1"));
}

// The key the error names, or "" when the settings start.
std::string error_key(const std::string& text, AppConfig* out = nullptr) {
  // Catches SettingsError alone; another exception type escapes and fails the test.
  try {
    AppConfig c = AppConfig::from(Settings::parse(text, "settings.toml"));
    // Written only on success, so after an error the caller's config keeps what it held before.
    if (out != nullptr) *out = c;
    return "";
  } catch (const SettingsError& e) {
    // The message a user reads must contain the same key, in quotes, as the one the exception
    // carries.
    EXPECT_NE(std::string(e.what()).find("\"" + e.key() + "\""), std::string::npos) << e.what();
    return e.key();
  }
}

}  // namespace

TEST(Settings, TheShippedFileStarts) {
  AppConfig c;
  ASSERT_EQ(error_key(shipped(), &c), "");
  EXPECT_EQ(c.api, "http://127.0.0.1:18080");
  EXPECT_EQ(c.game_server, "127.0.0.1");
  EXPECT_DOUBLE_EQ(c.max_frame_delta, 0.3333);
}

// Values are raw TOML, so the quotes inside R"(...)" belong to them: a bare 18080 is a number and
// is refused for its type. Accepted addresses lose their trailing slashes, as `/base//` becomes
// `/base`, but keep the case of their scheme. A query or fragment mark is refused even with
// nothing after it, and so are ports 0 and 99999, the latter being above 65535.
TEST(Settings, HostAddressesAreCheckedAndNormalised) {
  struct Case {
    const char* leaf;
    std::optional<std::string> value;  // a TOML value; none removes the line
    const char* error;                 // the key the error names, "" when it starts
    const char* api;                   // hosts.api as the app uses it, when it starts
  } cases[] = {
      {"api", R"("http://127.0.0.1:18080/")", "", "http://127.0.0.1:18080"},
      {"api", R"("https://api.example.com/base//")", "", "https://api.example.com/base"},
      {"api", R"("HTTP://[::1]:18080")", "", "HTTP://[::1]:18080"},
      {"api", R"("not a url")", "hosts.api", nullptr},
      {"api", R"("127.0.0.1:18080")", "hosts.api", nullptr},
      {"api", R"("ftp://127.0.0.1")", "hosts.api", nullptr},
      {"api", R"("http://")", "hosts.api", nullptr},
      {"api", R"("http:///x")", "hosts.api", nullptr},
      {"api", R"("http://127.0.0.1:18080/?x=1")", "hosts.api", nullptr},
      {"api", R"("http://127.0.0.1:18080?")", "hosts.api", nullptr},
      {"api", R"("http://127.0.0.1:18080#top")", "hosts.api", nullptr},
      {"api", R"("http://127.0.0.1:99999")", "hosts.api", nullptr},
      {"api", R"("http://127.0.0.1:0")", "hosts.api", nullptr},
      {"api", R"("http://a b")", "hosts.api", nullptr},
      {"api", R"("")", "hosts.api", nullptr},
      {"api", "18080", "hosts.api", nullptr},
      {"web", R"("game.local")", "hosts.web", nullptr},
      {"web2", R"("http://127.0.0.1:18082/x?y")", "hosts.web2", nullptr},
      {"web2", std::nullopt, "hosts.web2", nullptr},
      {"game_server", R"("10.0.0.7")", "", "http://127.0.0.1:18080"},
      {"game_server", R"("game.local")", "hosts.game_server", nullptr},
      {"game_server", R"("127.0.0.1:7851")", "hosts.game_server", nullptr},
      {"game_server", R"("127.0.1")", "hosts.game_server", nullptr},
      {"game_server", R"("256.0.0.1")", "hosts.game_server", nullptr},
      {"game_server", R"(" 127.0.0.1")", "hosts.game_server", nullptr},
      {"game_server", R"("::1")", "hosts.game_server", nullptr},
      {"max_frame_delta", "1", "", "http://127.0.0.1:18080"},
      {"max_frame_delta", "0", "engine.max_frame_delta", nullptr},
      {"max_frame_delta", "-0.5", "engine.max_frame_delta", nullptr},
      {"max_frame_delta", "inf", "engine.max_frame_delta", nullptr},
      {"max_frame_delta", R"("0.3")", "engine.max_frame_delta", nullptr},
      {"max_frame_delta", std::nullopt, "engine.max_frame_delta", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.leaf) + " = " + c.value.value_or("(none)"));
    // A new config for each row keeps an address accepted earlier from satisfying a later row.
    AppConfig config;
    EXPECT_EQ(error_key(with(c.leaf, c.value), &config), c.error);
    // Refused rows carry a null here, since error_key leaves the config unfilled for them.
    if (c.api != nullptr) {
      EXPECT_EQ(config.api, c.api);
    }
  }
}

// The refused rows cover a missing line, a wrong type and a value that is too small. A quoted
// "1000" and the float 1.5e7 both fail although they denote whole numbers. Zero is allowed for
// files but not for flush_ms or capture_bytes.
TEST(Settings, LogSettingsAreRequiredWholeNumbersInRange) {
  struct Case {
    const char* leaf;
    std::optional<std::string> value;  // none removes the line
    const char* error;                 // "" when it starts
  } cases[] = {
      {"flush_ms", "250", ""},
      {"flush_ms", "0", "log.flush_ms"},
      {"flush_ms", R"("1000")", "log.flush_ms"},
      {"flush_ms", std::nullopt, "log.flush_ms"},
      {"file_bytes", "4096", ""},
      {"file_bytes", "100", "log.file_bytes"},
      {"file_bytes", "1.5e7", "log.file_bytes"},
      {"file_bytes", std::nullopt, "log.file_bytes"},
      {"files", "0", ""},
      {"files", "-1", "log.files"},
      {"files", std::nullopt, "log.files"},
      {"capture_bytes", "65536", ""},
      {"capture_bytes", "0", "log.capture_bytes"},
      {"capture_bytes", std::nullopt, "log.capture_bytes"},
      {"backlog_bytes", "65536", ""},
      {"backlog_bytes", "100", "log.backlog_bytes"},
      {"backlog_bytes", std::nullopt, "log.backlog_bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.leaf) + " = " + c.value.value_or("(none)"));
    EXPECT_EQ(error_key(with(c.leaf, c.value)), c.error);
  }
  AppConfig shipped_config;
  ASSERT_EQ(error_key(shipped(), &shipped_config), "");
  EXPECT_EQ(shipped_config.log_flush_ms, 1000);
  // 10 MiB, that is 10 * 1024 * 1024; the capture and backlog sizes below are 8 MiB and 4 MiB.
  EXPECT_EQ(shipped_config.log_file_bytes, 10485760);
  EXPECT_EQ(shipped_config.log_files, 5);
  EXPECT_EQ(shipped_config.log_capture_bytes, 8388608);
  EXPECT_EQ(shipped_config.log_backlog_bytes, 4194304);
}
