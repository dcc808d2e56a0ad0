#include "engine/object.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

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

namespace {

// The blocks objects are made in: 2 MiB each, asked to be backed by one huge page, cut
// into slots of one object; a freed slot is reused first. Blocks are kept for the life of
// the process. Objects are made and freed on any thread that runs an engine, so the list
// is locked (a few instructions, next to an object's construction).
class ObjectSlots {
 public:
  static constexpr std::size_t kBlock = std::size_t{2} << 20;

  void* take(std::size_t size) {
    std::lock_guard lock(mutex_);
    if (free_ != nullptr) {
      Free* f = free_;
      free_ = f->next;
      return f;
    }
    if (left_ < size) {
      void* block = std::aligned_alloc(kBlock, kBlock);
      if (block == nullptr) throw std::bad_alloc();
      ::madvise(block, kBlock, MADV_HUGEPAGE);  // a hint; without it the block still serves
      next_ = static_cast<char*>(block);
      left_ = kBlock;
    }
    void* p = next_;
    next_ += size;
    left_ -= size;
    return p;
  }
  void give(void* p) noexcept {
    std::lock_guard lock(mutex_);
    auto* f = static_cast<Free*>(p);
    f->next = free_;
    free_ = f;
  }

 private:
  struct Free {
    Free* next;
  };
  std::mutex mutex_;
  Free* free_ = nullptr;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

ObjectSlots& object_slots() {
  static ObjectSlots* slots = new ObjectSlots;  // never destroyed: objects may outlive statics
  return *slots;
}

}  // namespace

// Under AddressSanitizer objects come from the global allocator, so that a use after free
// is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define CROWNS_OBJECT_SLOTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CROWNS_OBJECT_SLOTS 0
#endif
#endif
#ifndef CROWNS_OBJECT_SLOTS
#define CROWNS_OBJECT_SLOTS 1
#endif
constexpr bool kObjectSlots = CROWNS_OBJECT_SLOTS == 1;

void* GameObject::operator new(std::size_t size, std::align_val_t align) {
  // Every slot is a whole object: sizeof is a multiple of the alignment, 64.
  if (!kObjectSlots || size != sizeof(GameObject) || static_cast<std::size_t>(align) != alignof(GameObject))
    return ::operator new(size, align);
  return object_slots().take(size);
}

void GameObject::operator delete(void* p, std::size_t size, std::align_val_t align) noexcept {
  if (p == nullptr) return;
  if (!kObjectSlots || size != sizeof(GameObject) || static_cast<std::size_t>(align) != alignof(GameObject)) {
    ::operator delete(p, align);  // the unsized form: clang leaves sized deallocation off
    return;
  }
  object_slots().give(p);
}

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

Placement placement_of(const GameObject& obj) {
  Placement parent;
  if (obj.parent() != nullptr) parent = placement_of(*obj.parent());
  Placement p;
  p.x = parent.x + parent.scale.x * (obj.rect.x + obj.local_position.x);
  p.y = parent.y + parent.scale.y * (obj.rect.y - obj.local_position.y);
  p.scale =
      Vec3{parent.scale.x * obj.local_scale.x, parent.scale.y * obj.local_scale.y, parent.scale.z * obj.local_scale.z};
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

namespace {

// A walk over a long list of children reads one cache line of each (see GameObject), and
// the children lie apart in memory, each beside its own subtree: asked for some way
// ahead, the lines of the next ones arrive while this one is looked at, rather than one
// after another, and a list of thousands costs per row what a short one does.
inline void prefetch_ahead(const std::vector<std::unique_ptr<GameObject>>& list, std::size_t i) {
  constexpr std::size_t kAhead = 16;
  if (i + kAhead < list.size()) __builtin_prefetch(list[i + kAhead].get(), 0, 1);
}

}  // namespace

float ScrollView::content_height() const {
  const auto& children = game_object().children();
  if (children.empty()) return 0;
  const GameObject& content = *children.front();
  // A row is going when it or the content (or one above it) is: the content's part is
  // looked at once, not again for every row.
  if (content.destroy_pending()) return 0;
  float bottom = 0;
  const auto& rows = content.children();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    prefetch_ahead(rows, i);
    const GameObject& row = *rows[i];
    if (!row.active_self() || row.destroy_asked()) continue;
    bottom = std::max(bottom, row.rect.y + row.rect.h * row.local_scale.y);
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
  // At the top (or above it) the bound below is 0 whatever the content: it is not measured.
  offset = offset <= 0 ? 0.0f : std::clamp(offset, 0.0f, max_offset());
  const auto& children = game_object().children();
  if (!children.empty()) children.front()->local_position.y = offset;
}

void LayoutGroup::arrange() const {
  const bool across = direction == Direction::horizontal;
  float at = padding;
  const auto& children = game_object().children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    prefetch_ahead(children, i);
    GameObject* const child = children[i].get();
    if (!child->active_self()) continue;
    if (child->has_canvas())
      if (const Canvas* c = child->get<Canvas>(); c != nullptr && !c->enabled) continue;
    // Written only when it moves: an unchanged list dirties none of its rows' memory.
    if (float& place = across ? child->rect.x : child->rect.y; place != at) place = at;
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
  if (dynamic_cast<const Canvas*>(&ref) != nullptr) canvas_ = true;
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
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& p) { return p.get() == child; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<GameObject> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  engine_->note_tree_change();
  return out;
}

}  // namespace crowns::engine
