#pragma once
// The checks of a drawn panel's texts, from where the window puts them (TextPlacement) and
// a picture of the panel drawn without them:
//   - overlap: the boxes, or the drawn texts, of two labels that can be seen share more
//     than a pixel;
//   - overflow: a text runs out of its label's box or out of its card, or had a word
//     broken because the box is too narrow for it;
//   - contrast: a label's colour against the mean of the pixels in its box, drawn without
//     the text, is at least 4.5:1 by the WCAG formula (labels of greyed-out controls are
//     exempt, as WCAG exempts inactive components).
// Labels that something drawn later covers (a panel over the screen) are not looked at.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/object.hpp"
#include "frontend/desktop/scene_view.hpp"
#include "support/xvfb_window.hpp"

namespace layout_check {

using crowns::engine::Colour;
using crowns::engine::Rect;
using crowns::frontend::desktop::TextPlacement;

inline constexpr float kSlack = 1.0f;  // pixels of rounding allowed
inline constexpr double kMinContrast = 4.5;

inline bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
         inner.x + inner.w <= outer.x + outer.w + kSlack && inner.y + inner.h <= outer.y + outer.h + kSlack;
}

inline bool overlap(const Rect& a, const Rect& b) {
  const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return w > kSlack && h > kSlack;
}

inline double channel(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
inline double relative_luminance(double r, double g, double b) {
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}
inline double contrast(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

// The mean colour (0 to 1) of the picture's pixels inside `r`, window pixels; false when
// none of them is in the picture.
inline bool mean_colour(const crowns::testing::Png& png, const Rect& r, double rgb[3]) {
  const int x0 = std::max(0, static_cast<int>(std::floor(r.x))), y0 = std::max(0, static_cast<int>(std::floor(r.y)));
  const int x1 = std::min(png.w, static_cast<int>(std::ceil(r.x + r.w)));
  const int y1 = std::min(png.h, static_cast<int>(std::ceil(r.y + r.h)));
  double sum[3] = {0, 0, 0};
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += png.at(x, y)[c];
  if (n == 0) return false;
  for (int c = 0; c < 3; ++c) rgb[c] = sum[c] / static_cast<double>(n) / 255.0;
  return true;
}

// The contrast of a label's colour (blended by its alpha over the background) against the
// background.
inline double label_contrast(const Colour& ink, const double bg[3]) {
  const double a = std::clamp(static_cast<double>(ink.a), 0.0, 1.0);
  const double r = ink.r * a + bg[0] * (1 - a), g = ink.g * a + bg[1] * (1 - a), b = ink.b * a + bg[2] * (1 - a);
  return contrast(relative_luminance(r, g, b), relative_luminance(bg[0], bg[1], bg[2]));
}

inline std::string describe(const Rect& r) {
  auto n = [](float v) { return std::to_string(static_cast<int>(std::lround(v))); };
  return "[" + n(r.x) + ", " + n(r.y) + ", " + n(r.w) + " x " + n(r.h) + "]";
}

// Every fault found, one line each; empty when the panel passes.
inline std::vector<std::string> check(const std::vector<TextPlacement>& placements, const crowns::testing::Png& bare) {
  std::vector<std::string> out;
  std::vector<const TextPlacement*> seen;
  for (const TextPlacement& t : placements)
    if (!t.covered) seen.push_back(&t);
  for (const TextPlacement* t : seen) {
    const std::string& name = t->name;
    if (!inside(t->text, t->box))
      out.push_back("overflow: " + name + "'s text " + describe(t->text) + " runs out of its box " + describe(t->box));
    else if (!inside(t->text, t->card))
      out.push_back("overflow: " + name + "'s text " + describe(t->text) + " runs out of its card " +
                    describe(t->card));
    if (t->word_cut)
      out.push_back("overflow: " + name + " is cut short or has a word broken for want of room " + describe(t->box));
    if (t->inactive) continue;
    double bg[3];
    if (!mean_colour(bare, t->box, bg)) continue;
    const double c = label_contrast(t->colour, bg);
    if (c < kMinContrast)
      out.push_back("contrast: " + name + " reads at " + std::to_string(c).substr(0, 4) + ":1 against its background");
  }
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = i + 1; j < seen.size(); ++j)
      if (overlap(seen[i]->box, seen[j]->box) || overlap(seen[i]->text, seen[j]->text))
        out.push_back("overlap: " + seen[i]->name + " " + describe(seen[i]->text) + " and " + seen[j]->name + " " +
                      describe(seen[j]->text));
  return out;
}

}  // namespace layout_check
