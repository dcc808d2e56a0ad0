// The pending-rewards list: rows with their payout dates, PAID after the date, entries
// that do not parse skipped, and the list built afresh on each opening.

#include "app/http_convention.hpp"
#include "engine/culture.hpp"
#include "support/main_fixture.hpp"

namespace main_test {
namespace {

using Pending = MainFixture;
namespace culture = crowns::culture;

struct Row {
  std::string date, amount, status;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Row& r) { return o << r.date << "|" << r.amount << "|" << r.status; }

class PendingList : public MainFixture {
 protected:
  std::vector<Row> rows() {
    std::vector<Row> out;
    GameObject& content = *engine->find("PendingZIBContent");
    float last_y = -1;
    for (const auto& child : content.children()) {
      if (child->name() == "blankspacer" || child->destroy_pending()) continue;
      EXPECT_GT(child->rect.y, last_y) << "rows stack downwards in order";
      last_y = child->rect.y;
      std::vector<std::string> t;
      for (const auto& c : child->children())
        if (auto* l = c->get<Label>()) t.push_back(l->text);
      out.push_back(Row{t.at(0), t.at(1), t.at(2)});
    }
    return out;
  }
};

TEST(DaySuffix, FollowsEnglishOrdinals) {
  const std::map<int, const char*> suffix = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {11, "th"},
                                             {12, "th"}, {13, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"},
                                             {24, "th"}, {30, "th"}, {31, "st"}};
  for (const auto& [day, s] : suffix) EXPECT_EQ(MainMenu::GetDaySuffix(day), s) << day;
}

TEST_F(PendingList, RowsCarryThePayoutDateTheAmountAndTheStatus) {
  Data::player.logs = {
      "17#2024-03-01 10:15:00#25.5#pending",  // paid out on 31 March, after now (20 March)
      "18#2024-02-01 09:05:00#3#reversed",    // paid out on 2 March, before now
      "19#2024-02-10 08:00:00#7#pending",     // paid out on 11 March, before now
      "20#05/03/2024 23:59:59#1,000.5#pending",
      "abc#2024-03-01 10:15:00#1#pending",    // the id does not parse
      "21#03/13/2024 10:00:00#1#pending",     // nor the date
      "22#2024-03-01 10:00:00#lots#pending",  // nor the amount
      "23#2024-03-01 10:00:00#5",             // three fields
      "",
  };
  start();
  screen().logs_received();
  frame();  // the container's layout group places the rows
  EXPECT_TRUE(shown("Canvas_pending_zib"));
  EXPECT_EQ(rows(), (std::vector<Row>{{"Mar 31st - 10:15 ", "25.5", "pending"},
                                      {"Mar 2nd - 09:05 ", "3", "reversed"},
                                      {"Mar 11th - 08:00 ", "7", "PAID"},
                                      {"Apr 4th - 23:59 ", "1000.5", "pending"}}));
  EXPECT_TRUE(log_contains("Data.player.logs 9"));
  EXPECT_TRUE(log_contains("PAYOUT"));

  // After the payout date the pending entry is paid; the reversed one stays as sent.
  utc.set(std::chrono::sys_days{std::chrono::year{2024} / 3 / 31} + 10h + 16min);
  screen().logs_received();
  frame();
  const auto again = rows();
  ASSERT_EQ(again.size(), 4u);  // each entry once: the old rows went, the spacer stayed
  EXPECT_EQ(again[0].status, "PAID");
  EXPECT_EQ(again[1].status, "reversed");
  EXPECT_NE(engine->find("blankspacer"), nullptr);
}

TEST_F(PendingList, AReplyEndingInASemicolonLeavesNoEmptyRowAndAnEmptyListStillOpens) {
  Data::player.logs = http_convention::cut_reply("17#2024-03-01 10:15:00#25.5#pending;");
  ASSERT_EQ(Data::player.logs.size(), 2u);
  start();
  screen().logs_received();
  frame();
  EXPECT_EQ(rows().size(), 1u);
  widget<Canvas>("Canvas_pending_zib").enabled = false;
  Data::player.logs.clear();
  screen().logs_received();
  frame();
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(shown("Canvas_pending_zib"));
  press("pending_close");
  EXPECT_FALSE(shown("Canvas_pending_zib"));
}

// Entry i: recorded i minutes after 1 March 2024 10:00, amount i; its row shows the payout
// date 30 days on and the amount, so that the order of the rows can be read off them.
std::string entry(int i) {
  return std::to_string(i) + "#2024-03-01 10:" + (i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + ":00#" +
         std::to_string(i) + "#reversed";
}
Row row_of(int i) {
  return Row{"Mar 31st - 10:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + " ", std::to_string(i),
             "reversed"};
}

TEST_F(PendingList, OnlyTheFirstRowsAreBuiltAndOneRowCountsTheRest) {
  start();
  ASSERT_EQ(config.pending_rows, 200);
  struct Case {
    int entries;
    int built;         // rows made from entries
    std::string more;  // the last row's text, empty when there is none
  } cases[] = {{0, 0, ""}, {1, 1, ""}, {200, 200, ""}, {201, 200, "and 1 more"}, {100000, 200, "and 99800 more"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    Data::player.logs.clear();
    for (int i = 0; i < c.entries; ++i) Data::player.logs.push_back(entry(i));
    widget<Canvas>("Canvas_pending_zib").enabled = false;
    screen().logs_received();
    frame();
    EXPECT_TRUE(shown("Canvas_pending_zib"));
    EXPECT_TRUE(log_contains("Data.player.logs " + culture::format_general(static_cast<int64_t>(c.entries))));
    std::vector<Row> expected;
    for (int i = 0; i < c.built; ++i) expected.push_back(row_of(i));
    if (!c.more.empty()) expected.push_back(Row{c.more, "", ""});
    EXPECT_EQ(rows(), expected);
  }
}

TEST_F(PendingList, EntriesThatDoNotParseNeitherTakeARowNorCountAmongTheRest) {
  config.pending_rows = 2;
  start();
  Data::player.logs = {"", entry(0), "x#2024-03-01 10:00:00#1#pending", entry(1), entry(2), "", entry(3), "5#5"};
  screen().logs_received();
  frame();
  EXPECT_EQ(rows(), (std::vector<Row>{row_of(0), row_of(1), {"and 2 more", "", ""}}));
}

}  // namespace
}  // namespace main_test
