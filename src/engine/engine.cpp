// The frame loop, the object tree and the routines.
//
// [SECTION] Construction and clock
// [SECTION] Frame loop
// [SECTION] Objects
// [SECTION] Scenes
// [SECTION] Routines
// [SECTION] Controls and notifications

#include "engine/engine.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "engine/log.hpp"
#include "engine/widgets.hpp"

namespace crowns::engine {

namespace {
// Frame and fixed-step times are sums of doubles; compare them with a little slack so
// that 50 steps of 0.02 s land exactly on one second.
constexpr double kTimeSlack = 1e-9;

// A callback that throws is written to the log and the frame goes on: one component's
// fault must not stop the others or the loop.
template <class F>
void guarded(const Component& c, const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log().error("{} of {} on \"{}\" failed: {}", what, c.type_name().empty() ? "a component" : c.type_name(),
                c.game_object().name(), e.what());
  } catch (...) {
    log().error("{} of {} on \"{}\" failed", what, c.type_name().empty() ? "a component" : c.type_name(),
                c.game_object().name());
  }
}
}  // namespace

// ---- [SECTION] Construction and clock ----------------------------------------------

Engine::Engine(EngineConfig config, const ComponentRegistry& registry, TimeSource& time, UtcClock& utc)
    : config_(std::move(config)),
      registry_(registry),
      time_(time),
      utc_(utc),
      resources_(config_.assets_dir / "Resources", registry),
      time_scale_(config_.time_scale),
      last_real_(time.now()),
      target_frame_rate_(config_.target_frame_rate) {}

Engine::~Engine() {
  // Tear down in a defined order: routines first (their frames may refer to
  // components), then the objects.
  for (auto& slot : routines_)
    if (slot->handle) slot->handle.destroy();
  routines_.clear();
  components_.clear();
  pending_start_.clear();
  roots_.clear();
}

// ---- [SECTION] Frame loop ----------------------------------------------------------

void Engine::run_frame() {
  const double now = time_.now();
  // The cap applies to real time, so a scaled run stays exactly that much faster.
  frame_dt_ = std::min(std::max(0.0, now - last_real_), config_.max_frame_delta) * time_scale_;
  last_real_ = now;
  frame_time_ += frame_dt_;
  ++frame_count_;

  // Pumps, then the routines whose awaited value they delivered.
  pumping_ = true;
  for (std::size_t i = 0; i < pumps_.size(); ++i) {
    Pump& p = *pumps_[i];  // stays put when a pump adds others
    if (!p.removed) p.fn();
  }
  pumping_ = false;
  std::erase_if(pumps_, [](const auto& p) { return p->removed; });
  resume_where([](const RoutineSlot& s) { return s.wait == RoutineSlot::Wait::external && s.external_ready; });

  // Fixed steps up to the frame's time.
  run_fixed_steps();

  // Frame updates.
  start_pending();
  run_updates();

  // Routines whose waits are over.
  const long long frame = frame_count_;
  const double t = frame_time_;
  resume_where([frame, t](const RoutineSlot& s) {
    if (s.wait == RoutineSlot::Wait::frame) return frame >= s.wake_frame;
    if (s.wait == RoutineSlot::Wait::time) return frame >= s.wake_frame && t + kTimeSlack >= s.wake_time;
    return false;
  });

  // Deferred destroys and the scene load; then the places that layout groups give.
  end_of_frame();
  apply_layouts();

  // Render.
  if (render_) render_();
}

int Engine::add_pump(Hook h) {
  auto p = std::make_unique<Pump>();
  p->id = ++last_pump_id_;
  p->fn = std::move(h);
  pumps_.push_back(std::move(p));
  return last_pump_id_;
}

void Engine::remove_pump(int id) {
  // A pump that removes itself is still running: it goes once the pumps are done.
  for (auto& p : pumps_)
    if (p->id == id) p->removed = true;
  if (!pumping_) std::erase_if(pumps_, [](const auto& p) { return p->removed; });
}

void Engine::refresh_stepping() {
  if (!stepping_stale_) return;
  // Only the components whose steps do something, in creation order: the rest are not
  // looked at in a frame, so that a tree of plain widgets costs nothing per frame.
  updating_.clear();
  fixed_updating_.clear();
  for (Component* c : components_) {
    if (c->destroyed_) continue;
    if (c->has_update_) updating_.push_back(c);
    if (c->has_fixed_update_) fixed_updating_.push_back(c);
  }
  stepping_stale_ = false;
}

void Engine::run_fixed_steps() {
  while (static_cast<double>(fixed_steps_ + 1) * kFixedStep <= frame_time_ + kTimeSlack) {
    start_pending();
    ++fixed_steps_;
    fixed_time_ = static_cast<double>(fixed_steps_) * kFixedStep;
    in_fixed_step_ = true;
    // Components made during a step take their first step in the next one.
    refresh_stepping();
    const std::size_t n = fixed_updating_.size();
    for (std::size_t i = 0; i < n; ++i) {
      Component* c = fixed_updating_[i];
      if (!c->has_fixed_update_ || c->destroyed_ || !c->started_ || !c->enabled_ || !c->object_->active_in_hierarchy())
        continue;
      guarded(*c, "fixed step", [c] { c->fixed_update(); });
      if (!c->has_fixed_update_) stepping_stale_ = true;
    }
    in_fixed_step_ = false;
  }
}

void Engine::run_updates() {
  refresh_stepping();
  const std::size_t n = updating_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = updating_[i];
    if (!c->has_update_ || c->destroyed_ || !c->started_ || !c->enabled_ || !c->object_->active_in_hierarchy())
      continue;
    guarded(*c, "frame update", [c] { c->update(); });
    if (!c->has_update_) stepping_stale_ = true;
  }
}

void Engine::start_pending() {
  // Starting a component may create more; keep going until nothing new can start.
  // Components on inactive objects wait until their object becomes active: until the tree
  // changes, another look at them finds them waiting still.
  if (pending_start_.empty() || (!pending_added_ && pending_seen_ == tree_revision_)) return;
  while (!pending_start_.empty()) {
    std::vector<Component*> batch;
    batch.swap(pending_start_);
    std::vector<Component*> waiting;
    bool progressed = false;
    for (Component* c : batch) {
      if (c->destroyed_ || c->object_->destroy_pending()) continue;
      if (!c->enabled_ || !c->object_->active_in_hierarchy()) {
        waiting.push_back(c);
        continue;
      }
      c->started_ = true;
      progressed = true;
      guarded(*c, "start", [c] { c->start(); });
    }
    pending_start_.insert(pending_start_.begin(), waiting.begin(), waiting.end());
    if (!progressed) break;
  }
  pending_added_ = false;
  pending_seen_ = tree_revision_;
}

void Engine::advance(double engine_seconds) {
  auto* manual = dynamic_cast<ManualTimeSource*>(&time_);
  assert(manual != nullptr && "Engine::advance needs a ManualTimeSource");
  if (manual == nullptr || engine_seconds <= 0) return;
  const double target = frame_time_ + engine_seconds;
  const double per_frame = time_scale_ / std::max(1, target_frame_rate_);
  while (frame_time_ + kTimeSlack < target && !quit_requested_) {
    const double step = std::min(per_frame, target - frame_time_);
    manual->advance(step / time_scale_);
    run_frame();
  }
}

void Engine::run_paced_frame() {
  using clock = std::chrono::steady_clock;
  const auto interval =
      std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / std::max(1, target_frame_rate_)));
  const auto now = clock::now();
  if (!paced_ || now - deadline_ > interval) {
    deadline_ = now;  // first frame, or fell behind (a long frame): do not race to catch up
    paced_ = true;
  } else if (now < deadline_) {
    if (idle_wait_)
      idle_wait_(deadline_);
    else
      std::this_thread::sleep_until(deadline_);
  }
  deadline_ += interval;
  run_frame();
}

int Engine::run() {
  while (!quit_requested_) run_paced_frame();
  shutdown();
  return exit_code_;
}

void Engine::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  for (auto& h : shutdown_) h();
}

void Engine::quit(int code) {
  quit_requested_ = true;
  exit_code_ = code;
}

// ---- [SECTION] Objects --------------------------------------------------------------

GameObject& Engine::create_object(std::string name, GameObject* parent) {
  auto obj = std::make_unique<GameObject>(*this, std::move(name));
  obj->awake_ = true;
  GameObject& ref = *obj;
  if (parent != nullptr) {
    parent->add_child(std::move(obj));
  } else {
    roots_.push_back(Root{std::move(obj), false});
    note_tree_change();
  }
  return ref;
}

namespace {
GameObject* find_in(const GameObject& obj, std::string_view name) {
  if (!obj.active_self() || obj.destroy_pending()) return nullptr;
  if (obj.name() == name) return const_cast<GameObject*>(&obj);
  for (const auto& child : obj.children())
    if (GameObject* g = find_in(*child, name)) return g;
  return nullptr;
}
void visit(GameObject& obj, const std::function<void(GameObject&)>& fn) {
  fn(obj);
  for (std::size_t i = 0; i < obj.children().size(); ++i) visit(*obj.children()[i], fn);
}
}  // namespace

GameObject* Engine::find(std::string_view name) const {
  // The loaded scene first, then the persistent objects.
  for (int pass = 0; pass < 2; ++pass)
    for (const Root& r : roots_)
      if (r.persistent == (pass == 1))
        if (GameObject* g = find_in(*r.obj, name)) return g;
  return nullptr;
}

void Engine::for_each_object(const std::function<void(GameObject&)>& fn) const {
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 0; i < roots_.size(); ++i)
      if (roots_[i].persistent == (pass == 1)) visit(*roots_[i].obj, fn);
}

void Engine::apply_layouts() {
  // A group inside a group is placed first by its parent, then places its own children:
  // the groups in the tree's order, found again only when the tree changed.
  if (layouts_seen_ != tree_revision_) {
    layout_groups_.clear();
    for_each_object([this](GameObject& obj) {
      if (const auto* group = obj.get<LayoutGroup>()) layout_groups_.push_back(group);
    });
    layouts_seen_ = tree_revision_;
  }
  for (const LayoutGroup* group : layout_groups_)
    if (group->game_object().active_in_hierarchy()) group->arrange();
}

void Engine::destroy(GameObject& obj) {
  if (obj.destroying_) return;
  obj.destroying_ = true;
  pending_destroy_.push_back(&obj);
}

void Engine::dont_destroy_on_load(GameObject& obj) {
  note_tree_change();
  if (obj.parent() != nullptr) {
    std::unique_ptr<GameObject> owned = obj.parent()->detach_child(&obj);
    roots_.push_back(Root{std::move(owned), true});
    return;
  }
  for (Root& r : roots_)
    if (r.obj.get() == &obj) r.persistent = true;
}

bool Engine::is_persistent(const GameObject& obj) const {
  const GameObject* top = &obj;
  while (top->parent() != nullptr) top = top->parent();
  for (const Root& r : roots_)
    if (r.obj.get() == top) return r.persistent;
  return false;
}

void Engine::register_component(Component& c) {
  components_.push_back(&c);
  stepping_stale_ = true;
  pending_start_.push_back(&c);
  pending_added_ = true;
}

void Engine::awake_tree(GameObject& root) {
  // Collect first: an awake may move its object (dont_destroy_on_load) or destroy it.
  std::vector<GameObject*> objects;
  visit(root, [&](GameObject& o) { objects.push_back(&o); });
  std::vector<Component*> fresh;
  for (GameObject* o : objects) {
    o->awake_ = true;
    for (auto& c : o->components_) {
      register_component(*c);
      fresh.push_back(c.get());
    }
  }
  for (Component* c : fresh)
    if (!c->destroyed_) guarded(*c, "awake", [c] { c->awake(); });
}

void Engine::end_of_frame() {
  while (!pending_destroy_.empty()) destroy_pending();
  compact();
  if (!pending_scene_.empty()) {
    std::string name = std::move(pending_scene_);
    pending_scene_.clear();
    try {
      Layout layout = parse_layout(scene_file(name), registry_, persistent_handlers());
      replace_scene(layout, name);
    } catch (const std::exception& e) {
      log().error("scene \"{}\" not loaded: {}", name, e.what());
    }
    compact();
  }
}

void Engine::destroy_components(GameObject& o) {
  o.destroying_ = true;
  for (auto& c : o.components_) {
    if (c->destroyed_) continue;
    stop_routines(*c);
    if (o.awake_) guarded(*c, "destroy", [&c] { c->on_destroy(); });
    c->destroyed_ = true;
  }
}

void Engine::destroy_now(GameObject& obj) {
  std::vector<GameObject*> subtree;
  visit(obj, [&](GameObject& o) { subtree.push_back(&o); });
  std::unordered_set<GameObject*> gone(subtree.begin(), subtree.end());
  std::erase_if(pending_destroy_, [&](GameObject* g) { return gone.count(g) != 0; });

  for (GameObject* o : subtree) destroy_components(*o);
  components_dirty_ = true;
  std::unique_ptr<GameObject> owned = take_from_tree(obj);
  // Components must leave the live lists before their memory goes.
  compact();
  owned.reset();
}

void Engine::destroy_pending() {
  // Every object asked for in this frame goes in one pass, so that a thousand rows cost a
  // thousand times one row: one walk of the live lists, one pass over each parent's
  // children. An on_destroy that asks for more destroys leaves them for the next pass.
  std::vector<GameObject*> batch;
  batch.swap(pending_destroy_);
  const std::unordered_set<const GameObject*> asked(batch.begin(), batch.end());
  std::vector<GameObject*> tops;  // the asked-for objects with no asked-for ancestor
  for (GameObject* g : batch) {
    bool covered = false;
    for (const GameObject* up = g->parent(); up != nullptr && !covered; up = up->parent())
      covered = asked.count(up) != 0;
    if (!covered) tops.push_back(g);
  }
  std::unordered_set<GameObject*> gone;
  for (GameObject* top : tops) {
    std::vector<GameObject*> subtree;
    visit(*top, [&](GameObject& o) { subtree.push_back(&o); });
    for (GameObject* o : subtree) {
      gone.insert(o);
      destroy_components(*o);
    }
  }
  // What an on_destroy asked for inside these subtrees goes with them.
  std::erase_if(pending_destroy_, [&](GameObject* g) { return gone.count(g) != 0; });
  components_dirty_ = true;

  std::vector<std::unique_ptr<GameObject>> owned;
  std::unordered_set<GameObject*> parents;
  std::unordered_set<GameObject*> top_set(tops.begin(), tops.end());
  for (GameObject* top : tops)
    if (top->parent() != nullptr) parents.insert(top->parent());
  for (GameObject* parent : parents) {
    auto& kids = parent->children_;
    for (auto& k : kids)
      if (top_set.count(k.get()) != 0) {
        k->parent_ = nullptr;
        owned.push_back(std::move(k));
      }
    std::erase_if(kids, [](const std::unique_ptr<GameObject>& k) { return k == nullptr; });
  }
  for (auto& r : roots_)
    if (r.obj && top_set.count(r.obj.get()) != 0) owned.push_back(std::move(r.obj));
  std::erase_if(roots_, [](const Root& r) { return r.obj == nullptr; });
  note_tree_change();
  // Components must leave the live lists before their memory goes.
  compact();
  owned.clear();
}

std::unique_ptr<GameObject> Engine::take_from_tree(GameObject& obj) {
  if (obj.parent() != nullptr) return obj.parent()->detach_child(&obj);
  for (auto it = roots_.begin(); it != roots_.end(); ++it) {
    if (it->obj.get() == &obj) {
      std::unique_ptr<GameObject> owned = std::move(it->obj);
      roots_.erase(it);
      note_tree_change();
      return owned;
    }
  }
  return nullptr;
}

void Engine::compact() {
  if (components_dirty_) {
    std::erase_if(components_, [](Component* c) { return c->destroyed_; });
    std::erase_if(pending_start_, [](Component* c) { return c->destroyed_; });
    components_dirty_ = false;
    stepping_stale_ = true;
    note_tree_change();
  }
  // Finished or stopped routines leave once they are not running.
  for (auto& slot : routines_) {
    if ((slot->finished || slot->owner == nullptr) && slot->handle) {
      if (slot->error) {
        try {
          std::rethrow_exception(slot->error);
        } catch (const std::exception& e) {
          log().error("routine ended by an error: {}", e.what());
        } catch (...) {
          log().error("routine ended by an unknown error");
        }
      }
      auto h = slot->handle;
      slot->handle = {};
      h.destroy();
    }
  }
  std::erase_if(routines_, [](const auto& s) { return !s->handle; });
}

// ---- [SECTION] Scenes ---------------------------------------------------------------

std::filesystem::path Engine::scene_file(const std::string& name) const {
  return config_.assets_dir / "scenes" / (name + ".json");
}

void Engine::load_scene(std::string name) { pending_scene_ = std::move(name); }

void Engine::load_scene_now(const std::string& name) {
  Layout layout = parse_layout(scene_file(name), registry_, persistent_handlers());
  replace_scene(layout, name);
  compact();
}

std::vector<std::string> Engine::persistent_handlers() const {
  std::vector<std::string> names;
  for (const Root& r : roots_) {
    if (!r.persistent) continue;
    visit(*r.obj, [&](GameObject& o) {
      for (const auto& c : o.components())
        for (const Handler& h : c->handlers()) names.emplace_back(h.name);
    });
  }
  return names;
}

void Engine::replace_scene(const Layout& layout, const std::string& name) {
  std::vector<GameObject*> doomed;
  for (const Root& r : roots_)
    if (!r.persistent) doomed.push_back(r.obj.get());
  for (GameObject* g : doomed) destroy_now(*g);
  scene_name_ = name;
  // The whole scene exists before the first awake, so awake can find any object in it.
  std::vector<GameObject*> fresh;
  for (const ObjectDesc& d : layout.objects) fresh.push_back(&build(d, nullptr));
  for (GameObject* g : fresh) awake_tree(*g);
}

GameObject& Engine::instantiate(const ObjectDesc& desc, GameObject* parent) {
  GameObject& root = build(desc, parent);
  if (parent == nullptr || parent->awake_) awake_tree(root);
  return root;
}

namespace {
Colour colour_of(const nlohmann::json& j, Colour fallback) {
  if (!j.is_array() || j.size() != 4) return fallback;
  return Colour{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()};
}
Binding binding_of(const nlohmann::json& j) {
  if (j.is_string()) return Binding{j.get<std::string>(), ""};
  if (j.is_object() && j.contains("arg"))
    return Binding{j.value("handler", ""), j.value("target", ""), j.value("arg", "")};
  if (j.is_object()) return Binding{j.value("handler", ""), j.value("target", "")};
  return {};
}
}  // namespace

GameObject& Engine::build(const ObjectDesc& desc, GameObject* parent) {
  auto owned = std::make_unique<GameObject>(*this, desc.name);
  GameObject& obj = *owned;
  obj.active_ = desc.active;
  obj.rect = desc.rect;
  obj.local_position = desc.position;
  obj.local_scale = desc.scale;
  if (parent != nullptr) {
    parent->add_child(std::move(owned));
  } else {
    roots_.push_back(Root{std::move(owned), false});
    note_tree_change();
  }
  // Widgets are built in a fixed order so that a front end can rely on it.
  const nlohmann::json& w = desc.widgets;
  auto add = [&](std::unique_ptr<Component> c, const char* kind) { obj.add_component(std::move(c), kind); };
  if (w.contains("canvas")) {
    auto c = std::make_unique<Canvas>();
    c->enabled = w["canvas"].value("enabled", true);
    c->sort_order = w["canvas"].value("order", 0);
    add(std::move(c), "canvas");
  }
  if (w.contains("image")) {
    auto c = std::make_unique<Image>();
    const auto& j = w["image"];
    if (j.contains("picture")) c->picture = resources_.picture(j["picture"].get<std::string>());
    c->colour = colour_of(j.value("colour", nlohmann::json()), Colour{});
    add(std::move(c), "image");
  }
  if (w.contains("label")) {
    auto c = std::make_unique<Label>();
    const auto& j = w["label"];
    c->text = j.value("text", "");
    c->colour = colour_of(j.value("colour", nlohmann::json()), Colour{0, 0, 0, 1});
    c->font_size = j.value("size", 36.0f);
    c->align = j.value("align", "center");
    add(std::move(c), "label");
  }
  if (w.contains("button")) {
    auto c = std::make_unique<Button>();
    const auto& j = w["button"];
    c->interactable = j.value("interactable", true);
    c->normal_colour = colour_of(j.value("colour", nlohmann::json()), Colour{});
    c->on_click = binding_of(j.value("on_click", nlohmann::json()));
    c->on_refused = binding_of(j.value("on_refused", nlohmann::json()));
    add(std::move(c), "button");
  }
  if (w.contains("toggle")) {
    auto c = std::make_unique<Toggle>();
    const auto& j = w["toggle"];
    c->is_on = j.value("on", false);
    c->normal_colour = colour_of(j.value("colour", nlohmann::json()), Colour{});
    c->on_change = binding_of(j.value("on_change", nlohmann::json()));
    add(std::move(c), "toggle");
  }
  if (w.contains("dropdown")) {
    auto c = std::make_unique<Dropdown>();
    const auto& j = w["dropdown"];
    c->options = j.value("options", std::vector<std::string>{});
    c->value = j.value("value", 0);
    c->on_change = binding_of(j.value("on_change", nlohmann::json()));
    add(std::move(c), "dropdown");
  }
  if (w.contains("input")) {
    auto c = std::make_unique<InputField>();
    const auto& j = w["input"];
    c->text = j.value("text", "");
    c->placeholder = j.value("placeholder", "");
    c->interactable = j.value("interactable", true);
    c->on_end_edit = binding_of(j.value("on_end_edit", nlohmann::json()));
    add(std::move(c), "input");
  }
  if (w.contains("slider")) {
    auto c = std::make_unique<Slider>();
    const auto& j = w["slider"];
    c->min = j.value("min", 0.0f);
    c->max = j.value("max", 1.0f);
    c->value = j.value("value", 0.0f);
    add(std::move(c), "slider");
  }
  if (w.contains("layout")) {
    auto c = std::make_unique<LayoutGroup>();
    const auto& j = w["layout"];
    c->direction = j.value("direction", "horizontal") == "vertical" ? LayoutGroup::Direction::vertical
                                                                    : LayoutGroup::Direction::horizontal;
    c->spacing = j.value("spacing", 0.0f);
    c->padding = j.value("padding", 0.0f);
    add(std::move(c), "layout");
  }
  if (w.contains("scroll")) add(std::make_unique<ScrollView>(), "scroll");
  if (w.contains("animator")) {
    auto c = std::make_unique<Animator>();
    for (const auto& [k, v] : w["animator"].items()) c->params[k] = v.get<bool>();
    add(std::move(c), "animator");
  }
  for (const std::string& type : desc.components) add(registry_.make(type), type.c_str());
  for (const ObjectDesc& child : desc.children) build(child, &obj);
  return obj;
}

// ---- [SECTION] Routines -------------------------------------------------------------

void Engine::start_routine(Component& owner, Routine r) {
  if (!r || owner.destroyed_ || owner.object_->destroy_pending()) return;
  Routine::Handle h = r.release();
  auto slot = std::make_unique<RoutineSlot>();
  slot->handle = h;
  slot->owner = &owner;
  h.promise().slot = slot.get();
  h.promise().engine = this;
  RoutineSlot& ref = *slot;
  routines_.push_back(std::move(slot));
  resume(ref);
}

void Engine::resume(RoutineSlot& slot) {
  slot.wait = RoutineSlot::Wait::none;
  slot.handle.resume();
}

void Engine::resume_where(const std::function<bool(const RoutineSlot&)>& ready) {
  // Routines started while resuming are appended and wait for a later pass.
  const std::size_t n = routines_.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineSlot& s = *routines_[i];
    if (!s.handle || s.finished || s.owner == nullptr) continue;
    if (ready(s)) resume(s);
  }
  compact();
}

void Engine::stop_routines(const Component& owner) {
  // A routine may stop its own owner's routines while it runs; its frame is destroyed
  // at the next compaction, after it has suspended, never under its own feet.
  for (auto& slot : routines_)
    if (slot->owner == &owner) slot->owner = nullptr;
}

std::size_t Engine::routine_count() const {
  return static_cast<std::size_t>(std::count_if(routines_.begin(), routines_.end(), [](const auto& s) {
    return s->handle && !s->finished && s->owner != nullptr;
  }));
}

void Engine::schedule_wait_time(RoutineSlot& slot, double seconds) {
  slot.wait = RoutineSlot::Wait::time;
  slot.wake_time = precise_time() + seconds;
  slot.wake_frame = frame_count_ + 1;
}

void Engine::schedule_next_frame(RoutineSlot& slot) {
  slot.wait = RoutineSlot::Wait::frame;
  slot.wake_frame = frame_count_ + 1;
}

void WaitSeconds::await_suspend(Routine::Handle h) const {
  h.promise().engine->schedule_wait_time(*h.promise().slot, seconds);
}

void NextFrame::await_suspend(Routine::Handle h) const { h.promise().engine->schedule_next_frame(*h.promise().slot); }

// ---- [SECTION] Controls and notifications -------------------------------------------

namespace {
bool takes_arg(const Component& c, std::string_view name) {
  for (const Handler& h : c.handlers())
    if (h.name == name) return h.call_with != nullptr;
  return false;
}
}  // namespace

bool Engine::invoke_on(GameObject& obj, std::string_view handler, std::string* why, const std::string* arg) {
  for (const auto& c : obj.components()) {
    if (c->destroyed_ || !c->has_handler(handler)) continue;
    if (arg != nullptr && !takes_arg(*c, handler)) {
      if (why != nullptr) *why = "the handler \"" + std::string(handler) + "\" takes no argument";
      return false;
    }
    guarded(*c, "handler", [&] { c->invoke(handler, arg); });
    return true;
  }
  if (why != nullptr) *why = "\"" + obj.name() + "\" publishes no handler \"" + std::string(handler) + "\"";
  return false;
}

bool Engine::invoke(const Binding& b, std::string* why) {
  if (b.empty()) {
    if (why != nullptr) *why = "the control is bound to no handler";
    return false;
  }
  if (!b.target.empty()) {
    GameObject* target = find(b.target);
    if (target == nullptr) {
      if (why != nullptr) *why = "no active object \"" + b.target + "\"";
      return false;
    }
    return invoke_on(*target, b.handler, why, b.has_arg ? &b.arg : nullptr);
  }
  const std::size_t n = components_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c->destroyed_ || !c->object_->active_in_hierarchy() || !c->has_handler(b.handler)) continue;
    if (b.has_arg && !takes_arg(*c, b.handler)) {
      if (why != nullptr) *why = "the handler \"" + b.handler + "\" takes no argument";
      return false;
    }
    guarded(*c, "handler", [&] { c->invoke(b.handler, b.has_arg ? &b.arg : nullptr); });
    return true;
  }
  if (why != nullptr) *why = "no active component publishes handler \"" + b.handler + "\"";
  return false;
}

void Engine::notify_pause(bool paused) {
  const std::size_t n = components_.size();
  for (std::size_t i = 0; i < n; ++i)
    if (!components_[i]->destroyed_ && components_[i]->started_)
      guarded(*components_[i], "pause", [&] { components_[i]->on_application_pause(paused); });
}

void Engine::notify_focus(bool focused) {
  const std::size_t n = components_.size();
  for (std::size_t i = 0; i < n; ++i)
    if (!components_[i]->destroyed_ && components_[i]->started_)
      guarded(*components_[i], "focus", [&] { components_[i]->on_application_focus(focused); });
}

}  // namespace crowns::engine
