#include "frontend/desktop/window.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include <SDL.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "engine/log.hpp"
#include "engine/overlay.hpp"
#include "frontend/desktop/ad_debugger.hpp"

namespace crowns::frontend::desktop {

namespace {
const char* const kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// The kinds of widget the drawing reads, told apart once per shape of the tree.
enum class Kind : unsigned char {
  object,
  label,
  image,
  button,
  canvas,
  toggle,
  dropdown,
  input,
  slider,
  scroll,
  animator
};

// An object, its widgets and then its children's entries, depth first.
void watch_subtree(const engine::GameObject& o, std::vector<Window::Watched>& out) {
  const std::size_t first = out.size();
  out.push_back({&o, nullptr, 0, static_cast<unsigned char>(Kind::object)});
  // One look at each component: it is one kind of widget at most.
  for (const auto& component : o.components()) {
    const engine::Component* k = component.get();
    Kind kind = Kind::object;
    if (dynamic_cast<const engine::Label*>(k))
      kind = Kind::label;
    else if (dynamic_cast<const engine::Image*>(k))
      kind = Kind::image;
    else if (dynamic_cast<const engine::Button*>(k))
      kind = Kind::button;
    else if (dynamic_cast<const engine::Canvas*>(k))
      kind = Kind::canvas;
    else if (dynamic_cast<const engine::Toggle*>(k))
      kind = Kind::toggle;
    else if (dynamic_cast<const engine::Dropdown*>(k))
      kind = Kind::dropdown;
    else if (dynamic_cast<const engine::InputField*>(k))
      kind = Kind::input;
    else if (dynamic_cast<const engine::Slider*>(k))
      kind = Kind::slider;
    else if (dynamic_cast<const engine::ScrollView*>(k))
      kind = Kind::scroll;
    else if (dynamic_cast<const engine::Animator*>(k))
      kind = Kind::animator;
    if (kind != Kind::object) out.push_back({&o, k, 0, static_cast<unsigned char>(kind)});
  }
  for (const auto& child : o.children()) watch_subtree(*child, out);
  const auto end = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = first; i < out.size() && out[i].object == &o; ++i) out[i].end = end;
}

// Every label of a layout file (a scene or a template), at its size, with its text.
void expect_labels(const nlohmann::json& node, FontCache& fonts) {
  if (node.is_object()) {
    if (const auto label = node.find("label"); label != node.end() && label->is_object()) {
      const auto size = label->find("size");
      const auto text = label->find("text");
      if (size != label->end() && size->is_number())
        fonts.expect(size->get<float>(),
                     text != label->end() && text->is_string() ? text->get_ref<const std::string&>() : std::string());
    }
    for (const auto& [key, value] : node.items()) expect_labels(value, fonts);
  } else if (node.is_array()) {
    for (const auto& value : node) expect_labels(value, fonts);
  }
}

// The labels of every scene and template under `assets`: what the window will draw, told
// to the font cache before the first frame. A file that does not parse is left to the
// scene loader to report.
void expect_layout_texts(const std::filesystem::path& assets, FontCache& fonts) {
  for (const auto& dir : {assets / "scenes", assets / "Resources" / "Prefabs"}) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file() || it->path().extension() != ".json") continue;
      std::ifstream in(it->path());
      const nlohmann::json layout = nlohmann::json::parse(in, nullptr, false);
      if (!layout.is_discarded()) expect_labels(layout, fonts);
    }
  }
}

// Every object of the tree (the loaded scene's and the persistent ones, shown or not) and
// its widgets, in the tree's order.
void watch(const engine::Engine& engine, std::vector<Window::Watched>& out) {
  out.clear();
  engine.for_each_object([&out](engine::GameObject& o) {
    if (o.parent() == nullptr) watch_subtree(o, out);
  });
}

// Whether an object is drawn at all: active, under a canvas, and no canvas on the way up
// disabled.
bool drawn_object(const engine::GameObject& o) {
  bool under_canvas = false;
  for (const engine::GameObject* up = &o; up != nullptr; up = up->parent()) {
    if (!up->active_self()) return false;
    if (const auto* c = up->get<engine::Canvas>()) {
      if (!c->enabled) return false;
      under_canvas = true;
    }
  }
  return under_canvas;
}

// A text as one number, worked out in place: the tree's texts are mostly short, and a
// library call for each of them, every frame, cost more than the text itself.
inline std::uint64_t text_bits(const std::string& t) {
  const char* p = t.data();
  std::size_t n = t.size();
  std::uint64_t h = n * 0x9e3779b97f4a7c15ULL;
  auto word = [&h](std::uint64_t w) { h = (h ^ w) * 0xff51afd7ed558ccdULL; };
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    word(w);
  }
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < n; ++i) last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  word(last);
  return h ^ (h >> 31);
}

// Everything of the tree that its drawing depends on, as one number: every object's place
// and state and the state of its widgets. Equal numbers, the same window and no input mean
// the same pixels, so no frame is built for them. What lies inside an inactive object or a
// disabled canvas is not drawn, so only the flag that hides it counts. `animated` says the
// drawing moves on its own (the animator of a drawn object running).
std::size_t scene_fingerprint(const std::vector<Window::Watched>& watched, bool& animated) {
  std::size_t h = watched.size();
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  auto bits = [](float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return static_cast<std::size_t>(b);
  };
  auto num = [&mix, &bits](float f) { mix(bits(f)); };
  auto two = [&mix, &bits](float a, float b) { mix(bits(a) << 32 | bits(b)); };
  auto text = [&mix](const std::string& t) { mix(text_bits(t)); };
  auto colour = [&two](const engine::Colour& c) { two(c.r, c.g), two(c.b, c.a); };
  animated = false;
  for (std::size_t at = 0; at < watched.size(); ++at) {
    const Window::Watched& w = watched[at];
    switch (static_cast<Kind>(w.kind)) {
      case Kind::object: {
        const engine::GameObject& o = *w.object;
        mix(at * 2 + o.active_self());
        if (!o.active_self()) {
          at = w.end - 1;
          break;
        }
        two(o.rect.x, o.rect.y), two(o.rect.w, o.rect.h);
        two(o.local_position.x, o.local_position.y), two(o.local_position.z, o.local_scale.x);
        two(o.local_scale.y, o.local_scale.z);
        break;
      }
      case Kind::label: {
        const auto* l = static_cast<const engine::Label*>(w.widget);
        text(l->text), colour(l->colour), num(l->font_size), text(l->align);
        break;
      }
      case Kind::image: {
        const auto* i = static_cast<const engine::Image*>(w.widget);
        mix(std::hash<const void*>{}(i->picture.get())), colour(i->colour);
        break;
      }
      case Kind::button: {
        const auto* b = static_cast<const engine::Button*>(w.widget);
        mix(b->interactable), colour(b->normal_colour);
        break;
      }
      case Kind::canvas: {
        const auto* c = static_cast<const engine::Canvas*>(w.widget);
        mix(static_cast<std::size_t>(c->sort_order) * 2 + c->enabled);
        if (!c->enabled) at = w.end - 1;
        break;
      }
      case Kind::toggle: {
        const auto* t = static_cast<const engine::Toggle*>(w.widget);
        mix(t->is_on), colour(t->normal_colour);
        break;
      }
      case Kind::dropdown: {
        const auto* d = static_cast<const engine::Dropdown*>(w.widget);
        mix(static_cast<std::size_t>(d->value));
        for (const auto& option : d->options) text(option);
        break;
      }
      case Kind::input: {
        const auto* f = static_cast<const engine::InputField*>(w.widget);
        text(f->text), mix(f->interactable);
        break;
      }
      case Kind::slider: {
        const auto* s = static_cast<const engine::Slider*>(w.widget);
        num(s->min), num(s->max), num(s->value);
        break;
      }
      case Kind::scroll: num(static_cast<const engine::ScrollView*>(w.widget)->offset); break;
      case Kind::animator: {
        const auto* a = static_cast<const engine::Animator*>(w.widget);
        if (!animated && std::any_of(a->params.begin(), a->params.end(), [](const auto& kv) { return kv.second; }))
          animated = drawn_object(*w.object);
        break;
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
  expect_layout_texts(engine_.resources().root().parent_path(), fonts_);
  SceneView::expect_overlay_texts(fonts_);
  std::weak_ptr<Window*> slot = self_;
  engine_.add_pump([slot] {
    if (auto s = slot.lock(); s && *s != nullptr) (*s)->pump();
  });
  engine_.set_render([slot] {
    if (auto s = slot.lock(); s && *s != nullptr) (*s)->render();
  });
  // Between frames the window waits for its events, not a fixed sleep: input starts the
  // next frame (and its drawing) at once.
  engine_.set_idle_wait([slot](std::chrono::steady_clock::time_point deadline) {
    if (auto s = slot.lock(); s && *s != nullptr) (*s)->platform_.wait(deadline);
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

void Window::key_pressed(Key key) {
  input_ = true;
  if (key == Key::f12) {
    if (inspector_ != nullptr) inspector_->toggle();
    return;
  }
  view_.key_pressed(key);
}

bool Window::inspector_has_pointer() const {
  return inspector_ != nullptr && inspector_->is_open() && ImGui::GetIO().WantCaptureMouse;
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
  // At a new scale (the first frame, a resize) every expected text size is baked at once.
  fonts_.set_scale(fit_portrait(w, h).scale);
  // Glyphs that a frame lacked are baked on the font cache's worker; once they are, the
  // next frame is built, and swaps them in.
  if (fonts_.poll()) redraw_ = true;
  // An idle window builds no frame: nothing came in, the scene and the window are as they
  // were drawn, and nothing on it moves by itself. What is looked at is gathered again
  // only when the tree changed shape, and such a change is drawn.
  if (watched_revision_ != engine_.tree_revision()) {
    watch(engine_, watched_);
    watched_revision_ = engine_.tree_revision();
  }
  bool animated = false;
  std::size_t drawn = scene_fingerprint(watched_, animated) ^ (std::hash<std::uint64_t>{}(watched_revision_) << 4) ^
                      (std::hash<int>{}(w) << 1) ^ (std::hash<int>{}(h) << 2) ^
                      std::hash<std::string>{}(engine_.scene_name());
  // The SDK layers are drawn above the scene: any change to them is a change to the picture,
  // and a layer that counts down (an advert's time left) moves by itself.
  if (const auto* layers = engine_.find_service<engine::Overlays>()) {
    drawn ^= std::hash<std::uint64_t>{}(layers->revision()) << 3;
    if (const engine::Overlay* top = layers->top(); top != nullptr && top->ends_at > 0) animated = true;
  }
  // The inspector, while open, shows live values: every frame is built. Closed, it costs
  // this one look.
  const bool inspector = inspector_ != nullptr && inspector_->is_open();
  // A frame that still lacks text sizes in the font atlas is built again.
  if (!capture_ && !input_ && !animated && !view_.editing() && !view_.list_open() && drawn_valid_ &&
      drawn == drawn_fingerprint_ && !redraw_ && !fonts_.stale() && !inspector && !inspector_drawn_)
    return;
  inspector_drawn_ = inspector;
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
  if (inspector) inspector_->draw(fonts_, w, h);
  ImGui::Render();
  if (fonts_.stale()) {
    // The frame asked for text sizes the atlas lacks: they are baked and the frame is
    // built again before anything is shown, so that a change is drawn once, with its own
    // sizes, rather than once with the nearest and again a frame later.
    renderer_.new_frame(fonts_);
    ImGui::NewFrame();
    view_.draw(*ImGui::GetBackgroundDrawList(), fonts_, renderer_);
    if (inspector) inspector_->draw(fonts_, w, h);
    ImGui::Render();
  }

  const std::optional<std::filesystem::path> capture = std::move(capture_);
  capture_.reset();
  capture_error_.clear();
  capture_ok_ = renderer_.render(ImGui::GetDrawData(), capture ? &*capture : nullptr, capture_error_);
  platform_.drew();
  fonts_.poll();  // the glyphs this frame lacked start baking now, not a frame later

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
  const int status = run_scenario(engine_, std::move(hooks), options_.script, std::cout, std::cerr);
  engine_.shutdown();
  if (engine_.exit_code() == 130) return 130;
  return auto_shot_failed_ ? 1 : status;
}

}  // namespace crowns::frontend::desktop
