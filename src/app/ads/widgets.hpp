#pragma once
// The advert controller's helpers: widgets found by their object's name when they are
// needed, the SDKs the front end provides, the Library's flags, and the guard around the
// handlers the SDKs call.
//
// A widget that cannot be found stops the operation that needs it at that point: the
// lookup throws, what was done before stays done, and the engine (or the SDK guard below)
// writes the reason to its log.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/library.hpp"
#include "engine/engine.hpp"
#include "engine/widgets.hpp"

namespace ads {

class MissingObject : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class W>
W& widget(const crowns::engine::Engine& engine, std::string_view name) {
  crowns::engine::GameObject* obj = engine.find(name);
  if (obj == nullptr) throw MissingObject("no active object \"" + std::string(name) + "\"");
  W* w = obj->get<W>();
  if (w == nullptr) throw MissingObject("\"" + std::string(name) + "\" lacks the widget the controller needs");
  return *w;
}

inline void show_canvas(const crowns::engine::Engine& e, std::string_view name, bool on) {
  widget<crowns::engine::Canvas>(e, name).enabled = on;
}

inline void set_interactable(const crowns::engine::Engine& e, std::string_view name, bool on) {
  widget<crowns::engine::Button>(e, name).interactable = on;
}

// The SDK the front end installed; throws when there is none.
template <class Sdk>
Sdk& sdk(const crowns::engine::Engine& engine, const char* network) {
  Sdk* s = engine.find_service<Sdk>();
  if (s == nullptr) throw std::runtime_error(std::string("the ") + network + " SDK is not installed");
  return *s;
}

// The persistent Library of the controller, else the registered one; throws when none.
inline Library& library_of(Library* own) {
  Library* l = own != nullptr ? own : Library::libraryInstance;
  if (l == nullptr) throw MissingObject("no object \"Library\"");
  return *l;
}

// The float written as the shortest text that reads back as the same float, in the
// general numeric form.
std::string general(float v);

// Runs a handler the SDK calls; an error it raises is logged, as the engine logs the
// errors of its own callbacks, and goes no further.
void sdk_guard(std::string_view handler, const std::function<void()>& fn);

}  // namespace ads
