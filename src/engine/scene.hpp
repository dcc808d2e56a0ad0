#pragma once
// Layouts: scenes (assets/scenes/<name>.json) and templates (assets/Resources/Prefabs/<name>.json)
// share one format, a tree of objects:
//
//   { "objects": [
//       { "name": "Canvas_loading", "active": true, "rect": [0, 0, 1080, 1920],
//         "position": [0, 0, 0], "scale": [1, 1, 1],
//         "canvas": { "enabled": false, "order": 5 },
//         "components": ["Titlescreen"],
//         "children": [ { "name": "loading_pioneer", "image": { "picture": "Images/pioneer" },
//                         "animator": { "walking": false } } ] } ] }
//
// Widget keys: canvas, label, image, button, toggle, dropdown, input, slider, animator, and
// layout ({"direction": "horizontal" | "vertical", "spacing": N, "padding": N}: the
// children in a row or column, hidden ones taking no room; see LayoutGroup), and scroll
// ({}: a viewport onto its first child, which scrolls when its rows do not fit; see
// ScrollView).
// Controls bind to handler names: "button": {"on_click": "PreLogin"} or
// {"on_click": {"handler": "showPendingZIB", "target": "Main Camera"}}; a handler that
// takes one text argument gets it from "arg": {"handler": "checkConnection", "arg": "..."}.
// A button's "on_refused" binding runs when it is pressed while greyed out (to say why).
// "position" (layout units, y up) and "scale" are the object's local transform.
// A key, widget kind, component or handler the runtime does not know is an error that
// names the file and the object; parsing happens before anything is replaced.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.hpp"

namespace crowns::engine {

class LayoutError : public std::runtime_error {
 public:
  LayoutError(const std::string& file, const std::string& object, const std::string& what)
      : std::runtime_error(file + ": object \"" + object + "\": " + what) {}
};

// The component types a layout may name, with the handlers each publishes.
class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;

  template <class T>
  void add(const std::string& type_name) {
    T probe;
    std::vector<std::string> names;
    for (const Handler& h : probe.handlers()) names.emplace_back(h.name);
    add(
        type_name, [] { return std::make_unique<T>(); }, std::move(names));
  }
  void add(const std::string& type_name, Factory f, std::vector<std::string> handler_names);

  bool has(const std::string& type_name) const { return types_.count(type_name) != 0; }
  std::unique_ptr<Component> make(const std::string& type_name) const;
  bool publishes(const std::string& type_name, const std::string& handler) const;

 private:
  struct Entry {
    Factory make;
    std::vector<std::string> handlers;
  };
  std::map<std::string, Entry> types_;
};

struct ObjectDesc {
  std::string name;
  bool active = true;
  Rect rect;
  Vec3 position;
  Vec3 scale{1, 1, 1};
  std::vector<std::string> components;
  nlohmann::json widgets = nlohmann::json::object();  // kind -> settings, validated
  std::vector<ObjectDesc> children;
};

struct Layout {
  std::string file;
  std::vector<ObjectDesc> objects;
};

// Reads and validates a layout file. `known_handlers` are handler names that live
// outside the file (on persistent objects); bindings must name one of those or one
// published by a component of the layout itself.
Layout parse_layout(const std::filesystem::path& file, const ComponentRegistry& registry,
                    const std::vector<std::string>& known_handlers = {});
Layout parse_layout_text(const std::string& text, const std::string& file_label, const ComponentRegistry& registry,
                         const std::vector<std::string>& known_handlers = {});

}  // namespace crowns::engine
