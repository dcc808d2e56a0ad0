/*
 * Turns the engine's object tree into a flat list in painting order and answers what lies under a
 * point by searching that list. paint_order() collects the outermost canvases, sorts them and
 * walks each one depth first, noting rectangle, nearest control and clip. The hit tests read the
 * list backwards, so that the last thing painted wins. The indices they return hold only for the
 * list they were given, and its object pointers only while the objects live.
 */
#include "frontend/scene_walk.hpp"

#include <algorithm>

#include "engine/widgets.hpp"

namespace crowns::frontend {

using engine::GameObject;

// The smaller ratio is taken so that the whole layout fits: a 1080x1080 window gives scale 0.5625,
// a layout 607.5 pixels wide and left 236.25. Sizes below 1 are raised to 1, which keeps the scale
// above zero for to_layout() to divide by.
Viewport fit_portrait(int window_width, int window_height) {
  Viewport v;
  v.window_width = std::max(1, window_width);
  v.window_height = std::max(1, window_height);
  v.scale =
      std::min(static_cast<float>(v.window_width) / kLayoutWidth, static_cast<float>(v.window_height) / kLayoutHeight);
  v.left = (static_cast<float>(v.window_width) - kLayoutWidth * v.scale) / 2;
  v.top = (static_cast<float>(v.window_height) - kLayoutHeight * v.scale) / 2;
  return v;
}

bool is_control(const GameObject& obj) {
  return obj.get<engine::Button>() != nullptr || obj.get<engine::Toggle>() != nullptr ||
         obj.get<engine::Dropdown>() != nullptr || obj.get<engine::InputField>() != nullptr;
}

bool is_interactable(const GameObject& obj) {
  if (auto* b = obj.get<engine::Button>()) return b->interactable;
  if (auto* f = obj.get<engine::InputField>()) return f->interactable;
  return is_control(obj);
}

// Right and bottom edges are excluded, so a point on the border of two adjoining rectangles
// belongs to one of them.
bool contains(const engine::Rect& r, Point p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

namespace {

struct TopCanvas {
  GameObject* object;
  int order;
  std::size_t index;
};

bool has_enabled_canvas_or_none(const GameObject& obj) {
  const auto* c = obj.get<engine::Canvas>();
  return c == nullptr || c->enabled;
}

// Rectangles that do not overlap give zero width or height, which contains() never matches.
engine::Rect intersect(const engine::Rect& a, const engine::Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return engine::Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

struct Clip {
  bool on = false;
  engine::Rect rect;
};

// `control`, `dimmed` and `clip` are passed by value, so what an object sets reaches its
// descendants but not its siblings.
void walk(GameObject& obj, int control, bool dimmed, Clip clip, std::vector<Placed>& out) {
  if (!obj.active_self() || !has_enabled_canvas_or_none(obj)) return;
  Placed p;
  p.object = &obj;
  // Every transform above the object counts: rectangles, local positions and scales.
  p.rect = obj.layout_rect();
  if (is_control(obj)) {
    // The object is pushed just below, so the current size is its own index.
    control = static_cast<int>(out.size());
    dimmed = dimmed || !is_interactable(obj);
  }
  p.control = control;
  p.dimmed = dimmed;
  p.clipped = clip.on;
  p.clip = clip.rect;
  out.push_back(p);
  // A scrolling viewport clips everything inside it to its own rectangle.
  if (obj.get<engine::ScrollView>() != nullptr) clip = Clip{true, clip.on ? intersect(clip.rect, p.rect) : p.rect};
  for (const auto& child : obj.children()) walk(*child, control, dimmed, clip, out);
}

}  // namespace

std::vector<Placed> paint_order(const engine::Engine& engine) {
  std::vector<TopCanvas> canvases;
  engine.for_each_object([&](GameObject& obj) {
    if (obj.get<engine::Canvas>() == nullptr) return;
    for (const GameObject* up = obj.parent(); up != nullptr; up = up->parent())
      if (up->get<engine::Canvas>() != nullptr) return;  // drawn as part of the outer canvas
    canvases.push_back(TopCanvas{&obj, obj.get<engine::Canvas>()->sort_order, canvases.size()});
  });
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const TopCanvas& a, const TopCanvas& b) { return a.order < b.order; });

  std::vector<Placed> out;
  for (const TopCanvas& c : canvases) {
    // walk() looks only at the object's own active flag, so inactive ancestors of the canvas have
    // to be caught here.
    if (!c.object->active_in_hierarchy()) continue;
    walk(*c.object, -1, false, Clip{}, out);
  }
  return out;
}

int target_at(const std::vector<Placed>& order, Point p) {
  for (std::size_t i = order.size(); i-- > 0;) {
    const Placed& placed = order[i];
    const GameObject& obj = *placed.object;
    // Text alone is no target; a press on it falls through to the image or control beneath.
    const bool target = obj.get<engine::Image>() != nullptr || is_control(obj);
    if (target && contains(placed.rect, p) && (!placed.clipped || contains(placed.clip, p))) return static_cast<int>(i);
  }
  return -1;
}

int control_at(const std::vector<Placed>& order, Point p) {
  const int top = target_at(order, p);
  if (top < 0) return -1;
  const Placed& placed = order[static_cast<std::size_t>(top)];
  if (placed.control < 0) return -1;
  const Placed& control = order[static_cast<std::size_t>(placed.control)];
  // The control's own entry is also dimmed when an enclosing control is not interactable.
  return control.dimmed ? -1 : placed.control;
}

engine::ScrollView* scroll_view_at(const std::vector<Placed>& order, Point p) {
  for (std::size_t i = order.size(); i-- > 0;) {
    const Placed& placed = order[i];
    auto* view = placed.object->get<engine::ScrollView>();
    if (view == nullptr || !contains(placed.rect, p) || (placed.clipped && !contains(placed.clip, p))) continue;
    // Only when nothing drawn later (a panel above) covers the point.
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      const Placed& above = order[j];
      bool inside = false;
      // Descendants of the viewport are its content and do not cover it; an image painted later
      // from elsewhere does.
      for (const GameObject* up = above.object; up != nullptr; up = up->parent())
        if (up == placed.object) inside = true;
      if (!inside && contains(above.rect, p) && above.object->get<engine::Image>() != nullptr) return nullptr;
    }
    return view;
  }
  return nullptr;
}

engine::Rect dropdown_list_rect(const engine::Rect& dropdown, std::size_t options) {
  const float row = std::max(dropdown.h, 1.0f);
  const float height = row * static_cast<float>(options);
  float top = dropdown.y + dropdown.h;
  // Opens upwards only if the rows fit there: y 1800, height 80 and 3 options would end at 2120,
  // past 1920, so the top moves to 1560. With room on neither side it stays below.
  if (top + height > kLayoutHeight && dropdown.y - height >= 0) top = dropdown.y - height;
  return engine::Rect{dropdown.x, top, dropdown.w, height};
}

int dropdown_row_at(const engine::Rect& dropdown, std::size_t options, Point p) {
  const engine::Rect list = dropdown_list_rect(dropdown, options);
  if (options == 0 || !contains(list, p)) return -1;
  const float row = list.h / static_cast<float>(options);
  // With rows 50 high, a point 160 below the list's top gives 3.2, so row 3. The min() keeps
  // rounding at the bottom edge from yielding a row past the last.
  return std::min(static_cast<int>((p.y - list.y) / row), static_cast<int>(options) - 1);
}

}  // namespace crowns::frontend
