#pragma once
// The user-interface widgets. Each is a component holding the state a front end draws
// and a script inspects; none of them draws itself. Colours are four floats 0..1.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.hpp"

namespace crowns::engine {

struct Colour {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Colour&) const = default;
};

// A picture loaded from the resources; the pixels are read by the front end that draws it.
struct Picture {
  std::string path;  // "Images/BNB"
  std::string file;  // absolute file name of the PNG
  int width = 0, height = 0;
};

class Canvas : public Component {
 public:
  bool enabled = true;  // shown or hidden; a disabled canvas stays findable
  int sort_order = 0;
};

class Label : public Component {
 public:
  std::string text;
  Colour colour{0, 0, 0, 1};
  float font_size = 36;
  std::string align = "center";  // left, center, right
};

// The first label of an object or of its children, depth first; none when there is none.
inline Label* first_label(GameObject& obj) {
  if (auto* l = obj.get<Label>()) return l;
  for (const auto& child : obj.children())
    if (Label* l = first_label(*child)) return l;
  return nullptr;
}

class Image : public Component {
 public:
  std::shared_ptr<const Picture> picture;  // none: drawn as a plain tinted rectangle
  Colour colour;
};

class Button : public Component {
 public:
  bool interactable = true;
  Colour normal_colour;
  Binding on_click;
  // Run by a press on the button while it is greyed out, to say why; none by default.
  Binding on_refused;
};

class Toggle : public Component {
 public:
  bool is_on = false;
  Colour normal_colour;
  Binding on_change;
};

class Dropdown : public Component {
 public:
  std::vector<std::string> options;
  int value = 0;  // the chosen option; set it with set_value, as a player's choice does
  Binding on_change;

  // Chooses option `v` and, when that changes the value, fires the change binding, as a
  // game engine's dropdown does when code sets its value. False, with `why`, when the
  // binding reaches no handler.
  bool set_value(int v, std::string* why = nullptr);
  // Chooses option `v` and tells nobody.
  void set_value_without_notify(int v) { value = v; }
};

class InputField : public Component {
 public:
  std::string text;
  std::string placeholder;  // name of the child label shown while the text is empty
  Binding on_end_edit;
  bool interactable = true;
};

class Slider : public Component {
 public:
  float min = 0, max = 1, value = 0;
};

// Places its object's children in a row from the left (or a column from the top), in
// their order, `spacing` apart and starting `padding` in. A child that is not shown
// (inactive, or with a disabled canvas of its own) takes no room, so hiding one closes
// the gap. Only the children's position along the row changes; their size and the other
// coordinate stay as the layout gave them. The engine settles these places once per
// frame, after the updates and before drawing (apply_layouts), so both front ends and
// their hit tests see the same rectangles.
class LayoutGroup : public Component {
 public:
  enum class Direction { horizontal, vertical };
  Direction direction = Direction::horizontal;
  float spacing = 0;
  float padding = 0;

  // Moves the children of this component's object to their places now.
  void arrange() const;
};

// A viewport onto its object's first child (the content), which it moves up by `offset`
// layout units: the content's local position follows the offset. The front ends clip
// what lies under the viewport to its rectangle. The offset stays between 0 and how far
// the content's children reach below the viewport's height.
class ScrollView : public Component {
 public:
  float offset = 0;

  // How far the content's children reach down from the content's top, in layout units.
  float content_height() const;
  float max_offset() const;
  // Moves by `delta` (positive: further down the content), within the bounds.
  void scroll_by(float delta);
  // Keeps the offset in bounds (rows may have gone) and applies it to the content.
  void update() override;
};

class Animator : public Component {
 public:
  void set_bool(const std::string& name, bool v) { params[name] = v; }
  bool get_bool(const std::string& name) const {
    auto it = params.find(name);
    return it != params.end() && it->second;
  }
  std::map<std::string, bool> params;
};

}  // namespace crowns::engine
