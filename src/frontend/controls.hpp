#pragma once
// Operating a control: the one path by which the scenario driver and the desktop window
// press a button, set a toggle, choose a dropdown option and finish editing a field.
// Both front ends find the object their own way (a script names it, a pointer lands on
// it) and then call these, so a press means the same thing whoever makes it: the
// control's binding goes through Engine::invoke and the handler table behind it.
//
// Each operation returns false with `why` set to a sentence a script failure can print.
// Kept in a header so that both front ends' libraries share it without a third one.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/overlay.hpp"
#include "engine/widgets.hpp"
#include "frontend/scene_walk.hpp"

namespace crowns::frontend::controls {

inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The object named `name`, if it is active and nothing above it hides it.
inline engine::GameObject* find_shown(engine::Engine& engine, const std::string& name, std::string& why) {
  engine::GameObject* obj = engine.find(name);
  if (obj == nullptr) {
    why = "no active object " + quoted(name);
    return nullptr;
  }
  if (!obj->shown()) {
    why = quoted(name) + " is not shown";
    return nullptr;
  }
  return obj;
}

// True while an SDK's layer (an advert playing, the consent layer) covers the scene.
inline bool covered(const engine::Engine& engine, std::string& why) {
  const auto* layers = engine.find_service<engine::Overlays>();
  if (layers == nullptr || !layers->covering()) return false;
  why = "the " + layers->top()->title + " covers the screen";
  return true;
}

// Whether a player could put a finger on the control: it is drawn, and the window's hit
// test finds it (or something inside it) at some point of its rectangle, not a panel
// drawn above it. The window's pointer needs no such check, its press is the hit test;
// a script names the control and is held to what a player can reach.
inline bool reachable(const engine::Engine& engine, const engine::GameObject& obj, std::string& why) {
  const std::vector<Placed> order = paint_order(engine);
  int self = -1;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i].object == &obj) self = static_cast<int>(i);
  if (self < 0) return why = quoted(obj.name()) + " is not drawn: no shown canvas holds it", false;
  const engine::Rect r = order[static_cast<std::size_t>(self)].rect;
  if (r.w <= 0 || r.h <= 0) return why = quoted(obj.name()) + " has no area on the screen", false;
  // The centre first, then a grid over the rectangle: a control partly covered can still
  // be pressed where it shows.
  const Point centre{r.x + r.w / 2, r.y + r.h / 2};
  auto reaches = [&](Point p) {
    const int top = target_at(order, p);
    return top >= 0 && order[static_cast<std::size_t>(top)].control == self;
  };
  if (reaches(centre)) return true;
  constexpr int kGrid = 8;
  for (int gy = 0; gy < kGrid; ++gy)
    for (int gx = 0; gx < kGrid; ++gx)
      if (reaches({r.x + r.w * (static_cast<float>(gx) + 0.5f) / kGrid,
                   r.y + r.h * (static_cast<float>(gy) + 0.5f) / kGrid}))
        return true;
  // Name what lies on top at the centre, and the canvas it belongs to.
  const int top = target_at(order, centre);
  if (top < 0) return why = quoted(obj.name()) + " cannot be reached at any point of its area", false;
  const engine::GameObject* cover = order[static_cast<std::size_t>(top)].object;
  const engine::GameObject* canvas = nullptr;
  for (const engine::GameObject* up = cover; up != nullptr; up = up->parent())
    if (up->get<engine::Canvas>() != nullptr) canvas = up;
  why = quoted(obj.name()) + " is covered by " + quoted(cover->name());
  if (canvas != nullptr && canvas != cover) why += " (canvas " + quoted(canvas->name()) + ")";
  return false;
}

// The height of one row of a scrolling list: the tallest child of its content (a spacer
// row is lower than the list's entries); 0 when the list holds nothing.
inline float row_height(const engine::GameObject& list) {
  float row = 0;
  for (const auto& content : list.children())
    for (const auto& child : content->children())
      if (child->active_self() && !child->destroy_pending()) row = std::max(row, child->rect.h);
  return row;
}

// Scrolls a list by `lines` rows (positive: further down), as far as it goes, as a player's
// finger would: refused when the object is no scrolling list, while an SDK's layer covers
// the scene, or where a panel drawn above it hides it.
inline bool scroll(engine::Engine& engine, engine::GameObject& obj, double lines, std::string& why) {
  auto* view = obj.get<engine::ScrollView>();
  if (view == nullptr) return why = quoted(obj.name()) + " is no scrolling list", false;
  if (covered(engine, why)) return false;
  const std::vector<Placed> order = paint_order(engine);
  const Placed* placed = nullptr;
  for (const auto& p : order)
    if (p.object == &obj) placed = &p;
  if (placed == nullptr) return why = quoted(obj.name()) + " is not drawn: no shown canvas holds it", false;
  const engine::Rect r = placed->rect;
  const int top = target_at(order, {r.x + r.w / 2, r.y + r.h / 2});
  bool inside = false;
  if (top >= 0)
    for (const engine::GameObject* up = order[static_cast<std::size_t>(top)].object; up != nullptr; up = up->parent())
      if (up == &obj) inside = true;
  if (!inside) {
    why = quoted(obj.name()) + " is covered";
    if (top >= 0) why += " by " + quoted(order[static_cast<std::size_t>(top)].object->name());
    return false;
  }
  view->scroll_by(static_cast<float>(lines) * row_height(obj));
  view->update();
  return true;
}

// A button's click: refused when the object is no button or the button is greyed out, and
// while an SDK's layer covers the scene.
inline bool press(engine::Engine& engine, engine::GameObject& obj, std::string& why) {
  if (covered(engine, why)) return false;
  auto* b = obj.get<engine::Button>();
  if (b == nullptr) return why = quoted(obj.name()) + " is not a button", false;
  if (!b->interactable) return why = quoted(obj.name()) + " is not interactable", false;
  return engine.invoke(b->on_click, &why);
}

// Sets a toggle and tells its change binding, if it has one.
inline bool set_toggle(engine::Engine& engine, engine::GameObject& obj, bool on, std::string& why) {
  auto* t = obj.get<engine::Toggle>();
  if (t == nullptr) return why = quoted(obj.name()) + " is not a toggle", false;
  t->is_on = on;
  if (!t->on_change.empty()) return engine.invoke(t->on_change, &why);
  return true;
}

// Chooses option `index` of a dropdown; its change binding hears of it when the choice
// changes (choosing the option already shown tells nobody).
inline bool select(engine::Engine&, engine::GameObject& obj, int index, std::string& why) {
  auto* d = obj.get<engine::Dropdown>();
  if (d == nullptr) return why = quoted(obj.name()) + " is not a dropdown", false;
  if (index < 0 || static_cast<std::size_t>(index) >= d->options.size())
    return why = quoted(obj.name()) + " has " + std::to_string(d->options.size()) + " options", false;
  return d->set_value(index, &why);
}

// The end of an edit: the field's text is final, its end-edit binding hears of it.
inline bool end_edit(engine::Engine& engine, engine::GameObject& obj, std::string& why) {
  auto* field = obj.get<engine::InputField>();
  if (field == nullptr) return why = quoted(obj.name()) + " is not an input field", false;
  if (!field->on_end_edit.empty()) return engine.invoke(field->on_end_edit, &why);
  return true;
}

// A whole edit at once, as a script types: the text replaces the field's, then the edit ends.
inline bool type(engine::Engine& engine, engine::GameObject& obj, std::string text, std::string& why) {
  auto* field = obj.get<engine::InputField>();
  if (field == nullptr) return why = quoted(obj.name()) + " is not an input field", false;
  field->text = std::move(text);
  return end_edit(engine, obj, why);
}

}  // namespace crowns::frontend::controls
