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

bool Component::invoke(std::string_view name) {
  for (const Handler& h : handlers()) {
    if (h.name == name) {
      h.call(*this);
      return true;
    }
  }
  return false;
}

Engine& Component::engine() const { return object_->engine(); }

void Component::start_routine(Routine r) { engine().start_routine(*this, std::move(r)); }

void Component::stop_all_routines() { engine().stop_routines(*this); }

GameObject::GameObject(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

GameObject::~GameObject() = default;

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
  components_.push_back(std::move(c));
  if (awake_) {
    engine_->register_component(ref);
    ref.awake();
  }
  return ref;
}

GameObject* GameObject::find_in_children(std::string_view name, bool include_inactive) const {
  for (const auto& child : children_) {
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
  return ref;
}

std::unique_ptr<GameObject> GameObject::detach_child(GameObject* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& p) { return p.get() == child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<GameObject> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  return out;
}

}  // namespace crowns::engine
