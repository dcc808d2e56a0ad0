#pragma once
// Objects and components: the tree the app's screens live in.
//
// An object has a name, a parent, children in order, an active flag and components.
// It is active in hierarchy when it and all its parents are active; only such objects
// are found by name and get their components' callbacks. A component gets, in order:
// awake (on creation), start (before its first fixed step or frame), fixed_update,
// update, the pause/focus notifications, and on_destroy.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/routine.hpp"

namespace crowns::engine {

class Engine;
class GameObject;
class Component;
struct ComponentType;

// A rectangle in layout units, relative to the parent's rectangle's top-left corner.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// Three floats: an object's local position or scale, or a world position.
struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

// World units are layout units / kLayoutUnitsPerWorldUnit, with y pointing up, as in a
// game engine's scene; a 1920-unit tall screen is 19.2 world units tall.
inline constexpr float kLayoutUnitsPerWorldUnit = 100.0f;

// A control's binding to a handler: a name published by some component's handler
// table, optionally on a named object (otherwise the first component that has it).
struct Binding {
  Binding() = default;
  Binding(std::string h, std::string t = {}) : handler(std::move(h)), target(std::move(t)) {}
  Binding(std::string h, std::string t, std::string a)
      : handler(std::move(h)), target(std::move(t)), arg(std::move(a)), has_arg(true) {}
  std::string handler;
  std::string target;
  std::string arg;  // the one text argument, for handlers that take one
  bool has_arg = false;
  bool empty() const { return handler.empty(); }
};

// One entry of a component's handler table: the name the layout binds to, and a call.
// A handler takes no argument (`call`) or one text argument (`call_with`); exactly one
// of the two is set.
struct Handler {
  using Fn = void (*)(Component&);
  using ArgFn = void (*)(Component&, const std::string&);
  std::string_view name;
  Fn call = nullptr;
  ArgFn call_with = nullptr;
};

namespace detail {
template <class>
struct member_class;
template <class C>
struct member_class<void (C::*)()> {
  using type = C;
};
template <class C>
struct member_class<void (C::*)(const std::string&)> {
  using type = C;
};
}  // namespace detail

// handler<&Titlescreen::PreLogin>("PreLogin") makes a table entry without a lambda per entry.
template <auto Member>
constexpr Handler handler(std::string_view name) {
  using C = typename detail::member_class<decltype(Member)>::type;
  return Handler{name, [](Component& c) { (static_cast<C&>(c).*Member)(); }, nullptr};
}

// handler_with<&MainMenu::retry>("retry"): a handler that takes one text argument; a call
// without one passes the empty text.
template <auto Member>
constexpr Handler handler_with(std::string_view name) {
  using C = typename detail::member_class<decltype(Member)>::type;
  return Handler{name, nullptr, [](Component& c, const std::string& a) { (static_cast<C&>(c).*Member)(a); }};
}

class Component {
 public:
  virtual ~Component() = default;
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  virtual void awake() {}
  virtual void start() {}
  // The base's steps do nothing; their first call tells the engine so, and it calls them
  // no more, so that a scene of plain widgets costs nothing per step. An override does
  // not call them.
  virtual void fixed_update() { has_fixed_update_ = false; }
  virtual void update() { has_update_ = false; }
  virtual void on_application_pause(bool /*paused*/) {}
  virtual void on_application_focus(bool /*focused*/) {}
  virtual void on_destroy() {}

  // The handlers this component publishes to the layout's controls and to scripts.
  virtual std::span<const Handler> handlers() const { return {}; }
  bool has_handler(std::string_view name) const;
  // Calls the handler; `arg` is its one text argument, for a handler that takes one.
  // False when there is no such handler, or an argument is given to one that takes none.
  bool invoke(std::string_view name, const std::string* arg = nullptr);

  GameObject& game_object() const { return *object_; }
  Engine& engine() const;
  const std::string& type_name() const { return type_name_; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool on);
  bool started() const { return started_; }

  // Routines owned by this component; they end when it is destroyed.
  void start_routine(Routine r);
  void stop_all_routines();

 private:
  friend class GameObject;
  friend class Engine;
  GameObject* object_ = nullptr;
  std::string type_name_;
  bool enabled_ = true;
  bool started_ = false;
  bool destroyed_ = false;
  bool has_fixed_update_ = true;
  bool has_update_ = true;
};

// Laid out for the frame's walks over long lists of children (a layout group placing its
// rows, a scrolling view measuring them): everything such a walk reads of a child (its
// rectangle and transform, whether it is active or going, its parent, its components)
// sits in the object's first 64 bytes, one cache line, so that a list of thousands of
// rows costs one line per row.
class alignas(64) GameObject {
 public:
  GameObject(Engine& engine, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  const std::string& name() const { return name_; }
  void set_name(std::string n);
  Engine& engine() const { return *engine_; }
  GameObject* parent() const { return parent_; }
  const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }

  bool active_self() const { return active_; }
  bool active_in_hierarchy() const;
  void set_active(bool on);
  // Active in hierarchy and not under a disabled canvas: what a player can see.
  bool shown() const;
  bool destroy_pending() const;

  Rect rect;
  // The local transform: a scale of the object and everything under it, and (below) an
  // offset from the rectangle's place in the parent (layout units, y up).
  Vec3 local_scale{1, 1, 1};

 private:
  // Read by the walks over children, beside the public fields above (see the class note).
  bool active_ = true;
  bool destroying_ = false;  // destroy() was asked; gone at the end of the frame
  bool awake_ = false;       // components are awoken once the whole subtree exists
  bool canvas_ = false;      // one of its components is a Canvas (components stay until the end)
  std::vector<std::unique_ptr<Component>> components_;
  GameObject* parent_ = nullptr;

 public:
  Vec3 local_position;
  // Whether destroy() was asked for this object itself (not for one above it).
  bool destroy_asked() const { return destroying_; }
  // Whether it holds a Canvas: a walk over many rows asks this before it looks for one.
  bool has_canvas() const { return canvas_; }

  // The rectangle in absolute layout units (y down), after every transform above it.
  Rect layout_rect() const;
  // The product of the local scales from the root down to this object.
  Vec3 world_scale() const;
  // The rectangle's top-left corner in world units (y up); setting it moves the local
  // position so that the corner lands there.
  Vec3 world_position() const;
  void set_world_position(Vec3 world);

  // Adds a component; it is awoken at once when the object lives in the engine.
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    add_component(std::move(c), "");
    return ref;
  }
  Component& add_component(std::unique_ptr<Component> c, std::string type_name);

  template <class T>
  T* get() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // A descendant by name, depth first; inactive ones only when asked.
  GameObject* find_in_children(std::string_view name, bool include_inactive = false) const;
  GameObject& add_child(std::unique_ptr<GameObject> child);
  std::unique_ptr<GameObject> detach_child(GameObject* child);

 private:
  friend class Engine;
  // The rest, less looked at every frame.
  Engine* engine_;
  std::string name_;
  std::vector<std::unique_ptr<GameObject>> children_;

 public:
  // Objects live side by side in blocks of their own, not among the strings and
  // components of their subtrees: a long list's rows then lie close together, and a walk
  // over them stays within few pages (see object.cpp).
  static void* operator new(std::size_t size, std::align_val_t align);
  static void operator delete(void* p, std::size_t size, std::align_val_t align) noexcept;
};

}  // namespace crowns::engine
