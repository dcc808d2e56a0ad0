// What glyphs that no frame could expect cost the main thread, in the window under Xvfb:
// the title of the sign-in form (tests/fixtures/desktop) is given a text in Cyrillic with
// characters the atlas lacks, ROUNDS times, each time new ones, in each of SDL's renderers
// that draw here (software, OpenGL). Two ways, interleaved:
//   worker    the title's size is baked: the glyphs are baked on the font cache's worker
//             while the frames go on, and swapped in between frames;
//   in frame  the same kind of text at a size the atlas lacks: the frame waits for a bake
//             that carries the new glyphs and the size (what every glyph did before the
//             worker).
// Every frame changes the title's colour, so that each is built and drawn. A frame's work
// runs from the end of its wait to its end. Prints, per renderer, the median and longest
// frame with no bake, while the worker bakes, the frame that swaps its atlas in, and the
// frame that waits for its own bake; and how long the worker's bakes took.
//
//   taskset -c 3 crowns-bench-font-swap [ROUNDS=10]
//
// Pinned to one core, the worker shares it with the main thread. Nothing is asserted: the
// figures are read by a person.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "fixtures/desktop/form_fixture.hpp"
#include "frontend/desktop/window.hpp"
#include "support/xvfb_run.hpp"

namespace {

using namespace crowns;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// UTF-8 of one character of the Basic Multilingual Plane.
void append_utf8(std::string& out, unsigned c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

struct Spread {
  std::vector<double> v;
  std::string text() {
    if (v.empty()) return "none";
    std::sort(v.begin(), v.end());
    char out[96];
    std::snprintf(out, sizeof out, "median %.2f ms, max %.2f ms (%zu)", v[v.size() / 2], v.back(), v.size());
    return out;
  }
};

int measure(const char* driver, int rounds) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
  testing::FormEngine form(true);
  frontend::desktop::Window window(form.engine(), {});
  if (window.renderer().name() != driver) {
    std::printf("%-9s cannot be made here (got %s): not measured\n", driver, window.renderer().name().c_str());
    return 0;
  }
  engine::Engine& e = form.engine();
  e.set_target_frame_rate(60);
  Clock::time_point work_from{};
  e.set_idle_wait([&](Clock::time_point deadline) {
    window.platform().wait(deadline);
    work_from = Clock::now();
  });
  auto* title = form.object("Title").get<engine::Label>();
  auto frame = [&] {
    title->colour.r = title->colour.r > 0.5f ? 0.4f : 0.9f;
    const auto start = Clock::now();
    work_from = {};
    e.run_paced_frame();
    return ms(Clock::now() - (work_from == Clock::time_point{} ? start : work_from));
  };
  for (int i = 0; i < 10; ++i) frame();

  auto& fonts = window.fonts();
  Spread plain, baking, swap, waited, shown;
  unsigned next = 0x0410;  // Cyrillic, which DejaVu carries: four new characters a round
  auto new_text = [&next] {
    std::string text = "Crowns ";
    for (int i = 0; i < 4; ++i) append_utf8(text, next++);
    return text;
  };
  const float size = title->font_size;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < 5; ++i) plain.v.push_back(frame());

    const int worker_bakes = fonts.worker_bakes(), bakes = fonts.bakes();
    title->font_size = size;
    title->text = new_text();
    const auto asked = Clock::now();
    const auto give_up = asked + std::chrono::seconds(30);
    while (fonts.worker_bakes() == worker_bakes && Clock::now() < give_up) {
      const double took = frame();
      (fonts.worker_bakes() == worker_bakes ? baking : swap).v.push_back(took);
    }
    shown.v.push_back(ms(Clock::now() - asked));
    if (fonts.bakes() != bakes)
      std::printf("%-9s round %d: a frame waited for a bake on the worker's way\n", driver, round);

    // The same kind of text at a size the atlas lacks: its frame bakes it all at once.
    title->font_size = size + 2.0f + 3.0f * static_cast<float>(round % 40);  // a new pixel size each round
    title->text = new_text();
    waited.v.push_back(frame());
    if (fonts.bakes() == bakes) std::printf("%-9s round %d: the in-frame way baked nothing\n", driver, round);
  }
  std::printf("%-9s no bake:              %s\n", driver, plain.text().c_str());
  std::printf("%-9s worker baking:        %s\n", driver, baking.text().c_str());
  std::printf("%-9s swap frame:           %s\n", driver, swap.text().c_str());
  std::printf("%-9s glyphs shown after:   %s (the longest worker bake %.1f ms)\n", driver, shown.text().c_str(),
              1000 * fonts.longest_worker_bake());
  std::printf("%-9s in frame, waited:     %s\n", driver, waited.text().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 10;
  if (testing::xvfb_child() != nullptr) {
    for (const char* driver : {"software", "opengl"}) measure(driver, rounds);
    return 0;
  }
  const int rc = testing::rerun_under_xvfb("font-swap", {std::to_string(rounds)});
  if (rc == testing::kNoXvfb) std::printf("crowns-bench-font-swap: xvfb-run is not available; nothing measured\n");
  return rc == testing::kNoXvfb ? 0 : rc;
}
