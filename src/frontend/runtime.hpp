#pragma once
// Start-up shared by the front ends, the end-to-end tests and the benchmarks: settings,
// data directory, log, the engine with the app's components, the first scene.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/config.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/overlay.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/app_identity.hpp"
#include "engine/platform/browser.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/reachability.hpp"
#include "engine/preferences.hpp"
#include "engine/settings.hpp"
#include "frontend/scenario.hpp"
#include "sdk/sims.hpp"

namespace crowns::frontend {

struct Options {
  std::filesystem::path config;    // settings file
  std::filesystem::path data_dir;  // preferences and logs
  std::filesystem::path assets;    // scenes/ and Resources/
  double time_scale = 1.0;
  bool console_log = true;
  bool capture_log = false;                  // scripts read the log
  std::unique_ptr<engine::TimeSource> time;  // default: the steady clock
  std::unique_ptr<engine::UtcClock> utc;     // default: the system clock
  bool memory_preferences = false;           // tests: nothing written to the data directory
};

// A start-up failure the user must fix: a setting, a layout, the data directory.
class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::filesystem::path default_data_dir();
std::filesystem::path default_assets_dir();
std::filesystem::path default_config_file();

class Runtime {
 public:
  // Throws StartupError with a message naming the key, file or object at fault.
  explicit Runtime(Options options);
  ~Runtime();

  engine::Engine& engine() { return *engine_; }
  const AppConfig& config() const { return config_; }
  const Options& options() const { return options_; }

  engine::Preferences& preferences() { return *preferences_; }
  engine::Browser& browser() { return *browser_; }
  engine::Clipboard& clipboard() { return *clipboard_; }
  engine::HttpClient& http() { return *http_; }
  // The SDK stand-ins and the layers they draw above the app.
  sdk::Sims& sdks() { return *sdks_; }
  engine::Overlays& overlays() { return overlays_; }
  // A front end with a platform of its own (the desktop window) replaces these.
  void set_browser(std::unique_ptr<engine::Browser> b);
  void set_clipboard(std::unique_ptr<engine::Clipboard> c);

 private:
  Options options_;
  AppConfig config_;
  engine::ComponentRegistry registry_;
  std::unique_ptr<engine::Preferences> preferences_;
  std::unique_ptr<engine::Browser> browser_;
  std::unique_ptr<engine::Clipboard> clipboard_;
  std::unique_ptr<engine::HttpClient> http_;
  std::unique_ptr<engine::DeviceIdentity> device_;
  std::unique_ptr<engine::AndroidBridge> android_;
  std::unique_ptr<engine::Reachability> reachability_;
  engine::AppIdentity identity_;
  engine::Overlays overlays_;
  std::unique_ptr<sdk::Sims> sdks_;
  std::unique_ptr<engine::Engine> engine_;
};

// The scenario driver's view of the app: its state by name and the platform's
// preferences, browser and clipboard. A front end adds what it has (screenshots).
DriverHooks app_driver_hooks(Runtime& runtime);

}  // namespace crowns::frontend
