// The scenario language: parsing, the comparison rule, and the driver's commands against
// a small layout under a virtual clock.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/engine.hpp"
#include "engine/widgets.hpp"
#include "support/engine_fixture.hpp"
#include "frontend/headless/driver.hpp"
#include "frontend/headless/script.hpp"

using namespace crowns::engine;
using namespace crowns::frontend;

TEST(Script, ParsesEveryCommand) {
  const char* text = R"(# a comment
type LoginField_email 0x52908400098527886E0F7030069857D2E4169EE7
type LoginField_email
toggle eulaconfirm on
select ChainChoice 2
press Button_Login                 # fails if not shown
call "Main Camera" showPendingZIB
call "Main Camera" retry show_pending_zib
set Player.Wallet 0xabc
wait 2.5
until shown Canvas_Device 15
until scene Main
expect text zib_balance "12.5"
expect text label "say \"hi\""
expect data Player.crowns 12.5
expect log "ip not changed"
sdk odeeo reward 1
state
screenshot out.png
quit
)";
  Script s;
  ScriptError e;
  ASSERT_TRUE(parse_script(text, s, e)) << e.line << ": " << e.message;
  // The text has 20 lines, and the comment line makes no command. This has to be an ASSERT because
  // the checks below index into the list.
  ASSERT_EQ(s.commands.size(), 19u);
  EXPECT_EQ(s.commands[0].args,
            (std::vector<std::string>{"LoginField_email", "0x52908400098527886E0F7030069857D2E4169EE7"}));
  EXPECT_EQ(s.commands[0].line, 2);
  // A type command without text is valid and carries an empty second argument, which clears the
  // field rather than being an error.
  EXPECT_EQ(s.commands[1].args, (std::vector<std::string>{"LoginField_email", ""}));
  EXPECT_EQ(s.commands[5].args, (std::vector<std::string>{"Main Camera", "showPendingZIB"}));
  EXPECT_EQ(s.commands[6].args, (std::vector<std::string>{"Main Camera", "retry", "show_pending_zib"}));
  EXPECT_EQ(s.commands[7].args, (std::vector<std::string>{"Player.Wallet", "0xabc"}));
  // A wait has no field of its own for its length; the seconds are kept in timeout.
  EXPECT_DOUBLE_EQ(s.commands[8].timeout, 2.5);
  EXPECT_DOUBLE_EQ(s.commands[9].timeout, 15);
  EXPECT_EQ(s.commands[9].condition.args, (std::vector<std::string>{"Canvas_Device"}));
  // No number was given on this line, so the default of 10 seconds applies.
  EXPECT_DOUBLE_EQ(s.commands[10].timeout, 10);
  EXPECT_EQ(s.commands[12].condition.args[1], "say \"hi\"");
  EXPECT_EQ(s.commands[15].args, (std::vector<std::string>{"odeeo", "reward", "1"}));

  Script scrolls;
  ASSERT_TRUE(parse_script("scroll PendingZIBView -3\nscroll PendingZIBView 2.5\n", scrolls, e)) << e.message;
  EXPECT_EQ(scrolls.commands[0].args[0], "PendingZIBView");
  // The number of lines to scroll is kept in timeout too, and may be negative or a fraction, while
  // a negative wait is refused.
  EXPECT_DOUBLE_EQ(scrolls.commands[0].timeout, -3);
  EXPECT_DOUBLE_EQ(scrolls.commands[1].timeout, 2.5);
}

TEST(Script, BadLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  } cases[] = {
      {"state\nfrobnicate x\n", 2, "unknown command"},
      {"expect glows x\n", 1, "unknown condition"},
      {"expect text x\n", 1, "2 arguments"},
      {"until shown x 1 2\n", 1, "argument"},
      {"until shown x soon\n", 1, "timeout"},
      {"wait -1\n", 1, "seconds"},
      {"toggle t maybe\n", 1, "on or off"},
      {"select d two\n", 1, "option number"},
      {"press\n", 1, "one name"},
      {"call \"Main Camera\"\n", 1, "optional text"},
      {"set Player.Wallet\n", 1, "its value"},
      {"scroll PendingZIBView\n", 1, "number of lines"},
      {"scroll PendingZIBView down\n", 1, "number of lines"},
      {"expect text x \"open\n", 1, "not closed"},
  };
  for (const auto& c : cases) {
    // Fresh objects for each case, so a line number or message from the case before cannot satisfy
    // the checks.
    Script s;
    ScriptError e;
    EXPECT_FALSE(parse_script(c.text, s, e)) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_NE(e.message.find(c.says), std::string::npos) << c.text << " -> " << e.message;
  }
}

// Two sides that both read as numbers are compared by value, even when both are texts, so "12.5"
// matches "12.50". Other texts must agree to the letter, case included, and an array is compared
// with its JSON text.
TEST(Script, ValuesCompareAsNumbersBooleansOrText) {
  struct Case {
    const char* expected;
    nlohmann::json actual;
    bool match;
  } cases[] = {
      {"12.5", 12.5, true},  {"12.50", 12.5, true}, {"12.5", "12.50", true}, {"12", 12, true},
      {"12.5", 12.6, false}, {"true", true, true},  {"false", true, false},  {"abc", "abc", true},
      {"abc", "ABC", false}, {"1", "one", false},   {"", "", true},          {"[\"a\"]", {"a"}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(values_match(c.expected, c.actual), c.match) << c.expected << " vs " << c.actual;
}

namespace {
class Panel : public Component {
 public:
  std::span<const Handler> handlers() const override {
    // Static because the returned span only points at the table, which therefore has to outlive
    // the call. The strings are the names that the layout's bindings and the call command use.
    static const Handler table[] = {handler<&Panel::Open>("Open"), handler<&Panel::Edited>("Edited"),
                                    handler<&Panel::Cover>("Cover")};
    return table;
  }
  void Cover() { engine().find("Canvas_cover")->get<Canvas>()->enabled = true; }
  // Has one effect at once and one after three seconds, which gives the scripts something to
  // expect and something to wait for. The objects looked up are not checked for null, so the
  // layout must contain them.
  void Open() {
    engine().find("Canvas_result")->get<Canvas>()->enabled = true;
    start_routine(later());
  }
  void Edited() { engine().find("echo")->get<Label>()->text = engine().find("field")->get<InputField>()->text; }
  Routine later() {
    co_await engine().wait_seconds(3);
    // Written with a trailing zero, so that a script waiting for 12.5 succeeds only if texts are
    // compared as numbers.
    engine().find("echo")->get<Label>()->text = "12.50";
  }
};

class DriverTest : public test_support::EngineFixture<> {
 protected:
  DriverTest() : EngineFixture("driver") {}
  void SetUp() override {
    // Must come before the scene is loaded, because the layout refers to the component by this
    // name.
    registry.add<Panel>("Panel");
    // Each object stands for one way of being reachable or not. With rects as x, y, width and
    // height, cover_card spans 50 to 650 across and 350 to 550 down. That hides all of "go", which
    // ends at 500 across, but only the first 50 of the 400 units of "locked".
    scene("T", R"({"objects": [
      {"name": "Main Camera", "components": ["Panel"]},
      {"name": "Canvas_form", "rect": [0, 0, 1080, 1920], "canvas": {}, "children": [
        {"name": "field", "rect": [100, 100, 800, 100], "input": {"on_end_edit": "Edited"}},
        {"name": "echo", "rect": [100, 250, 800, 100], "label": {"text": ""}},
        {"name": "go", "rect": [100, 400, 400, 100], "button": {"on_click": "Open"}},
        {"name": "locked", "rect": [600, 400, 400, 100], "button": {"on_click": "Open", "interactable": false}},
        {"name": "flat", "rect": [100, 550, 0, 0], "button": {"on_click": "Open"}}
      ]},
      {"name": "Canvas_result", "rect": [0, 0, 1080, 1920], "canvas": {"enabled": false, "order": 1}, "children": [
        {"name": "inside", "button": {"on_click": "Open"}}
      ]},
      {"name": "Canvas_cover", "rect": [0, 0, 1080, 1920], "canvas": {"enabled": false, "order": 2}, "children": [
        {"name": "cover_card", "rect": [50, 350, 600, 200], "image": {}}
      ]},
      {"name": "unplaced", "button": {"on_click": "Open"}}
    ]})");
    open_engine().load_scene_now("T");
  }
  int run(const std::string& text) {
    Script s;
    ScriptError e;
    // 2 marks a script that did not parse and keeps it apart from the 1 that the tests expect of a
    // failed command.
    if (!parse_script(text, s, e)) return 2;
    DriverHooks hooks;
    hooks.step = [this] {
      // The clock moves first, so each frame sees a time 1/60 s later. Waiting five seconds takes
      // about 300 frames and no real time.
      time.advance(1.0 / 60);
      engine->run_frame();
    };
    Driver d(*engine, hooks, out, err);
    return d.run(s, "t.scn");
  }
  std::ostringstream out, err;
};
}  // namespace

TEST_F(DriverTest, CommandsDriveTheLayoutThroughItsBindings) {
  EXPECT_EQ(run("type field hello world\n"
                "expect text echo \"hello world\"\n"
                "expect hidden Canvas_result\n"
                "expect hidden inside\n"
                "press go\n"
                "expect shown Canvas_result\n"
                "expect interactable go\n"
                "expect not-interactable locked\n"
                "until text echo 12.5 5\n"
                "call \"Main Camera\" Open\n"),
            0)
      << err.str();
  // Shows that the delayed text really waited for the virtual clock. The small tolerance allows
  // for rounding in the sum of many steps of 1/60.
  EXPECT_GE(engine->precise_time(), 3.0 - 1e-6);
}

TEST_F(DriverTest, FailuresNameTheLineTheConditionAndWhatWasSeen) {
  struct Case {
    const char* script;
    const char* says;
  } cases[] = {
      {"state\nexpect text echo \"x\"\n", "t.scn:2"},
      {"expect text echo \"x\"\n", "saw \"\""},
      {"press locked\n", "not interactable"},
      {"press inside\n", "not shown"},
      // What a player cannot reach: a card of a canvas drawn above, no place on the screen.
      {"call \"Main Camera\" Cover\npress go\n",
       "t.scn:2: press go\n  failed: \"go\" is covered by \"cover_card\" (canvas \"Canvas_cover\")"},
      {"press flat\n", "\"flat\" has no area on the screen"},
      {"press unplaced\n", "\"unplaced\" is not drawn"},
      // Partly covered, it is still reached where it shows; it is greyed out all the same.
      {"call \"Main Camera\" Cover\npress locked\n", "not interactable"},
      {"press nothing\n", "no active object \"nothing\""},
      {"until shown Canvas_result 0.5\n", "after 0.5 s"},
      {"sdk odeeo reward 1\n", "unknown SDK"},
      {"screenshot x.png\n", "desktop"},
  };
  // The cases share one engine, so their order matters: once Cover has run, the covering canvas
  // stays enabled. The presses on "go" and "inside" must fail without opening Canvas_result, or
  // the later wait for it would succeed.
  for (const auto& c : cases) {
    // Each run appends to the same stream, so without clearing it an earlier message could satisfy
    // this case.
    err.str("");
    EXPECT_EQ(run(c.script), 1) << c.script;
    EXPECT_NE(err.str().find(c.says), std::string::npos) << c.script << " -> " << err.str();
  }
}

TEST_F(DriverTest, ShowPrintsWhatTheScreenShows) {
  EXPECT_EQ(run("type field abc\nshow\n"), 0) << err.str();
  const std::string shown = out.str();
  EXPECT_NE(shown.find("[T]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("field: \"abc\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("locked: button (greyed)"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Canvas_result"), std::string::npos) << shown;  // a disabled canvas is not seen
}
