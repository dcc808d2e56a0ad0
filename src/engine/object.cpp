/*
 * Keeps a tree of objects and works out handler calls, visibility, geometry and lookup from it on
 * demand. Changes to a name, an active or enabled flag, or a list of children or components are
 * reported through the engine's note_tree_change(); moves and scrolls are not. Positions are never
 * cached: each query walks the parent chain again, so whatever scrolling and layout write into a
 * child's rect or local position shows in the next query.
 */
#include "engine/object.hpp"

#include <algorithm>
#include <cassert>

#include "engine/engine.hpp"
#include "engine/widgets.hpp"

namespace crowns::engine {

bool Component::has_handler(std::string_view name) const {
  for (const Handler& h : handlers())
    if (h.name == name) return true;
  return false;
}

bool Component::invoke(std::string_view name, const std::string* arg) {
  for (const Handler& h : handlers()) {
    if (h.name != name) continue;
    if (h.call_with != nullptr) {
      // Static, so the reference passed to the handler stays valid after the call returns.
      static const std::string none;
      h.call_with(*this, arg != nullptr ? *arg : none);
      return true;
    }
    // The first entry with the name decides: an argument it cannot take makes the call fail
    // without running it, and later entries are not tried.
    if (arg != nullptr) return false;
    h.call(*this);
    return true;
  }
  return false;
}

Engine& Component::engine() const { return object_->engine(); }

void Component::set_enabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // A component has no object until add_component() sets it, so a flag changed before then is only
  // stored.
  if (object_ != nullptr) object_->engine().note_tree_change();
}

void Component::start_routine(Routine r) { engine().start_routine(*this, std::move(r)); }

void Component::stop_all_routines() { engine().stop_routines(*this); }

GameObject::GameObject(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

GameObject::~GameObject() = default;

void GameObject::set_name(std::string n) {
  name_ = std::move(n);
  engine_->note_tree_change();
}

void GameObject::set_active(bool on) {
  if (active_ == on) return;
  active_ = on;
  engine_->note_tree_change();
}

bool GameObject::active_in_hierarchy() const {
  for (const GameObject* o = this; o != nullptr; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

bool GameObject::shown() const {
  for (const GameObject* o = this; o != nullptr; o = o->parent_) {
    if (!o->active_) return false;
    if (const Canvas* c = o->get<Canvas>(); c != nullptr && !c->enabled) return false;
  }
  return true;
}

namespace {

struct Placement {
  float x = 0, y = 0;  // top-left corner, absolute layout units
  Vec3 scale{1, 1, 1};
};

// Resolves the parents first, then places the corner using the parent's scale; the object's own
// scale affects only its size and its children. With a parent at (100, 50) scaled by 2, rect (10,
// 20) and local position (5, 3) give x = 100 + 2 * 15 = 130 and y = 50 + 2 * (20 - 3) = 84.
Placement placement_of(const GameObject& obj) {
  Placement parent;
  if (obj.parent() != nullptr) parent = placement_of(*obj.parent());
  Placement p;
  p.x = parent.x + parent.scale.x * (obj.rect.x + obj.local_position.x);
  p.y = parent.y + parent.scale.y * (obj.rect.y - obj.local_position.y);
  p.scale = Vec3{parent.scale.x * obj.local_scale.x, parent.scale.y * obj.local_scale.y,
                 parent.scale.z * obj.local_scale.z};
  return p;
}

// Depth is a plain sum: unlike x and y, it ignores the parents' scales.
float z_of(const GameObject& obj) {
  float z = obj.local_position.z;
  for (const GameObject* up = obj.parent(); up != nullptr; up = up->parent()) z += up->local_position.z;
  return z;
}

}  // namespace

Rect GameObject::layout_rect() const {
  const Placement p = placement_of(*this);
  return Rect{p.x, p.y, rect.w * p.scale.x, rect.h * p.scale.y};
}

Vec3 GameObject::world_scale() const { return placement_of(*this).scale; }

Vec3 GameObject::world_position() const {
  const Placement p = placement_of(*this);
  return Vec3{p.x / kLayoutUnitsPerWorldUnit, -p.y / kLayoutUnitsPerWorldUnit, z_of(*this)};
}

// Inverts placement_of(): with the parent at x 100 scaled by 2 and rect.x 10, world x 1.3 becomes
// 130 units, so local x is (130 - 100) / 2 - 10 = 5.
void GameObject::set_world_position(Vec3 world) {
  Placement parent;
  if (parent_ != nullptr) parent = placement_of(*parent_);
  const float want_x = world.x * kLayoutUnitsPerWorldUnit;
  const float want_y = -world.y * kLayoutUnitsPerWorldUnit;
  // A parent scaled to nothing along an axis leaves that axis where it is.
  if (parent.scale.x != 0) local_position.x = (want_x - parent.x) / parent.scale.x - rect.x;
  if (parent.scale.y != 0) local_position.y = rect.y - (want_y - parent.y) / parent.scale.y;
  // Since depths add up unscaled, the missing difference can go straight into the local z.
  local_position.z += world.z - z_of(*this);
}

// The first child is the content and its children are the rows; the lowest row bottom counts,
// whatever the row order.
float ScrollView::content_height() const {
  const auto& children = game_object().children();
  if (children.empty()) return 0;
  float bottom = 0;
  for (const auto& row : children.front()->children()) {
    if (!row->active_self() || row->destroy_pending()) continue;
    bottom = std::max(bottom, row->rect.y + row->rect.h * row->local_scale.y);
  }
  return bottom;
}

// Never below zero, which also keeps the bounds given to std::clamp in order when the content is
// shorter than the view.
float ScrollView::max_offset() const { return std::max(0.0f, content_height() - game_object().rect.h); }

void ScrollView::scroll_by(float delta) {
  offset = std::clamp(offset + delta, 0.0f, max_offset());
  update();
}

void ScrollView::update() {
  // Clamped again because rows may have gone or shrunk since the last scroll.
  offset = std::clamp(offset, 0.0f, max_offset());
  const auto& children = game_object().children();
  if (!children.empty()) children.front()->local_position.y = offset;
}

// Skipped children leave no gap. With padding 10, spacing 5 and heights 40 and 30, the children
// land at y 10 and 55.
void LayoutGroup::arrange() const {
  const bool across = direction == Direction::horizontal;
  float at = padding;
  for (const auto& child : game_object().children()) {
    if (!child->active_self()) continue;
    if (const Canvas* c = child->get<Canvas>(); c != nullptr && !c->enabled) continue;
    (across ? child->rect.x : child->rect.y) = at;
    at += (across ? child->rect.w * child->local_scale.x : child->rect.h * child->local_scale.y) + spacing;
  }
}

bool GameObject::destroy_pending() const {
  for (const GameObject* o = this; o != nullptr; o = o->parent_)
    if (o->destroying_) return true;
  return false;
}

Component& GameObject::add_component(std::unique_ptr<Component> c, std::string type_name) {
  assert(c && "add_component needs a component");
  c->object_ = this;
  c->type_name_ = std::move(type_name);
  Component& ref = *c;
  // Stored and registered before awake() runs, so the component can already find itself through
  // its object. `ref` survives growth of the vector, which moves only the pointers.
  components_.push_back(std::move(c));
  engine_->note_tree_change();
  if (awake_) {
    engine_->register_component(ref);
    ref.awake();
  }
  return ref;
}

GameObject* GameObject::find_in_children(std::string_view name, bool include_inactive) const {
  for (const auto& child : children_) {
    // Skipping an inactive child skips its whole subtree too.
    if (!include_inactive && !child->active_in_hierarchy()) continue;
    if (child->name_ == name) return child.get();
    if (GameObject* g = child->find_in_children(name, include_inactive)) return g;
  }
  return nullptr;
}

GameObject& GameObject::add_child(std::unique_ptr<GameObject> child) {
  child->parent_ = this;
  GameObject& ref = *child;
  children_.push_back(std::move(child));
  engine_->note_tree_change();
  return ref;
}

std::unique_ptr<GameObject> GameObject::detach_child(GameObject* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& p) { return p.get() == child; });
  if (it == children_.end()) return nullptr;
  // Taken out before the erase, which would otherwise destroy the child; the caller now owns it.
  std::unique_ptr<GameObject> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  engine_->note_tree_change();
  return out;
}

}  // namespace crowns::engine
