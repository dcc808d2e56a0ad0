// The core's drawing half: every widget of the loaded scene into one Dear ImGui draw
// list, in the order of scene_walk, then the open dropdown list on top.
//
// [SECTION] Colours and text layout
// [SECTION] Widgets: image, label, toggle, dropdown, input field, slider
// [SECTION] SceneView::draw

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/overlay.hpp"
#include "engine/widgets.hpp"
#include "frontend/desktop/scene_view.hpp"

namespace crowns::frontend::desktop {

using engine::Colour;
using engine::GameObject;

namespace {

// ---- [SECTION] Colours and text layout ------------------------------------------------

// How a control's own picture is shaded: a greyed-out control is dimmed and faded, one
// under the pointer slightly darkened, one held down more so.
struct Shade {
  float rgb = 1, alpha = 1;
};
constexpr Shade kNormal{1.0f, 1.0f};
constexpr Shade kDimmed{0.78f, 0.55f};
constexpr Shade kHovered{0.92f, 1.0f};
constexpr Shade kPressed{0.78f, 1.0f};

constexpr Colour kBackdrop{0.06f, 0.07f, 0.10f, 1};
// Canvases sorted this high are panels over the screen (the screen's own are 0 and 1).
constexpr int kModalOrder = 10;
constexpr Colour kFieldFace{1, 1, 1, 1};
constexpr Colour kFrame{0.35f, 0.37f, 0.42f, 1};
constexpr Colour kInk{0.12f, 0.12f, 0.14f, 1};
constexpr Colour kTick{0.10f, 0.45f, 0.85f, 1};
constexpr Colour kRowChosen{0.85f, 0.91f, 1.0f, 1};
constexpr Colour kRowHovered{0.93f, 0.94f, 0.96f, 1};

ImU32 rgba(Colour c, Shade s = kNormal) {
  auto byte = [](float v) { return static_cast<ImU32>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return IM_COL32(byte(c.r * s.rgb), byte(c.g * s.rgb), byte(c.b * s.rgb), byte(c.a * s.alpha));
}

Colour times(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

float luminance(Colour c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

enum class Align { left, centre, right };

Align align_of(const std::string& a) {
  if (a == "left") return Align::left;
  if (a == "right") return Align::right;
  return Align::centre;
}

struct Line {
  const char* begin;
  const char* end;
  float width;
};

const char* next_code_point(const char* s, const char* end) {
  ++s;
  while (s < end && (static_cast<unsigned char>(*s) & 0xC0) == 0x80) ++s;
  return s;
}

// One paragraph (no line breaks inside) broken at word boundaries so that no line is
// wider than `wrap` pixels; a word wider than that is broken inside.
void wrap_paragraph(const ImFont& font, float px, const char* p, const char* end, float wrap, std::vector<Line>& out) {
  const float scale = px / font.FontSize;
  do {
    const char* brk = font.CalcWordWrapPositionA(scale, p, end, wrap);
    if (brk <= p && p < end) brk = next_code_point(p, end);
    const char* line_end = brk;
    while (line_end > p && (line_end[-1] == ' ' || line_end[-1] == '\r')) --line_end;
    out.push_back(Line{p, line_end, font.CalcTextSizeA(px, 1e9f, 0, p, line_end).x});
    p = brk;
    while (p < end && *p == ' ') ++p;
  } while (p < end);
}

// Breaks `text` at its line breaks and, when `wrap` is positive, at word boundaries so
// that no line is wider than `wrap` pixels. A paragraph that needs several lines gets
// them as even as they can be for that count (the narrowest width that still gives it
// no more lines), so that no last line holds one word alone.
std::vector<Line> layout_lines(const ImFont& font, float px, std::string_view text, float wrap) {
  std::vector<Line> lines;
  const char* s = text.data();
  const char* end = s + text.size();
  std::vector<Line> para, narrower;
  while (true) {
    const char* para_end = std::find(s, end, '\n');
    if (wrap <= 0) {
      const char* line_end = para_end;
      while (line_end > s && (line_end[-1] == ' ' || line_end[-1] == '\r')) --line_end;
      lines.push_back(Line{s, line_end, font.CalcTextSizeA(px, 1e9f, 0, s, line_end).x});
    } else {
      para.clear();
      wrap_paragraph(font, px, s, para_end, wrap, para);
      if (para.size() > 1) {
        float lo = wrap / static_cast<float>(para.size()), hi = wrap;
        for (int i = 0; i < 12 && hi - lo > 1.0f; ++i) {
          const float mid = (lo + hi) / 2;
          narrower.clear();
          wrap_paragraph(font, px, s, para_end, mid, narrower);
          if (narrower.size() == para.size()) {
            hi = mid;
            para.swap(narrower);
          } else {
            lo = mid;
          }
        }
      }
      lines.insert(lines.end(), para.begin(), para.end());
    }
    if (para_end == end) break;
    s = para_end + 1;
  }
  return lines;
}

// The start of `text` that fits in `width` pixels with an ellipsis after it, cut between
// characters; the whole text when it fits as it is.
std::string fit_with_ellipsis(const ImFont& font, float px, std::string_view text, float width) {
  auto measure = [&](std::string_view t) { return font.CalcTextSizeA(px, 1e9f, 0, t.data(), t.data() + t.size()).x; };
  if (measure(text) <= width) return std::string(text);
  constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  const float room = width - measure(kEllipsis);
  const char* begin = text.data();
  const char* end = begin + text.size();
  // Dear ImGui lays text out glyph by glyph without kerning, so widths add up.
  const char* fits = begin;
  float used = 0;
  for (const char* p = begin; p < end;) {
    const char* next = next_code_point(p, end);
    used += measure(std::string_view(p, static_cast<std::size_t>(next - p)));
    if (used > room) break;
    fits = p = next;
  }
  return std::string(begin, fits) + std::string(kEllipsis);
}

// Text in a box: lines aligned across, the block centred from top to bottom.
void draw_text(ImDrawList& dl, const ImFont& font, float px, ImVec2 p0, ImVec2 p1, ImU32 colour, Align align,
               std::string_view text, bool wrap) {
  const float width = p1.x - p0.x;
  const auto lines = layout_lines(font, px, text, wrap ? width : 0);
  float y = std::floor(p0.y + ((p1.y - p0.y) - px * static_cast<float>(lines.size())) / 2);
  for (const Line& line : lines) {
    float x = p0.x;
    if (align == Align::centre) x = p0.x + (width - line.width) / 2;
    if (align == Align::right) x = p1.x - line.width;
    dl.AddText(&font, px, ImVec2(std::floor(x), y), colour, line.begin, line.end);
    y += px;
  }
}

// ---- [SECTION] Widgets --------------------------------------------------------------

struct Painter {
  ImDrawList& dl;
  FontCache& fonts;
  TextureSource& textures;
  const Viewport& view;
  const std::vector<Placed>& order;
  int hovered = -1;   // the control under the pointer
  bool held = false;  // and the pointer is held down on it
  float time = 0;

  ImVec2 at(float x, float y) const {
    const Point p = view.to_window({x, y});
    return ImVec2(p.x, p.y);
  }
  float px(float layout) const { return layout * view.scale; }

  // The face for drawing `text` at a layout size, and its size in pixels.
  const ImFont& font(float layout_size, bool bold, float& pixels, std::string_view text) const {
    const int whole = FontCache::clamp_pixels(px(layout_size));
    pixels = static_cast<float>(whole);
    return *fonts.get(whole, bold, text);
  }

  // Every picture of a control's subtree shades with it (a slot button's image may be a
  // child of the button).
  Shade shade_of(const Placed& p) const {
    if (p.dimmed) return kDimmed;
    if (hovered >= 0 && p.control == hovered) return held ? kPressed : kHovered;
    return kNormal;
  }

  const GameObject* control_of(const Placed& p) const {
    return p.control < 0 ? nullptr : order[static_cast<std::size_t>(p.control)].object;
  }

  void object(const Placed& p) {
    const GameObject& obj = *p.object;
    engine::Rect r = p.rect;
    // An animated object (the loading figure while it walks) hops in place.
    if (const auto* anim = obj.get<engine::Animator>()) {
      const bool moving =
          std::any_of(anim->params.begin(), anim->params.end(), [](const auto& kv) { return kv.second; });
      if (moving) r.y -= std::fabs(std::sin(time * 6.0f)) * r.h * 0.06f;
    }
    const Shade shade = shade_of(p);
    if (const auto* image = obj.get<engine::Image>()) {
      this->image(obj, *image, r, shade);
    } else if (const auto* button = obj.get<engine::Button>(); button != nullptr && picture_of(obj) == nullptr) {
      // A button with no picture, of its own or in a child, is a plain face of its
      // colour (a clear colour leaves only its label, as for a link).
      if (button->normal_colour.a > 0)
        dl.AddRectFilled(at(r.x, r.y), at(r.x + r.w, r.y + r.h), rgba(button->normal_colour, shade),
                         px(std::min(r.h, r.w) * 0.18f));
    }
    if (const auto* toggle = obj.get<engine::Toggle>()) this->toggle(*toggle, r, shade);
    if (const auto* dropdown = obj.get<engine::Dropdown>()) this->dropdown(obj, *dropdown, r, shade);
    if (const auto* field = obj.get<engine::InputField>()) this->field(obj, *field, r, shade);
    if (const auto* slider = obj.get<engine::Slider>()) this->slider(*slider, r);
    if (const auto* label = obj.get<engine::Label>()) this->label(p, *label, r);
  }

  // The picture that shows a button: its own image, or else the first image among its
  // children (a slot button's image is a child of the button).
  static const GameObject* picture_of(const GameObject& button) {
    if (button.get<engine::Image>() != nullptr) return &button;
    for (const auto& child : button.children())
      if (child->active_self() && child->get<engine::Image>() != nullptr) return child.get();
    return nullptr;
  }

  void image(const GameObject& obj, const engine::Image& image, const engine::Rect& r, Shade shade) {
    // A button's colour tints the picture that shows it.
    Colour tint = image.colour;
    const GameObject* parent = obj.parent();
    if (const auto* button = obj.get<engine::Button>()) {
      tint = times(tint, button->normal_colour);
    } else if (const engine::Button* owner = parent != nullptr ? parent->get<engine::Button>() : nullptr;
               owner != nullptr && picture_of(*parent) == &obj) {
      tint = times(tint, owner->normal_colour);
    }
    const ImVec2 p0 = at(r.x, r.y), p1 = at(r.x + r.w, r.y + r.h);
    ImTextureID texture = image.picture ? textures.texture(*image.picture, p1.x - p0.x, p1.y - p0.y) : nullptr;
    if (texture != nullptr) {
      dl.AddImage(texture, p0, p1, ImVec2(0, 0), ImVec2(1, 1), rgba(tint, shade));
    } else if (tint.a > 0) {
      // No picture (none given, or the path named no file): the image is its tint alone.
      dl.AddRectFilled(p0, p1, rgba(tint, shade));
    }
  }

  void frame_box(const engine::Rect& r, Colour face, Shade shade, float rounding) {
    const ImVec2 p0 = at(r.x, r.y), p1 = at(r.x + r.w, r.y + r.h);
    dl.AddRectFilled(p0, p1, rgba(face, shade), px(rounding));
    dl.AddRect(p0, p1, rgba(kFrame, shade), px(rounding), 0, std::max(1.0f, px(3)));
  }

  void toggle(const engine::Toggle& toggle, const engine::Rect& r, Shade shade) {
    const float side = std::min(r.w, r.h) * 0.7f;
    const float margin = (r.h - side) / 2;
    const engine::Rect box{r.x + std::max(0.0f, std::min(margin, r.w - side)), r.y + margin, side, side};
    // The box is always a light face, so that only the tick says "on"; a colour other than
    // white (the screen asking for the box to be ticked) is drawn as a thick frame.
    const bool marked =
        toggle.normal_colour.r < 0.99f || toggle.normal_colour.g < 0.99f || toggle.normal_colour.b < 0.99f;
    frame_box(box, kFieldFace, shade, side * 0.15f);
    if (marked) {
      const ImVec2 p0 = at(box.x, box.y), p1 = at(box.x + side, box.y + side);
      dl.AddRect(p0, p1, rgba(toggle.normal_colour, shade), px(side * 0.15f), 0, std::max(2.0f, px(side * 0.1f)));
    }
    if (!toggle.is_on) return;
    const ImVec2 tick[3] = {at(box.x + side * 0.22f, box.y + side * 0.52f),
                            at(box.x + side * 0.42f, box.y + side * 0.72f),
                            at(box.x + side * 0.80f, box.y + side * 0.28f)};
    dl.AddPolyline(tick, 3, rgba(kTick, shade), ImDrawFlags_None, std::max(1.5f, px(side * 0.12f)));
  }

  // The dropdown's own caption, used when no label of its own shows the chosen option.
  static const GameObject* caption_label(const GameObject& dropdown) {
    for (const auto& child : dropdown.children())
      if (child->active_self() && child->get<engine::Label>() != nullptr) return child.get();
    return nullptr;
  }

  static std::string chosen(const engine::Dropdown& d) {
    if (d.value < 0 || static_cast<std::size_t>(d.value) >= d.options.size()) return {};
    return d.options[static_cast<std::size_t>(d.value)];
  }

  void dropdown(const GameObject& obj, const engine::Dropdown& d, const engine::Rect& r, Shade shade) {
    if (obj.get<engine::Image>() == nullptr) frame_box(r, kFieldFace, shade, r.h * 0.12f);
    const float pad = std::min(r.h * 0.3f, 28.0f);
    const float arrow = r.h * 0.22f;
    const float cx = r.x + r.w - pad - arrow, cy = r.y + r.h / 2;
    dl.AddTriangleFilled(at(cx - arrow, cy - arrow * 0.5f), at(cx + arrow, cy - arrow * 0.5f),
                         at(cx, cy + arrow * 0.6f), rgba(kInk, shade));
    if (caption_label(obj) != nullptr) return;
    float pixels = 0;
    const std::string caption = chosen(d);
    const ImFont& f = font(r.h * 0.45f, false, pixels, caption);
    dl.PushClipRect(at(r.x, r.y), at(cx - arrow, r.y + r.h), true);
    draw_text(dl, f, pixels, at(r.x + pad, r.y), at(cx - arrow, r.y + r.h), rgba(kInk, shade), Align::left, caption,
              false);
    dl.PopClipRect();
  }

  static const engine::Label* placeholder_of(const GameObject& field_obj, const engine::InputField& field) {
    if (field.placeholder.empty()) return nullptr;
    for (const auto& child : field_obj.children())
      if (child->name() == field.placeholder) return child->get<engine::Label>();
    return nullptr;
  }

  void field(const GameObject& obj, const engine::InputField& field, const engine::Rect& r, Shade shade) {
    const auto* image = obj.get<engine::Image>();
    if (image == nullptr) frame_box(r, kFieldFace, shade, r.h * 0.12f);
    const bool is_editing = editing == &obj;
    if (field.text.empty() && !is_editing) return;  // the placeholder label shows instead

    const auto* placeholder = placeholder_of(obj, field);
    const float size = placeholder != nullptr ? placeholder->font_size : r.h * 0.45f;
    // Typed text is dark on a light field and light on a dark one.
    const Colour face = image != nullptr ? image->colour : kFieldFace;
    const Colour ink = luminance(face) > 0.45f ? kInk : Colour{1, 1, 1, 1};
    float pixels = 0;
    const ImFont& f = font(size, false, pixels, field.text);
    const float pad = std::min(r.h * 0.25f, 24.0f);
    const ImVec2 p0 = at(r.x + pad, r.y), p1 = at(r.x + r.w - pad, r.y + r.h);
    // While editing, a text wider than the field scrolls so that its end (the caret) stays
    // in view; otherwise the field shows its start, cut with an ellipsis.
    const float room = p1.x - p0.x - 2;
    const std::string shown = is_editing ? field.text : fit_with_ellipsis(f, pixels, field.text, room);
    const float width = f.CalcTextSizeA(pixels, 1e9f, 0, shown.data(), shown.data() + shown.size()).x;
    float x = p0.x;
    if (is_editing && width > room) x = p1.x - 2 - width;
    dl.PushClipRect(p0, p1, true);
    dl.AddText(&f, pixels, ImVec2(std::floor(x), std::floor(p0.y + (p1.y - p0.y - pixels) / 2)), rgba(ink, shade),
               shown.data(), shown.data() + shown.size());
    if (is_editing && std::fmod(time, 1.0f) < 0.6f) {
      const float cx = std::floor(x + width + 1);
      dl.AddLine(ImVec2(cx, p0.y + (p1.y - p0.y - pixels) / 2), ImVec2(cx, p0.y + (p1.y - p0.y + pixels) / 2),
                 rgba(ink), std::max(1.0f, px(3)));
    }
    dl.PopClipRect();
  }

  // A slider shows a level (the daily pool): a progress bar, its filled part from the left,
  // with no knob, since nothing on the screen drags it.
  void slider(const engine::Slider& s, const engine::Rect& r) {
    const float range = s.max - s.min;
    const float t = range != 0 ? std::clamp((s.value - s.min) / range, 0.0f, 1.0f) : 0.0f;
    const float track = std::max(r.h * 0.6f, 4.0f);
    const float y = r.y + (r.h - track) / 2;
    dl.AddRectFilled(at(r.x, y), at(r.x + r.w, y + track), rgba({0.25f, 0.27f, 0.33f, 1}), px(track / 2));
    if (t > 0)
      dl.AddRectFilled(at(r.x, y), at(r.x + std::max(r.w * t, track), y + track), rgba({0.98f, 0.78f, 0.2f, 1}),
                       px(track / 2));
  }

  // The text a label shows now (a placeholder hides while its field holds text, a
  // dropdown's caption shows the chosen option); empty when it shows none.
  std::string_view shown_text(const GameObject& obj, const engine::Label& label, std::string& caption) const {
    std::string_view text = label.text;
    if (const GameObject* parent = obj.parent()) {
      if (const auto* field = parent->get<engine::InputField>();
          field != nullptr && field->placeholder == obj.name() && (!field->text.empty() || editing == parent))
        return {};
      if (const auto* d = parent->get<engine::Dropdown>(); d != nullptr && caption_label(*parent) == &obj) {
        caption = chosen(*d);
        text = caption;
      }
    }
    return text;
  }

  const ImFont& label_font(const Placed& p, const engine::Label& label, std::string_view text, float& pixels) const {
    const GameObject* control = control_of(p);
    const bool on_button = control != nullptr && control->get<engine::Button>() != nullptr;
    return font(label.font_size, on_button, pixels, text);
  }

  static Shade label_shade(const Placed& p) { return p.dimmed ? Shade{1.0f, 0.8f} : kNormal; }

  void label(const Placed& p, const engine::Label& label, const engine::Rect& r) {
    if (!draw_labels) return;
    std::string caption;
    const std::string_view text = shown_text(*p.object, label, caption);
    if (text.empty()) return;
    float pixels = 0;
    const ImFont& f = label_font(p, label, text, pixels);
    draw_text(dl, f, pixels, at(r.x, r.y), at(r.x + r.w, r.y + r.h), rgba(label.colour, label_shade(p)),
              align_of(label.align), text, r.w > 0);
  }

  // Whether nothing `p` draws can show inside its clip (a row of a list scrolled out of
  // view): its box, and the line of its text where that may leave the box, lie wholly
  // outside. A text of several lines, or an object that moves by itself, is drawn.
  bool outside(const Placed& p) const {
    const GameObject& obj = *p.object;
    if (obj.get<engine::Animator>() != nullptr) return false;
    const engine::Rect& r = p.rect;
    ImVec2 p0 = at(r.x, r.y), p1 = at(r.x + r.w, r.y + r.h);
    if (const auto* label = obj.get<engine::Label>(); label != nullptr && draw_labels) {
      std::string caption;
      const std::string_view text = shown_text(obj, *label, caption);
      if (!text.empty()) {
        if (text.find('\n') != std::string_view::npos) return false;
        float pixels = 0;
        const ImFont& f = label_font(p, *label, text, pixels);
        const float width = f.CalcTextSizeA(pixels, 1e9f, 0, text.data(), text.data() + text.size()).x;
        if (r.w > 0 && width >= p1.x - p0.x - 1) return false;  // it may wrap
        const float top = std::floor(p0.y + ((p1.y - p0.y) - pixels) / 2);
        const float left = std::min(p0.x, p1.x - width), right = std::max(p1.x, p0.x + width);
        p0 = ImVec2(left, std::min(p0.y, top));
        p1 = ImVec2(right, std::max(p1.y, top + pixels));
      }
    }
    const Point c0 = view.to_window({p.clip.x, p.clip.y}),
                c1 = view.to_window({p.clip.x + p.clip.w, p.clip.y + p.clip.h});
    constexpr float kEdge = 2;  // the anti-aliased edge of a shape
    return p1.x + kEdge <= c0.x || p0.x - kEdge >= c1.x || p1.y + kEdge <= c0.y || p0.y - kEdge >= c1.y;
  }

  // Where label() puts the text, without drawing it.
  bool place(const Placed& p, const engine::Label& label, TextPlacement& out) const {
    std::string caption;
    const std::string_view text = shown_text(*p.object, label, caption);
    if (text.empty()) return false;
    float pixels = 0;
    const ImFont& f = label_font(p, label, text, pixels);
    const engine::Rect& r = p.rect;
    const ImVec2 p0 = at(r.x, r.y), p1 = at(r.x + r.w, r.y + r.h);
    const float width = p1.x - p0.x;
    const auto lines = layout_lines(f, pixels, text, r.w > 0 ? width : 0);
    const float top = std::floor(p0.y + ((p1.y - p0.y) - pixels * static_cast<float>(lines.size())) / 2);
    float left = 1e9f, right = -1e9f;
    for (const Line& line : lines) {
      float x = p0.x;
      if (align_of(label.align) == Align::centre) x = p0.x + (width - line.width) / 2;
      if (align_of(label.align) == Align::right) x = p1.x - line.width;
      left = std::min(left, std::floor(x));
      right = std::max(right, std::floor(x) + line.width);
      // A line that ends inside a word (neither at the text's end nor before a space or a
      // line break) is a word broken because it did not fit.
      const char* end = text.data() + text.size();
      if (line.end < end && *line.end != ' ' && *line.end != '\n' && *line.end != '\r' && line.end > line.begin &&
          line.end[-1] != ' ')
        out.word_cut = true;
    }
    out.label = p.object;
    out.name = p.object->name();
    out.box = {p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
    out.text = {left, top, std::max(0.0f, right - left), pixels * static_cast<float>(lines.size())};
    const Shade shade = label_shade(p);
    out.colour = {label.colour.r * shade.rgb, label.colour.g * shade.rgb, label.colour.b * shade.rgb,
                  label.colour.a * shade.alpha};
    out.inactive = p.dimmed;
    return true;
  }

  void open_list(const Placed& p, const engine::Dropdown& d, Point pointer) {
    const engine::Rect list = dropdown_list_rect(p.rect, d.options.size());
    const float row = list.h / static_cast<float>(d.options.size());
    frame_box(list, kFieldFace, kNormal, 0);
    const int under = dropdown_row_at(p.rect, d.options.size(), pointer);
    float size = row * 0.45f;
    if (const GameObject* caption = caption_label(*p.object)) size = caption->get<engine::Label>()->font_size;
    float pixels = 0;
    const ImFont* face = nullptr;
    for (const std::string& option : d.options) face = &font(size, false, pixels, option);
    if (face == nullptr) return;
    const ImFont& f = *face;
    const float pad = std::min(row * 0.3f, 28.0f);
    for (std::size_t i = 0; i < d.options.size(); ++i) {
      const float y = list.y + row * static_cast<float>(i);
      const int n = static_cast<int>(i);
      if (n == d.value || n == under)
        dl.AddRectFilled(at(list.x + 2, y + 2), at(list.x + list.w - 2, y + row - 2),
                         rgba(n == d.value ? kRowChosen : kRowHovered));
      draw_text(dl, f, pixels, at(list.x + pad, y), at(list.x + list.w - pad, y + row), rgba(kInk), Align::left,
                d.options[i], false);
    }
  }

  const GameObject* editing = nullptr;
  bool draw_labels = true;
};

}  // namespace

// ---- [SECTION] SceneView::draw ----------------------------------------------------------

void SceneView::draw(ImDrawList& dl, FontCache& fonts, TextureSource& textures) {
  const auto order = paint_order(engine_);
  const Viewport& v = viewport_;
  const ImVec2 area0(v.left, v.top), area1(v.left + kLayoutWidth * v.scale, v.top + kLayoutHeight * v.scale);
  dl.AddRectFilled(area0, area1, rgba(kBackdrop));
  dl.PushClipRect(area0, area1, false);

  Painter painter{dl, fonts, textures, v, order};
  painter.time = engine_.time();
  painter.editing = editing_;
  painter.draw_labels = draw_labels_;
  const Point pointer = v.to_layout(pointer_);
  if (open_list_ == nullptr && v.inside(pointer)) {
    painter.hovered = control_at(order, pointer);
    painter.held = pressed_ && control_at(order, v.to_layout(pressed_at_)) == painter.hovered;
  }
  // The SDKs' icons belong to the screen: a modal panel (a canvas sorted above the
  // screen's own few) dims them as it dims the rest.
  bool icons_drawn = false;
  auto modal = [](const Placed& p) {
    const GameObject* root = nullptr;
    for (const GameObject* up = p.object; up != nullptr; up = up->parent())
      if (up->get<engine::Canvas>() != nullptr) root = up;
    return root != nullptr && root->get<engine::Canvas>()->sort_order >= kModalOrder;
  };
  // A scrolling list whose content is taller than it gets a scroll bar on its right edge,
  // drawn once everything inside the list is.
  std::vector<const Placed*> bars;
  auto inside_of = [](const GameObject* obj, const GameObject* outer) {
    for (const GameObject* up = obj; up != nullptr; up = up->parent())
      if (up == outer) return true;
    return false;
  };
  auto draw_bar = [&](const Placed& p) {
    const auto* scroll = p.object->get<engine::ScrollView>();
    const float max = scroll->max_offset();
    if (max <= 0) return;
    const engine::Rect& r = p.rect;
    const float width = 12, pad = 4;
    const float thumb = std::max(r.h * r.h / (r.h + max), 40.0f);
    const float y = r.y + (r.h - thumb) * std::clamp(scroll->offset / max, 0.0f, 1.0f);
    dl.AddRectFilled(painter.at(r.x + r.w - width - pad, r.y + pad), painter.at(r.x + r.w - pad, r.y + r.h - pad),
                     rgba({1, 1, 1, 0.08f}), painter.px(width / 2));
    dl.AddRectFilled(painter.at(r.x + r.w - width - pad, y + pad), painter.at(r.x + r.w - pad, y + thumb - pad),
                     rgba({0.78f, 0.82f, 0.93f, 0.85f}), painter.px(width / 2));
  };
  for (const Placed& p : order) {
    while (!bars.empty() && !inside_of(p.object, bars.back()->object)) {
      draw_bar(*bars.back());
      bars.pop_back();
    }
    if (p.object->get<engine::ScrollView>() != nullptr) bars.push_back(&p);
    if (!icons_drawn && modal(p)) {
      draw_icons(dl);
      icons_drawn = true;
    }
    if (!p.clipped) {
      painter.object(p);
      continue;
    }
    if (p.clip.w <= 0 || p.clip.h <= 0 || painter.outside(p)) continue;
    const Point c0 = v.to_window({p.clip.x, p.clip.y}), c1 = v.to_window({p.clip.x + p.clip.w, p.clip.y + p.clip.h});
    dl.PushClipRect(ImVec2(c0.x, c0.y), ImVec2(c1.x, c1.y), true);
    painter.object(p);
    dl.PopClipRect();
  }

  while (!bars.empty()) {
    draw_bar(*bars.back());
    bars.pop_back();
  }
  if (!icons_drawn) draw_icons(dl);
  if (const Placed* p = find_placed(order, open_list_)) {
    if (const auto* d = p->object->get<engine::Dropdown>(); d != nullptr && !d->options.empty())
      painter.open_list(*p, *d, pointer);
  }
  draw_overlays(dl, fonts);
  dl.PopClipRect();
}

}  // namespace crowns::frontend::desktop

namespace crowns::frontend::desktop {

std::vector<TextPlacement> SceneView::text_placements(FontCache& fonts) const {
  const auto order = paint_order(engine_);
  // Only measuring: the painter's list and pictures are never touched.
  ImDrawList scratch(nullptr);
  struct NoTextures final : TextureSource {
    ImTextureID texture(const engine::Picture&, float, float) override { return nullptr; }
  } no_textures;
  Painter painter{scratch, fonts, no_textures, viewport_, order};
  painter.editing = editing_;
  const Viewport& v = viewport_;
  std::vector<TextPlacement> out;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Placed& p = order[i];
    const auto* label = p.object->get<engine::Label>();
    if (label == nullptr) continue;
    if (p.clipped && (p.clip.w <= 0 || p.clip.h <= 0)) continue;
    TextPlacement t;
    if (!painter.place(p, *label, t)) continue;
    // The card: the nearest enclosing object with a picture or a control.
    t.card = {v.left, v.top, kLayoutWidth * v.scale, kLayoutHeight * v.scale};
    for (const GameObject* up = p.object->parent(); up != nullptr; up = up->parent()) {
      if (up->get<engine::Image>() != nullptr || is_control(*up)) {
        const engine::Rect r = up->layout_rect();
        const Point a = v.to_window({r.x, r.y});
        t.card = {a.x, a.y, r.w * v.scale, r.h * v.scale};
        break;
      }
    }
    if (p.clipped) {
      // A row of a scrolling list that is partly scrolled out of view is cut by design:
      // only one wholly in view is looked at.
      const Point a = v.to_window({p.clip.x, p.clip.y});
      t.card = {a.x, a.y, p.clip.w * v.scale, p.clip.h * v.scale};
      const float slack = 1;
      if (t.text.x < t.card.x - slack || t.text.y < t.card.y - slack ||
          t.text.x + t.text.w > t.card.x + t.card.w + slack || t.text.y + t.text.h > t.card.y + t.card.h + slack)
        t.covered = true;
    }
    // Covered: what takes a press at the text's centre is drawn after the label and is
    // not one of its own ancestors.
    const Point centre = v.to_layout({t.text.x + t.text.w / 2, t.text.y + t.text.h / 2});
    const int top = target_at(order, centre);
    if (top > static_cast<int>(i)) {
      bool own = false;
      for (const GameObject* up = p.object->parent(); up != nullptr; up = up->parent())
        if (up == order[static_cast<std::size_t>(top)].object) own = true;
      t.covered = !own;
    }
    out.push_back(t);
  }
  // An SDK layer covers the whole scene: only its own texts can be seen.
  if (const auto* layers = engine_.find_service<engine::Overlays>(); layers != nullptr && layers->top() != nullptr) {
    for (TextPlacement& t : out) t.covered = true;
    overlay_placements(fonts, out);
  }
  return out;
}

}  // namespace crowns::frontend::desktop
