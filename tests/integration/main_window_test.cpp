// The main screen in the window: the scrolling pending list under the pointer (no display
// needed), and screenshots of the screen, the withdrawal options, the notice and the
// pending list on a 1080x1920 screen under Xvfb. The app runs itself, its hosts pointed at
// a port where nothing answers; the screen's state is set the way the server would.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/library.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "engine/widgets.hpp"
#include "frontend/controls.hpp"
#include "frontend/desktop/scene_view.hpp"
#include "frontend/desktop/window.hpp"
#include "frontend/runtime.hpp"
#include "support/app_runtime.hpp"
#include "support/app_world.hpp"
#include "support/xvfb_window.hpp"

using namespace crowns;
using namespace crowns::frontend;
using namespace crowns::frontend::desktop;
using namespace crowns::testing;

namespace {

// The app on its main screen, signed in as an EVM account with 65,432.1 crowns.
class MainApp {
 public:
  explicit MainApp(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    runtime_ = test_support::quiet_runtime(dir);
    test_support::open_main_signed_in(engine());
  }
  // The app goes before its folder does.
  ~MainApp() {
    runtime_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  MainApp(const MainApp&) = delete;
  MainApp& operator=(const MainApp&) = delete;

  engine::Engine& engine() { return runtime_->engine(); }
  engine::GameObject& object(const std::string& name) {
    engine::GameObject* found = nullptr;
    engine().for_each_object([&](engine::GameObject& o) {
      if (found == nullptr && o.name() == name && o.active_in_hierarchy()) found = &o;
    });
    if (found == nullptr) throw std::runtime_error("no object " + name);
    return *found;
  }
  MainMenu& screen() { return *object("Main Camera").get<MainMenu>(); }
  // The consent layer comes up over the screen at its start; accepting it uncovers it.
  void accept_consent() { runtime_->sdks().consent.accept_all(); }
  // Thirty entries, the first ten paid out already.
  void fill_pending_list() {
    Data::player.logs.clear();
    for (int i = 1; i <= 30; ++i) {
      const int day = i % 28 + 1;
      Data::player.logs.push_back(std::to_string(i) + (i <= 10 ? "#2024-01-" : "#2099-01-") + (day < 10 ? "0" : "") +
                                  std::to_string(day) + " 10:00:00#" + std::to_string(i * 10) + "#pending");
    }
    screen().logs_received();
  }
  std::vector<std::string> amounts_in_order() {
    std::vector<std::pair<float, std::string>> rows;
    for (const auto& row : object("PendingZIBContent").children()) {
      if (row->name() == "blankspacer" || row->destroy_pending()) continue;
      rows.emplace_back(row->layout_rect().y, row->children().at(1)->get<engine::Label>()->text);
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.second);
    return out;
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<frontend::Runtime> runtime_;
};

TEST(MainWindowList, ThePendingListScrollsByWheelAndDragAndRowsKeepTheirOrder) {
  MainApp app(std::filesystem::temp_directory_path() / ("crowns-main-list-" + std::to_string(::getpid())));
  for (int i = 0; i < 3; ++i) app.engine().run_frame();
  app.fill_pending_list();
  app.engine().run_frame();
  SceneView view(app.engine());
  view.resize(540, 960);
  const Viewport v = view.viewport();
  auto& scroll = *app.object("PendingZIBView").get<engine::ScrollView>();
  const engine::Rect list = app.object("PendingZIBView").layout_rect();
  EXPECT_GT(scroll.max_offset(), 0) << "thirty rows do not fit";
  const std::vector<std::string> before = app.amounts_in_order();
  ASSERT_EQ(before.size(), 30u);
  EXPECT_EQ(before.front(), "10");
  EXPECT_EQ(before.back(), "300");

  // Two notches down, then far past the end: it stops at the last row.
  const Point inside = v.to_window({list.x + list.w / 2, list.y + list.h / 2});
  view.wheel(inside, -2);
  EXPECT_FLOAT_EQ(scroll.offset, 240);
  view.wheel(inside, -100);
  EXPECT_FLOAT_EQ(scroll.offset, scroll.max_offset());
  const engine::Rect last = app.object("PendingZIBContent").children().back()->layout_rect();
  EXPECT_NEAR(last.y + last.h, list.y + list.h, 0.5) << "the last row ends at the viewport's bottom";
  EXPECT_EQ(app.amounts_in_order(), before);

  // A drag upwards by 300 layout units scrolls back by as much, and is no click.
  view.wheel(inside, 100);
  EXPECT_FLOAT_EQ(scroll.offset, 0);
  view.pointer_down(inside);
  view.pointer_moved(v.to_window({list.x + list.w / 2, list.y + list.h / 2 - 150}));
  view.pointer_moved(v.to_window({list.x + list.w / 2, list.y + list.h / 2 - 300}));
  view.pointer_up(v.to_window({list.x + list.w / 2, list.y + list.h / 2 - 300}));
  EXPECT_NEAR(scroll.offset, 300, 1);
  EXPECT_TRUE(app.object("Canvas_pending_zib").get<engine::Canvas>()->enabled);

  // The wheel outside the list moves nothing; a row above the viewport cannot be pressed
  // through the list's header.
  view.wheel(v.to_window({list.x + list.w / 2, list.y - 60}), -3);
  EXPECT_NEAR(scroll.offset, 300, 1);
  const auto order = paint_order(app.engine());
  const engine::Rect first = app.object("PendingZIBContent").children().at(1)->layout_rect();
  ASSERT_LT(first.y, list.y) << "the first row has scrolled out of the viewport";
  for (const auto& p : order)
    if (p.object == app.object("PendingZIBContent").children().at(1).get()) {
      EXPECT_TRUE(p.clipped);
      EXPECT_FALSE(contains(p.clip, {first.x + 10, first.y + 5}));
    }
  // A script's scroll: one line is one row (90 units), positive goes down, within bounds;
  // a list under a panel drawn above it, or no list at all, is refused.
  std::string why;
  EXPECT_FALSE(frontend::controls::scroll(app.engine(), app.object("PendingZIBView"), 1, why))
      << "under the consent layer";
  app.accept_consent();
  app.engine().run_frame();
  scroll.offset = 0;
  ASSERT_TRUE(frontend::controls::scroll(app.engine(), app.object("PendingZIBView"), 2, why)) << why;
  EXPECT_FLOAT_EQ(scroll.offset, 180);
  ASSERT_TRUE(frontend::controls::scroll(app.engine(), app.object("PendingZIBView"), 100, why)) << why;
  EXPECT_FLOAT_EQ(scroll.offset, scroll.max_offset());
  ASSERT_TRUE(frontend::controls::scroll(app.engine(), app.object("PendingZIBView"), -1, why)) << why;
  EXPECT_FLOAT_EQ(scroll.offset, scroll.max_offset() - 90);
  EXPECT_FALSE(frontend::controls::scroll(app.engine(), app.object("pending_close"), 1, why));
  EXPECT_NE(why.find("no scrolling list"), std::string::npos) << why;
  auto& above = *app.object("Canvas_AccountDeleted").get<engine::Canvas>();  // sorted above the list's
  above.enabled = true;
  EXPECT_FALSE(frontend::controls::scroll(app.engine(), app.object("PendingZIBView"), 1, why));
  EXPECT_NE(why.find("covered"), std::string::npos) << why;
  above.enabled = false;

  // A new opening starts again at the top of a shorter list.
  Data::player.logs.resize(3);
  app.screen().logs_received();
  app.engine().run_frame();
  EXPECT_FLOAT_EQ(scroll.offset, 0);
}

TEST(MainWindow, TheScreenTheOptionsTheNoticeAndTheListOnA1080By1920Screen) {
  CROWNS_UNDER_XVFB_SCREEN("1080x1920x24");
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-main-window-" + std::to_string(::getpid()));
  MainApp app(dir);
  Window window(app.engine(), DesktopOptions{});
  for (int i = 0; i < 5; ++i) app.engine().run_paced_frame();
  app.accept_consent();
  for (int i = 0; i < 3; ++i) app.engine().run_paced_frame();
  int w = 0, h = 0;
  window.platform().size(w, h);
  const Viewport v = fit_portrait(w, h);
  auto shot = [&](const std::string& name) {
    std::string why;
    EXPECT_TRUE(window.screenshot(dir / (name + ".png"), why)) << why;
    return load_png(dir / (name + ".png"));
  };
  auto rect = [&](const std::string& name) { return app.object(name).layout_rect(); };

  const Png main = shot("main");
  ASSERT_TRUE(main.ok());
  EXPECT_FALSE(one_colour(main));
  EXPECT_EQ(main.w, w);
  EXPECT_EQ(main.h, h);
  EXPECT_GT(main.h, main.w);
  EXPECT_EQ(app.object("zib_balance").get<engine::Label>()->text, "65432.1");

  app.screen().showWithdrawConfirm();
  const Png options = shot("withdraw-options");
  expect_window_shots(main, options, w, h);
  EXPECT_GT(changed_share(main, options, v, rect("Canvas_withdraw_options_card")), 0.2);
  EXPECT_EQ(app.object("ButtonZIBamount").get<engine::Label>()->text, "12586");
  app.screen().closeWithdrawOptions();

  Data::currency = "MOXA";
  Data::player.withdraw = 12586.42;
  app.screen().update_zib_display();
  const Png notice = shot("withdraw-notice");
  expect_window_shots(main, notice, w, h);
  EXPECT_GT(changed_share(main, notice, v, rect("withdraw_text")), 0.02);
  app.screen().closeWithdraw();

  app.fill_pending_list();
  app.engine().run_paced_frame();
  const Png pending = shot("pending");
  expect_window_shots(main, pending, w, h);
  const engine::Rect list = rect("PendingZIBView");
  EXPECT_GT(changed_share(main, pending, v, list), 0.05);
  window.view().wheel(v.to_window({list.x + list.w / 2, list.y + list.h / 2}), -3);
  app.engine().run_paced_frame();
  const Png scrolled = shot("pending-scrolled");
  EXPECT_GT(changed_share(pending, scrolled, v, list), 0.01) << "the rows moved";
  const engine::Rect card = rect("Canvas_pending_zib_card");
  EXPECT_EQ(changed_share(pending, scrolled, v, engine::Rect{card.x, card.y, card.w, list.y - card.y}), 0.0)
      << "nothing above the list moved: the rows are clipped to it";
  if (!::testing::Test::HasFailure() && std::getenv("CROWNS_KEEP_SHOTS") == nullptr) std::filesystem::remove_all(dir);
}

// Where the renderer draws only what changed, every step of a session (a panel opened
// over the screen and closed, the pending list filled, scrolled row by row and closed)
// leaves the very pixels that drawing the whole frame gives.
TEST(MainWindow, FramesDrawnInPartsMatchTheWholeFrame) {
  CROWNS_UNDER_XVFB_SCREEN("1080x1920x24");
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-main-parts-" + std::to_string(::getpid()));
  // The screenshots outlive the app (which removes its folder), for a failure to be looked at.
  const auto shots = std::filesystem::temp_directory_path() / ("crowns-main-parts-shots-" + std::to_string(::getpid()));
  std::filesystem::create_directories(shots);
  MainApp app(dir);
  Window window(app.engine(), DesktopOptions{});
  if (!window.renderer().draws_damage_only()) GTEST_SKIP() << "this renderer draws every frame whole";
  for (int i = 0; i < 5; ++i) app.engine().run_paced_frame();
  app.accept_consent();
  for (int i = 0; i < 3; ++i) app.engine().run_paced_frame();
  // The app's clock stands still: each pair of screenshots shows the same state (no icon
  // or banner comes in on a timer between them).
  app.engine().set_time_scale(0);
  int w = 0, h = 0;
  window.platform().size(w, h);
  const Viewport v = fit_portrait(w, h);
  int step = 0;
  double least_share = 1;
  auto same_as_whole = [&](const std::string& what) {
    std::string why;
    const auto parts = shots / (std::to_string(step) + "-parts.png");
    const auto whole = shots / (std::to_string(step++) + "-whole.png");
    app.engine().run_paced_frame();
    least_share = std::min(least_share, window.renderer().last_damage());
    ASSERT_TRUE(window.screenshot(parts, why)) << why;
    window.renderer().invalidate();
    ASSERT_TRUE(window.screenshot(whole, why)) << why;
    EXPECT_DOUBLE_EQ(window.renderer().last_damage(), 1.0);
    const Png a = load_png(parts), b = load_png(whole);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(a.rgb == b.rgb) << what << ": the frame drawn in parts differs from the whole frame";
  };
  same_as_whole("the main screen");
  app.screen().showWithdrawConfirm();
  same_as_whole("the withdrawal options opened");
  app.screen().closeWithdrawOptions();
  same_as_whole("the withdrawal options closed");
  app.fill_pending_list();
  same_as_whole("the pending list");
  const engine::Rect list = app.object("PendingZIBView").layout_rect();
  for (int i = 0; i < 4; ++i) {
    window.view().wheel(v.to_window({list.x + list.w / 2, list.y + list.h / 2}), i < 3 ? -0.7f : 1.3f);
    same_as_whole("the pending list scrolled");
  }
  app.screen().referrals().closePendingZIB();
  same_as_whole("the pending list closed");
  EXPECT_LT(least_share, 0.5) << "some step drew only a part of the window";
  if (!::testing::Test::HasFailure() && std::getenv("CROWNS_KEEP_SHOTS") == nullptr) std::filesystem::remove_all(shots);
}

}  // namespace
