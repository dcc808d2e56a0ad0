#pragma once
// Finding the main screen's widgets by object name at the moment they are needed. An
// object that is missing (or inactive, or without that widget) throws MissingObject:
// the operation that needed it stops there, with what it already did kept, and the
// reason reaches the engine's log.

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/widgets.hpp"

namespace mainmenu {

class MissingObject : public std::runtime_error {
 public:
  explicit MissingObject(std::string_view name, std::string_view kind)
      : std::runtime_error("no active object \"" + std::string(name) + "\" with a " + std::string(kind)) {}
};

template <class W>
const char* kind_name() {
  using namespace crowns::engine;
  if constexpr (std::is_same_v<W, Canvas>)
    return "canvas";
  else if constexpr (std::is_same_v<W, Label>)
    return "label";
  else if constexpr (std::is_same_v<W, Button>)
    return "button";
  else if constexpr (std::is_same_v<W, Slider>)
    return "slider";
  else if constexpr (std::is_same_v<W, InputField>)
    return "input field";
  else if constexpr (std::is_same_v<W, Image>)
    return "image";
  else
    return "widget";
}

template <class W>
W& need(const crowns::engine::Engine& engine, std::string_view name) {
  crowns::engine::GameObject* obj = engine.find(name);
  W* w = obj != nullptr ? obj->get<W>() : nullptr;
  if (w == nullptr) throw MissingObject(name, kind_name<W>());
  return *w;
}

inline crowns::engine::GameObject& need_object(const crowns::engine::Engine& engine, std::string_view name) {
  crowns::engine::GameObject* obj = engine.find(name);
  if (obj == nullptr) throw MissingObject(name, "object");
  return *obj;
}

// Showing a panel is enabling its canvas; hiding is disabling it.
inline void show(const crowns::engine::Engine& engine, std::string_view canvas, bool on = true) {
  need<crowns::engine::Canvas>(engine, canvas).enabled = on;
}
inline void hide(const crowns::engine::Engine& engine, std::string_view canvas) { show(engine, canvas, false); }

inline void set_text(const crowns::engine::Engine& engine, std::string_view label, std::string text) {
  need<crowns::engine::Label>(engine, label).text = std::move(text);
}

}  // namespace mainmenu
