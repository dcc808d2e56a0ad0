// crowns: the reward client. Headless with --headless (scripts with --script), in a
// desktop window otherwise when one is built and a display is present.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <iostream>

#include <CLI/CLI.hpp>

#include "frontend/runtime.hpp"
#include "frontend/scenario.hpp"
#ifdef CROWNS_HAVE_DESKTOP
#include "frontend/desktop/desktop.hpp"
#endif

namespace {
std::atomic<bool> g_interrupted{false};
// Sets a flag and nothing more, because very little may be done inside a signal handler. The pump
// added in main reads the flag and turns it into a quit.
void on_signal(int) { g_interrupted.store(true); }
}  // namespace

int main(int argc, char** argv) {
  using namespace crowns::frontend;
  CLI::App cli{"crowns: collect rewards by playing audio adverts"};
  std::string config = default_config_file().string();
  std::string data_dir = default_data_dir().string();
  std::string assets = default_assets_dir().string();
  std::string script;
  std::string screenshot;
  double screenshot_after = 0;
  bool headless = false;
  bool display_check = false;
  bool inspector = false;
  double time_scale = 1.0;
  cli.add_option("--config", config, "settings file")->capture_default_str();
  cli.add_option("--data-dir", data_dir, "where preferences and logs are kept")->capture_default_str();
  cli.add_option("--assets", assets, "the assets folder (scenes and Resources)")->capture_default_str();
  cli.add_flag("--headless", headless, "run without a window");
  cli.add_flag("--display-check", display_check,
               "say whether a window can open here, then exit (0: it can, 1: it cannot, and why)");
  cli.add_option("--script", script, "run a scenario script, then exit with its status");
  cli.add_option("--time-scale", time_scale, "engine seconds per real second")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // strtod must consume the whole text: "1.5x" stops at the x and is refused, and an
            // empty text leaves `end` at its start. "inf" and "nan" do parse, so finiteness is
            // tested separately.
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0') return "must be a number";
            if (!std::isfinite(v)) return "must be a finite number";
            // An empty string tells CLI11 that the value is accepted.
            return v > 0 ? std::string() : std::string("must be greater than 0");
          },
          "> 0"))
      ->capture_default_str();
  cli.add_option("--screenshot", screenshot, "save the window as a PNG (desktop window only)");
  cli.add_option("--screenshot-after", screenshot_after, "seconds before --screenshot is taken");
  cli.add_flag("--inspector", inspector,
               "open the advert inspector at start (desktop window; F12 toggles it; with --script only when given)");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit() prints the help or the error text and returns 0 for --help, which stays 0; other
    // parse errors become 2, the status a failed start-up also uses.
    return cli.exit(e) == 0 ? 0 : 2;
  }

  // Answered before the Runtime exists, so the check needs no valid settings file and creates no
  // data directory.
  if (display_check) {
#ifdef CROWNS_HAVE_DESKTOP
    if (const auto problem = desktop::display_problem()) {
      std::cout << "no window: " << *problem << "\n";
      return 1;
    }
    std::cout << "a window can open\n";
    return 0;
#else
    std::cout << "no window: this build has no desktop window\n";
    return 1;
#endif
  }

  Options options;
  options.config = config;
  options.data_dir = data_dir;
  options.assets = assets;
  options.time_scale = time_scale;
  options.capture_log = !script.empty();

  // Declared outside the try so that it lives until main returns; the engine reference and the
  // hooks below point into it.
  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>(std::move(options));
  } catch (const StartupError& e) {
    std::cerr << "crowns: " << e.what() << "\n";
    return 2;
  }
  auto& engine = runtime->engine();
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  // 130 is the shell's 128 + 2 for SIGINT, used here for SIGTERM as well.
  engine.add_pump([&engine] {
    if (g_interrupted.load()) engine.quit(130);
  });

#ifdef CROWNS_HAVE_DESKTOP
  if (!headless) {
    if (const auto problem = desktop::display_problem()) {
      // Without any display named, headless is what was meant; a display that cannot be
      // used is worth a word.
      if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr)
        std::cerr << "crowns: no window (" << *problem << "); running headless\n";
    } else {
      desktop::DesktopOptions d;
      d.script = script;
      d.screenshot = screenshot;
      d.screenshot_after = screenshot_after;
      d.inspector = inspector;
      // The window front end runs the script too, so nothing below is reached once a window can
      // open.
      return desktop::run(*runtime, d);
    }
  }
#endif
  // Reached only when running headless: by request, for lack of a usable display, or in a build
  // without the desktop window. The misplaced options bring a warning, not a failure.
  if (!screenshot.empty()) std::cerr << "crowns: --screenshot needs the desktop window; ignored headless\n";
  if (inspector) std::cerr << "crowns: --inspector needs the desktop window; ignored headless\n";

  if (!script.empty()) {
    const int status = run_scenario(engine, app_driver_hooks(*runtime), script, std::cout, std::cerr);
    engine.shutdown();
    // An interrupt outranks the script's own result: a script that returned 1 after Ctrl-C still
    // exits with 130.
    return engine.exit_code() == 130 ? 130 : status;
  }
  return engine.run();
}
