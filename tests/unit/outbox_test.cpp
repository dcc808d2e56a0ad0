// The advert outbox on the preferences store: order kept across a restart, one key per
// report, the bound and the expiry with what they drop, and a damaged value left alone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/networking/outbox.hpp"
#include "engine/log.hpp"
#include "engine/preferences.hpp"

namespace {

namespace fs = std::filesystem;
using crowns::engine::MemoryPreferences;
using crowns::engine::SqlitePreferences;

AdvertReport report(const std::string& id, const std::string& wallet = "0xA", std::int64_t at = 1000,
                    double crowns = 12.5) {
  AdvertReport r;
  r.play_id = id;
  r.network = "audiomob";
  r.wallet = wallet;
  r.player_id = 7;
  r.crowns = crowns;
  r.at = at;
  return r;
}

std::vector<std::string> ids(const RewardOutbox& box) {
  std::vector<std::string> out;
  for (const auto& r : box.reports()) out.push_back(r.play_id);
  return out;
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("crowns-outbox-test-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(Outbox, KeepsItsReportsInOrderAcrossARestartOfTheApp) {
  TempDir dir;
  const auto file = SqlitePreferences::file_in(dir.path);
  {
    SqlitePreferences prefs(file);
    RewardOutbox box(&prefs, {});
    // More than nine, so that the order cannot come from the keys' text by luck.
    for (int i = 0; i < 12; ++i)
      ASSERT_TRUE(box.add(report(std::string("p") + std::to_string(i), i % 2 ? "0xB" : "0xA")));
    EXPECT_TRUE(box.add(report("p3"))) << "a report already there is not stored twice";
    box.remove({"p0", "p5", "unknown"});
    EXPECT_EQ(prefs.keys_with_prefix(RewardOutbox::kPrefix).size(), 10u) << "one key per report";
  }
  SqlitePreferences prefs(file);
  RewardOutbox box(&prefs, {});
  EXPECT_EQ(ids(box), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p6", "p7", "p8", "p9", "p10", "p11"}));
  EXPECT_EQ(box.of("0xA").size(), 5u);
  EXPECT_DOUBLE_EQ(box.crowns_of("0xB"), 12.5 * 5);
  // A report added after the restart comes after the ones before it.
  box.add(report("later"));
  RewardOutbox again(&prefs, {});
  EXPECT_EQ(ids(again).back(), "later");
}

TEST(Outbox, TheBoundAndTheExpiryDropTheOldestWithAWarning) {
  crowns::engine::LogOptions log;
  log.console = false;
  log.capture = true;
  crowns::engine::setup_logging(log);
  MemoryPreferences prefs;
  RewardOutbox box(&prefs, RewardOutbox::Limits{3, 7});
  for (const char* id : {"a", "b", "c", "d"}) box.add(report(id));
  EXPECT_EQ(ids(box), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_TRUE(crowns::engine::log_contains("the oldest, play a of audiomob for 0xA, is dropped"));
  EXPECT_EQ(RewardOutbox(&prefs, {}).reports().size(), 3u) << "what was dropped is gone from the store too";

  const std::int64_t day = 24 * 3600;
  MemoryPreferences p2;
  RewardOutbox aging(&p2, RewardOutbox::Limits{10, 7});
  aging.add(report("old", "0xA", 0));
  aging.add(report("edge", "0xA", day));
  aging.add(report("new", "0xA", 5 * day));
  EXPECT_EQ(aging.expire(8 * day), 1u);
  EXPECT_EQ(ids(aging), (std::vector<std::string>{"edge", "new"}));
  EXPECT_TRUE(crowns::engine::log_contains("older than 7 days and is dropped"));
}

TEST(Outbox, AValueItCannotReadIsLeftWhereItIsAndNotSent) {
  MemoryPreferences prefs;
  {
    RewardOutbox box(&prefs, {});
    box.add(report("good"));
  }
  const std::string damaged = std::string(RewardOutbox::kPrefix) + "00000000000000000009";
  prefs.set_string(damaged, "{\"play_id\": 12}");
  prefs.set_string(std::string(RewardOutbox::kPrefix) + "not-a-number", "{}");
  RewardOutbox box(&prefs, {});
  EXPECT_EQ(ids(box), (std::vector<std::string>{"good"}));
  EXPECT_TRUE(prefs.has_key(damaged));
  // New reports never take the damaged one's key, however many come.
  for (int i = 0; i < 10; ++i) box.add(report(std::string("next") + std::to_string(i)));
  EXPECT_EQ(prefs.get_string(damaged), "{\"play_id\": 12}");
}

}  // namespace
