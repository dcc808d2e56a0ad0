#pragma once
// Where things are on the screen: the layout's reference area fitted into the window,
// the order in which the loaded objects are drawn, and what lies under a point.
//
// Drawing and clicking share this one walk, so that what is hit is exactly what was
// drawn on top. It needs neither SDL nor Dear ImGui: the headless driver hit-tests with it
// too, so it is part of what the front ends share, and the tests use it directly.

#include <vector>

#include "engine/engine.hpp"

namespace crowns::frontend {

// The layout's reference size: portrait, in layout units.
inline constexpr float kLayoutWidth = 1080.0f;
inline constexpr float kLayoutHeight = 1920.0f;

struct Point {
  float x = 0, y = 0;
};

// The layout area inside the window: scaled to fit, centred, bars around it.
struct Viewport {
  int window_width = 0, window_height = 0;
  float scale = 1.0f;       // window pixels per layout unit
  float left = 0, top = 0;  // the layout's top-left corner in window pixels

  Point to_window(Point layout) const { return {left + layout.x * scale, top + layout.y * scale}; }
  Point to_layout(Point window) const { return {(window.x - left) / scale, (window.y - top) / scale}; }
  bool inside(Point layout) const {
    return layout.x >= 0 && layout.y >= 0 && layout.x < kLayoutWidth && layout.y < kLayoutHeight;
  }
};

Viewport fit_portrait(int window_width, int window_height);

// One object in drawing order, with its rectangle in absolute layout units.
struct Placed {
  engine::GameObject* object = nullptr;
  engine::Rect rect;
  int control = -1;     // index of the nearest control at or above it (a button, toggle, ...)
  bool dimmed = false;  // inside a control that is not interactable
  // Inside a scrolling viewport: only what lies within `clip` is drawn and pressed.
  bool clipped = false;
  engine::Rect clip;
};

// Every shown object under an enabled canvas, in drawing order: canvases by their sort
// order, ties in layout order (the scene's objects, then the persistent ones); inside a
// canvas, depth first, a parent before its children. Objects under no canvas are not
// drawn; a canvas inside a canvas is drawn in its place in the outer one.
std::vector<Placed> paint_order(const engine::Engine& engine);

// Whether the object carries a control the pointer can operate.
bool is_control(const engine::GameObject& obj);
bool is_interactable(const engine::GameObject& obj);

// The control a press at `p` (layout units) reaches, as an index into `order`; -1 when
// none. The top-most image or control under the point takes the press, as on a phone:
// a press on a label or image inside a control goes to that control, and a press that
// lands on a plain image (a panel's background, a blocking overlay) or on a greyed-out
// control goes nowhere.
int control_at(const std::vector<Placed>& order, Point p);
// The top-most image or control under `p`, whether it takes presses or not, as an index
// into `order`; -1 when there is none.
int target_at(const std::vector<Placed>& order, Point p);

bool contains(const engine::Rect& r, Point p);

// The scrolling viewport under `p` (layout units), the innermost one; null when none.
engine::ScrollView* scroll_view_at(const std::vector<Placed>& order, Point p);

// The open list of a dropdown: one row per option, each as tall as the dropdown, below
// it, or above it when the rows would leave the layout area.
engine::Rect dropdown_list_rect(const engine::Rect& dropdown, std::size_t options);
// The option row under `p` in an open list, or -1.
int dropdown_row_at(const engine::Rect& dropdown, std::size_t options, Point p);

}  // namespace crowns::frontend
