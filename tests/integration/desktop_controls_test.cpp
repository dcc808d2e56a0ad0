// The desktop window's pointer and keyboard path against the scenario driver's, on one
// form: both reach the same handler table, refuse the same things, and the window's
// core draws what it hits. No display is needed: the core takes events in window
// pixels and never touches SDL.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "engine/overlay.hpp"
#include "form_fixture.hpp"
#include "frontend/desktop/scene_view.hpp"
#include "frontend/desktop/xdg_browser.hpp"
#include "frontend/scene_walk.hpp"
#include "frontend/headless/driver.hpp"
#include "frontend/headless/script.hpp"

using namespace crowns;
using namespace crowns::frontend;
using namespace crowns::frontend::desktop;
using crowns::testing::FormEngine;

namespace {

// Runs a script through the headless driver; returns its status and what it printed.
int drive(engine::Engine& engine, const std::string& text, std::string* err = nullptr) {
  frontend::Script script;
  frontend::ScriptError error;
  if (!frontend::parse_script(text, script, error)) return 2;
  std::ostringstream out, errs;
  frontend::DriverHooks hooks;
  hooks.step = [&engine] { engine.run_frame(); };
  frontend::Driver driver(engine, hooks, out, errs);
  const int status = driver.run(script, "test");
  if (err != nullptr) *err = errs.str();
  return status;
}

// The centre of an object's rectangle, in the pixels of a 540 x 960 window.
Point centre_of(const SceneView& view, engine::Engine& engine, const std::string& name) {
  for (const Placed& p : paint_order(engine))
    if (p.object->name() == name) return view.viewport().to_window({p.rect.x + p.rect.w / 2, p.rect.y + p.rect.h / 2});
  ADD_FAILURE() << name << " is not drawn";
  return {-1, -1};
}

void click(SceneView& view, Point p) {
  view.pointer_down(p);
  view.pointer_up(p);
}

class DesktopControls : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(540, 960);
    form.engine().run_frame();  // starts the probe
  }
  FormEngine form;
  SceneView view{form.engine()};
};

TEST_F(DesktopControls, PressReachesTheSameHandlerFromScriptAndPointer) {
  ASSERT_EQ(drive(form.engine(), "press Button_Submit\nexpect shown Canvas_result\n"), 0);
  EXPECT_EQ(form.probe().submits, 1);

  form.object("Canvas_result").get<engine::Canvas>()->enabled = false;
  click(view, centre_of(view, form.engine(), "Button_Submit"));
  EXPECT_EQ(form.probe().submits, 2);
  EXPECT_TRUE(form.object("Canvas_result").get<engine::Canvas>()->enabled);
}

// What neither front end may press: the driver says why; the pointer reaches whatever
// is drawn at that place instead (nothing for a greyed-out button; the visible button
// under a hidden canvas's button).
TEST_F(DesktopControls, BothPathsRefuseTheSameControls) {
  struct Case {
    const char* button;
    const char* driver_says;
    const char* pointer_at;
    int pointer_submits;
  };
  const Case cases[] = {
      {"Button_Greyed", "is not interactable", "Button_Greyed", 0},
      {"Button_Hidden", "is not shown", "Button_Submit", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    std::string err;
    EXPECT_EQ(drive(form.engine(), std::string("press ") + c.button + "\n", &err), 1);
    EXPECT_NE(err.find(c.driver_says), std::string::npos) << err;
    const int before = form.probe().submits;
    click(view, centre_of(view, form.engine(), c.pointer_at));
    EXPECT_EQ(form.probe().submits, before + c.pointer_submits);
    form.object("Canvas_result").get<engine::Canvas>()->enabled = false;
  }
}

TEST_F(DesktopControls, AnOverlayTakesThePressesBelowIt) {
  const Point submit = centre_of(view, form.engine(), "Button_Submit");
  form.object("Canvas_result").get<engine::Canvas>()->enabled = true;
  click(view, submit);
  EXPECT_EQ(form.probe().submits, 0);
  // A script is held to the same hit test, and says what covers the button.
  std::string err;
  EXPECT_EQ(drive(form.engine(), "press Button_Submit\n", &err), 1);
  EXPECT_NE(err.find("\"Button_Submit\" is covered by \"Canvas_result\""), std::string::npos) << err;
  EXPECT_EQ(form.probe().submits, 0);
  // A press that starts on the button and ends elsewhere is no click either.
  form.object("Canvas_result").get<engine::Canvas>()->enabled = false;
  view.pointer_down(submit);
  view.pointer_up({submit.x, submit.y + 200});
  EXPECT_EQ(form.probe().submits, 0);
}

TEST_F(DesktopControls, AnSdkLayerCoversTheSceneAndOnlyItsSkipControlCanBePressed) {
  engine::Overlays layers;
  form.engine().provide<engine::Overlays>(layers);
  int skipped = 0;
  int id = 0;
  id = layers.open({"audiomob",
                    "audiomob advert",
                    0,
                    "Skip",
                    [&] {
                      ++skipped;
                      layers.close(id);
                    },
                    {},
                    {}});
  const Point submit = centre_of(view, form.engine(), "Button_Submit");
  click(view, submit);
  EXPECT_EQ(form.probe().submits, 0);
  std::string err;
  EXPECT_EQ(drive(form.engine(), "press Button_Submit\n", &err), 1);
  EXPECT_NE(err.find("the audiomob advert covers the screen"), std::string::npos) << err;
  // The layer's skip control sits in the lower middle of the layout.
  click(view, view.viewport().to_window({540, 1160}));
  EXPECT_EQ(skipped, 1);
  EXPECT_FALSE(layers.covering());
  click(view, submit);
  EXPECT_EQ(form.probe().submits, 1);
}

TEST_F(DesktopControls, ToggleDropdownAndFieldByPointerAndKeys) {
  auto& probe = form.probe();
  // Toggle: each click flips it and tells its binding.
  const Point toggle = centre_of(view, form.engine(), "eulaconfirm");
  click(view, toggle);
  click(view, toggle);
  EXPECT_EQ(probe.toggles, (std::vector<bool>{true, false}));

  // Dropdown: a click opens the list; a row chooses; the chosen row again changes nothing.
  auto& dropdown = form.object("ChainChoice");
  const Point dd = centre_of(view, form.engine(), "ChainChoice");
  click(view, dd);
  ASSERT_TRUE(view.list_open());
  const auto& rect = form.object("ChainChoice").rect;
  const Point row2 =
      view.viewport().to_window({rect.x + rect.w / 2, rect.y + rect.h * 3.5f});  // the third row under it
  click(view, row2);
  EXPECT_FALSE(view.list_open());
  EXPECT_EQ(dropdown.get<engine::Dropdown>()->value, 2);
  click(view, dd);
  click(view, row2);
  EXPECT_EQ(probe.choices, (std::vector<int>{2}));
  // A press outside an open list only closes it.
  click(view, dd);
  click(view, centre_of(view, form.engine(), "Button_Submit"));
  EXPECT_FALSE(view.list_open());
  EXPECT_EQ(probe.submits, 0);

  // Field: typing edits, backspace removes a whole character, Enter ends the edit.
  const Point field = centre_of(view, form.engine(), "LoginField_email");
  click(view, field);
  ASSERT_TRUE(view.editing());
  view.text_entered("0xé\n1");
  view.key_pressed(Key::backspace);
  view.key_pressed(Key::backspace);
  EXPECT_EQ(form.object("LoginField_email").get<engine::InputField>()->text, "0x");
  view.key_pressed(Key::enter);
  EXPECT_FALSE(view.editing());
  EXPECT_EQ(probe.edits, (std::vector<std::string>{"0x"}));

  // Escape gives the text back; a press elsewhere ends the edit before it acts.
  click(view, field);
  view.text_entered("zz");
  view.key_pressed(Key::escape);
  click(view, field);
  view.text_entered("@mail");
  click(view, centre_of(view, form.engine(), "Button_Submit"));
  EXPECT_EQ(probe.edits, (std::vector<std::string>{"0x", "0x", "0x@mail"}));
  EXPECT_EQ(probe.submits, 1);
}

TEST_F(DesktopControls, AnEditEndsWhenItsFieldLeavesTheScreen) {
  click(view, centre_of(view, form.engine(), "LoginField_email"));
  view.text_entered("abc");
  form.object("Canvas_form").get<engine::Canvas>()->enabled = false;
  view.tick();
  EXPECT_FALSE(view.editing());
  EXPECT_EQ(form.probe().edits, (std::vector<std::string>{"abc"}));

  // A destroyed field is forgotten without being read.
  form.object("Canvas_form").get<engine::Canvas>()->enabled = true;
  click(view, centre_of(view, form.engine(), "LoginField_email"));
  ASSERT_TRUE(view.editing());
  form.engine().destroy(form.object("LoginField_email"));
  form.engine().run_frame();
  view.tick();
  EXPECT_FALSE(view.editing());
  EXPECT_EQ(form.probe().edits.size(), 1u);
}

TEST(DesktopWalk, CanvasesDrawBySortOrderAndParentsBeforeChildren) {
  FormEngine form;
  auto& result = form.object("Canvas_result");
  result.get<engine::Canvas>()->enabled = true;
  const auto order = paint_order(form.engine());
  std::vector<std::string> names;
  for (const Placed& p : order) names.push_back(p.object->name());
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  // The form's canvas (order 0) before the result (order 5); the hidden one not at all;
  // objects under no canvas are not drawn.
  EXPECT_LT(at("Canvas_form"), at("LoginField_email"));
  EXPECT_LT(at("LoginField_email"), at("Placeholder"));
  EXPECT_LT(at("Coin"), at("Canvas_result"));
  EXPECT_EQ(at("Button_Hidden"), static_cast<long>(names.size()));
  EXPECT_EQ(at("Form"), static_cast<long>(names.size()));
  // A child's rectangle is placed from its parent's corner.
  const Placed& placeholder = order[static_cast<std::size_t>(at("Placeholder"))];
  EXPECT_FLOAT_EQ(placeholder.rect.x, 130);
  EXPECT_FLOAT_EQ(placeholder.rect.y, 420);
  // Greyed-out controls and what they hold are dimmed.
  EXPECT_TRUE(order[static_cast<std::size_t>(at("greyed_text"))].dimmed);
  EXPECT_FALSE(order[static_cast<std::size_t>(at("submit_text"))].dimmed);
}

TEST(DesktopWalk, TheLayoutFitsAnyWindowCentred) {
  struct Case {
    int w, h;
    float scale, left, top;
  };
  const Case cases[] = {{540, 960, 0.5f, 0, 0}, {1080, 960, 0.5f, 270, 0}, {540, 1200, 0.5f, 0, 120}};
  for (const Case& c : cases) {
    const Viewport v = fit_portrait(c.w, c.h);
    EXPECT_FLOAT_EQ(v.scale, c.scale);
    EXPECT_FLOAT_EQ(v.left, c.left);
    EXPECT_FLOAT_EQ(v.top, c.top);
    const Point back = v.to_layout(v.to_window({100, 200}));
    EXPECT_NEAR(back.x, 100, 1e-3);
    EXPECT_NEAR(back.y, 200, 1e-3);
  }
}

// The browser hands the address over as one argument, untouched by any shell, and
// refuses what the opener would read as an option.
TEST(DesktopBrowser, TheAddressIsOneArgumentAndNeverAnOption) {
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-browser-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto opener = dir / "opener";
  const auto seen = dir / "seen";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << seen.string() << "'\n";
  ::chmod(opener.c_str(), 0755);

  XdgBrowser browser(opener.string());
  const std::string address = "http://127.0.0.1:18081/pages/eula?a=1;b=$(touch x)&c='d'";
  browser.open_url(address);
  EXPECT_EQ(browser.last_opened(), address);
  std::string text;
  for (int i = 0; i < 200 && text.empty(); ++i) {  // the opener runs on its own
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(seen);
    std::getline(in, text);
  }
  EXPECT_EQ(text, "1|" + address);

  std::filesystem::remove(seen);
  std::string error;
  EXPECT_FALSE(browser.start("--help", error));
  EXPECT_NE(error.find("not an address"), std::string::npos);
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "/tmp/x"}) {
    EXPECT_FALSE(browser.start(refused, error)) << refused;
    browser.open_url(refused);
    EXPECT_EQ(browser.last_opened(), address) << refused;
  }
  EXPECT_FALSE(XdgBrowser(dir / "missing").start("http://x", error));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(seen));
  std::filesystem::remove_all(dir);
}

// A layer with controls of its own (the consent dialog): a click reaches the control under
// it and nothing else, and a switch's press is the layer's to handle.
TEST_F(DesktopControls, ADialogLayerRoutesClicksToItsOwnControls) {
  engine::Overlays layers;
  form.engine().provide<engine::Overlays>(layers);
  std::vector<int> pressed;
  engine::Overlay dialog;
  dialog.owner = "consent";
  dialog.title = "We value your privacy";
  for (int i = 0; i < 4; ++i)
    dialog.controls.push_back({"control " + std::to_string(i), [&pressed, i] { pressed.push_back(i); }});
  layers.open(dialog);
  const std::uint64_t revision = layers.revision();
  // Four controls of 120 units, 16 apart, from y = 560: the second's middle is at y = 756.
  click(view, view.viewport().to_window({540, 756}));
  click(view, view.viewport().to_window({540, 560 + 3 * 136 + 60}));
  click(view, view.viewport().to_window({540, 300}));  // the dialog's heading: nothing
  EXPECT_EQ(pressed, (std::vector<int>{1, 3}));
  layers.update(1, dialog);
  EXPECT_GT(layers.revision(), revision);
}

}  // namespace
