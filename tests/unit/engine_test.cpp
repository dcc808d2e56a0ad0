// The runtime's rules: finding by name, canvases, the component lifecycle, persistent
// objects, deferred destroy, routines, and the clock under a virtual time source.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/widgets.hpp"
#include "support/engine_fixture.hpp"

using namespace crowns::engine;

namespace {

// Runs a real engine against small JSON scenes and checks what its components saw and did. Most
// tests write a scene into a temporary folder, load it, move time forward and then compare
// counters kept by the components or lines in a shared event list. Components reach that list
// through this pointer, which the fixture sets before it makes the engine and clears after the
// engine is gone. Component types must be registered before a scene naming them is loaded. Time
// moves either by asking the engine to advance through whole frames, or by moving the manual
// source and running one frame of that length.
std::vector<std::string>* g_events = nullptr;

// Drops the event when no fixture is up, so a component can run outside one without writing
// through a stale pointer.
void record(const std::string& e) {
  if (g_events != nullptr) g_events->push_back(e);
}

// Records its lifecycle and counts its steps.
class Probe : public Component {
 public:
  void awake() override { record("awake " + game_object().name()); }
  void start() override {
    record("start " + game_object().name());
    // Copies both counters at the moment of start: 0 proves that no step came before it.
    started_at_fixed = fixed_steps;
    started_at_frame = frames;
  }
  void fixed_update() override {
    ++fixed_steps;
    fixed_times.push_back(engine().time());
  }
  void update() override { ++frames; }
  void on_destroy() override { record("destroy " + game_object().name()); }
  std::span<const Handler> handlers() const override {
    // The returned span owns nothing, so the table is static and outlives the call. Poke is
    // entered as a handler without an argument, Say as one that takes a text.
    static const Handler table[] = {handler<&Probe::Poke>("Poke"), handler_with<&Probe::Say>("Say")};
    return table;
  }
  void Poke() { record("poke " + game_object().name()); }
  void Say(const std::string& what) { record("say " + what); }

  int fixed_steps = 0, frames = 0;
  // -1 means that start has not run, which keeps that case apart from a start at step 0.
  int started_at_fixed = -1, started_at_frame = -1;
  std::vector<float> fixed_times;
};

// Creates a Probe on a new object during its first frame.
class Spawner : public Component {
 public:
  void update() override {
    // The flag limits this to one child however many frames run. The child is made while the
    // engine is in the middle of its updates, which is the case the start order test needs.
    if (!spawned) {
      spawned = true;
      child = &engine().create_object("spawned").add<Probe>();
    }
  }
  bool spawned = false;
  // Null until the first update. The engine owns the component, so the pointer is good only while
  // the spawned object lives.
  Probe* child = nullptr;
};

class Fixture : public test_support::EngineFixture<> {
 protected:
  Fixture() : EngineFixture("engine") {}
  void SetUp() override {
    g_events = &events;
    registry.add<Probe>("Probe");
    registry.add<Spawner>("Spawner");
    open_engine(50);
  }
  void TearDown() override {
    engine.reset();  // the components' last events still find the list
    g_events = nullptr;
  }

  std::vector<std::string> events;
};

}  // namespace

TEST_F(Fixture, FindByNameSeesOnlyObjectsActiveInHierarchy) {
  scene("S", R"({"objects": [
    {"name": "shown"},
    {"name": "off", "active": false},
    {"name": "parent_off", "active": false, "children": [{"name": "child_of_off"}]},
    {"name": "panel", "canvas": {"enabled": false}, "children": [{"name": "in_disabled_canvas"}]}
  ]})");
  engine->load_scene_now("S");
  struct Case {
    const char* name;
    bool found;
    bool shown;
  } cases[] = {
      {"shown", true, true},
      {"off", false, false},
      {"child_of_off", false, false},
      {"panel", true, false},               // a disabled canvas is still found
      {"in_disabled_canvas", true, false},  // found, but not shown
      {"nothing", false, false},
  };
  for (const auto& c : cases) {
    // Being found depends on the active flags of the object and its parents; a disabled canvas
    // changes only shown(). That is why child_of_off is missing although it is active itself.
    GameObject* g = engine->find(c.name);
    EXPECT_EQ(g != nullptr, c.found) << c.name;
    if (g != nullptr) {
      EXPECT_EQ(g->shown(), c.shown) << c.name;
    }
  }
  GameObject* parent = nullptr;
  // find() would give null for an inactive object, so the parent is picked out of a walk that
  // visits inactive ones too.
  engine->for_each_object([&](GameObject& o) {
    if (o.name() == "parent_off") parent = &o;
  });
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->find_in_children("child_of_off"), nullptr);
  // The second argument lets the search return inactive objects, which the call above leaves out.
  EXPECT_NE(parent->find_in_children("child_of_off", true), nullptr);
}

TEST_F(Fixture, StartRunsBeforeTheFirstStepAlsoForComponentsCreatedDuringAFrame) {
  scene("S", R"({"objects": [{"name": "p", "components": ["Probe", "Spawner"]}]})");
  engine->load_scene_now("S");
  auto* p = engine->find("p")->get<Probe>();
  auto* s = engine->find("p")->get<Spawner>();
  EXPECT_EQ(events, (std::vector<std::string>{"awake p"}));  // start waits for the first frame
  // Five frames of 0.02 s. The child appears in the first one, so it has four more in which to
  // start and count updates of its own.
  engine->advance(0.1);
  EXPECT_EQ(p->started_at_fixed, 0);
  EXPECT_EQ(p->started_at_frame, 0);
  ASSERT_NE(s->child, nullptr);
  EXPECT_EQ(s->child->started_at_fixed, 0);
  EXPECT_EQ(s->child->started_at_frame, 0);
  EXPECT_GT(s->child->frames, 0);
  EXPECT_EQ(events[1], "start p");
}

// Records each of its steps by its object's name.
class StepLog : public Component {
 public:
  void fixed_update() override { record("fixed " + game_object().name()); }
  void update() override { record("update " + game_object().name()); }
};
// Keeps the base's empty steps.
class Idle : public Component {};

// Steps run in the order the components were made, whatever came and went before, and
// only for components that are enabled on an active object.
TEST_F(Fixture, StepsKeepCreationOrderAsComponentsComeAndGo) {
  engine->create_object("a").add<StepLog>();
  // Stands between two logging components to show that one with empty steps does not disturb the
  // order of its neighbours.
  engine->create_object("idle").add<Idle>();
  GameObject& b = engine->create_object("b");
  b.add<StepLog>();
  engine->create_object("c").add<StepLog>();
  auto steps = [&] {
    // Emptied first, so each call returns a copy holding just the steps of its own frame.
    events.clear();
    engine->advance(0.02);  // one frame, one fixed step
    return events;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(steps(), (V{"fixed a", "fixed b", "fixed c", "update a", "update b", "update c"}));

  // After this call find("a") gives null, yet the component keeps stepping until the frame ends,
  // so the next list still has a in its first place.
  engine->destroy(*engine->find("a"));
  engine->create_object("d").add<StepLog>();
  EXPECT_EQ(steps(), (V{"fixed a", "fixed b", "fixed c", "fixed d", "update a", "update b", "update c", "update d"}))
      << "a goes at the end of the frame; d takes its steps from its first";
  EXPECT_EQ(steps(), (V{"fixed b", "fixed c", "fixed d", "update b", "update c", "update d"}));

  // Two different ways to stop steps: b through its object, c through the component alone. Both
  // return to their old places ahead of d, since order follows creation and not the moment of
  // enabling.
  b.set_active(false);
  engine->find("c")->get<StepLog>()->set_enabled(false);
  EXPECT_EQ(steps(), (V{"fixed d", "update d"}));
  b.set_active(true);
  engine->find("c")->get<StepLog>()->set_enabled(true);
  EXPECT_EQ(steps(), (V{"fixed b", "fixed c", "fixed d", "update b", "update c", "update d"}));
}

TEST_F(Fixture, OneEngineSecondHoldsFiftyFixedStepsAndTheClockReadsTheirTimes) {
  scene("S", R"({"objects": [{"name": "p", "components": ["Probe"]}]})");
  engine->load_scene_now("S");
  auto* p = engine->find("p")->get<Probe>();
  engine->advance(1.0);
  EXPECT_EQ(p->fixed_steps, 50);
  EXPECT_EQ(engine->frame_count(), 50);  // 50 frames per second in this fixture
  ASSERT_EQ(p->fixed_times.size(), 50u);
  EXPECT_FLOAT_EQ(p->fixed_times.front(), 0.02f);
  // Index 24 is the 25th step: 25 * 0.02 = 0.5 s.
  EXPECT_FLOAT_EQ(p->fixed_times[24], 0.5f);
  EXPECT_FLOAT_EQ(p->fixed_times.back(), 1.0f);
  // Two more seconds add 100 steps to the first 50, so nothing is lost or repeated between calls.
  engine->advance(2.0);
  EXPECT_EQ(p->fixed_steps, 150);
}

TEST_F(Fixture, FixedStepsCatchUpWhenFramesAreSlow) {
  scene("S", R"({"objects": [{"name": "p", "components": ["Probe"]}]})");
  engine->load_scene_now("S");
  auto* p = engine->find("p")->get<Probe>();
  // Shorter than the longest frame the clock accepts (0.3333 s), so it counts in full: 0.1 / 0.02
  // gives five fixed steps before a single update.
  time.advance(0.1);  // one frame that took a tenth of a second
  engine->run_frame();
  EXPECT_EQ(p->fixed_steps, 5);
  EXPECT_EQ(p->frames, 1);
  EXPECT_FLOAT_EQ(engine->time(), 0.1f);
}

TEST_F(Fixture, TimeScaleMultipliesRealTime) {
  // 0.2 real seconds times 10 is 2 engine seconds, and 2 / 0.02 is 100 fixed steps, all within one
  // frame.
  engine->set_time_scale(10);
  time.advance(0.2);
  engine->run_frame();
  EXPECT_FLOAT_EQ(engine->time(), 2.0f);
  EXPECT_EQ(engine->fixed_step_count(), 100);
}

namespace {
// A routine whose first step holds the main thread, as a connect to a silent peer does,
// and then waits on the engine clock, as the advert reports do between retries.
class Blocker : public Component {
 public:
  // The coroutine keeps the time source as a reference across its wait, so the source must outlive
  // the routine; the fixture's member does. Times start at -1, and the test's loop takes a value
  // of 0 or more as the sign that the wait is over.
  Routine connect_then_wait(ManualTimeSource& real, double blocked, double wait) {
    // Moves real time without running a frame, which is how a blocked thread looks to the engine.
    real.advance(blocked);
    // Read after the block, yet the engine clock has not moved, because it changes only when a
    // frame runs.
    asked_at = engine().precise_time();
    co_await engine().wait_seconds(wait);
    resumed_at = engine().precise_time();
    resumed_real = real.now();
  }
  double asked_at = -1, resumed_at = -1, resumed_real = -1;
};
}  // namespace

TEST_F(Fixture, AFrameThatBlocksForSecondsMovesTheClockByAtMostTheMaximumDelta) {
  ASSERT_DOUBLE_EQ(engine->max_frame_delta(), 0.3333);
  struct Case {
    double time_scale;
    double first_step;  // engine seconds of the frame after the block
  } cases[] = {{1.0, 0.3333}, {10.0, 3.333}};
  for (const auto& c : cases) {
    engine->set_time_scale(c.time_scale);
    GameObject& obj = engine->create_object("blocker");
    auto& p = obj.add<Probe>();
    auto& b = obj.add<Blocker>();
    engine->advance(0.1);
    const int steps_before = p.fixed_steps;
    b.start_routine(b.connect_then_wait(time, 5.0, 2.0));  // holds the thread for 5 s
    // start_routine runs the routine up to its first wait, so the 5 s have already passed here and
    // both readings are taken after the block.
    const double t0 = engine->precise_time();
    const double real0 = time.now();
    // The next frame sees 5.02 real seconds since the last one. They are cut to 0.3333 and only
    // then scaled, so a time scale of 10 gives 3.333 engine seconds.
    time.advance(0.02);
    engine->run_frame();
    EXPECT_NEAR(engine->precise_time() - t0, c.first_step, 1e-9) << c.time_scale;
    // The fixed steps run in the capped time only (within one step of where the clock started).
    EXPECT_NEAR(p.fixed_steps - steps_before, c.first_step / Engine::kFixedStep, 1.0) << c.time_scale;
    // The wait runs its two seconds on the engine clock from the moment it was asked for.
    while (b.resumed_at < 0) {
      time.advance(0.02);
      engine->run_frame();
    }
    EXPECT_GE(b.resumed_at - b.asked_at, 2.0 - 1e-9) << c.time_scale;
    // A wait ends on the first frame at or after its time, so it can overshoot by less than one
    // frame, and the longest frame here is the first.
    EXPECT_LT(b.resumed_at - b.asked_at, 2.0 + c.first_step) << c.time_scale;
    // The first frame may cover first_step of the wait at once; the rest passes at the scaled
    // rate. At scale 1 that leaves at least 1.6667 real seconds. At scale 10 the first frame alone
    // covers the wait and the bound is negative.
    EXPECT_GE(b.resumed_real - real0, (2.0 - c.first_step) / c.time_scale - 1e-9) << c.time_scale;
    // Destruction waits for the end of a frame, so time is advanced before the next case makes an
    // object of the same name.
    engine->destroy(obj);
    engine->advance(0.02 * c.time_scale);
  }
}

TEST_F(Fixture, PersistentObjectsSurviveSceneLoadsAndEverythingElseIsDestroyed) {
  scene("A", R"({"objects": [{"name": "keeper", "components": ["Probe"]}, {"name": "a1", "components": ["Probe"]}]})");
  scene("B", R"({"objects": [{"name": "b1", "components": ["Probe"]}]})");
  engine->load_scene_now("A");
  GameObject* keeper = engine->find("keeper");
  // The mark is set on an object that came from scene A, so it is what separates keeper from a1
  // when A goes.
  engine->dont_destroy_on_load(*keeper);
  keeper->get<Probe>()->fixed_steps = 1000;  // state that must survive
  engine->load_scene("B");
  EXPECT_EQ(engine->scene_name(), "A");  // loads at the end of the frame
  engine->advance(0.02);
  EXPECT_EQ(engine->scene_name(), "B");
  EXPECT_EQ(engine->find("a1"), nullptr);
  ASSERT_NE(engine->find("b1"), nullptr);
  // Loading the scene that is already current still replaces it: the old b1 is destroyed and a new
  // one awakes, which gives the count of two below.
  engine->load_scene("B");
  engine->advance(0.02);
  ASSERT_NE(engine->find("b1"), nullptr);
  EXPECT_EQ(std::count(events.begin(), events.end(), "awake b1"), 2);
  EXPECT_EQ(engine->find("keeper"), keeper);
  EXPECT_TRUE(engine->is_persistent(*keeper));
  // At least 1000 and not exactly, because keeper goes on stepping through both loads.
  EXPECT_GE(keeper->get<Probe>()->fixed_steps, 1000);
  EXPECT_NE(std::find(events.begin(), events.end(), "destroy a1"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "destroy b1"), events.end());
  EXPECT_EQ(std::find(events.begin(), events.end(), "destroy keeper"), events.end());
}

namespace {
class Waiter : public Component {
 public:
  Routine waits(double s) {
    record("before");
    co_await engine().wait_seconds(s);
    resumed_at = engine().precise_time();
    record("after");
  }
  Routine frames() {
    // The local lives in the coroutine's frame, so the count taken before the wait is still there
    // after it.
    long long f = engine().frame_count();
    co_await engine().next_frame();
    frames_later = engine().frame_count() - f;
  }
  Routine throws() {
    // The wait comes first so that the exception leaves the routine while the engine resumes it,
    // not inside start_routine.
    co_await engine().next_frame();
    throw std::runtime_error("bad reply");
  }
  // Recorded from the destructor and not from on_destroy, so the event marks the moment the
  // component itself ceases to exist.
  ~Waiter() override {
    if (g_events != nullptr) g_events->push_back("waiter gone");
  }
  double resumed_at = -1;
  long long frames_later = -1;
};
}  // namespace

TEST_F(Fixture, WaitSecondsResumesOnTheFirstFrameAtOrAfterItsTime) {
  GameObject& obj = engine->create_object("w");
  auto& w = obj.add<Waiter>();
  // 50 frames per second: frames fall at 0.02 s steps; 0.03 first reached at 0.04.
  struct Case {
    double wait;
    double resumes;
  } cases[] = {{2.0, 2.0}, {0.03, 0.04}, {0.0, 0.02}};
  for (const auto& c : cases) {
    // One component serves all cases, so the value left by the previous case must go or the loop
    // below would end at once.
    w.resumed_at = -1;
    const double start = engine->precise_time();
    w.start_routine(w.waits(c.wait));
    while (w.resumed_at < 0) engine->advance(0.02);
    // A wait of 0 does not go on immediately: it resumes on the next frame, 0.02 s later.
    EXPECT_NEAR(w.resumed_at - start, c.resumes, 1e-6) << c.wait;
  }
  w.start_routine(w.frames());
  engine->advance(0.02);
  EXPECT_EQ(w.frames_later, 1);
}

TEST_F(Fixture, DestroyTakesEffectAtTheEndOfTheFrameAndEndsTheOwnersRoutines) {
  GameObject& obj = engine->create_object("w");
  auto& w = obj.add<Waiter>();
  // Long enough that the routine is still waiting when its owner is destroyed.
  w.start_routine(w.waits(5));
  EXPECT_EQ(engine->routine_count(), 1u);
  engine->destroy(obj);
  EXPECT_EQ(engine->find("w"), nullptr);  // no longer found once asked for
  EXPECT_EQ(std::count(events.begin(), events.end(), "waiter gone"), 0);
  engine->advance(0.02);
  EXPECT_EQ(std::count(events.begin(), events.end(), "waiter gone"), 1);
  EXPECT_EQ(engine->routine_count(), 0u);
  // Goes well past the 5 s the routine asked for. Resuming it now would touch a component that no
  // longer exists.
  engine->advance(10);
  EXPECT_EQ(std::count(events.begin(), events.end(), "after"), 0);  // never resumed
}

TEST_F(Fixture, AnExceptionEndsOnlyItsRoutine) {
  GameObject& obj = engine->create_object("w");
  auto& w = obj.add<Waiter>();
  // Both routines belong to the same component, so this shows that a failing one takes neither its
  // owner nor its sibling with it. The final count of 0 means both have ended, one by throwing and
  // one by finishing.
  w.start_routine(w.throws());
  w.start_routine(w.waits(0.1));
  engine->advance(0.2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "after"), 1);
  EXPECT_EQ(engine->routine_count(), 0u);
}

TEST_F(Fixture, PendingValuesResumeAfterThePumpsAndAbandonCancels) {
  GameObject& obj = engine->create_object("w");
  struct User : Component {
    Routine use(Pending<int> p) { value = co_await std::move(p); }
    int value = 0;
  };
  auto& u = obj.add<User>();
  auto [pending, resolver] = make_pending<int>();
  u.start_routine(u.use(std::move(pending)));
  engine->add_pump([r = resolver]() mutable { r.resolve(42); });
  engine->advance(0.02);
  EXPECT_EQ(u.value, 42);

  bool cancelled = false;
  auto [p2, r2] = make_pending<int>();
  r2.on_abandon([&] { cancelled = true; });
  u.start_routine(u.use(std::move(p2)));
  engine->destroy(obj);
  engine->advance(0.02);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(r2.abandoned());
}

namespace {
class Faulty : public Component {
 public:
  void update() override { throw std::runtime_error("boom"); }
  std::span<const Handler> handlers() const override {
    static const Handler table[] = {handler<&Faulty::Explode>("Explode")};
    return table;
  }
  void Explode() { throw std::runtime_error("pressed wrongly"); }
};
}  // namespace

TEST_F(Fixture, AThrowingCallbackIsLoggedAndTheFrameGoesOn) {
  registry.add<Faulty>("Faulty");
  // log_contains searches the captured lines, so the log is set up before the first failure
  // happens.
  setup_logging({"", false, true});
  scene("S", R"({"objects": [{"name": "bad", "components": ["Faulty"]}, {"name": "p", "components": ["Probe"]},
                             {"name": "b", "button": {"on_click": "Explode"}}]})");
  engine->load_scene_now("S");
  auto* p = engine->find("p")->get<Probe>();
  engine->advance(0.1);
  EXPECT_EQ(p->frames, 5);  // the faulty component before it did not stop the frame
  std::string why;
  // True means that the handler was found and called. Its exception goes to the log and does not
  // come back to the caller.
  EXPECT_TRUE(engine->invoke(engine->find("b")->get<Button>()->on_click, &why));
  engine->advance(0.02);
  EXPECT_EQ(p->frames, 6);
  EXPECT_TRUE(log_contains("frame update of Faulty on \"bad\" failed: boom"));
  EXPECT_TRUE(log_contains("handler of Faulty on \"bad\" failed: pressed wrongly"));
}

TEST_F(Fixture, ControlsInvokeHandlersByName) {
  scene("S", R"({"objects": [
    {"name": "p", "components": ["Probe"]},
    {"name": "b", "button": {"on_click": "Poke"}},
    {"name": "t", "button": {"on_click": {"handler": "Poke", "target": "p"}}}
  ]})");
  engine->load_scene_now("S");
  std::string why;
  // The first button names only a handler and the engine finds an object that offers it; the
  // second also names its target. Both end at p, hence two pokes.
  EXPECT_TRUE(engine->invoke(engine->find("b")->get<Button>()->on_click, &why)) << why;
  EXPECT_TRUE(engine->invoke(engine->find("t")->get<Button>()->on_click, &why)) << why;
  EXPECT_EQ(std::count(events.begin(), events.end(), "poke p"), 2);
  EXPECT_FALSE(engine->invoke(Binding{"Nope", ""}, &why));
  EXPECT_NE(why.find("Nope"), std::string::npos);
}

TEST_F(Fixture, AHandlerTakesItsOneTextFromABindingOrACall) {
  scene("S", R"({"objects": [
    {"name": "p", "components": ["Probe"]},
    {"name": "b", "button": {"on_click": {"handler": "Say", "arg": "hello"}}},
    {"name": "bare", "button": {"on_click": "Say"}},
    {"name": "wrong", "button": {"on_click": {"handler": "Poke", "arg": "x"}}}
  ]})");
  engine->load_scene_now("S");
  std::string why;
  EXPECT_TRUE(engine->invoke(engine->find("b")->get<Button>()->on_click, &why)) << why;
  // A binding without an argument may still call a handler that takes a text. The handler then
  // gets an empty one, which appears below as "say " with nothing after it.
  EXPECT_TRUE(engine->invoke(engine->find("bare")->get<Button>()->on_click, &why)) << why;
  const std::string text = "from a script";
  EXPECT_TRUE(engine->invoke_on(*engine->find("p"), "Say", &why, &text)) << why;
  // Compares the whole list, so an extra or repeated call would show up as well as a missing one.
  EXPECT_EQ(events, (std::vector<std::string>{"awake p", "say hello", "say ", "say from a script"}));
  // A handler without an argument refuses one, and nothing runs.
  EXPECT_FALSE(engine->invoke(engine->find("wrong")->get<Button>()->on_click, &why));
  EXPECT_NE(why.find("takes no argument"), std::string::npos) << why;
  // The same refusal on the direct call: a text passed to Poke makes it fail before the handler
  // runs.
  EXPECT_FALSE(engine->invoke_on(*engine->find("p"), "Poke", &why, &text));
  EXPECT_EQ(std::count(events.begin(), events.end(), "poke p"), 0);
}

TEST_F(Fixture, LocalPositionAndScaleMoveTheRectangleAndTheWorldPosition) {
  scene("S", R"({"objects": [
    {"name": "root", "rect": [100, 200, 1000, 1000], "scale": [2, 2, 1], "children": [
      {"name": "child", "rect": [10, 20, 50, 40], "position": [5, 10, 0], "children": [
        {"name": "leaf", "rect": [1, 2, 3, 4], "scale": [0.5, 0.5, 1]}]}]}
  ]})");
  engine->load_scene_now("S");
  GameObject& child = *engine->find("child");
  // x: 100 + 2 * (10 + 5); y (down): 200 + 2 * (20 - 10), a local y of 10 being upwards.
  const Rect r = child.layout_rect();
  EXPECT_FLOAT_EQ(r.x, 130);
  EXPECT_FLOAT_EQ(r.y, 220);
  EXPECT_FLOAT_EQ(r.w, 100);
  EXPECT_FLOAT_EQ(r.h, 80);
  // x is 130 + 2 * 1 and y is 220 + 2 * 2: the leaf's offset is scaled by its parents only. Its
  // own scale applies to its size, so the width is 3 * 2 * 0.5 = 3.
  const Rect leaf = engine->find("leaf")->layout_rect();
  EXPECT_FLOAT_EQ(leaf.x, 132);
  EXPECT_FLOAT_EQ(leaf.y, 224);
  EXPECT_FLOAT_EQ(leaf.w, 3);
  EXPECT_EQ(engine->find("leaf")->world_scale(), (Vec3{1, 1, 1}));
  // World units are layout units / 100, y up; setting a world position moves the local one.
  EXPECT_EQ(child.world_position(), (Vec3{1.3f, -2.2f, 0}));
  child.set_world_position(Vec3{1.3f, -2.2f + 13, 0});
  // Moving up 13 world units is 1300 layout units. The root's scale of 2 halves that to 650 in
  // local terms, so y goes from 10 to 660.
  EXPECT_NEAR(child.local_position.y, 10 + 1300 / 2.0f, 1e-3);
  EXPECT_NEAR(child.world_position().y, 10.8f, 1e-4);
  EXPECT_NEAR(child.world_position().x, 1.3f, 1e-5);
}

TEST_F(Fixture, SettingADropdownFromCodeFiresItsChangeEventOnlyWhenTheValueChanges) {
  scene("S", R"({"objects": [
    {"name": "p", "components": ["Probe"]},
    {"name": "d", "dropdown": {"options": ["a", "b", "c"], "value": 0, "on_change": "Poke"}},
    {"name": "unbound", "dropdown": {"options": ["a", "b"], "on_change": {"handler": "Poke", "target": "gone"}}}
  ]})");
  engine->load_scene_now("S");
  auto& d = *engine->find("d")->get<Dropdown>();
  const auto pokes = [&] { return std::count(events.begin(), events.end(), "poke p"); };
  // The result says whether the call succeeded, not whether an event fired: it is true for the
  // repeated value below too.
  EXPECT_TRUE(d.set_value(2));
  EXPECT_EQ(d.value, 2);
  EXPECT_EQ(pokes(), 1);
  EXPECT_TRUE(d.set_value(2));  // the same value tells nobody
  EXPECT_EQ(pokes(), 1);
  d.set_value_without_notify(1);
  EXPECT_EQ(d.value, 1);
  EXPECT_EQ(pokes(), 1);
  std::string why;
  // The scene loads although the target "gone" does not exist, because the handler name itself is
  // known. The target is looked up only when the change event fires, and then the call fails with
  // the reason.
  EXPECT_FALSE(engine->find("unbound")->get<Dropdown>()->set_value(1, &why));
  EXPECT_NE(why.find("gone"), std::string::npos) << why;
}

TEST(Layout, ErrorsNameTheFileAndTheObject) {
  ComponentRegistry registry;
  registry.add<Probe>("Probe");
  struct Case {
    const char* json;
    const char* object;
    const char* says;
  } cases[] = {
      {R"({"objects": [{"name": "x", "gizmo": {}}]})", "\"x\"", "unknown widget kind"},
      {R"({"objects": [{"name": "x", "components": ["Nope"]}]})", "\"x\"", "unknown component"},
      {R"({"objects": [{"name": "x", "button": {"on_click": "Missing"}}]})", "\"x\"", "Missing"},
      {R"({"objects": [{"name": "x", "label": {"size": "big"}}]})", "\"x\"", "size"},
      {R"({"objects": [{"name": "x", "canvas": {"enabled": 1}}]})", "\"x\"", "enabled"},
      {R"({"objects": [{"name": "x", "image": {"colour": [1, 2, 0, 1]}}]})", "\"x\"", "colour"},
      {R"({"objects": [{"active": true}]})", "", "name"},
      {R"({"objects": [ )", "", "not valid JSON"},
      {R"({"objects": [{"name": "x", "layout": {"direction": "diagonal"}}]})", "\"x\"", "direction"},
      {R"({"objects": [{"name": "x", "layout": {"spacing": "wide"}}]})", "\"x\"", "spacing"},
  };
  for (const auto& c : cases) {
    try {
      parse_layout_text(c.json, "scenes/T.json", registry);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const LayoutError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("scenes/T.json"), std::string::npos) << what;
      EXPECT_NE(what.find(c.object), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
  // A handler that a persistent object publishes is fine.
  EXPECT_NO_THROW(
      parse_layout_text(R"({"objects": [{"name": "x", "button": {"on_click": "Kept"}}]})", "T", registry, {"Kept"}));
}

// A row of cards: hidden ones (a disabled canvas, an inactive object) take no room, and the
// places follow what is shown at the end of each frame; a column works the same way.
TEST_F(Fixture, LayoutGroupsPlaceTheShownChildrenFromTheStart) {
  scene("S", R"({"objects": [
    {"name": "row", "rect": [60, 1300, 960, 230], "layout": {"spacing": 20, "padding": 5}, "children": [
      {"name": "a", "rect": [500, 7, 200, 230], "canvas": {"enabled": true}},
      {"name": "b", "rect": [0, 7, 100, 230], "canvas": {"enabled": false}},
      {"name": "c", "rect": [0, 7, 150, 230], "canvas": {"enabled": true}},
      {"name": "d", "rect": [0, 7, 50, 230], "active": false},
      {"name": "e", "rect": [0, 7, 80, 230]}
    ]},
    {"name": "column", "layout": {"direction": "vertical", "spacing": 10}, "children": [
      {"name": "p", "rect": [3, 0, 10, 40]}, {"name": "q", "rect": [4, 0, 10, 60]}
    ]}
  ]})");
  engine->load_scene_now("S");
  // Walks all objects because find() would miss those the test switches off. The result is used
  // without a check, so the name must exist in the scene.
  auto obj = [&](const char* name) -> GameObject& {
    GameObject* found = nullptr;
    engine->for_each_object([&](GameObject& o) {
      if (o.name() == name) found = &o;
    });
    return *found;
  };
  auto xs = [&] {
    std::vector<float> out;
    for (const char* n : {"a", "c", "e"}) out.push_back(obj(n).rect.x);
    return out;
  };
  engine->advance(0.02);
  // a starts at the padding, 5, whatever its written x of 500; c follows at 5 + 200 + 20 = 225 and
  // e at 225 + 150 + 20 = 395.
  EXPECT_EQ(xs(), (std::vector<float>{5, 225, 395}));
  EXPECT_EQ(obj("a").rect.y, 7);  // the other coordinate and the sizes stay
  EXPECT_EQ(obj("c").rect.w, 150);

  obj("b").get<Canvas>()->enabled = true;
  obj("a").set_active(false);
  engine->advance(0.02);
  EXPECT_EQ(obj("b").rect.x, 5);
  // With a gone and b shown, b takes the place at 5, c comes at 5 + 100 + 20 and e at 125 + 150 +
  // 20.
  EXPECT_EQ(obj("c").rect.x, 125);
  EXPECT_EQ(obj("e").rect.x, 295);

  EXPECT_EQ(obj("p").rect.y, 0);
  // p's height of 40 plus the spacing of 10. In a column x is the coordinate left alone.
  EXPECT_EQ(obj("q").rect.y, 50);
  EXPECT_EQ(obj("q").rect.x, 4);
}

TEST_F(Fixture, ResourcesYieldNoneForPathsThatNameNothing) {
  std::filesystem::create_directories(dir / "Resources" / "Images");
  // A 1x1 PNG header is enough for the size.
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                               'I',  'H', 'D', 'R', 0,    0,    0,    3,    0, 0, 0, 2};
  std::ofstream(dir / "Resources" / "Images" / "BNB.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png), sizeof png);
  auto pic = engine->resources().picture("Images/BNB");
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->width, 3);
  EXPECT_EQ(pic->height, 2);
  EXPECT_EQ(engine->resources().picture("Images/Nothing"), nullptr);
  EXPECT_EQ(engine->resources().picture("../Images/BNB"), nullptr);
  EXPECT_EQ(engine->resources().prefab("Prefabs/Nothing"), nullptr);
}

// The engine looks again at components that wait to start, and at where the layout groups
// are, only when the tree changes: every kind of change must still be seen.
TEST_F(Fixture, WhatWaitsForTheTreeIsSeenAfterEveryKindOfChange) {
  scene("S", R"({"objects": [
    {"name": "off", "active": false, "children": [{"name": "under_off", "components": ["Probe"]}]},
    {"name": "disabled", "components": ["Probe"]},
    {"name": "host"}
  ]})");
  engine->load_scene_now("S");
  GameObject* off = nullptr;
  engine->for_each_object([&](GameObject& o) {
    if (o.name() == "off") off = &o;
  });
  ASSERT_NE(off, nullptr);
  auto* waiting = off->children().front()->get<Probe>();
  auto* disabled = engine->find("disabled")->get<Probe>();
  // Disabled before the first frame, so start has not run yet and must wait for the component to
  // be enabled.
  disabled->set_enabled(false);
  engine->advance(0.1);
  EXPECT_FALSE(waiting->started());
  EXPECT_FALSE(disabled->started());

  off->set_active(true);
  engine->advance(0.02);
  EXPECT_TRUE(waiting->started()) << "an activated parent";
  EXPECT_FALSE(disabled->started());
  disabled->set_enabled(true);
  engine->advance(0.02);
  EXPECT_TRUE(disabled->started()) << "an enabled component";

  // A component added to a live object under an inactive one starts once that is active.
  off->set_active(false);
  // Lets a frame pass with the object inactive, so that adding the component below is a change of
  // its own.
  engine->advance(0.02);
  auto& late = off->children().front()->add<Probe>();
  engine->advance(0.1);
  EXPECT_FALSE(late.started());
  off->set_active(true);
  engine->advance(0.02);
  EXPECT_TRUE(late.started());

  // A layout group made after the first frames places its children; one destroyed is
  // forgotten (the sanitizer build sees a group used after it went).
  GameObject& row = engine->create_object("row", engine->find("host"));
  row.add<LayoutGroup>().spacing = 10;
  GameObject& a = engine->create_object("a", &row);
  a.rect = Rect{0, 0, 30, 10};
  GameObject& b = engine->create_object("b", &row);
  b.rect = Rect{0, 0, 40, 10};
  engine->advance(0.02);
  EXPECT_EQ(b.rect.x, 40);
  // Changes a size without touching the tree; b must move to 50 + 10 all the same.
  a.rect.w = 50;
  engine->advance(0.02);
  EXPECT_EQ(b.rect.x, 60) << "a group arranges every frame, not only when the tree changes";
  engine->destroy(row);
  // Two frames: the group goes at the end of the first, and the second has to run without it.
  engine->advance(0.04);
  EXPECT_EQ(engine->find("row"), nullptr);
}

// A pump may remove itself or add another while the pumps run: the removed one is not
// called again, the added one runs in the same pass.
TEST_F(Fixture, PumpsMayRemoveThemselvesAndAddOthersWhileTheyRun) {
  std::vector<std::string> calls;
  // The id is known only when add_pump returns, so the pump reads it through a reference; it first
  // runs later, in run_frame.
  int self = 0;
  self = engine->add_pump([&] {
    calls.push_back("once");
    engine->remove_pump(self);
    // The new pump refers to the test's own list and not to the pump that made it, so it stays
    // usable after that one has been removed.
    engine->add_pump([&] { calls.push_back("added"); });
  });
  const int other = engine->add_pump([&] { calls.push_back("other"); });
  engine->run_frame();
  // The added pump joins behind the existing ones, so it runs after "other" but still in this
  // frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"once", "other", "added"}));
  calls.clear();
  engine->remove_pump(other);
  engine->run_frame();
  EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}
