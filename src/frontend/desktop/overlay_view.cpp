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

bool within(const engine::Rect& r, Point p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

ImVec2 at(const Viewport& v, float x, float y) {
  const Point p = v.to_window({x, y});
  return {p.x, p.y};
}

// One line of text centred in a layout rectangle.
void centred(ImDrawList& dl, FontCache& fonts, const Viewport& v, const engine::Rect& r, float size, bool bold,
             ImU32 colour, const std::string& text) {
  const int px = FontCache::clamp_pixels(size * v.scale);
  const ImFont* font = fonts.get(px, bold);
  const ImVec2 extent = font->CalcTextSizeA(static_cast<float>(px), 1e9f, 0, text.c_str());
  const ImVec2 p0 = at(v, r.x, r.y);
  const ImVec2 p1 = at(v, r.x + r.w, r.y + r.h);
  dl.AddText(font, static_cast<float>(px),
             ImVec2(std::floor((p0.x + p1.x - extent.x) / 2), std::floor((p0.y + p1.y - extent.y) / 2)), colour,
             text.c_str());
}

}  // namespace

bool SceneView::overlay_click(Point down, Point up) {
  auto* layers = engine_.find_service<engine::Overlays>();
  if (layers == nullptr || !layers->covering()) return false;
  if (within(kSkip, down) && within(kSkip, up)) layers->skip_top();
  return true;
}

void SceneView::draw_overlays(ImDrawList& dl, FontCache& fonts) {
  const auto* layers = engine_.find_service<engine::Overlays>();
  if (layers == nullptr) return;
  const Viewport& v = viewport_;

  for (const engine::OverlayIcon& icon : layers->icons()) {
    float x = icon.x, y = icon.y;
    if (icon.corner.find("right") != std::string::npos) x = kLayoutWidth - icon.size - icon.x;
    if (icon.corner.find("bottom") != std::string::npos) y = kLayoutHeight - icon.size - icon.y;
    dl.AddRectFilled(at(v, x, y), at(v, x + icon.size, y + icon.size), IM_COL32(255, 122, 41, 235), 18 * v.scale);
    centred(dl, fonts, v, {x, y, icon.size, icon.size}, 34, true, IM_COL32(255, 255, 255, 255), icon.owner);
  }

  const engine::Overlay* top = layers->top();
  if (top == nullptr) return;
  dl.AddRectFilled(at(v, 0, 0), at(v, kLayoutWidth, kLayoutHeight), IM_COL32(0, 0, 0, 200));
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
    centred(dl, fonts, v, kSkip, 44, true, IM_COL32(255, 255, 255, 255), top->skip_label.empty() ? "Skip" : top->skip_label);
  }
}

}  // namespace crowns::frontend::desktop
