/*
 * Stores a dropdown's choice before firing its binding, so the choice stands even if that fails.
 */
#include "engine/widgets.hpp"

#include "engine/engine.hpp"

namespace crowns::engine {

bool Dropdown::set_value(int v, std::string* why) {
  if (v == value) return true;
  value = v;
  if (on_change.empty()) return true;
  return engine().invoke(on_change, why);
}

}  // namespace crowns::engine
