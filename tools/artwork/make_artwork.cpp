// crowns-artwork: draws the app's pictures (coins, icons, slot buttons, cards, the title
// background and logo, the loading figure) and writes them as PNG files.
//
//   crowns-artwork OUTPUT_DIR [FONT.ttf]
//
// Every picture is made of shapes given as signed distance functions (negative inside),
// which gives smooth edges at any size, plus text drawn with stb_truetype. The output
// is the same on every run, so the committed files change only when this file does.
//
// [SECTION] Raster: colours, the canvas, shapes, text
// [SECTION] Pictures
// [SECTION] main

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <stb_image_write.h>
#include <stb_truetype.h>

namespace {

// ---- [SECTION] Raster ------------------------------------------------------------------

struct Rgba {
  // Defaults to opaque black. Canvas overrides this with alpha 0, so a new picture starts fully
  // transparent.
  float r = 0, g = 0, b = 0, a = 1;
};

// Takes 0xRRGGBB and ignores higher bits; opacity is the separate argument. 0xFFE07A gives r =
// 255/255 = 1, g = 224/255 = 0.878 and b = 122/255 = 0.478.
Rgba hex(unsigned v, float a = 1) {
  return {static_cast<float>((v >> 16) & 0xFF) / 255.0f, static_cast<float>((v >> 8) & 0xFF) / 255.0f,
          static_cast<float>(v & 0xFF) / 255.0f, a};
}

Rgba mix(Rgba x, Rgba y, float t) {
  // Without the clamp, gradients would run past their end colours outside their range. With it,
  // pixels before the start or after the end hold the nearest end colour.
  t = std::clamp(t, 0.0f, 1.0f);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Replaces the alpha outright; the old value is not multiplied in.
Rgba with_alpha(Rgba c, float a) { return {c.r, c.g, c.b, a}; }

using Paint = std::function<Rgba(float x, float y)>;
using Shape = std::function<float(float x, float y)>;  // signed distance in pixels

Paint solid(Rgba c) {
  return [c](float, float) { return c; };
}
// y0 and y1 must differ, because their difference is the divisor.
Paint vertical(Rgba top, Rgba bottom, float y0, float y1) {
  return [=](float, float y) { return mix(top, bottom, (y - y0) / (y1 - y0)); };
}
// The centre need not be the shape's own: placing it up and to the left is what makes coins and
// pearls look lit from that side. The outer colour is reached at distance r and held beyond it.
Paint radial(Rgba inner, Rgba outer, float cx, float cy, float r) {
  return [=](float x, float y) { return mix(inner, outer, std::hypot(x - cx, y - cy) / r); };
}

struct Canvas {
  int w, h;
  // Row by row from the top, so pixel (x, y) is at y * w + x.
  std::vector<Rgba> px;
  Canvas(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width * height), Rgba{0, 0, 0, 0}) {}

  // Source-over compositing of straight (not premultiplied) colours.
  void blend(int x, int y, Rgba c, float coverage) {
    // Neither x nor y is checked here, so callers must stay inside the canvas: fill loops only
    // over valid pixels and Font::draw skips the others.
    const float a = c.a * coverage;
    if (a <= 0) return;
    Rgba& d = px[static_cast<std::size_t>(y * w + x)];
    // Combined opacity of both layers. Alpha 0.25 over an empty pixel gives 0.25, and dividing by
    // it below returns the new colour at full strength instead of darkened towards the empty
    // pixel's black.
    const float out = a + d.a * (1 - a);
    if (out <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
    d.a = out;
  }

  // Tests every pixel of the canvas against the shape, whatever the shape's size. Calls paint over
  // one another, so their order decides what ends up on top.
  void fill(const Shape& shape, const Paint& paint) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Samples at the pixel's centre, hence the half.
        const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
        // Turns distance into an edge one pixel wide: -0.5 or less is fully covered, 0 is half
        // covered, and 0.5 or more is untouched. Shapes must therefore return distances in pixels,
        // or their edges turn out too hard or too blurred.
        const float coverage = std::clamp(0.5f - shape(fx, fy), 0.0f, 1.0f);
        if (coverage > 0) blend(x, y, paint(fx, fy), coverage);
      }
  }

  // Returns false when the PNG can't be written. It doesn't create the directory; main does that
  // beforehand.
  bool save(const std::filesystem::path& file) const {
    std::vector<unsigned char> bytes(px.size() * 4);
    for (std::size_t i = 0; i < px.size(); ++i) {
      const Rgba& c = px[i];
      const std::array<float, 4> v{c.r, c.g, c.b, c.a};
      // Clamps before scaling so that the value fits a byte, and rounds instead of truncating: 0.5
      // becomes 127.5 and is stored as 128.
      for (std::size_t k = 0; k < 4; ++k)
        bytes[i * 4 + k] = static_cast<unsigned char>(std::lround(std::clamp(v[k], 0.0f, 1.0f) * 255.0f));
    }
    return stbi_write_png(file.c_str(), w, h, 4, bytes.data(), w * 4) != 0;
  }
};

// Shapes.
Shape circle(float cx, float cy, float r) {
  return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}
Shape ring(float cx, float cy, float r, float width) {
  // The width is centred on r: radius 40 and width 7 cover radii 36.5 to 43.5.
  return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - width / 2; };
}
// (x0, y0) is the top left corner. r should be at most half the shorter side, otherwise the
// straight part below turns negative and the shape no longer fills its box.
Shape rounded_rect(float x0, float y0, float w, float h, float r) {
  return [=](float x, float y) {
    const float cx = x0 + w / 2, cy = y0 + h / 2;
    // Folds the point into one quadrant and measures it from the centre of that corner's arc. Both
    // values are positive only in the corner region.
    const float qx = std::fabs(x - cx) - (w / 2 - r), qy = std::fabs(y - cy) - (h / 2 - r);
    // The first term measures outside the inner rectangle, the second inside it, and r grows the
    // result outwards. For rounded_rect(4, 8, 432, 128, 30) at (440, 72): qx = 220 - 186 = 34, qy
    // = -34, so 34 + 0 - 30 = 4, matching the right edge at 436.
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
  };
}
Shape outline(Shape s, float width) {
  // The line straddles the edge, so half its width lies outside the original shape and needs room
  // on the canvas.
  return [=](float x, float y) { return std::fabs(s(x, y)) - width / 2; };
}
Shape segment(float ax, float ay, float bx, float by, float width) {
  return [=](float x, float y) {
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    // Position of the nearest point along the line, 0 at a and 1 at b. The clamp gives round ends
    // that reach half the width past both points. The two points must differ, or this divides zero
    // by zero.
    const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - dx * t, py - dy * t) - width / 2;
  };
}
Shape ellipse(float cx, float cy, float rx, float ry, float angle) {
  // The angle is in radians. As y grows downwards, a positive angle turns the ellipse clockwise on
  // screen.
  const float c = std::cos(angle), s = std::sin(angle);
  return [=](float x, float y) {
    const float dx = x - cx, dy = y - cy;
    // Rotates the point into the ellipse's own axes, so the estimate below can treat it as
    // upright.
    const float u = dx * c + dy * s, v = -dx * s + dy * c;
    // The usual first-order estimate of the distance to an ellipse: good to a pixel near
    // the edge, which is all the smoothing needs.
    const float k0 = std::hypot(u / rx, v / ry), k1 = std::hypot(u / (rx * rx), v / (ry * ry));
    // k0 is below 1 inside and above 1 outside, which gives the sign. At the exact centre k1 is 0,
    // so the division is replaced by the smaller radius, negated.
    return k1 > 0 ? k0 * (k0 - 1) / k1 : -std::min(rx, ry);
  };
}
// Any simple polygon: the distance to its nearest edge, negative inside (even-odd rule).
Shape polygon(std::vector<std::array<float, 2>> pts) {
  return [pts = std::move(pts)](float x, float y) {
    float best = 1e9f;
    bool inside = false;
    // j trails i and starts at the last point, so the closing edge is included and callers don't
    // repeat the first point. An empty list skips the loop and returns 1e9, which draws nothing.
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const auto& a = pts[j];
      const auto& b = pts[i];
      const float dx = b[0] - a[0], dy = b[1] - a[1];
      const float t = std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
      best = std::min(best, std::hypot(x - a[0] - dx * t, y - a[1] - dy * t));
      // Counts the edges crossed by a ray going right. Using > on both ends counts a corner lying
      // exactly on the ray consistently, and skips horizontal edges before the division by their
      // zero height.
      if ((a[1] > y) != (b[1] > y) && x < a[0] + (y - a[1]) / (b[1] - a[1]) * dx) inside = !inside;
    }
    return inside ? -best : best;
  };
}
Shape subtract(Shape a, Shape b) {
  // A point is inside only if it is inside a and outside b; negating b swaps its inside and
  // outside.
  return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

// Text with stb_truetype, centred on (cx, cy); `height` is the pixel height of capitals.
class Font {
 public:
  explicit Font(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A missing or unreadable file leaves data_ empty, and the test order then keeps stb_truetype
    // from reading an empty buffer. Callers must check ok() before drawing.
    ok_ = !data_.empty() && stbtt_InitFont(&info_, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0)) != 0;
  }
  bool ok() const { return ok_; }

  // Measures the whole text first to find the left end, then draws it glyph by glyph. Each byte is
  // taken as one character code, so multi-byte UTF-8 text would come out as separate wrong glyphs.
  void draw(Canvas& canvas, const std::string& text, float cx, float cy, float cap_height, Rgba colour) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Font units count upwards from the baseline, so y1 is the height of a capital H. Scaling by
    // it makes capitals exactly cap_height tall, where the font's nominal size would include more
    // than the capitals.
    stbtt_GetCodepointBox(&info_, 'H', &x0, &y0, &x1, &y1);
    const float scale = cap_height / static_cast<float>(y1);
    float width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) width += advance(text, i, scale);
    float pen = cx - width / 2;
    // Half a capital below the centre, as y grows downwards: cy 170 with height 34 puts the
    // baseline at 187. Descenders hang below that and don't affect the centring.
    const float baseline = cy + cap_height / 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int cp = static_cast<unsigned char>(text[i]);
      int w = 0, h = 0, ox = 0, oy = 0;
      // The fraction of the pen position goes to the rasteriser and the whole part to `left`, so
      // letter spacing isn't rounded to whole pixels. A pen at 80.25 gives shift 0.25 and column
      // 80.
      const float shift = pen - std::floor(pen);
      unsigned char* bitmap = stbtt_GetCodepointBitmapSubpixel(&info_, scale, scale, shift, 0, cp, &w, &h, &ox, &oy);
      const int left = static_cast<int>(std::floor(pen)) + ox;
      // oy is the offset from the baseline to the bitmap's top row, normally negative. The
      // baseline is rounded once for all letters, which keeps them level.
      const int top = static_cast<int>(std::lround(baseline)) + oy;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int X = left + x, Y = top + y;
          // Clips text that runs over the border; blend would otherwise write to the wrong pixel
          // or outside the buffer.
          if (X < 0 || Y < 0 || X >= canvas.w || Y >= canvas.h) continue;
          canvas.blend(X, Y, colour, static_cast<float>(bitmap[y * w + x]) / 255.0f);
        }
      // stb_truetype allocates a bitmap for each glyph, so each is released before the next.
      stbtt_FreeBitmap(bitmap, nullptr);
      // Must be the same advance as in the measuring loop, or the text drifts off centre.
      pen += advance(text, i, scale);
    }
  }

 private:
  float advance(const std::string& text, std::size_t i, float scale) {
    int adv = 0, lsb = 0;
    const int cp = static_cast<unsigned char>(text[i]);
    stbtt_GetCodepointHMetrics(&info_, cp, &adv, &lsb);
    int kern = 0;
    // Kerning depends on the following letter, so the last one has none.
    if (i + 1 < text.size()) kern = stbtt_GetCodepointKernAdvance(&info_, cp, static_cast<unsigned char>(text[i + 1]));
    return static_cast<float>(adv + kern) * scale;
  }

  std::vector<unsigned char> data_;
  // Refers to the bytes held in data_, which must therefore stay unchanged while the font is in
  // use. A copied Font would still refer to the original's buffer.
  stbtt_fontinfo info_{};
  bool ok_ = false;
};

// ---- [SECTION] Pictures ----------------------------------------------------------------

// A coin: a rim, a face with a soft light from the top left, an inner ring, and a mark.
Canvas coin(Rgba light, Rgba dark, Rgba rim, const std::function<void(Canvas&)>& mark) {
  Canvas c(256, 256);
  // Drawn first and 4 pixels lower, so only a crescent shows below the coin.
  c.fill(circle(128, 132, 120), solid(hex(0x000000, 0.25f)));  // shadow
  c.fill(circle(128, 128, 120), solid(rim));
  // A radius 14 less than the rim's leaves the rim visible as a border.
  c.fill(circle(128, 128, 106), radial(light, dark, 90, 80, 190));
  c.fill(ring(128, 128, 94, 4), solid(with_alpha(rim, 0.8f)));
  // The mark comes last, on top of the face, and is not clipped to the coin.
  mark(c);
  return c;
}

Canvas slot_button(Rgba top, Rgba bottom, Rgba border) {
  Canvas c(440, 140);
  c.fill(rounded_rect(4, 8, 432, 128, 30), solid(hex(0x000000, 0.3f)));
  c.fill(rounded_rect(4, 4, 432, 128, 30), solid(border));
  // The border is a full rectangle underneath; this face is inset by 6 pixels and leaves that much
  // of it showing.
  c.fill(rounded_rect(10, 10, 420, 116, 25), vertical(top, bottom, 10, 126));
  c.fill(rounded_rect(22, 16, 396, 44, 20), solid(hex(0xFFFFFF, 0.18f)));  // gloss
  return c;
}

// (x, y) is the top left of the bounding box. The middle tip touches its top, while the outer tips
// sit 22% of h lower.
Shape crown_shape(float x, float y, float w, float h) {
  return polygon({{x, y + h},
                  {x, y + h * 0.22f},
                  {x + w * 0.27f, y + h * 0.55f},
                  {x + w * 0.5f, y},
                  {x + w * 0.73f, y + h * 0.55f},
                  {x + w, y + h * 0.22f},
                  {x + w, y + h}});
}

// Draws beyond the given box: the band ends at 1.06 h and sticks out 4% of w on both sides, and
// the balls on the tips have a radius of 7% of w.
void crown(Canvas& c, float x, float y, float w, float h) {
  c.fill(crown_shape(x, y + 6, w, h), solid(hex(0x000000, 0.25f)));
  c.fill(crown_shape(x, y, w, h), vertical(hex(0xFFE27A), hex(0xE09B1B), y, y + h));
  c.fill(rounded_rect(x - w * 0.04f, y + h * 0.86f, w * 1.08f, h * 0.2f, h * 0.06f),
         vertical(hex(0xFFD24D), hex(0xC77F0E), y + h * 0.86f, y + h * 1.06f));
  for (float t : {0.0f, 0.5f, 1.0f}) {
    // Repeats the tip heights from crown_shape, so change both together. Comparing with 0.5f is
    // exact because t comes from the same literal.
    const float cx = x + w * t, cy = t == 0.5f ? y : y + h * 0.22f;
    c.fill(circle(cx, cy, w * 0.07f), radial(hex(0xFFF6C9), hex(0xE6A020), cx - 4, cy - 4, w * 0.09f));
  }
  c.fill(circle(x + w * 0.5f, y + h * 0.66f, w * 0.075f),
         radial(hex(0xFF8A8A), hex(0xB3122B), x + w * 0.48f, y + h * 0.63f, w * 0.1f));
}

Canvas gem(Rgba light, Rgba mid, Rgba dark, int size) {
  Canvas c(size, size);
  // Corners are given on a 256 grid and scaled: at size 96, s is 0.375 and P(128, 228) lands on
  // (48, 85.5).
  const float s = static_cast<float>(size) / 256.0f;
  auto P = [s](float x, float y) { return std::array<float, 2>{x * s, y * s}; };
  c.fill(polygon({P(128, 236), P(18, 96), P(70, 30), P(186, 30), P(238, 96)}), solid(hex(0x000000, 0.2f)));
  // The whole outline is filled before the facets. Neighbouring facets each cover only part of the
  // pixels along their shared edge, and this base shows through there instead of the background.
  // The middle lower facet is simply this colour left uncovered.
  c.fill(polygon({P(128, 228), P(14, 90), P(66, 24), P(190, 24), P(242, 90)}), solid(mid));
  c.fill(polygon({P(66, 24), P(190, 24), P(170, 90), P(86, 90)}), solid(light));
  c.fill(polygon({P(14, 90), P(66, 24), P(86, 90)}), solid(mix(light, mid, 0.5f)));
  c.fill(polygon({P(242, 90), P(190, 24), P(170, 90)}), solid(dark));
  c.fill(polygon({P(14, 90), P(86, 90), P(128, 228)}), solid(mix(mid, dark, 0.35f)));
  c.fill(polygon({P(242, 90), P(170, 90), P(128, 228)}), solid(dark));
  c.fill(polygon({P(90, 36), P(120, 36), P(104, 70)}), solid(hex(0xFFFFFF, 0.55f)));
  return c;
}

struct Output {
  std::filesystem::path dir;
  int written = 0, failed = 0;
  // A failed write is counted and reported but doesn't stop the run, so the remaining pictures are
  // still attempted.
  void operator()(const std::string& name, const Canvas& c) {
    const auto file = dir / (name + ".png");
    if (c.save(file)) {
      ++written;
    } else {
      ++failed;
      std::fprintf(stderr, "crowns-artwork: cannot write %s\n", file.c_str());
    }
  }
};

// Each picture gets its own canvas and is saved as soon as it is complete. The first argument of
// out becomes the file name, so changing it changes which file is written.
void draw_all(Output& out, Font& bold) {
  // Reward tokens and partner currencies.
  out("BNB", coin(hex(0xFFE07A), hex(0xE0A106), hex(0xB07A00), [&](Canvas& c) {
        c.fill(polygon({{128, 62}, {162, 96}, {128, 130}, {94, 96}}), solid(hex(0x3A2A00, 0.85f)));
        bold.draw(c, "BNB", 128, 170, 34, hex(0x3A2A00));
      }));
  out("ENJ", coin(hex(0xA99CFF), hex(0x5B46C9), hex(0x3C2C99),
                  [&](Canvas& c) { bold.draw(c, "ENJ", 128, 128, 60, hex(0xFFFFFF)); }));
  out("FROND", coin(hex(0x9BE89B), hex(0x2E9E4F), hex(0x1E6E36), [&](Canvas& c) {
        c.fill(ellipse(128, 104, 30, 54, 0.6f), solid(hex(0xF4FFF0)));
        c.fill(segment(104, 140, 150, 72, 5), solid(hex(0x2E9E4F)));
        bold.draw(c, "FROND", 128, 180, 26, hex(0xF4FFF0));
      }));
  out("DramsCoin", coin(hex(0xF2B27A), hex(0xA8582A), hex(0x7A3A14), [&](Canvas& c) {
        bold.draw(c, "D", 128, 112, 86, hex(0xFFF1E0));
        bold.draw(c, "DRAMS", 128, 184, 22, hex(0xFFF1E0));
      }));
  out("Gems", gem(hex(0xB8F3FF), hex(0x38B6E8), hex(0x1468A8), 256));
  out("GemRed", gem(hex(0xFFC2C2), hex(0xE8384F), hex(0x9E1230), 96));
  {
    // Tidewatch's pearls: three in a shell-pink dish.
    Canvas c(256, 256);
    c.fill(ellipse(128, 190, 112, 40, 0), solid(hex(0x000000, 0.2f)));
    c.fill(ellipse(128, 180, 110, 42, 0), vertical(hex(0xFFD6E0), hex(0xC9708A), 140, 222));
    // The upper pearl is last because it overlaps the other two.
    for (const auto& [x, y, r] : {std::array<float, 3>{84, 150, 40}, {172, 150, 40}, {128, 118, 46}}) {
      c.fill(circle(x, y + 4, r), solid(hex(0x000000, 0.2f)));
      // The light's centre and reach scale with the pearl: for the first, with r = 40, the centre
      // is (70, 134) and the reach 64.
      c.fill(circle(x, y, r), radial(hex(0xFFFFFF), hex(0xB9C7D8), x - r * 0.35f, y - r * 0.4f, r * 1.6f));
      c.fill(circle(x - r * 0.35f, y - r * 0.38f, r * 0.16f), solid(hex(0xFFFFFF, 0.8f)));
    }
    out("Pearls", c);
  }

  // The maker's emblem (the first reward card of the wallet and e-mail kinds).
  {
    Canvas c(512, 512);
    c.fill(rounded_rect(16, 16, 480, 480, 96), vertical(hex(0x2B2F77), hex(0x141633), 16, 496));
    c.fill(outline(rounded_rect(16, 16, 480, 480, 96), 10), solid(hex(0xE6B33A)));
    c.fill(circle(256, 230, 170), solid(hex(0xFFFFFF, 0.06f)));
    crown(c, 116, 130, 280, 200);
    bold.draw(c, "CROWNS", 256, 420, 46, hex(0xFFE7A3));
    out("512", c);
  }

  // Icons tinted by the layout: white on transparent.
  {
    // A solid envelope with its flap cut out as a clear V: the e-mail kind tints it a dark
    // grey, which only reads on the mid-blue badge behind it (Login_Icon_badge), and then
    // as one filled shape, not as thin strokes.
    Canvas c(128, 128);
    const Shape body = rounded_rect(8, 24, 112, 80, 12);
    const Shape flap = [](float x, float y) {
      // The smaller of two distances joins the shapes, here two strokes meeting at (64, 70).
      return std::min(segment(8, 26, 64, 70, 10)(x, y), segment(120, 26, 64, 70, 10)(x, y));
    };
    c.fill(subtract(body, flap), solid(hex(0xFFFFFF)));
    out("PictoIcon_Mail_2", c);
  }
  {
    // The badge behind the account-kind icon, tinted by the layout.
    Canvas c(128, 128);
    c.fill(rounded_rect(4, 4, 120, 120, 28), solid(hex(0xFFFFFF)));
    out("IconBadge", c);
  }
  {
    Canvas c(128, 128);
    c.fill(rounded_rect(18, 22, 80, 24, 8), solid(hex(0xFFFFFF, 0.75f)));
    // The notch runs past the body's right edge (122 against 118), so it opens to the side. It has
    // to be cut out because everything here is white, and a clasp drawn straight onto the body
    // would vanish.
    c.fill(subtract(rounded_rect(10, 36, 108, 76, 14), rounded_rect(74, 58, 48, 32, 10)), solid(hex(0xFFFFFF)));
    c.fill(outline(rounded_rect(74, 58, 48, 32, 10), 6), solid(hex(0xFFFFFF)));
    c.fill(circle(92, 74, 7), solid(hex(0xFFFFFF)));
    out("wallet-filled-money-tool", c);
  }
  {
    Canvas c(96, 96);
    c.fill(ring(48, 48, 40, 7), solid(hex(0xFFFFFF)));
    c.fill(circle(48, 28, 6), solid(hex(0xFFFFFF)));
    // Round ends add 5 pixels, so the stem spans y 39 to 75 and leaves a 5 pixel gap below the
    // dot, which ends at 34.
    c.fill(segment(48, 44, 48, 70, 10), solid(hex(0xFFFFFF)));
    out("Icon_info", c);
  }
  {
    Canvas c(96, 96);
    c.fill(ring(48, 48, 40, 7), solid(hex(0xFFFFFF)));
    c.fill(segment(32, 32, 64, 64, 8), solid(hex(0xFFFFFF)));
    c.fill(segment(64, 32, 32, 64, 8), solid(hex(0xFFFFFF)));
    out("Icon_close", c);
  }

  // Server slots: normal, busy, full or closed; and the main action button.
  out("Button01_s_Green", slot_button(hex(0x5EDB8A), hex(0x23984F), hex(0x15663A)));
  out("Button01_s_Yellow", slot_button(hex(0xFFE27A), hex(0xE3A91C), hex(0x9C6F0A)));
  out("Button01_s_Red", slot_button(hex(0xFF7A6E), hex(0xC8302A), hex(0x87191A)));
  out("Button01_s_Blue", slot_button(hex(0x6FB4FF), hex(0x2D6FD6), hex(0x1B4793)));

  // Reward card, field and panel backgrounds.
  {
    Canvas c(300, 360);
    c.fill(rounded_rect(6, 12, 288, 342, 28), solid(hex(0x000000, 0.3f)));
    c.fill(rounded_rect(6, 6, 288, 342, 28), vertical(hex(0x323A7A), hex(0x1C2150), 6, 348));
    c.fill(outline(rounded_rect(6, 6, 288, 342, 28), 4), solid(hex(0xE6B33A, 0.9f)));
    c.fill(rounded_rect(20, 20, 260, 70, 18), solid(hex(0xFFFFFF, 0.08f)));
    out("RewardCard", c);
  }
  {
    Canvas c(800, 120);
    c.fill(rounded_rect(3, 3, 794, 114, 26), solid(hex(0xFFFFFF)));
    c.fill(outline(rounded_rect(3, 3, 794, 114, 26), 4), solid(hex(0xB8BEC9)));
    out("InputField_bg", c);
  }
  {
    Canvas c(600, 420);
    c.fill(rounded_rect(8, 14, 584, 398, 36), solid(hex(0x000000, 0.35f)));
    c.fill(rounded_rect(8, 8, 584, 398, 36), vertical(hex(0x262C5E), hex(0x161A3B), 8, 406));
    c.fill(outline(rounded_rect(8, 8, 584, 398, 36), 5), solid(hex(0xE6B33A)));
    out("Panel", c);
  }

  // The title screen's backdrop: a deep gradient with soft glows, and the logo.
  {
    Canvas c(540, 960);
    // A constant distance of -1 counts as inside everywhere, so the gradient covers the whole
    // canvas with no edge.
    c.fill([](float, float) { return -1.0f; }, vertical(hex(0x1E2466), hex(0x0B0D24), 0, 960));
    // Each glow fades to alpha 0 exactly at its circle's radius, so no rim shows. The outer colour
    // repeats the same hue because mix blends the colour channels too, and another hue would tint
    // the fade.
    c.fill(circle(80, 160, 220), radial(hex(0x6B5BFF, 0.25f), hex(0x6B5BFF, 0), 80, 160, 220));
    c.fill(circle(470, 620, 260), radial(hex(0xE6B33A, 0.16f), hex(0xE6B33A, 0), 470, 620, 260));
    c.fill(circle(200, 900, 200), radial(hex(0x38B6E8, 0.14f), hex(0x38B6E8, 0), 200, 900, 200));
    out("Background_title", c);
  }
  {
    Canvas c(800, 300);
    crown(c, 300, 10, 200, 140);
    bold.draw(c, "crowns", 400, 235, 78, hex(0xFFFFFF));
    out("Logo_crowns", c);
  }

  // The loading figure: a small explorer with a hat and a walking stick.
  {
    Canvas c(200, 260);
    const Rgba body = hex(0xF2E6C9), dark = hex(0x6B4A2B);
    // The legs come first so that the coat, which reaches down to y = 186, hides their upper ends
    // at 170.
    c.fill(segment(86, 170, 70, 240, 22), solid(dark));
    c.fill(segment(114, 170, 134, 240, 22), solid(dark));
    c.fill(rounded_rect(64, 86, 72, 100, 30), solid(hex(0x3F7DD6)));
    c.fill(segment(70, 110, 40, 160, 18), solid(body));
    c.fill(segment(130, 110, 160, 150, 18), solid(body));
    // After the arms, so the stick passes in front of the hand.
    c.fill(segment(164, 120, 172, 246, 8), solid(dark));
    c.fill(circle(100, 60, 30), solid(body));
    // The hat covers the top of the head, so it follows it; the eyes come last and sit just below
    // the brim.
    c.fill(ellipse(100, 34, 50, 10, 0), solid(dark));
    c.fill(rounded_rect(76, 4, 48, 34, 12), solid(dark));
    c.fill(circle(90, 60, 4), solid(hex(0x222222)));
    c.fill(circle(110, 60, 4), solid(hex(0x222222)));
    out("pioneer", c);
  }
}

}  // namespace

// ---- [SECTION] main --------------------------------------------------------------------

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crowns-artwork OUTPUT_DIR [FONT.ttf]\n");
    return 2;
  }
  const std::filesystem::path font_file = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  Font bold(font_file);
  // Checked before the directory is created, so a bad font path leaves nothing behind on disk.
  if (!bold.ok()) {
    std::fprintf(stderr, "crowns-artwork: cannot read the font %s\n", font_file.c_str());
    return 2;
  }
  Output out{argv[1]};
  std::error_code ec;
  // The error_code overload doesn't throw on file system errors, and an existing directory is no
  // error. If creation fails, the saves fail too and are counted there.
  std::filesystem::create_directories(out.dir, ec);
  draw_all(out, bold);
  std::printf("crowns-artwork: %d pictures written to %s\n", out.written, out.dir.c_str());
  // Exit status 1 means at least one picture could not be written; 2, above, means that drawing
  // never started.
  return out.failed == 0 ? 0 : 1;
}
