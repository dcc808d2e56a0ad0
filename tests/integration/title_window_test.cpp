// The title screen in the window on a 1080x1920 screen: the app itself (its hosts pointed
// at a port where nothing answers), with each panel raised the way the app raises it, and
// a screenshot of each. The window is as tall as the screen, so a layout unit is a pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/library.hpp"
#include "app/models.hpp"
#include "engine/widgets.hpp"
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

// Every channel has to clear the threshold, so only light, near-white pixels count: with 150, a
// pixel of 200, 200, 140 is not ink. A strongly coloured pixel is thus not taken for text.
bool ink(const unsigned char* px, int above) { return px[0] > above && px[1] > above && px[2] > above; }

// The rows of a text block that carry ink, grouped into lines, with each line's width.
std::vector<int> line_widths(const Png& p, engine::Rect r, int above) {
  // Rows are read from top to bottom, and a row without ink closes the line that was open. A
  // line's width runs from its leftmost to its rightmost ink over all its rows: rows reaching from
  // 10 to 50 and from 8 to 40 give 8 to 50, which is 43 pixels.
  std::vector<int> widths;
  bool in_line = false;
  int lo = 0, hi = 0;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y) {
    int first = -1, last = -1;
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
      if (!ink(p.at(x, y), above)) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first >= 0) {
      lo = in_line ? std::min(lo, first) : first;
      hi = in_line ? std::max(hi, last) : last;
      in_line = true;
    } else if (in_line) {
      widths.push_back(hi - lo + 1);
      in_line = false;
    }
  }
  // A block cut off while its last row still has ink has no blank row after it, so the open line
  // is closed here.
  if (in_line) widths.push_back(hi - lo + 1);
  return widths;
}

// Runs the app and its window for one test. The window is built on the runtime's engine, so the
// runtime is made first and released last.
class TitleWindow {
 public:
  explicit TitleWindow(const std::filesystem::path& dir) : dir_(dir) {
    runtime_ = test_support::quiet_runtime(dir);
    window_ = std::make_unique<Window>(runtime_->engine(), DesktopOptions{});
    for (int i = 0; i < 3; ++i) engine().run_paced_frame();
  }
  ~TitleWindow() {
    window_.reset();
    runtime_.reset();
  }

  engine::Engine& engine() { return runtime_->engine(); }
  Window& window() { return *window_; }
  // The first object visited with the name wins, so where a name is used twice the result depends
  // on the engine's visiting order.
  engine::GameObject& object(const std::string& name) {
    engine::GameObject* found = nullptr;
    engine().for_each_object([&](engine::GameObject& o) {
      if (found == nullptr && o.name() == name) found = &o;
    });
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
  engine::Rect rect(const std::string& name) { return object(name).layout_rect(); }
  void call(const std::string& handler) {
    std::string why;
    EXPECT_TRUE(engine().invoke_on(object("Main Camera"), handler, &why)) << why;
  }
  // Setting the dropdown's value and running its handler are two separate steps here. The value
  // goes first, so that the handler runs with the new choice already in place.
  void choose_kind(int index) {
    object("ChainChoice").get<engine::Dropdown>()->value = index;
    call("chain_choice");
  }
  // The picture goes through a file and back, so what the tests compare is exactly what is left on
  // disk after a failure. A second shot under the same name replaces the first.
  Png shot(const std::string& name) {
    std::string why;
    EXPECT_TRUE(window_->screenshot(dir_ / (name + ".png"), why)) << why;
    return load_png(dir_ / (name + ".png"));
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<frontend::Runtime> runtime_;
  std::unique_ptr<Window> window_;
};

TEST(TitleWindow, EveryPanelReadsWellOnA1080By1920Screen) {
  CROWNS_UNDER_XVFB_SCREEN("1080x1920x24");
  // The process id keeps test runs that go on side by side out of each other's pictures. The
  // directory is emptied first because ids are reused.
  const auto dir = std::filesystem::temp_directory_path() / ("crowns-title-window-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TitleWindow t(dir);
  int w = 0, h = 0;
  t.window().platform().size(w, h);
  EXPECT_EQ(w, 1080);  // as tall as the screen, in the layout's shape
  EXPECT_EQ(h, 1920);
  // Shares and pointer positions go through this viewport. The pixel loops below use layout
  // rectangles directly as picture coordinates, which holds only while the window has the size
  // checked above.
  const Viewport v = fit_portrait(w, h);
  // The baseline for the comparisons below. A block that left its panel up would show it in the
  // shots of the blocks after it, so their order and their closing calls matter.
  const Png title = t.shot("title");
  ASSERT_TRUE(title.ok());

  {
    SCOPED_TRACE("the loading panel hides what lies under it");
    t.call("showLoading");
    const Png loading = t.shot("loading");
    expect_window_shots(title, loading, w, h);
    EXPECT_GT(changed_share(title, loading, v, t.rect("loading_text")), 0.05);
    // The sign-in button under the panel, beside the figure, is no more than a faint trace.
    engine::Rect under = t.rect("Button_Login");
    under.w = t.rect("loading_pioneer").x - 10 - under.x;
    // The darkest and brightest values are taken over all three channels together, so the patch
    // must be nearly grey as well as even: a flat 20, 30, 50 already spreads over 30 and would
    // fail.
    int lo = 255, hi = 0;
    for (int y = static_cast<int>(under.y); y < static_cast<int>(under.y + under.h); ++y)
      for (int x = static_cast<int>(under.x); x < static_cast<int>(under.x + under.w); ++x)
        for (int c = 0; c < 3; ++c)
          lo = std::min<int>(lo, loading.at(x, y)[c]), hi = std::max<int>(hi, loading.at(x, y)[c]);
    EXPECT_LT(hi - lo, 24);
    t.call("hideLoading");
  }

  {
    SCOPED_TRACE("a long address shows its start with an ellipsis, and its end while typing");
    auto* field = t.object("LoginField_email").get<engine::InputField>();
    const std::string address = "0x52908400098527886E0F7030069857D2E4169EE7abcdef0123456789";
    // The first 24 of the address's 58 characters, enough to give a reference for how the start is
    // drawn without the rest.
    field->text = address.substr(0, 24);
    const Png start = t.shot("address-start");
    field->text = address;
    const Png whole = t.shot("address");
    expect_window_shots(title, whole, w, h);
    engine::Rect f = t.rect("LoginField_email");
    const engine::Rect left{f.x, f.y, 300, f.h};
    // No pixel may differ in the first 300 units: the full address has to be laid out from its
    // first character, with the cut made further right.
    EXPECT_EQ(changed_share(start, whole, v, left), 0.0);  // the same first characters
    const engine::Rect end{f.x + f.w - 60, f.y, 60, f.h};
    // A press and a release at the middle of the field make one click, given in window
    // coordinates, and that click starts the editing.
    t.window().view().pointer_down(v.to_window({f.x + f.w / 2, f.y + f.h / 2}));
    t.window().view().pointer_up(v.to_window({f.x + f.w / 2, f.y + f.h / 2}));
    ASSERT_TRUE(t.window().view().editing());
    const Png typing = t.shot("address-typing");
    EXPECT_GT(changed_share(whole, typing, v, left), 0.02);  // scrolled to the caret
    EXPECT_GT(changed_share(whole, typing, v, end), 0.02);
    t.window().view().key_pressed(Key::escape);
    field->text.clear();
  }

  {
    SCOPED_TRACE("the e-mail icon stands out from its badge");
    t.choose_kind(2);
    const Png email = t.shot("email");
    expect_window_shots(title, email, w, h);
    const engine::Rect icon = t.rect("Login_Icon");
    int dark = 0, badge = 0, total = 0;
    for (int y = static_cast<int>(icon.y); y < static_cast<int>(icon.y + icon.h); ++y)
      for (int x = static_cast<int>(icon.x); x < static_cast<int>(icon.x + icon.w); ++x, ++total) {
        const unsigned char* px = email.at(x, y);
        // Blue may go up to 99 here, so a dark navy counts as dark. No pixel can be counted as
        // both dark and badge, since a badge pixel needs blue above 180.
        if (px[0] < 80 && px[1] < 80 && px[2] < 100) ++dark;
        if (px[2] > 180 && px[0] < 140) ++badge;
      }
    // For an icon of 60 by 60, or 3600 pixels, more than 600 must be dark and more than 450
    // badge-coloured, so neither a blank badge nor a dark square passes.
    EXPECT_GT(dark, total / 6);
    EXPECT_GT(badge, total / 8);
  }

  {
    SCOPED_TRACE("the reward cards of a kind stand side by side from the left");
    const engine::Rect row = t.rect("RewardTypes");
    // The reference colour comes from the title shot, 20 pixels left of the row, where no card
    // stands.
    const unsigned char* backdrop = title.at(static_cast<int>(row.x) - 20, static_cast<int>(row.y) + 10);
    auto filled = [&](const Png& p, int slot) {
      // Slots are 245 pixels apart and are probed 10 pixels inside their corner, so slot 2 is read
      // 500 pixels right of the row's start. Any difference from the backdrop counts as a card.
      const unsigned char* px = p.at(static_cast<int>(row.x) + slot * 245 + 10, static_cast<int>(row.y) + 10);
      return std::memcmp(px, backdrop, 3) != 0;
    };
    struct Kind {
      int index;
      std::vector<bool> slots;
    } kinds[] = {{0, {true, true, false, false}}, {1, {true, true, true, false}}, {2, {true, true, false, false}}};
    for (const Kind& k : kinds) {
      t.choose_kind(k.index);
      const Png p = t.shot("cards-" + std::to_string(k.index));
      for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(filled(p, slot), k.slots[slot]) << "kind " << k.index << " slot " << slot;
    }
    t.choose_kind(0);
  }

  {
    SCOPED_TRACE("a modal panel covers the sign-in field, and its text has no word alone on a line");
    // No handler is called to raise this panel: the flag alone is set, and the next shot must
    // already show it.
    Data::ip_limit = true;
    const Png limit = t.shot("ip-limit");
    expect_window_shots(title, limit, w, h);
    const engine::Rect card = t.rect("Canvas_ip_limit_card");
    EXPECT_GT(changed_share(title, limit, v, card), 0.2);
    const engine::Rect field = t.rect("LoginField_email");
    // The eight rows directly above the card, over the field's width, are searched for their
    // brightest channel. A sign-in field sticking out over the panel would show up there.
    int brightest = 0;
    for (int y = static_cast<int>(card.y) - 8; y < static_cast<int>(card.y); ++y)
      for (int x = static_cast<int>(field.x); x < static_cast<int>(field.x + field.w); ++x)
        brightest = std::max({brightest, int{limit.at(x, y)[0]}, int{limit.at(x, y)[1]}, int{limit.at(x, y)[2]}});
    EXPECT_LT(brightest, 50) << "something light shows just above the panel";
    const auto widths = line_widths(limit, t.rect("ip_limit_text"), 150);
    ASSERT_GE(widths.size(), 2u);
    const int widest = *std::max_element(widths.begin(), widths.end());
    // Each line must be wider than two fifths of the widest, in whole numbers: beside a line of
    // 500 pixels, 200 fails and 201 passes. A single word left on the last line falls below that.
    for (int width : widths)
      EXPECT_GT(width * 5, widest * 2) << "a line of " << width << " px beside one of " << widest;
    t.call("closeBadIP");
  }

  {
    SCOPED_TRACE("the maintenance text keeps clear of the cards");
    Library::libraryInstance->Maintenance = true;
    const Png maintenance = t.shot("maintenance");
    expect_window_shots(title, maintenance, w, h);
    const engine::Rect text = t.rect("update_text");
    EXPECT_GT(changed_share(title, maintenance, v, text), 0.02);
    const engine::Rect cards = t.rect("RewardTypes");
    // Rows are visited downwards, so the last hit is the lowest row with text. With the cards at
    // 1000, that row may be 970 at most. A value still at -1 means no text was found at all.
    int last_ink = -1;
    for (int y = static_cast<int>(text.y); y < static_cast<int>(cards.y); ++y)
      for (int x = static_cast<int>(cards.x); x < static_cast<int>(cards.x + cards.w); ++x)
        if (ink(maintenance.at(x, y), 150)) last_ink = y;
    ASSERT_GE(last_ink, 0);
    EXPECT_LE(last_ink, static_cast<int>(cards.y) - 30);
  }
  // After a failure the screenshots stay in place, so that they can be looked at.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
