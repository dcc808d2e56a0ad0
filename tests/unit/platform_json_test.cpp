// JSON: records written in field order, untrusted bodies read without throwing.

#include "engine/json.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace crowns::engine;

namespace {

TEST(JsonWrite, FieldOrderAndUtf8) {
  JsonRecord signals;
  signals["rooted"] = false;
  signals["emulator"] = 0;
  signals["brand"] = "Łódź ✓";
  JsonRecord body;
  body["accountId"] = "42";
  body["app_name"] = "com.example.app";
  body["signals"] = signals;
  EXPECT_EQ(write_json(body),
            "{\"accountId\":\"42\",\"app_name\":\"com.example.app\","
            "\"signals\":{\"rooted\":false,\"emulator\":0,\"brand\":\"Łódź ✓\"}}");

  // Bytes that are not UTF-8 would make the writer throw; they are replaced instead.
  JsonRecord bad;
  bad["name"] = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(write_json(bad),
            "{\"name\":\"a\xef\xbf\xbd"
            "b\"}");
}

TEST(JsonRead, UntrustedBodies) {
  struct Case {
    std::string body;
    bool readable;
  };
  const Case cases[] = {
      {"{\"risk\":{\"score\":3,\"threshold\":70}}", true},
      {"  [1, 2]\n", true},
      {"null", true},
      {"", false},
      {"   ", false},
      {"{\"risk\":", false},
      {"score:3|threshold:70", false},
      {"{\"a\":1} trailing", false},
      {"{\"a\":\"\xff\"}", false},  // not UTF-8
      {"{\"a\":1e999999}", false},
      {std::string(100000, '['), false},  // deep nesting: unreadable, not a crash
      {std::string(1, '\0'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_json(c.body).has_value(), c.readable) << c.body.substr(0, 40);
  }
}

TEST(JsonRead, MembersByPath) {
  const auto j = read_json(
      "{\"risk\":{\"score\":3,\"threshold\":-70,\"big\":18446744073709551615,\"f\":1.5,\"t\":\"7\"},"
      "\"list\":[1]}");
  ASSERT_TRUE(j);
  EXPECT_EQ(json_integer(*j, {"risk", "score"}), 3);
  EXPECT_EQ(json_integer(*j, {"risk", "threshold"}), -70);
  EXPECT_EQ(json_integer(*j, {"risk", "big"}), std::nullopt);  // does not fit 64 bits signed
  EXPECT_EQ(json_integer(*j, {"risk", "f"}), std::nullopt);
  EXPECT_EQ(json_integer(*j, {"risk", "t"}), std::nullopt);
  EXPECT_EQ(json_string(*j, {"risk", "t"}), "7");
  EXPECT_EQ(json_integer(*j, {"risk", "missing"}), std::nullopt);
  EXPECT_EQ(json_integer(*j, {"list", "0"}), std::nullopt);  // an array is not walked by name
  EXPECT_EQ(json_integer(*j, {"risk", "score", "deeper"}), std::nullopt);
  const auto not_object = read_json("[{\"risk\":1}]");
  ASSERT_TRUE(not_object);
  EXPECT_EQ(json_member(*not_object, {"risk"}), nullptr);
}

}  // namespace
