#include "frontend/desktop/window.hpp"

#include <algorithm>
#include <functional>
#include <iostream>
#include <thread>

#include <SDL.h>
#include <imgui.h>

#include "engine/log.hpp"
#include "engine/overlay.hpp"

namespace crowns::frontend::desktop {

namespace {
const char* const kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Everything of the loaded scene that its drawing depends on, as one number: the objects
// in drawing order, their rectangles and the state of their widgets. Equal numbers, the
// same window and no input mean the same pixels, so no frame is built for them.
// `animated` says the drawing moves on its own (an animator running, a blinking caret).
std::size_t scene_fingerprint(const std::vector<Placed>& order, bool& animated) {
  std::size_t h = order.size();
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  auto num = [&mix](float f) { mix(std::hash<float>{}(f)); };
  auto text = [&mix](const std::string& t) { mix(std::hash<std::string>{}(t)); };
  auto colour = [&num](const engine::Colour& c) { num(c.r), num(c.g), num(c.b), num(c.a); };
  animated = false;
  for (const Placed& p : order) {
    const engine::GameObject& o = *p.object;
    mix(std::hash<const void*>{}(&o));
    num(p.rect.x), num(p.rect.y), num(p.rect.w), num(p.rect.h);
    mix(static_cast<std::size_t>(p.control) * 2 + (p.dimmed ? 1 : 0));
    // One look at each component: it is one kind of widget at most.
    for (const auto& component : o.components()) {
      const engine::Component* k = component.get();
      if (const auto* l = dynamic_cast<const engine::Label*>(k)) {
        text(l->text), colour(l->colour), num(l->font_size), text(l->align);
      } else if (const auto* i = dynamic_cast<const engine::Image*>(k)) {
        mix(std::hash<const void*>{}(i->picture.get())), colour(i->colour);
      } else if (const auto* b = dynamic_cast<const engine::Button*>(k)) {
        mix(b->interactable), colour(b->normal_colour);
      } else if (const auto* c = dynamic_cast<const engine::Canvas*>(k)) {
        mix(static_cast<std::size_t>(c->sort_order) * 2 + c->enabled);
      } else if (const auto* t = dynamic_cast<const engine::Toggle*>(k)) {
        mix(t->is_on), colour(t->normal_colour);
      } else if (const auto* d = dynamic_cast<const engine::Dropdown*>(k)) {
        mix(static_cast<std::size_t>(d->value));
        for (const auto& option : d->options) text(option);
      } else if (const auto* f = dynamic_cast<const engine::InputField*>(k)) {
        text(f->text), mix(f->interactable);
      } else if (const auto* s = dynamic_cast<const engine::Slider*>(k)) {
        num(s->min), num(s->max), num(s->value);
      } else if (const auto* v = dynamic_cast<const engine::ScrollView*>(k)) {
        num(v->offset);
      } else if (const auto* a = dynamic_cast<const engine::Animator*>(k)) {
        animated = animated || std::any_of(a->params.begin(), a->params.end(), [](const auto& kv) { return kv.second; });
      }
    }
  }
  return h;
}

}  // namespace

Window::ImGuiContextScope::ImGuiContextScope() {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // The window keeps no Dear ImGui settings or log files of its own.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
}

Window::ImGuiContextScope::~ImGuiContextScope() { ImGui::DestroyContext(); }

Window::Window(engine::Engine& engine, DesktopOptions options)
    : engine_(engine),
      options_(std::move(options)),
      platform_("crowns", kDefaultHeight),
      renderer_(platform_.window(), engine.vsync_count() > 0),
      fonts_(kRegularFont, kBoldFont),
      view_(engine),
      self_(std::make_shared<Window*>(this)) {
  engine::log().info("desktop: window open, renderer {}", renderer_.name());
  std::weak_ptr<Window*> slot = self_;
  engine_.add_pump([slot] {
    if (auto s = slot.lock(); s && *s != nullptr) (*s)->pump();
  });
  engine_.set_render([slot] {
    if (auto s = slot.lock(); s && *s != nullptr) (*s)->render();
  });
  // Between frames the window waits for its events, not a fixed sleep: input starts the
  // next frame (and its drawing) at once.
  engine_.set_idle_wait([](std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() > 0 && SDL_WaitEventTimeout(nullptr, static_cast<int>(left.count())) != 0) return;
    std::this_thread::sleep_until(deadline);  // the part of a millisecond SDL's wait leaves
  });
}

Window::~Window() {
  *self_ = nullptr;
  engine_.set_render(nullptr);
  engine_.set_idle_wait(nullptr);
}

void Window::pump() {
  platform_.pump(*this);
  view_.tick();
  renderer_.set_vsync(engine_.vsync_count() > 0);
}

void Window::copy_requested() {
  if (const std::string* text = view_.editing_text()) platform_.set_clipboard_text(*text);
}

void Window::render() {
  // --screenshot: once the first frames (or the asked-for engine seconds) have passed.
  bool auto_shot = false;
  if (!options_.screenshot.empty() && !auto_shot_taken_ && !capture_) {
    const bool due = options_.screenshot_after > 0 ? engine_.precise_time() >= options_.screenshot_after
                                                   : engine_.frame_count() >= kFirstFrames;
    if (due) {
      capture_ = options_.screenshot;
      auto_shot = true;
    }
  }

  int w = 0, h = 0;
  platform_.size(w, h);
  // An idle window builds no frame: nothing came in, the scene and the window are as they
  // were drawn, and nothing on it moves by itself.
  bool animated = false;
  std::size_t drawn = scene_fingerprint(paint_order(engine_), animated) ^ (std::hash<int>{}(w) << 1) ^
                      (std::hash<int>{}(h) << 2) ^ std::hash<std::string>{}(engine_.scene_name());
  // The SDK layers are drawn above the scene: any change to them is a change to the picture,
  // and a layer that counts down (an advert's time left) moves by itself.
  if (const auto* layers = engine_.find_service<engine::Overlays>()) {
    drawn ^= std::hash<std::uint64_t>{}(layers->revision()) << 3;
    if (const engine::Overlay* top = layers->top(); top != nullptr && top->ends_at > 0) animated = true;
  }
  if (!capture_ && !input_ && !animated && !view_.editing() && !view_.list_open() && drawn_valid_ &&
      drawn == drawn_fingerprint_ && !redraw_)
    return;
  input_ = false;
  redraw_ = false;
  drawn_valid_ = true;
  drawn_fingerprint_ = drawn;
  ++frames_built_;
  view_.resize(w, h);
  renderer_.new_frame(fonts_);
  platform_.new_frame();
  ImGui::NewFrame();
  view_.draw(*ImGui::GetBackgroundDrawList(), fonts_, renderer_);
  ImGui::Render();

  const std::optional<std::filesystem::path> capture = std::move(capture_);
  capture_.reset();
  capture_error_.clear();
  capture_ok_ = renderer_.render(ImGui::GetDrawData(), capture ? &*capture : nullptr, capture_error_);

  if (auto_shot) {
    auto_shot_taken_ = true;
    auto_shot_failed_ = !capture_ok_;
    if (capture_ok_) {
      engine::log().info("desktop: screenshot saved to {}", capture->string());
    } else {
      std::cerr << "crowns: screenshot: " << capture_error_ << "\n";
    }
    engine_.quit(capture_ok_ ? 0 : 1);
  }
}

bool Window::screenshot(const std::filesystem::path& file, std::string& why) {
  capture_ = file;
  engine_.run_paced_frame();
  if (capture_) {  // the frame drew nothing (the render step did not run)
    capture_.reset();
    why = "the window drew no frame";
    return false;
  }
  if (!capture_ok_) why = capture_error_;
  return capture_ok_;
}

int Window::run(DriverHooks hooks) {
  hooks.step = [this] { engine_.run_paced_frame(); };
  hooks.screenshot = [this](const std::string& file, std::string& why) { return screenshot(file, why); };
  if (options_.script.empty()) {
    const int code = engine_.run();
    return auto_shot_failed_ ? 1 : code;
  }
  Driver driver(engine_, std::move(hooks), std::cout, std::cerr);
  engine_.run_paced_frame();  // the first frame: every component has started
  const int status = driver.run_file(options_.script);
  engine_.shutdown();
  if (engine_.exit_code() == 130) return 130;
  return auto_shot_failed_ ? 1 : status;
}

}  // namespace crowns::frontend::desktop
