#pragma once
// Finding a widget by its object's name at the moment it is needed. A missing object, or
// one without that widget, gives none, and the caller stops the operation there.

#include <string_view>

#include "engine/engine.hpp"

namespace title {

template <class W>
W* find_widget(const crowns::engine::Engine& engine, std::string_view name) {
  crowns::engine::GameObject* obj = engine.find(name);
  return obj != nullptr ? obj->get<W>() : nullptr;
}

}  // namespace title
