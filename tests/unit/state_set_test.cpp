// `set FIELD VALUE`: every kind of field of the shared state, by the name `state` prints,
// and the refusals that fail a script.

#include <gtest/gtest.h>

#include "app/library.hpp"
#include "app/models.hpp"
#include "app/state.hpp"

namespace {

TEST(StateSet, SetsNumbersFlagsAndTextsAndRefusesTheRest) {
  Data::reset_for_tests();
  struct Case {
    const char* field;
    const char* value;
    bool ok;
    const char* says;  // in the reason, when refused
  } cases[] = {
      {"Data.server_port", "7853", true, ""},
      {"Player.crowns", "12,500.5", true, ""},
      {"Data.pool_warning_displayed", "true", true, ""},
      {"Player.Wallet", "ann+1@example.com", true, ""},
      {"Data.referrer_table_id", "17", true, ""},  // a number is a text too
      {"Data.server_port", "2147483648", false, "Data.server_port"},
      {"Data.server_port", "12.5", false, "whole number"},
      {"Player.crowns", "lots", false, "a number"},
      {"Data.UserConsented", "yes", false, "true or false"},
      {"Player.logs", "x", false, "list or a map"},
      {"Data.advert_order", "x", false, "list or a map"},
      {"Player.nothing", "1", false, "Player.nothing"},
      {"Library.server_port", "true", false, "no Library object"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(app_set_state(c.field, c.value, why), c.ok) << c.field << " " << c.value;
    if (!c.ok) {
      EXPECT_NE(why.find(c.says), std::string::npos) << c.field << " -> " << why;
    }
  }
  EXPECT_EQ(Data::server_port, 7853);
  EXPECT_DOUBLE_EQ(Data::player.crowns, 12500.5);
  EXPECT_TRUE(Data::pool_warning_displayed);
  EXPECT_EQ(Data::player.Wallet, "ann+1@example.com");
  EXPECT_EQ(app_state_value("Data.referrer_table_id").value(), "17");

  Library library;
  Library::libraryInstance = &library;
  std::string why;
  EXPECT_TRUE(app_set_state("Library.server_port", "true", why)) << why;
  EXPECT_TRUE(library.server_port);
  EXPECT_TRUE(app_set_state("Library.FailSafe", "50", why)) << why;
  EXPECT_EQ(library.FailSafe, 50);
  EXPECT_FALSE(app_set_state("Library.server_port", "1", why));
  EXPECT_FALSE(app_set_state("Library.nothing", "true", why));
  EXPECT_NE(why.find("Library.nothing"), std::string::npos) << why;
  Library::libraryInstance = nullptr;
  Data::reset_for_tests();
}

}  // namespace

// A registered source's fields are set and dumped like the table's, with what it adds to
// the dump; registering again under its name replaces it, as each start-up does.
TEST(StateSet, RegisteredSourcesJoinTheDumpAndSetAndAreReplacedByName) {
  static int32_t count = 0;
  static bool seen = false;
  register_state_source("Probe", {{{"Probe.count", &count}}, [](nlohmann::json& j) { j["Probe.extra"] = "on"; }});
  std::string why;
  EXPECT_TRUE(app_set_state("Probe.count", "7", why)) << why;
  EXPECT_EQ(count, 7);
  EXPECT_EQ(app_state_value("Probe.count").value(), 7);
  EXPECT_EQ(app_state()["Probe.extra"], "on");

  register_state_source("Probe", {{{"Probe.seen", &seen}}, nullptr});
  EXPECT_TRUE(app_set_state("Probe.seen", "true", why)) << why;
  EXPECT_TRUE(seen);
  EXPECT_FALSE(app_set_state("Probe.count", "8", why));
  EXPECT_EQ(count, 7);
  const nlohmann::json dump = app_state();
  EXPECT_FALSE(dump.contains("Probe.extra"));
  EXPECT_FALSE(dump.contains("Probe.count"));
  EXPECT_EQ(dump["Probe.seen"], true);
}
