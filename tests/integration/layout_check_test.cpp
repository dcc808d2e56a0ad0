// Every panel of both scenes in a window at 540x960 and at 1080x1920 under
// Xvfb, checked from the layout's own rectangles and the text as the window
// measures it: no two texts overlap, no text spills out of its box or its card
// or has a word broken for want of room, and every label that can be seen reads
// against what is drawn behind it at a contrast of 4.5:1 or more (the mean of
// the rendered pixels in the label's box, drawn without the text). Each panel's
// screenshot is kept in the test's output folder (CROWNS_SHOTS_DIR, else a
// temporary folder that a passing run removes).

#include "support/layout_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/library.hpp"
#include "app/models.hpp"
#include "engine/overlay.hpp"
#include "engine/widgets.hpp"
#include "frontend/desktop/scene_view.hpp"
#include "frontend/desktop/window.hpp"
#include "frontend/runtime.hpp"
#include "support/app_runtime.hpp"
#include "support/app_world.hpp"
#include "support/xvfb_window.hpp"

using namespace crowns;
using namespace crowns::frontend::desktop;
using namespace crowns::testing;

namespace {

// The texts the app writes into labels that the layout leaves empty, the
// longest of each, so that every panel is checked with what it can come to
// hold.
const std::map<std::string, std::string>& written_texts() {
  static const std::map<std::string, std::string> texts = {
      {"Popup_message_text", "This app is for Great Britain users only"},
      {"update_text", "maintenance\n servers will be back as soon as possible"},
      {"device_text_Title_changeable", "VPN detected"},
      {"failecConnectResponseText", "Please use version 45 until the new season starts"},
      {"withdraw_text", "12586 Drams will soon arrive in your Mirefall Account."},
      {"withdraw_refused_text", "Withdrawal refused: balance too low"},
      {"id_number_text", "Your id is: 4711"},
      {"Toast_text", "No browser to open the link: http://127.0.0.1:18081/pages/telegram"},
      {"referral_result_text",
       "Not connected yet: your referral code will be "
       "sent as soon as the connection is up"},
  };
  return texts;
}

// The app in a window of the screen's size, on the title screen or signed in on
// the main screen (its hosts where nothing answers).
class App {
 public:
  App(const std::filesystem::path& dir, bool main) : dir_(dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    runtime_ = test_support::quiet_runtime(dir);
    if (main) test_support::open_main_signed_in(engine());
  }
  ~App() {
    runtime_.reset();
    if (!::testing::Test::HasFailure()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_ / "data", ec);
    }
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  engine::Engine& engine() { return runtime_->engine(); }
  void accept_consent() { runtime_->sdks().consent.accept_all(); }
  void consent_settings() { runtime_->sdks().consent.show_settings(); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<frontend::Runtime> runtime_;
};

std::vector<engine::GameObject*> canvases(engine::Engine& e) {
  std::vector<engine::GameObject*> out;
  e.for_each_object([&](engine::GameObject& o) {
    if (o.get<engine::Canvas>() != nullptr && o.active_in_hierarchy()) out.push_back(&o);
  });
  return out;
}

std::filesystem::path shots_dir(const std::string& name) {
  if (const char* d = std::getenv("CROWNS_SHOTS_DIR")) return std::filesystem::path(d) / name;
  return std::filesystem::temp_directory_path() / ("crowns-layout-" + std::to_string(::getpid())) / name;
}

// Screenshots of what the window shows now, with and without the labels' text,
// and the checks of every text that can be seen.
void check_shown(engine::Engine& engine, Window& window, const std::filesystem::path& dir, const std::string& state) {
  std::string why;
  const auto with_text = dir / (state + ".png");
  const auto without_text = dir / (state + "-bare.png");
  ASSERT_TRUE(window.screenshot(with_text, why)) << why;
  window.view().set_draw_labels(false);
  ASSERT_TRUE(window.screenshot(without_text, why)) << why;
  window.view().set_draw_labels(true);
  const Png bare = load_png(without_text);
  ASSERT_TRUE(bare.ok());
  std::filesystem::remove(without_text);
  const auto placements = window.view().text_placements(window.fonts());
  const auto problems = layout_check::check(placements, bare);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  // On the screen itself (no panel over it, which would cover the icon too), an SDK's
  // icon covers no text.
  for (const auto& t : placements)
    if (t.covered) return;
  if (const auto* layers = engine.find_service<engine::Overlays>()) {
    const Viewport& v = window.view().viewport();
    for (const engine::OverlayIcon& icon : layers->icons()) {
      ASSERT_EQ(icon.corner, "top-left") << "the check places top-left icons only";
      const Point a = v.to_window({icon.x, icon.y});
      const engine::Rect r{a.x, a.y, icon.size * v.scale, icon.size * v.scale};
      for (const auto& t : placements)
        if (!t.covered && layout_check::overlap(t.text, r))
          ADD_FAILURE() << icon.owner << "'s icon covers " << t.name << " " << layout_check::describe(t.text);
    }
  }
}

// Shows each panel in turn over the screen as the scene starts, and checks it.
void check_scene(bool main, const char* size_name) {
  const std::string scene = main ? "Main" : "Titlescreen";
  const auto dir = shots_dir(scene + "-" + size_name);
  App app(dir, main);
  Window window(app.engine(), DesktopOptions{});
  for (int i = 0; i < 5; ++i) app.engine().run_paced_frame();
  if (main) {
    // The consent layer first, its first page and its settings page.
    check_shown(app.engine(), window, dir, "consent-first-layer");
    app.consent_settings();
    check_shown(app.engine(), window, dir, "consent-settings");
    app.accept_consent();
    for (int i = 0; i < 3; ++i) app.engine().run_paced_frame();
    ASSERT_EQ(app.engine().scene_name(), "Main");
    // odeeo's icon comes once its initialisation has answered: every state is checked
    // with it on the screen.
    const auto* layers = app.engine().find_service<engine::Overlays>();
    ASSERT_NE(layers, nullptr);
    for (int i = 0; i < 600 && layers->icons().empty(); ++i) app.engine().run_paced_frame();
    ASSERT_FALSE(layers->icons().empty()) << "odeeo's icon never came";
  }
  if (!main) {
    // A full slot and a closed one, as a pre-login reply would set them.
    Data::server_count(4) = 450;
    Data::server_status(5) = 0;
    std::string why;
    ASSERT_TRUE(app.engine().invoke_on(*app.engine().find("Main Camera"), "updateServerButtons", &why)) << why;
  }
  if (main) {
    // Thirty pending entries, more than the list shows at once.
    Data::player.logs.clear();
    for (int i = 1; i <= 30; ++i)
      Data::player.logs.push_back(std::to_string(i) + "#2024-01-" + (i < 10 ? "0" : "") + std::to_string(i) +
                                  " 10:00:00#" + std::to_string(i * 1000) + "#pending");
    std::string why;
    ASSERT_TRUE(app.engine().invoke_on(*app.engine().find("Main Camera"), "logs_received", &why)) << why;
    ASSERT_TRUE(app.engine().invoke_on(*app.engine().find("Main Camera"), "closePendingZIB", &why)) << why;
    for (int i = 0; i < 2; ++i) app.engine().run_paced_frame();
  }
  for (const auto& [name, text] : written_texts())
    app.engine().for_each_object([&](engine::GameObject& o) {
      if (o.name() == name)
        if (auto* l = o.get<engine::Label>()) l->text = text;
    });

  const auto all = canvases(app.engine());
  std::set<engine::GameObject*> at_start;
  for (auto* c : all)
    if (c->get<engine::Canvas>()->enabled) at_start.insert(c);
  auto show_only = [&](const std::set<engine::GameObject*>& on) {
    for (auto* c : all) c->get<engine::Canvas>()->enabled = on.count(c) > 0;
  };

  // The states: the screen as it starts; each panel that starts hidden shown
  // over it; each panel that starts shown taken away (so that what it covers is
  // checked too).
  std::vector<std::pair<std::string, std::set<engine::GameObject*>>> states = {{"start", at_start}};
  for (auto* c : all) {
    std::set<engine::GameObject*> s = at_start;
    if (at_start.count(c) > 0) {
      if (c->get<engine::Canvas>()->sort_order == 0) continue;
      s.erase(c);
      states.emplace_back("without-" + c->name(), s);
    } else {
      s.insert(c);
      states.emplace_back(c->name(), s);
    }
  }

  for (const auto& [state, on] : states) {
    SCOPED_TRACE(scene + " " + size_name + " " + state);
    show_only(on);
    check_shown(app.engine(), window, dir, state);
  }
  show_only(at_start);
}

TEST(LayoutCheck, TitleScreenAt540By960) {
  CROWNS_UNDER_XVFB_SCREEN("540x960x24");
  check_scene(false, "540x960");
}

TEST(LayoutCheck, TitleScreenAt1080By1920) {
  CROWNS_UNDER_XVFB_SCREEN("1080x1920x24");
  check_scene(false, "1080x1920");
}

TEST(LayoutCheck, MainScreenAt540By960) {
  CROWNS_UNDER_XVFB_SCREEN("540x960x24");
  check_scene(true, "540x960");
}

TEST(LayoutCheck, MainScreenAt1080By1920) {
  CROWNS_UNDER_XVFB_SCREEN("1080x1920x24");
  check_scene(true, "1080x1920");
}

}  // namespace
