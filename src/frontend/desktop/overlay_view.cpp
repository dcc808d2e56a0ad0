// The SDK layers in the window: an SDK's icons above the scene, and the layer it opens
// while an advert plays (or a consent dialog shows), drawn over everything and taking
// every press; its skip control is the only thing on the screen that can be pressed then.

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/overlay.hpp"
#include "frontend/desktop/scene_view.hpp"

namespace crowns::frontend::desktop {

namespace {

constexpr engine::Rect kCard{90, 640, 900, 640};
constexpr engine::Rect kSkip{290, 1100, 500, 120};

// A layer with controls of its own (the consent dialog): a tall card, the heading, a short
// text, then the controls one under the other; switches show their state on the right.
constexpr engine::Rect kDialog{60, 160, 960, 1600};
constexpr float kControlTop = 560, kControlGap = 16;

float control_height(const engine::Overlay& o) {
  // Eleven switches of two lines each and two buttons fit the card; fewer, larger
  // controls read better.
  return o.controls.size() > 6 ? 80.f : 120.f;
}

engine::Rect control_rect(const engine::Overlay& o, std::size_t i) {
  const float h = control_height(o);
  const bool many = o.controls.size() > 6;
  const float top = many ? kDialog.y + (o.body.empty() ? 170 : 300) : kControlTop;
  const float gap = many ? 10 : kControlGap;
  return {kDialog.x + 60, top + static_cast<float>(i) * (h + gap), kDialog.w - 120, h};
}

bool within(const engine::Rect& r, Point p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

ImVec2 at(const Viewport& v, float x, float y) {
  const Point p = v.to_window({x, y});
  return {p.x, p.y};
}

// One line of text centred in a layout rectangle.
void centred(ImDrawList& dl, FontCache& fonts, const Viewport& v, const engine::Rect& r, float size, bool bold,
             ImU32 colour, const std::string& text) {
  const int px = FontCache::clamp_pixels(size * v.scale);
  const ImFont* font = fonts.get(px, bold, text);
  const ImVec2 extent = font->CalcTextSizeA(static_cast<float>(px), 1e9f, 0, text.c_str());
  const ImVec2 p0 = at(v, r.x, r.y);
  const ImVec2 p1 = at(v, r.x + r.w, r.y + r.h);
  dl.AddText(font, static_cast<float>(px),
             ImVec2(std::floor((p0.x + p1.x - extent.x) / 2), std::floor((p0.y + p1.y - extent.y) / 2)), colour,
             text.c_str());
}

// Where a switch's label goes, in window pixels: left of the pill, centred from top to
// bottom, on as many lines as it needs; `cut` when they do not fit the control.
struct SwitchText {
  const ImFont* font = nullptr;
  float px = 0;
  std::string label;
  engine::Rect box, text;
  float wrap = 0;
  bool cut = false;
};

SwitchText switch_text(FontCache& fonts, const Viewport& v, const engine::Overlay& o, std::size_t i) {
  const engine::OverlayControl& c = o.controls[i];
  const engine::Rect r = control_rect(o, i);
  const float sw = 110, sx = r.x + r.w - sw - 20;
  SwitchText t;
  const int px = FontCache::clamp_pixels(28 * v.scale);
  t.px = static_cast<float>(px);
  t.font = fonts.get(px, false, c.label);
  t.label = c.label;
  const ImVec2 p0 = at(v, r.x + 24, r.y + 4);
  const ImVec2 p1 = at(v, sx - 16, r.y + r.h - 4);
  t.wrap = p1.x - p0.x;
  const ImVec2 extent = t.font->CalcTextSizeA(t.px, 1e9f, t.wrap, t.label.c_str());
  t.box = {p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
  t.text = {p0.x, std::floor((p0.y + p1.y - extent.y) / 2), extent.x, extent.y};
  t.cut = extent.y > t.box.h + 1;
  return t;
}

}  // namespace

bool SceneView::overlay_click(Point down, Point up) {
  auto* layers = engine_.find_service<engine::Overlays>();
  if (layers == nullptr || !layers->covering()) return false;
  const engine::Overlay* top = layers->top();
  if (top != nullptr && !top->controls.empty()) {
    for (std::size_t i = 0; i < top->controls.size(); ++i) {
      const engine::Rect r = control_rect(*top, i);
      if (within(r, down) && within(r, up)) {
        layers->press_top(i);
        break;
      }
    }
    return true;
  }
  if (within(kSkip, down) && within(kSkip, up)) layers->skip_top();
  return true;
}

// An SDK's icon: a round badge with a speaker and its sound waves, at the corner and
// offsets the SDK was given, as large as it was asked to be.
void SceneView::draw_icons(ImDrawList& dl) {
  const auto* layers = engine_.find_service<engine::Overlays>();
  if (layers == nullptr) return;
  const Viewport& v = viewport_;
  for (const engine::OverlayIcon& icon : layers->icons()) {
    float x = icon.x, y = icon.y;
    if (icon.corner.find("right") != std::string::npos) x = kLayoutWidth - icon.size - icon.x;
    if (icon.corner.find("bottom") != std::string::npos) y = kLayoutHeight - icon.size - icon.y;
    const float s = icon.size;
    const ImVec2 c = at(v, x + s / 2, y + s / 2);
    const float radius = s * 0.46f * v.scale;
    dl.AddCircleFilled(c, radius, IM_COL32(255, 255, 255, 255));
    dl.AddCircleFilled(c, radius * 0.9f, IM_COL32(255, 112, 30, 255));
    // The speaker: a box and its cone.
    const float u = s * v.scale / 100.0f;  // one hundredth of the badge
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    dl.AddRectFilled(ImVec2(c.x - 30 * u, c.y - 10 * u), ImVec2(c.x - 17 * u, c.y + 10 * u), white, 2 * u);
    dl.AddQuadFilled(ImVec2(c.x - 19 * u, c.y - 10 * u), ImVec2(c.x - 2 * u, c.y - 24 * u),
                     ImVec2(c.x - 2 * u, c.y + 24 * u), ImVec2(c.x - 19 * u, c.y + 10 * u), white);
    // Two waves.
    for (const float r : {12.0f, 24.0f}) {
      dl.PathArcTo(ImVec2(c.x + 2 * u, c.y), r * u, -0.9f, 0.9f, 12);
      dl.PathStroke(white, ImDrawFlags_None, 4.5f * u);
    }
  }
}

void SceneView::draw_overlays(ImDrawList& dl, FontCache& fonts) {
  const auto* layers = engine_.find_service<engine::Overlays>();
  if (layers == nullptr) return;
  const Viewport& v = viewport_;

  const engine::Overlay* top = layers->top();
  if (top == nullptr) return;
  dl.AddRectFilled(at(v, 0, 0), at(v, kLayoutWidth, kLayoutHeight), IM_COL32(0, 0, 0, 200));
  if (!top->controls.empty()) {
    draw_dialog(dl, fonts, *top);
    return;
  }
  dl.AddRectFilled(at(v, kCard.x, kCard.y), at(v, kCard.x + kCard.w, kCard.y + kCard.h), IM_COL32(24, 26, 38, 255),
                   24 * v.scale);
  centred(dl, fonts, v, {kCard.x, kCard.y + 40, kCard.w, 90}, 56, true, IM_COL32(255, 200, 64, 255), top->title);
  centred(dl, fonts, v, {kCard.x, kCard.y + 150, kCard.w, 70}, 36, false, IM_COL32(200, 210, 235, 255),
          "An advert is playing");
  if (top->ends_at > 0) {
    const double left = std::max(0.0, top->ends_at - engine_.precise_time());
    centred(dl, fonts, v, {kCard.x, kCard.y + 250, kCard.w, 120}, 88, true, IM_COL32(255, 255, 255, 255),
            std::to_string(static_cast<int>(std::ceil(left))) + " s left");
  }
  if (top->skip) {
    dl.AddRectFilled(at(v, kSkip.x, kSkip.y), at(v, kSkip.x + kSkip.w, kSkip.y + kSkip.h), IM_COL32(64, 77, 122, 255),
                     16 * v.scale);
    centred(dl, fonts, v, kSkip, 44, true, IM_COL32(255, 255, 255, 255),
            top->skip_label.empty() ? "Skip" : top->skip_label);
  }
}

void SceneView::expect_overlay_texts(FontCache& fonts) {
  fonts.expect(34, "");  // an icon's owner, a dialog's body
  fonts.expect(56, "");  // a card's and a dialog's title
  fonts.expect(36, "An advert is playing");
  fonts.expect(88, "0123456789 s left");
  fonts.expect(44, "Skip");
  fonts.expect(40, "");  // a dialog's buttons
  fonts.expect(30, "");  // a dialog's switches
}

void SceneView::draw_dialog(ImDrawList& dl, FontCache& fonts, const engine::Overlay& top) {
  const Viewport& v = viewport_;
  dl.AddRectFilled(at(v, kDialog.x, kDialog.y), at(v, kDialog.x + kDialog.w, kDialog.y + kDialog.h),
                   IM_COL32(246, 247, 250, 255), 28 * v.scale);
  centred(dl, fonts, v, {kDialog.x, kDialog.y + 50, kDialog.w, 90}, 56, true, IM_COL32(24, 26, 38, 255), top.title);
  // The text wraps inside the card.
  if (!top.body.empty()) {
    const int px = FontCache::clamp_pixels(34 * v.scale);
    const ImFont* font = fonts.get(px, false, top.body);
    const ImVec2 p0 = at(v, kDialog.x + 70, kDialog.y + 160);
    const float wrap = (kDialog.w - 140) * v.scale;
    dl.AddText(font, static_cast<float>(px), p0, IM_COL32(60, 64, 80, 255), top.body.c_str(), nullptr, wrap);
  }
  for (std::size_t i = 0; i < top.controls.size(); ++i) {
    const engine::OverlayControl& c = top.controls[i];
    const engine::Rect r = control_rect(top, i);
    const bool is_switch = c.switch_state >= 0;
    const ImU32 face = is_switch ? IM_COL32(228, 231, 240, 255)
                       : i == 0  ? IM_COL32(38, 99, 235, 255)
                                 : IM_COL32(64, 77, 122, 255);
    dl.AddRectFilled(at(v, r.x, r.y), at(v, r.x + r.w, r.y + r.h), face, 14 * v.scale);
    if (!is_switch) {
      centred(dl, fonts, v, r, 40, true, IM_COL32(255, 255, 255, 255), c.label);
      continue;
    }
    // The switch: a pill on the right, its knob to the right and blue when on.
    const SwitchText t = switch_text(fonts, v, top, i);
    dl.AddText(t.font, t.px, ImVec2(t.text.x, t.text.y), IM_COL32(24, 26, 38, 255), t.label.c_str(), nullptr, t.wrap);
    const float sw = 110, sh = r.h - 20, sx = r.x + r.w - sw - 20, sy = r.y + 10;
    const bool on = c.switch_state == 1;
    dl.AddRectFilled(at(v, sx, sy), at(v, sx + sw, sy + sh),
                     on ? IM_COL32(38, 99, 235, 255) : IM_COL32(160, 166, 182, 255), sh / 2 * v.scale);
    const float kx = on ? sx + sw - sh : sx;
    dl.AddCircleFilled(at(v, kx + sh / 2, sy + sh / 2), (sh / 2 - 5) * v.scale, IM_COL32(255, 255, 255, 255));
  }
}

}  // namespace crowns::frontend::desktop

namespace crowns::frontend::desktop {

void SceneView::overlay_placements(FontCache& fonts, std::vector<TextPlacement>& out) const {
  const auto* layers = engine_.find_service<engine::Overlays>();
  if (layers == nullptr || layers->top() == nullptr || layers->top()->controls.empty()) return;
  const engine::Overlay& top = *layers->top();
  const Viewport& v = viewport_;
  const ImVec2 d0 = at(v, kDialog.x, kDialog.y), d1 = at(v, kDialog.x + kDialog.w, kDialog.y + kDialog.h);
  const engine::Rect card{d0.x, d0.y, d1.x - d0.x, d1.y - d0.y};
  for (std::size_t i = 0; i < top.controls.size(); ++i) {
    if (top.controls[i].switch_state < 0) continue;
    const SwitchText t = switch_text(fonts, v, top, i);
    TextPlacement p;
    p.name = top.owner + ": " + top.controls[i].label;
    p.box = t.box;
    p.text = t.text;
    p.card = card;
    p.colour = {24 / 255.f, 26 / 255.f, 38 / 255.f, 1};
    p.word_cut = t.cut;
    out.push_back(p);
  }
}

}  // namespace crowns::frontend::desktop
