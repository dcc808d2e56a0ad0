// The scene layout loader against any file, with the app's components registered as the
// front ends register them: a layout or a LayoutError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "engine/scene.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const crowns::engine::ComponentRegistry* registry = [] {
    auto* r = new crowns::engine::ComponentRegistry();
    crowns::app::register_components(*r);
    return r;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    (void)crowns::engine::parse_layout_text(text, "fuzz.json", *registry, {"PreLogin"});
  } catch (const crowns::engine::LayoutError&) {
  }
  return 0;
}
