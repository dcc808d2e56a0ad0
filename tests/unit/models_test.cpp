// The shared state: initial values, the Library object's creation rule and colour
// table, the game log's line, and the state dump scripts read.

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "app/app.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/state.hpp"
#include "engine/culture.hpp"
#include "engine/log.hpp"
#include "support/engine_fixture.hpp"

using namespace crowns::engine;

// Checks state that lives in statics and so outlasts a single test: Data's fields, GameLog::clock
// and Library::libraryInstance. The tests therefore put it back themselves, through
// reset_for_tests(), a null clock or the fixture's SetUp. The log tests install a clock of their
// own and compare captured lines character by character. The library tests load a scene with one
// object from a temporary directory and step a real Engine by hand. The dump test sets a few
// fields and reads them back as JSON.
TEST(Data, InitialValues) {
  Data::reset_for_tests();
  EXPECT_DOUBLE_EQ(Data::mirefall_value, 0.01);
  EXPECT_DOUBLE_EQ(Data::skyloom_value, 0.01);
  EXPECT_DOUBLE_EQ(Data::tidewatch_value, 0.1);
  EXPECT_EQ(Data::server_port, 0);
  // Servers are numbered from 1, so the accessors are asked for 1 to 10 and not for 0.
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(Data::server_status(i), 1) << i;
    EXPECT_EQ(Data::server_count(i), 1) << i;
  }
  EXPECT_EQ(Data::referrer_table_id, "0");
  EXPECT_EQ(Data::audiomob, 10);
  EXPECT_EQ(Data::odeeo, 10);
  EXPECT_EQ(Data::gadsme, 10);
  EXPECT_EQ(Data::iion, 10);
  EXPECT_EQ(Data::player.Id, 0);
  EXPECT_TRUE(Data::player.logs.empty());
}

TEST(GameLog, LineIsTextThenUtcDateAndTime) {
  setup_logging({"", false, true});
  clear_captured();
  // The reading is 5 March at 14:07:09.700: the line puts the day first and cuts the 700 ms off
  // instead of rounding up to 10.
  FixedUtcClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 5} + std::chrono::hours{14} +
                      std::chrono::minutes{7} + std::chrono::seconds{9} + std::chrono::milliseconds{700});
  GameLog::clock = &clock;
  GameLog::LogMessage("abc");
  // The clock is a local behind a static pointer, so the pointer is cleared before ASSERT_EQ,
  // which returns from the test when it fails.
  GameLog::clock = nullptr;
  auto lines = captured_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "abc || 05/03/2025 14:07:09");
}

// A line put together in place reads as LogMessage of the same text, whatever its length
// (short, about the size of its buffer, far longer), with its control characters escaped
// in whichever part they come, and its numbers are in the culture's general form.
TEST(GameLog, LineInPlaceIsTheSameLineAsLogMessage) {
  setup_logging({"", false, true});
  FixedUtcClock clock(std::chrono::sys_days{std::chrono::year{2025} / 3 / 5} + std::chrono::hours{14} +
                      std::chrono::minutes{7} + std::chrono::seconds{9});
  GameLog::clock = &clock;
  // Numbers whose text is easy to get wrong: negative zero, an exponent, an endless fraction, a
  // huge value and NaN. The in-place line has to agree with format_general on each.
  const double values[] = {12.5, -0.0, 1e-5, 1.0 / 3.0, 1e300, std::numeric_limits<double>::quiet_NaN()};
  // The lengths crowd around 320 so that the pieces after the name start at slightly different
  // places near the buffer's end. The name is written twice, so a prefix of 300 already makes a
  // line of over 600 characters.
  for (std::size_t prefix : {0u, 1u, 17u, 290u, 300u, 310u, 319u, 320u, 321u, 340u, 1000u}) {
    for (const std::string_view odd : {"", "\n", "\x1b[2J"}) {
      std::string name(prefix, 'n');
      // Goes into the middle, after 8 characters for a prefix of 17; with a prefix of 0 the name
      // is the odd text alone.
      name.insert(name.size() / 2, odd);
      for (double v : values) {
        clear_captured();
        (GameLog::Line() << name << v << " " << int32_t{-2147483647 - 1} << " " << name).write();
        (GameLog::Line() << GameLog::Plain("x ") << v << odd).write();
        // Written after the two in-place lines, which is why lines[0] pairs with lines[2] and
        // lines[1] with lines[3] below. The smallest int32 is spelled out as text, for the
        // streamed integer to match.
        GameLog::LogMessage(name + crowns::culture::format_general(v) + " -2147483648 " + name);
        GameLog::LogMessage("x " + crowns::culture::format_general(v) + std::string(odd));
        const auto lines = captured_lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], lines[2]) << "prefix of " << prefix << ", value " << v;
        EXPECT_EQ(lines[1], lines[3]) << "value " << v;
        // 23 characters are the separator with its spaces (4), the date (10), a space and the time
        // (8). Long lines must keep this ending whole.
        EXPECT_EQ(lines[0].substr(lines[0].size() - 23), " || 05/03/2025 14:07:09");
        EXPECT_EQ(lines[0].find_first_of("\n\x1b"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].find_first_of("\n\x1b"), std::string::npos) << lines[1];
        if (!odd.empty()) {
          // Only the control byte turns into text; the printable [2J after the escape byte stays
          // as it is.
          EXPECT_NE(lines[1].find(odd == "\n" ? "\\n" : "\\x1b[2J"), std::string::npos) << lines[1];
        }
      }
    }
  }
  GameLog::clock = nullptr;
}

// A line whose text the log's writer thread makes (the console and the file its only
// sinks) is byte for byte the line made at once for the capture window, and both are the
// parts formatted one by one: numbers of every kind the writer formats, texts that need
// escapes, a line far longer than the buffer. Lines of both kinds keep their order, and a
// warning puts every line before it on disk at once.
TEST(GameLog, ALineMadeByTheWriterIsTheLineMadeAtOnce) {
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-models-log-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  FixedUtcClock clock(std::chrono::sys_days{std::chrono::year{2026} / 12 / 31} + std::chrono::hours{23} +
                      std::chrono::minutes{59} + std::chrono::seconds{59} + std::chrono::milliseconds{999});
  GameLog::clock = &clock;
  const double values[] = {0.01,
                           12.34,
                           1234567.89,
                           99999999.99,
                           0.5,
                           12.5,
                           1e300,
                           1.7976931348623157e308,
                           5e-324,
                           1e-5,
                           -0.01,
                           -12.5,
                           -0.0,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  const std::string texts[] = {"", "plain", "new\nline", "\x1b[2J", "\r\t\x01\x7f", std::string(1000, 'w') + "\n"};
  const std::string ending = " || 31/12/2026 23:59:59";
  // The lines as the handlers write them, and what each must read as.
  auto write_all = [&] {
    for (const std::string& t : texts)
      for (double v : values) {
        (GameLog::Line() << GameLog::Plain("Data.value ") << v << " " << t << int32_t{-2147483647 - 1} << v).write();
        log().info("between {}", t.size());
      }
    (GameLog::Line() << GameLog::Plain("port ") << int32_t{7851}).write();
  };
  std::vector<std::string> expected;
  for (const std::string& t : texts)
    for (double v : values) {
      std::string line;
      escape_control("Data.value " + crowns::culture::format_general(v) + " " + t + "-2147483648" +
                         crowns::culture::format_general(v) + ending,
                     line);
      expected.push_back(line);
      expected.push_back("between " + std::to_string(t.size()));
    }
  expected.push_back("port 7851" + ending);

  setup_logging({"", false, true});
  clear_captured();
  write_all();
  EXPECT_EQ(captured_lines(), expected);

  LogOptions o;
  o.file = dir / "crowns.log";
  o.console = false;
  o.flush_every = std::chrono::milliseconds(0);
  o.backlog_bytes = 4096;  // many blocks, and lines that wait for the writer
  setup_logging(o);
  write_all();
  log().warn("the warning");
  std::vector<std::string> on_disk;
  {
    std::ifstream in(o.file);
    for (std::string l; std::getline(in, l);) on_disk.push_back(l);
  }
  expected.push_back("the warning");
  EXPECT_EQ(on_disk, expected);
  setup_logging({"", false, false});
  GameLog::clock = nullptr;
  std::filesystem::remove_all(dir);
}

// The lines written while a Moment lives carry the clock reading of its first line, so the
// lines of one message never straddle a second; outside one, each line reads the clock.
TEST(GameLog, LinesOfOneMomentShareTheirTime) {
  setup_logging({"", false, true});
  clear_captured();
  struct SteppingClock : UtcClock {
    std::chrono::system_clock::time_point at = std::chrono::sys_days{std::chrono::year{2025} / 1 / 1};
    // Time moves on a second with each reading, so the seconds in a line tell how many readings
    // were made; the first gives 00:00:01.
    std::chrono::system_clock::time_point now() override { return at += std::chrono::seconds(1); }
  } clock;
  GameLog::clock = &clock;
  {
    GameLog::Moment moment;
    GameLog::LogMessage("a");
    {
      // An inner Moment takes no new reading, and its end does not end the outer one: c, written
      // after it, still shows second 01.
      GameLog::Moment nested;
      (GameLog::Line() << "b").write();
    }
    GameLog::LogMessage("c");
  }
  // Second 02 on this line proves that a, b and c took one reading between them.
  GameLog::LogMessage("d");
  GameLog::clock = nullptr;
  EXPECT_EQ(captured_lines(), (std::vector<std::string>{"a || 01/01/2025 00:00:01", "b || 01/01/2025 00:00:01",
                                                        "c || 01/01/2025 00:00:01", "d || 01/01/2025 00:00:02"}));
}

namespace {
class LibraryScenes : public test_support::EngineFixture<> {
 protected:
  LibraryScenes() : EngineFixture("lib") {}
  void SetUp() override {
    Library::libraryInstance = nullptr;
    crowns::app::register_components(registry);
    scene("WithLibrary", R"({"objects": [{"name": "Library", "components": ["Library"]}]})");
    open_engine();
  }
};
}  // namespace

TEST_F(LibraryScenes, TheFirstLibraryStaysWithItsFlagsAndFailSafe) {
  engine->load_scene_now("WithLibrary");
  engine->advance(0.1);
  Library* first = Library::libraryInstance;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->colors.size(), 31u);
  first->login = true;
  first->FailSafe = 7;

  for (int load = 0; load < 2; ++load) {
    engine->load_scene("WithLibrary");
    engine->advance(0.1);
  }
  EXPECT_EQ(Library::libraryInstance, first);
  int libraries = 0;
  engine->for_each_object([&](GameObject& o) {
    if (o.get<Library>() != nullptr) ++libraries;
  });
  EXPECT_EQ(libraries, 1);
  ASSERT_EQ(engine->find("Library")->get<Library>(), first);
  EXPECT_TRUE(first->login);
  EXPECT_EQ(first->FailSafe, 7);
  EXPECT_EQ(first->colors.size(), 31u);  // filled once, not again
}

TEST_F(LibraryScenes, ColourTableInOrderWithSharedColours) {
  engine->load_scene_now("WithLibrary");
  engine->advance(0.05);
  const ColourTable& c = Library::libraryInstance->colors;
  EXPECT_EQ(c.entries().front().first, "blank");
  EXPECT_EQ(c.entries().back().first, "Legendary");
  EXPECT_EQ(c["Uncommon"], c["green"]);
  EXPECT_EQ(c["Rare"], c["blue"]);
  EXPECT_EQ(c["Epic"], c["purple"]);
  EXPECT_EQ(c["Legendary"], c["orange"]);
  EXPECT_EQ(c["Common"], c["white"]);
  // Pointers are compared here, not colours: repeated lookups must lead to the same entry.
  EXPECT_EQ(c.find("green"), c.find("green"));
  EXPECT_EQ(c.find("Green"), nullptr);  // letter case counts
  EXPECT_EQ((c["theTic"]), (Color32{13, 166, 23, 255}));
  // Bytes are divided by 255, so an alpha of 128 becomes about 0.502 and not exactly one half.
  EXPECT_FLOAT_EQ(c["half"].to_colour().a, 128.0f / 255.0f);
}

TEST(State, DumpNamesEveryFieldWithItsType) {
  Data::reset_for_tests();
  Data::player.crowns = 12.5;
  Data::player.logs = {"a", "b"};
  Data::advert_order[0] = "odeeo";
  nlohmann::json j = app_state();
  // The keys are flat: the dot is part of one member name, not a step into a nested object.
  EXPECT_TRUE(j["Player.crowns"].is_number());
  EXPECT_DOUBLE_EQ(j["Player.crowns"].get<double>(), 12.5);
  EXPECT_TRUE(j["Player.logs"].is_array());
  // Slots of the advert order appear under their index as text, so the lookup needs "0" and not
  // the number.
  EXPECT_EQ(j["Data.advert_order"]["0"], "odeeo");
  EXPECT_TRUE(j["Data.referrer_table_id"].is_string());
  EXPECT_TRUE(j["Library.login"].is_boolean());
  EXPECT_TRUE(j.contains("Data.server_count_10"));
  EXPECT_TRUE(j.contains("Player.focus_lost_during_advert"));
  EXPECT_TRUE(j.contains("Library.FailSafe"));
  EXPECT_FALSE(app_state_value("Player.nothing").has_value());
  // Keeps the balance, logs and advert order set above from reaching tests that run later in the
  // same process.
  Data::reset_for_tests();
}
