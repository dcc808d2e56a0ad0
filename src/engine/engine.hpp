#pragma once
// The runtime's core: the object tree of the loaded scene and the persistent objects,
// the frame loop with its fixed step, the engine clock, routines, and the hooks the
// services and front ends plug into.
//
// Order inside one frame, first to last:
//   - pumps (finished HTTP transfers, the inbound-message inbox), then routines whose
//     Pending value arrived
//   - fixed steps of 0.02 s, caught up to the frame's time (starting new components first)
//   - frame updates (starting new components first)
//   - routines whose waits are over
//   - deferred destroys and the scene load, then the layout groups place their children
//   - render
//   - sleep to the frame deadline (only in run(); tests step frames without sleeping)

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>
#include <cassert>

#include "engine/object.hpp"
#include "engine/resources.hpp"
#include "engine/routine.hpp"
#include "engine/scene.hpp"
#include "engine/time.hpp"

namespace crowns::engine {

class LayoutGroup;

struct EngineConfig {
  std::filesystem::path assets_dir;  // holds scenes/ and Resources/
  double time_scale = 1.0;
  int target_frame_rate = 60;
  // The most real time one frame moves the engine clock by, before the time scale: a
  // frame that blocked for seconds (a connect) must not end every engine-clock wait at
  // once. The shipped setting engine.max_frame_delta holds the same value.
  double max_frame_delta = 0.3333;
};

class Engine {
 public:
  static constexpr double kFixedStep = 0.02;

  Engine(EngineConfig config, const ComponentRegistry& registry, TimeSource& time, UtcClock& utc);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Clock ----
  // Seconds since start on the engine clock: the fixed step's time during a fixed step,
  // otherwise the frame's start time.
  float time() const { return static_cast<float>(precise_time()); }
  double precise_time() const { return in_fixed_step_ ? fixed_time_ : frame_time_; }
  float delta_time() const { return static_cast<float>(in_fixed_step_ ? kFixedStep : frame_dt_); }
  long long frame_count() const { return frame_count_; }
  long long fixed_step_count() const { return fixed_steps_; }
  double time_scale() const { return time_scale_; }
  void set_time_scale(double s) { time_scale_ = s; }
  double max_frame_delta() const { return config_.max_frame_delta; }
  UtcClock& utc() const { return utc_; }

  // ---- Frame loop ----
  void run_frame();                     // one frame now, no sleeping
  void advance(double engine_seconds);  // with a ManualTimeSource: every frame that time holds
  void run_paced_frame();               // sleeps to the frame deadline, then one frame
  int run();                            // paced loop until quit(); returns the exit code
  void shutdown();                      // the shutdown hooks, once
  void quit(int code = 0);
  bool quitting() const { return quit_requested_; }
  int exit_code() const { return exit_code_; }

  // Recorded platform settings; the desktop window applies what it can.
  void set_target_frame_rate(int fps) { target_frame_rate_ = fps; }
  int target_frame_rate() const { return target_frame_rate_; }
  void set_sleep_timeout(int v) { sleep_timeout_ = v; }
  int sleep_timeout() const { return sleep_timeout_; }
  void set_vsync_count(int v) { vsync_count_ = v; }
  int vsync_count() const { return vsync_count_; }
  void set_run_in_background(bool v) { run_in_background_ = v; }
  bool run_in_background() const { return run_in_background_; }

  // ---- Objects ----
  GameObject& create_object(std::string name, GameObject* parent = nullptr);
  GameObject* find(std::string_view name) const;  // active in hierarchy only
  void destroy(GameObject& obj);                  // at the end of the frame
  void dont_destroy_on_load(GameObject& obj);
  bool is_persistent(const GameObject& obj) const;
  GameObject& instantiate(const ObjectDesc& desc, GameObject* parent = nullptr);
  // Depth-first visit of every live object (active or not), scene roots first.
  void for_each_object(const std::function<void(GameObject&)>& fn) const;
  const ComponentRegistry& registry() const { return registry_; }
  // A number that changes whenever the tree's shape does (objects or components come or
  // go, move, are renamed, activated or deactivated, enabled or disabled): a front end
  // keeps what it learnt from a walk of the tree until it changes.
  std::uint64_t tree_revision() const { return tree_revision_; }
  void note_tree_change() { ++tree_revision_; }
  // Every layout group of an object active in hierarchy places its children (step 5 of
  // each frame; a front end may call it again after changing what is shown).
  void apply_layouts();

  // ---- Scenes ----
  void load_scene(std::string name);             // at the end of this frame
  void load_scene_now(const std::string& name);  // start-up: throws LayoutError
  const std::string& scene_name() const { return scene_name_; }
  std::filesystem::path scene_file(const std::string& name) const;

  // ---- Resources ----
  Resources& resources() { return resources_; }

  // ---- Routines ----
  void start_routine(Component& owner, Routine r);
  void stop_routines(const Component& owner);
  std::size_t routine_count() const;
  WaitSeconds wait_seconds(double s) const { return WaitSeconds{s}; }
  NextFrame next_frame() const { return NextFrame{}; }

  // ---- Services: platform pieces the front end provides (settings, preferences, HTTP) ----
  template <class T>
  void provide(T& service) {
    services_[std::type_index(typeid(T))] = const_cast<void*>(static_cast<const void*>(&service));
  }
  template <class T>
  T* find_service() const {
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second);
  }
  template <class T>
  T& service() const {
    T* s = find_service<T>();
    assert(s != nullptr && "service not provided by the front end");
    return *s;
  }

  // ---- Hooks ----
  using Hook = std::function<void()>;
  // Returns an id for remove_pump(); a pump may be removed, or others added, while the
  // pumps run.
  int add_pump(Hook h);
  void remove_pump(int id);
  void set_render(Hook h) { render_ = std::move(h); }
  // How the paced loop waits for the next frame's deadline: a window waits for its events
  // until then, so that input starts the next frame at once. Unset: it sleeps.
  using IdleWait = std::function<void(std::chrono::steady_clock::time_point deadline)>;
  void set_idle_wait(IdleWait w) { idle_wait_ = std::move(w); }
  // Called when the frame loop ends (quit): flush logs, preferences.
  void add_shutdown(Hook h) { shutdown_.push_back(std::move(h)); }
  void notify_pause(bool paused);
  void notify_focus(bool focused);

  // ---- Controls: the one path by which front ends and scripts press things ----
  // Invokes a binding; returns false with `why` when nothing publishes the handler.
  bool invoke(const Binding& b, std::string* why = nullptr);
  // Invokes a handler on the components of one object (a script's `call`).
  // `arg` is the one text argument of a handler that takes one.
  bool invoke_on(GameObject& obj, std::string_view handler, std::string* why = nullptr,
                 const std::string* arg = nullptr);

  // Internal, used by the awaitables and by GameObject.
  void schedule_wait_time(RoutineSlot& slot, double seconds);
  void schedule_next_frame(RoutineSlot& slot);
  void register_component(Component& c);

 private:
  struct Root {
    std::unique_ptr<GameObject> obj;
    bool persistent = false;
  };
  void start_pending();
  void refresh_stepping();
  void run_fixed_steps();
  void run_updates();
  void resume_where(const std::function<bool(const RoutineSlot&)>& ready);
  void resume(RoutineSlot& slot);
  void end_of_frame();
  void destroy_now(GameObject& obj);
  void destroy_pending();                    // every object asked for so far, in one pass
  void destroy_components(GameObject& obj);  // marks it going; each component's on_destroy
  void awake_tree(GameObject& obj);
  void compact();
  std::unique_ptr<GameObject> take_from_tree(GameObject& obj);
  std::vector<std::string> persistent_handlers() const;
  void replace_scene(const Layout& layout, const std::string& name);
  GameObject& build(const ObjectDesc& desc, GameObject* parent);

  EngineConfig config_;
  const ComponentRegistry& registry_;
  TimeSource& time_;
  UtcClock& utc_;
  Resources resources_;

  std::vector<Root> roots_;
  std::vector<Component*> components_;  // live components in creation order
  // Of those, the ones whose update or fixed_update may do something; rebuilt when
  // components come or go, or one turns out to keep the base's empty step.
  std::vector<Component*> updating_;
  std::vector<Component*> fixed_updating_;
  bool stepping_stale_ = true;
  std::vector<Component*> pending_start_;
  std::vector<GameObject*> pending_destroy_;
  // What no change of the tree can alter is not looked at again: components that wait for
  // their object to become active, and where the layout groups are.
  std::uint64_t tree_revision_ = 0;
  std::uint64_t pending_seen_ = ~std::uint64_t{0};
  bool pending_added_ = false;
  std::vector<const LayoutGroup*> layout_groups_;
  std::uint64_t layouts_seen_ = ~std::uint64_t{0};
  std::vector<std::unique_ptr<RoutineSlot>> routines_;
  bool components_dirty_ = false;

  std::unordered_map<std::type_index, void*> services_;
  // Each pump in a place of its own, so that one running stays put while others are
  // added; a removed one is dropped once the pumps have run.
  struct Pump {
    int id = 0;
    Hook fn;
    bool removed = false;
  };
  std::vector<std::unique_ptr<Pump>> pumps_;
  int last_pump_id_ = 0;
  bool pumping_ = false;
  std::vector<Hook> shutdown_;
  Hook render_;
  IdleWait idle_wait_;

  std::string scene_name_;
  std::string pending_scene_;

  double time_scale_ = 1.0;
  double last_real_ = 0.0;
  double frame_time_ = 0.0;
  double frame_dt_ = 0.0;
  double fixed_time_ = 0.0;
  long long fixed_steps_ = 0;
  long long frame_count_ = 0;
  bool in_fixed_step_ = false;
  bool first_frame_ = true;

  int target_frame_rate_ = 60;
  int sleep_timeout_ = 0;
  int vsync_count_ = 0;
  bool run_in_background_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  bool paced_ = false;
  bool shut_down_ = false;
  bool quit_requested_ = false;
  int exit_code_ = 0;
};

}  // namespace crowns::engine
