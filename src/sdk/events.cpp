#include "sdk/events.hpp"

#include "engine/engine.hpp"

namespace crowns::sdk {

Deliveries::~Deliveries() {
  // The pump holds only a weak reference to this queue's token, so the engine may live
  // on, or be gone already; neither is touched here.
  alive_.reset();
}

void Deliveries::attach(engine::Engine& engine) {
  engine_ = &engine;
  std::weak_ptr<int> token = alive_;
  engine.add_pump([token, this] {
    if (!token.expired()) run_due();
  });
}

void Deliveries::post(double due, std::function<void()> fn, int tag) {
  const bool held = held_.contains(tag);
  items_.push_back(Item{held ? due - now() : due, seq_++, tag, std::move(fn), held});
}

void Deliveries::hold(int tag) {
  if (!held_.insert(tag).second) return;
  const double t = now();
  for (Item& i : items_)
    if (i.tag == tag) {
      i.due -= t;
      i.held = true;
    }
}

void Deliveries::release(int tag) {
  if (held_.erase(tag) == 0) return;
  const double t = now();
  for (Item& i : items_)
    if (i.tag == tag && i.held) {
      i.due += t;
      i.held = false;
    }
}

void Deliveries::cancel(int tag) {
  std::erase_if(items_, [tag](const Item& i) { return i.tag == tag; });
}

double Deliveries::now() const { return engine_ != nullptr ? engine_->precise_time() : 0.0; }

void Deliveries::run_due() {
  const double t = now();
  const long long barrier = seq_;  // what the deliveries post waits for the next frame
  while (true) {
    // The earliest due item posted before this run, first posted first.
    auto best = items_.end();
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->held || it->seq >= barrier || it->due > t + 1e-9) continue;
      if (best == items_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) best = it;
    }
    if (best == items_.end()) return;
    std::function<void()> fn = std::move(best->fn);
    items_.erase(best);
    fn();
  }
}

}  // namespace crowns::sdk
