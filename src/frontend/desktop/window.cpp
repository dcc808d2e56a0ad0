#include "frontend/desktop/window.hpp"

#include <iostream>

#include <imgui.h>

#include "engine/log.hpp"

namespace crowns::frontend::desktop {

namespace {
const char* const kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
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
}

Window::~Window() {
  *self_ = nullptr;
  engine_.set_render(nullptr);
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
