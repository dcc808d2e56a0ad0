// The title layout holds every object the screen finds by name, each with the widget the
// screen uses it as, every control is bound to a handler the screen publishes, and every
// picture path the screen loads names a picture in the resources.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "engine/engine.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;

namespace {

// Builds the objects of the real title layout from the assets in the source tree. The tests then
// look in two places: the engine, for objects by name, and kinds, for the widgets the layout gives
// them.
class TitleScene : public ::testing::Test {
 protected:
  void SetUp() override {
    // The components have to be registered before the layout is parsed, since parsing looks them
    // up in this registry.
    crowns::app::register_components(registry);
    engine = std::make_unique<Engine>(EngineConfig{std::filesystem::path(CROWNS_SOURCE_ROOT) / "assets", 1.0, 60},
                                      registry, time, utc);
    // Building the objects is enough; the screen is not started, so it sends nothing.
    const Layout layout = parse_layout(engine->scene_file("Titlescreen"), registry);  // throws on an unbound control
    for (const ObjectDesc& d : layout.objects) roots.push_back(&build(d));
  }

  // The objects without their components' start, so that no service is needed.
  GameObject& build(const ObjectDesc& d, GameObject* parent = nullptr) {
    // The parent is created before its children, which are then built under it, so the recursion
    // follows the tree of the layout downwards.
    GameObject& obj = engine->create_object(d.name, parent);
    obj.set_active(d.active);
    // Only the names of the widgets are kept, not their settings; tests that need the settings
    // parse the layout again.
    for (const auto& kind : d.widgets.items()) kinds[d.name].push_back(kind.key());
    for (const auto& child : d.children) build(child, &obj);
    return obj;
  }

  // Looks up with find instead of the index operator, so that asking for an unknown name gives
  // false and adds no entry to the map.
  bool has(const std::string& name, const std::string& kind) {
    auto it = kinds.find(name);
    if (it == kinds.end()) return false;
    for (const auto& k : it->second)
      if (k == kind) return true;
    return false;
  }

  ComponentRegistry registry;
  ManualTimeSource time;
  SystemUtcClock utc;
  // Declared after the registry and the clocks passed to it, so it is destroyed before them.
  std::unique_ptr<Engine> engine;
  std::vector<GameObject*> roots;
  // Object name to widget kinds. Objects with the same name share one entry, so their kinds are
  // collected together.
  std::map<std::string, std::vector<std::string>> kinds;
};

TEST_F(TitleScene, HoldsEveryObjectTheScreenFindsWithItsWidget) {
  std::vector<std::pair<std::string, std::string>> wanted = {
      {"versionNumber", "label"},
      {"Canvas_loading", "canvas"},
      {"loading_pioneer", "animator"},
      {"Button_Login", "button"},
      {"update_text", "label"},
      {"Popup_message_text", "label"},
      {"device_text_Title", "label"},
      {"device_text_Title_changeable", "label"},
      {"device_issue_text", "label"},
      {"failecConnectResponseText", "label"},
      {"LoginField_email", "input"},
      {"eulaconfirm", "toggle"},
      {"ChainChoice", "dropdown"},
      {"Login_Icon", "image"},
      {"chain_image", "image"},
      {"Canvas_Version", "canvas"},
      {"Canvas_ip_limit", "canvas"},
      {"Canvas_device_limit", "canvas"},
      {"Canvas_device_id", "canvas"},
      {"Canvas_Device", "canvas"},
      {"Canvas_failed_to_connect", "canvas"},
      {"Canvas_ServersFull", "canvas"},
      {"Canvas_ServerSelect", "canvas"},
      {"Canvas_chain_info", "canvas"},
      {"Canvas_reward_type_4", "canvas"},
  };
  // For n = 2 this adds chainoption2_text, chainoption2_image, chainoption2_text2 and
  // Canvas_reward_type_2. The fourth reward canvas has no chain option beside it and is therefore
  // in the list above.
  for (int n = 1; n <= 3; ++n) {
    const std::string i = std::to_string(n);
    wanted.push_back({"chainoption" + i + "_text", "label"});
    wanted.push_back({"chainoption" + i + "_image", "image"});
    wanted.push_back({"chainoption" + i + "_text2", "label"});
    wanted.push_back({"Canvas_reward_type_" + i, "canvas"});
  }
  for (int n = 1; n <= 10; ++n) {
    wanted.push_back({"ServerButton" + std::to_string(n), "button"});
    wanted.push_back({"ServerImage" + std::to_string(n), "image"});
  }
  // EXPECT lets the loop go on, so one run reports every missing object and wrong widget with its
  // name.
  for (const auto& [name, kind] : wanted) {
    EXPECT_NE(engine->find(name), nullptr) << name << " is missing or inactive";
    EXPECT_TRUE(has(name, kind)) << name << " has no " << kind;
  }
  // These two are looked up by name alone; no widget is asked of them.
  EXPECT_NE(engine->find("Library"), nullptr);
  EXPECT_NE(engine->find("Main Camera"), nullptr);
}

TEST_F(TitleScene, ControlsAreBoundToTheScreensHandlers) {
  const Layout layout = parse_layout(engine->scene_file("Titlescreen"), registry);
  std::map<std::string, std::string> bound;  // object -> handler
  // A std::function, because the lambda calls itself for the children and needs a name to do so.
  // It fills bound by reference.
  std::function<void(const ObjectDesc&)> walk = [&](const ObjectDesc& d) {
    for (const char* kind : {"button", "toggle", "dropdown", "input"}) {
      if (!d.widgets.contains(kind)) continue;
      // One handler is kept for each object name, so a second event on the same object would
      // replace the first. A handler that is not a string makes get throw, which fails the test.
      for (const char* event : {"on_click", "on_change", "on_end_edit"})
        if (d.widgets[kind].contains(event)) bound[d.name] = d.widgets[kind][event].get<std::string>();
    }
    for (const auto& c : d.children) walk(c);
  };
  for (const auto& d : layout.objects) walk(d);
  // An object without a handler yields an empty string here, so the comparison fails and shows
  // which name was expected.
  EXPECT_EQ(bound["Button_Login"], "PreLogin");
  EXPECT_EQ(bound["ChainChoice"], "chain_choice");
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(bound["ServerButton" + std::to_string(n)], "Server" + std::to_string(n));
  // Each handler of the panels has a control.
  std::set<std::string> handlers;
  // A set, so a handler called by several controls, such as two close buttons, still counts once
  // in the check below.
  for (const auto& [object, handler] : bound) handlers.insert(handler);
  for (const char* h : {"openEULA", "forgotPassword", "closeServersFull", "closeBadIP", "closeBadDevice",
                        "closeBadConnection", "closeVersionPanel", "toggle_chain_info"})
    EXPECT_EQ(handlers.count(h), 1u) << "no control calls " << h;
}

TEST_F(TitleScene, TheDropdownOffersTheThreeKindsInOrder) {
  const Layout layout = parse_layout(engine->scene_file("Titlescreen"), registry);
  // Searches depth first and returns a pointer into the parsed layout, so the layout must stay
  // alive as long as chain is used.
  std::function<const ObjectDesc*(const std::vector<ObjectDesc>&)> find = [&](const std::vector<ObjectDesc>& list) {
    for (const auto& d : list) {
      if (d.name == "ChainChoice") return &d;
      if (const ObjectDesc* c = find(d.children)) return c;
    }
    // The cast is needed because the lambda's return type is deduced: a bare nullptr would have
    // another type than the pointers returned above and would not compile.
    return static_cast<const ObjectDesc*>(nullptr);
  };
  const ObjectDesc* chain = find(layout.objects);
  ASSERT_NE(chain, nullptr);
  // The arrays are compared in order, so moving an option fails the test even when all three are
  // still there.
  EXPECT_EQ(chain->widgets["dropdown"]["options"],
            nlohmann::json::array({"EVM Wallet (BSC, ETH)", "Enjin Wallet", "Email"}));
}

TEST_F(TitleScene, EveryPicturePathTheScreenLoadsExists) {
  // Paths are given without the ending, which the failure message adds.
  for (const char* path :
       {"Images/wallet-filled-money-tool", "Images/BNB", "Images/ENJ", "Images/PictoIcon_Mail_2", "Images/512",
        "Images/FROND", "Images/DramsCoin", "Images/Gems", "Images/Button01_s_Yellow", "Images/Button01_s_Red"})
    EXPECT_NE(engine->resources().picture(path), nullptr) << path << ".png is missing";
  // The path of the e-mail kind's empty cards names no picture on purpose.
  EXPECT_EQ(engine->resources().picture("Images/"), nullptr);
}

}  // namespace
