#pragma once
// What the SDK interfaces share: events the app subscribes its handlers to, the record of
// every call the app makes on a stand-in, and the queue through which a stand-in delivers
// its events on the main thread at a frame boundary.
//
// A subscriber is a handler together with the instance it belongs to: the same handler of
// the same instance is subscribed at most once (subscribing it again changes nothing), and
// an instance can remove exactly its own subscriptions. A subscriber also hands over a
// token of its lifetime; once the instance is gone its remaining subscriptions are never
// called and are dropped at the next delivery.

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crowns::engine {
class Engine;
}

namespace crowns::sdk {

struct Subscriber {
  const void* instance = nullptr;
  std::string_view handler;         // the handler's name, a literal
  std::weak_ptr<const void> alive;  // expired once the instance is gone
};

template <class... Args>
class Event {
 public:
  using Fn = std::function<void(Args...)>;

  void subscribe(const Subscriber& who, Fn fn) {
    for (const Entry& e : entries_)
      if (e.who.instance == who.instance && e.who.handler == who.handler) return;
    entries_.push_back(Entry{who, std::move(fn)});
  }
  void unsubscribe(const void* instance, std::string_view handler) {
    std::erase_if(entries_, [&](const Entry& e) { return e.who.instance == instance && e.who.handler == handler; });
  }
  std::size_t count() const { return entries_.size(); }
  std::size_t count(const void* instance) const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.who.instance == instance; }));
  }

  // Calls every live subscriber, in the order they subscribed. A handler may subscribe
  // or unsubscribe while this runs; the change applies to the next delivery.
  void fire(Args... args) {
    std::erase_if(entries_, [](const Entry& e) { return e.who.alive.expired(); });
    const std::vector<Entry> now = entries_;
    for (const Entry& e : now) {
      if (e.who.alive.expired()) continue;
      e.fn(args...);
    }
  }

 private:
  struct Entry {
    Subscriber who;
    Fn fn;
  };
  std::vector<Entry> entries_;
};

// One call the app made: the operation's name and its arguments as text.
struct RecordedCall {
  std::string operation;
  std::vector<std::string> args;
};

class CallLog {
 public:
  void add(std::string operation, std::vector<std::string> args = {}) {
    calls_.push_back(RecordedCall{std::move(operation), std::move(args)});
  }
  const std::vector<RecordedCall>& calls() const { return calls_; }
  std::size_t count(std::string_view operation) const {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const RecordedCall& c) { return c.operation == operation; }));
  }

 private:
  std::vector<RecordedCall> calls_;
};

// Events due at a moment of the engine clock, delivered by an engine pump at the start of
// the first frame at or after that moment. What is posted while the queue is delivering
// waits for the next frame, so an event never arrives inside the call that caused it.
// A group can be held (a play that is paused): its deliveries keep the time they had left
// and are due that long after the group is released.
class Deliveries {
 public:
  Deliveries() = default;
  ~Deliveries();
  Deliveries(const Deliveries&) = delete;
  Deliveries& operator=(const Deliveries&) = delete;

  void attach(engine::Engine& engine);
  // `tag` groups deliveries so that a group can be cancelled (a play that was skipped).
  void post(double due, std::function<void()> fn, int tag = 0);
  void cancel(int tag);
  // What is posted to a held group, while it is held, is held with it. Holding a held
  // group, or releasing one that is not held, changes nothing.
  void hold(int tag);
  void release(int tag);
  bool held(int tag) const { return held_.contains(tag); }
  double now() const;
  bool empty() const { return items_.empty(); }
  // Delivers what is due; the pump calls it.
  void run_due();

 private:
  struct Item {
    double due;
    long long seq;
    int tag;
    std::function<void()> fn;
    bool held = false;  // then `due` is the time it has left
  };
  engine::Engine* engine_ = nullptr;
  std::set<int> held_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  long long seq_ = 0;
  std::vector<Item> items_;
};

}  // namespace crowns::sdk
