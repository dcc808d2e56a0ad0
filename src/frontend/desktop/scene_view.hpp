#pragma once
// The window's core: it draws the loaded scene's widgets and turns pointer presses and
// typing into operations on the controls. Like Dear ImGui's core it knows neither the
// platform nor the renderer: the platform half (sdl_platform) feeds it events in window
// pixels, and it draws into a Dear ImGui draw list that the renderer half (sdl_renderer)
// puts on the screen, with pictures through a TextureSource.
//
// Input is handled at the start of a frame (from the engine's pump), so handlers run
// between frames as they do for the scenario driver; drawing happens in the engine's
// render step and never calls into the app.

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "engine/engine.hpp"
#include "engine/overlay.hpp"
#include "engine/widgets.hpp"
#include "frontend/desktop/fonts.hpp"
#include "frontend/scene_walk.hpp"

namespace crowns::frontend::desktop {

// Pictures as the renderer's textures; null when a picture cannot be read.
class TextureSource {
 public:
  virtual ~TextureSource() = default;
  // The picture for drawing `width` x `height` window pixels; null when it cannot be read.
  virtual ImTextureID texture(const engine::Picture& picture, float width, float height) = 0;
};

enum class Key { backspace, enter, escape, f12 };

// Where a shown label's text lies as the window draws it, in window pixels: for checking a
// layout for text that overlaps, spills out of its box or card, or cannot be read.
struct TextPlacement {
  const engine::GameObject* label = nullptr;  // none for an SDK layer's text
  std::string name;                           // the label's object name, or the layer's owner and the text
  engine::Rect box;                           // the label's rectangle
  engine::Rect text;                          // the extent of the drawn lines
  engine::Rect card;                          // the nearest enclosing picture or control (the layout area when none)
  engine::Colour colour;
  bool word_cut = false;  // a word wider than the box had to be broken inside, or the text cut short
  bool covered = false;   // something drawn later takes the point at the text's centre, or a
                          // scrolling list shows only part of it
  bool inactive = false;  // inside a greyed-out control
};

class SceneView {
 public:
  explicit SceneView(engine::Engine& engine) : engine_(engine) {}

  void resize(int window_width, int window_height) { viewport_ = fit_portrait(window_width, window_height); }
  const Viewport& viewport() const { return viewport_; }

  // ---- Input, in window pixels ----
  void pointer_moved(Point window);
  void pointer_down(Point window);
  // A click is a press and a release on the same control (or the same row of an open list).
  void pointer_up(Point window);
  // Typed text (UTF-8) goes to the field being edited, if any.
  // The mouse wheel over a scrolling list: `notches` up (positive) or down.
  void wheel(Point window, float notches);
  void text_entered(std::string_view utf8);
  void key_pressed(Key key);
  // Once per frame, before the app's updates: ends an edit or closes a list whose
  // control has gone from the screen.
  void tick();

  bool editing() const { return editing_ != nullptr; }
  const std::string* editing_text() const;
  bool list_open() const { return open_list_ != nullptr; }

  // ---- Drawing ----
  void draw(ImDrawList& list, FontCache& fonts, TextureSource& textures);
  // overlay_view.cpp: tells `fonts` the sizes and the own texts the SDK layers are drawn
  // with, so that the first advert offer finds them baked.
  static void expect_overlay_texts(FontCache& fonts);
  // Every label that the last drawn frame would show with text, measured as drawn.
  std::vector<TextPlacement> text_placements(FontCache& fonts) const;
  // Off: frames are drawn without the labels' text (what lies behind the text).
  void set_draw_labels(bool on) { draw_labels_ = on; }

 private:
  void click(Point down, Point up);  // layout units
  // overlay_view.cpp: an SDK's layer over the scene takes every press; true when it did.
  bool overlay_click(Point down, Point up);
  void draw_overlays(ImDrawList& list, FontCache& fonts);
  // The SDKs' icons: drawn with the screen itself, under its modal panels.
  void draw_icons(ImDrawList& list);
  void draw_dialog(ImDrawList& list, FontCache& fonts, const engine::Overlay& layer);
  // The texts of the top SDK layer's own controls, as text_placements gives the labels'.
  void overlay_placements(FontCache& fonts, std::vector<TextPlacement>& out) const;
  void begin_edit(engine::GameObject& field);
  void end_edit();
  // The placed entry of a remembered object if it is still on the screen.
  const Placed* find_placed(const std::vector<Placed>& order, const engine::GameObject* obj) const;
  bool still_exists(const engine::GameObject* obj) const;

  engine::Engine& engine_;
  Viewport viewport_ = fit_portrait(540, 960);
  Point pointer_{-1, -1};
  Point pressed_at_{-1, -1};
  bool pressed_ = false;
  // A press inside a scrolling list drags it once the pointer has moved far enough; the
  // press is then no click.
  engine::ScrollView* dragging_ = nullptr;
  bool dragged_ = false;
  float drag_last_y_ = 0;
  // Remembered between frames; checked against the live objects before every use,
  // since a handler may have destroyed them in the meantime.
  engine::GameObject* editing_ = nullptr;
  std::string text_before_edit_;
  engine::GameObject* open_list_ = nullptr;
  bool draw_labels_ = true;
};

}  // namespace crowns::frontend::desktop
