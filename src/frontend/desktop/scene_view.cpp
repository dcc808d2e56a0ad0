// The core's input half: pointer presses, typing and the state that spans frames (the
// field being edited, the open dropdown list). Every operation on a control goes through
// frontend/controls.hpp, the same functions the scenario driver calls.

#include "frontend/desktop/scene_view.hpp"

#include <cmath>
#include <utility>

#include "engine/log.hpp"
#include "frontend/controls.hpp"

namespace crowns::frontend::desktop {

using engine::GameObject;

namespace {

void report(const GameObject& obj, const std::string& why) {
  engine::log().warn("desktop: \"{}\" did nothing: {}", obj.name(), why);
}

// Removes the last UTF-8 code point.
void erase_last_code_point(std::string& s) {
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;  // not a continuation byte: the code point's first byte
  }
}

}  // namespace

const std::string* SceneView::editing_text() const {
  if (editing_ == nullptr || !still_exists(editing_)) return nullptr;
  const auto* field = editing_->get<engine::InputField>();
  return field == nullptr ? nullptr : &field->text;
}

bool SceneView::still_exists(const GameObject* obj) const {
  bool found = false;
  engine_.for_each_object([&](GameObject& o) { found = found || &o == obj; });
  return found;
}

const Placed* SceneView::find_placed(const std::vector<Placed>& order, const GameObject* obj) const {
  for (const Placed& p : order)
    if (p.object == obj) return &p;
  return nullptr;
}

namespace {
constexpr float kWheelStep = 120;  // layout units per notch of the wheel
constexpr float kDragStart = 12;   // layout units the pointer moves before a press drags
}  // namespace

void SceneView::pointer_moved(Point window) {
  pointer_ = window;
  if (!pressed_ || dragging_ == nullptr) return;
  bool alive = false;
  engine_.for_each_object([&](GameObject& o) { alive = alive || o.get<engine::ScrollView>() == dragging_; });
  if (!alive) {
    dragging_ = nullptr;
    return;
  }
  const float y = viewport_.to_layout(window).y;
  if (!dragged_ && std::fabs(y - viewport_.to_layout(pressed_at_).y) < kDragStart) return;
  dragged_ = true;
  dragging_->scroll_by(drag_last_y_ - y);
  drag_last_y_ = y;
}

void SceneView::pointer_down(Point window) {
  pointer_ = window;
  pressed_at_ = window;
  pressed_ = true;
  dragged_ = false;
  const Point at = viewport_.to_layout(window);
  dragging_ = open_list_ == nullptr ? scroll_view_at(paint_order(engine_), at) : nullptr;
  drag_last_y_ = at.y;
}

void SceneView::wheel(Point window, float notches) {
  if (open_list_ != nullptr) return;
  if (engine::ScrollView* view = scroll_view_at(paint_order(engine_), viewport_.to_layout(window)))
    view->scroll_by(-notches * kWheelStep);
}

void SceneView::pointer_up(Point window) {
  pointer_ = window;
  if (!pressed_) return;
  pressed_ = false;
  dragging_ = nullptr;
  if (std::exchange(dragged_, false)) return;  // a drag of a list is no click
  const Point down = viewport_.to_layout(pressed_at_);
  const Point up = viewport_.to_layout(window);

  // An open list takes the whole press: a row chooses, anywhere else closes it.
  if (open_list_ != nullptr) {
    GameObject* dropdown = open_list_;
    open_list_ = nullptr;
    const auto order = paint_order(engine_);
    const Placed* placed = find_placed(order, dropdown);
    auto* d = placed == nullptr ? nullptr : dropdown->get<engine::Dropdown>();
    if (d == nullptr) return;
    const int row = dropdown_row_at(placed->rect, d->options.size(), down);
    // Choosing the option already shown changes nothing, so it tells nobody.
    if (row < 0 || row != dropdown_row_at(placed->rect, d->options.size(), up) || row == d->value) return;
    std::string why;
    if (!controls::select(engine_, *dropdown, row, why)) report(*dropdown, why);
    return;
  }
  click(down, up);
}

void SceneView::click(Point down, Point up) {
  if (overlay_click(down, up)) return;
  auto order = paint_order(engine_);
  auto target = [&](Point p) -> GameObject* {
    const int i = control_at(order, p);
    return i < 0 ? nullptr : order[static_cast<std::size_t>(i)].object;
  };
  GameObject* obj = target(down) == target(up) ? target(up) : nullptr;

  // A press anywhere but on the field being edited ends the edit first; its handler may
  // change the screen, so what lies under the pointer is looked up again afterwards.
  if (editing_ != nullptr && obj != editing_) {
    end_edit();
    order = paint_order(engine_);
    obj = target(down) == target(up) ? target(up) : nullptr;
  }
  if (obj == nullptr) {
    // A press on a greyed-out button that can say why it is greyed.
    const int at_down = target_at(order, down), at_up = target_at(order, up);
    if (at_down < 0 || at_down != at_up) return;
    const Placed& p = order[static_cast<std::size_t>(at_down)];
    if (!p.dimmed || p.control < 0) return;
    const auto* button = order[static_cast<std::size_t>(p.control)].object->get<engine::Button>();
    if (button == nullptr || button->interactable || button->on_refused.handler.empty()) return;
    std::string why;
    if (!engine_.invoke(button->on_refused, &why)) report(*order[static_cast<std::size_t>(p.control)].object, why);
    return;
  }

  std::string why;
  if (obj->get<engine::Button>() != nullptr) {
    if (!controls::press(engine_, *obj, why)) report(*obj, why);
  } else if (auto* t = obj->get<engine::Toggle>()) {
    if (!controls::set_toggle(engine_, *obj, !t->is_on, why)) report(*obj, why);
  } else if (auto* d = obj->get<engine::Dropdown>()) {
    if (!d->options.empty()) open_list_ = obj;
  } else if (obj->get<engine::InputField>() != nullptr) {
    if (editing_ != obj) begin_edit(*obj);
  }
}

void SceneView::begin_edit(GameObject& field) {
  editing_ = &field;
  text_before_edit_ = field.get<engine::InputField>()->text;
}

void SceneView::end_edit() {
  GameObject* field = editing_;
  editing_ = nullptr;
  if (field == nullptr || !still_exists(field)) return;
  std::string why;
  if (!controls::end_edit(engine_, *field, why)) report(*field, why);
}

void SceneView::text_entered(std::string_view utf8) {
  if (editing_ == nullptr || !still_exists(editing_)) return;
  auto* field = editing_->get<engine::InputField>();
  if (field == nullptr) return;
  // One line only: a pasted line break would end up inside an address.
  for (char c : utf8)
    if (c != '\n' && c != '\r' && c != '\t') field->text.push_back(c);
}

void SceneView::key_pressed(Key key) {
  if (key == Key::escape && open_list_ != nullptr) {
    open_list_ = nullptr;
    return;
  }
  if (editing_ == nullptr || !still_exists(editing_)) return;
  auto* field = editing_->get<engine::InputField>();
  if (field == nullptr) return;
  switch (key) {
    case Key::backspace: erase_last_code_point(field->text); break;
    case Key::enter: end_edit(); break;
    case Key::escape:
      // Escape gives up what was typed; the edit still ends, as any other way would end it.
      field->text = text_before_edit_;
      end_edit();
      break;
    case Key::f12: break;  // the window's own (the inspector)
  }
}

void SceneView::tick() {
  if (editing_ == nullptr && open_list_ == nullptr) return;
  const auto order = paint_order(engine_);
  if (open_list_ != nullptr && find_placed(order, open_list_) == nullptr) open_list_ = nullptr;
  if (editing_ != nullptr) {
    // Only an object still on the screen may be looked at; a destroyed one is not read.
    const Placed* placed = find_placed(order, editing_);
    const auto* field = placed == nullptr ? nullptr : editing_->get<engine::InputField>();
    if (field == nullptr || !field->interactable) end_edit();
  }
}

}  // namespace crowns::frontend::desktop
