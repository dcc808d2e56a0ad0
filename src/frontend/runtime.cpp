/*
 * Builds everything a front end runs on and takes it down again. Construction goes from settings
 * to data directory, log, preferences and platform services, then to the engine, which is handed
 * those services, then to the SDK simulators and the app, and ends by loading the title scene.
 * Failures in settings, directories, log, preferences or layout surface as StartupError. The
 * Runtime owns what the engine uses, so the engine must be destroyed first. The driver hooks let a
 * scenario script query and change a living Runtime.
 */
#include "frontend/runtime.hpp"

#include <cstdlib>

#include <unistd.h>

#include "app/app.hpp"
#include "app/state.hpp"
#include "engine/log.hpp"

#ifndef CROWNS_SOURCE_ROOT
// Without a root from the build, the default assets and config paths are relative to the working
// directory.
#define CROWNS_SOURCE_ROOT "."
#endif

namespace crowns::frontend {

std::filesystem::path default_data_dir() {
  // An empty variable counts as unset. XDG_DATA_HOME=/d gives /d/crowns; without it, HOME=/h gives
  // /h/.local/share/crowns, and with neither a folder in the working directory is used.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0')
    return std::filesystem::path(xdg) / "crowns";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".local" / "share" / "crowns";
  return std::filesystem::path(".crowns-data");
}

std::filesystem::path default_assets_dir() { return std::filesystem::path(CROWNS_SOURCE_ROOT) / "assets"; }

std::filesystem::path default_config_file() {
  return std::filesystem::path(CROWNS_SOURCE_ROOT) / "config" / "settings.toml";
}

namespace {

// Creating a file in a directory takes search permission as well as write permission, hence both
// bits.
bool writable(const std::filesystem::path& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

// The data directory and its log folder, made when missing. A folder that is there but
// cannot be written to is named as such: that is what the user has to change.
void prepare_data_dir(const std::filesystem::path& dir) {
  // The creation error is held back in `ec` until the writability checks have had their turn,
  // since their messages are more precise.
  std::error_code ec;
  std::filesystem::create_directories(dir / "log", ec);
  std::error_code is_dir_ec;
  if (std::filesystem::is_directory(dir, is_dir_ec) && !writable(dir))
    throw StartupError("the data directory " + dir.string() + " is not writable");
  if (std::filesystem::is_directory(dir / "log", is_dir_ec) && !writable(dir / "log"))
    throw StartupError("the log folder " + (dir / "log").string() + " of the data directory is not writable");
  if (ec) throw StartupError("cannot create the data directory " + dir.string() + ": " + ec.message());
}

}  // namespace

Runtime::Runtime(Options options) : options_(std::move(options)) {
  sdk::SimSettings sdk_settings;
  try {
    const engine::Settings settings = engine::Settings::load(options_.config);
    config_ = AppConfig::from(settings);
    sdk_settings = sdk::SimSettings::from(settings);
  } catch (const engine::SettingsError& e) {
    throw StartupError(e.what());
  }

  // Has to precede the log and the SQLite preferences, whose files live in this directory.
  prepare_data_dir(options_.data_dir);
  try {
    engine::LogOptions log;
    log.file = options_.data_dir / "log" / "crowns.log";
    log.console = options_.console_log;
    log.capture = options_.capture_log;
    log.flush_every = std::chrono::milliseconds(config_.log_flush_ms);
    log.file_bytes = static_cast<std::size_t>(config_.log_file_bytes);
    log.files = static_cast<std::size_t>(config_.log_files);
    log.capture_bytes = static_cast<std::size_t>(config_.log_capture_bytes);
    log.backlog_bytes = static_cast<std::size_t>(config_.log_backlog_bytes);
    log.console_bytes = static_cast<std::size_t>(config_.log_console_bytes);
    engine::setup_logging(log);
  } catch (const std::exception& e) {
    throw StartupError(e.what());
  }

  try {
    if (options_.memory_preferences) {
      preferences_ = std::make_unique<engine::MemoryPreferences>();
    } else {
      preferences_ = std::make_unique<engine::SqlitePreferences>(engine::SqlitePreferences::file_in(options_.data_dir));
    }
  } catch (const std::exception& e) {
    throw StartupError(e.what());
  }
  browser_ = std::make_unique<engine::LoggingBrowser>();
  clipboard_ = std::make_unique<engine::MemoryClipboard>();
  http_ = std::make_unique<engine::HttpClient>(config_.http_options());
  device_ = std::make_unique<engine::DeviceIdentity>(config_.device_unique_id);
  android_ = std::make_unique<engine::AndroidBridge>(config_.android_id);
  // Text that names no known mode falls back to automatic instead of failing the start.
  reachability_ = std::make_unique<engine::Reachability>(
      engine::parse_reachability_mode(config_.reachability).value_or(engine::ReachabilityMode::automatic));
  identity_ = engine::AppIdentity{config_.version, config_.package};

  // Clocks supplied by the caller are kept. options_ owns them and is declared before engine_, so
  // they outlive the engine that is given them.
  if (!options_.time) options_.time = std::make_unique<engine::SteadyTimeSource>();
  if (!options_.utc) options_.utc = std::make_unique<engine::SystemUtcClock>();

  app::register_components(registry_);
  engine::EngineConfig ec_config;
  ec_config.assets_dir = options_.assets;
  ec_config.time_scale = options_.time_scale;
  ec_config.max_frame_delta = config_.max_frame_delta;
  engine_ = std::make_unique<engine::Engine>(ec_config, registry_, *options_.time, *options_.utc);
  engine_->add_shutdown([] { engine::flush_log(); });
  engine::flush_on_shutdown(*engine_, *preferences_);
  http_->attach(*engine_);
  engine_->provide<engine::Preferences>(*preferences_);
  engine_->provide<engine::Browser>(*browser_);
  engine_->provide<engine::Clipboard>(*clipboard_);
  engine_->provide<engine::HttpClient>(*http_);
  engine_->provide<const engine::DeviceIdentity>(*device_);
  engine_->provide<const engine::AndroidBridge>(*android_);
  engine_->provide<const engine::Reachability>(*reachability_);
  engine_->provide<const engine::AppIdentity>(identity_);
  engine_->provide<engine::Overlays>(overlays_);
  sdks_ = std::make_unique<sdk::Sims>(sdk_settings, &overlays_, preferences_.get());
  sdks_->attach(*engine_);
  app::install(*engine_, config_);
  try {
    // Comes last, when services, SDKs and app are in place. If it throws, ~Runtime does not run;
    // members are then destroyed in reverse order of declaration, and engine_, declared last,
    // still goes first.
    engine_->load_scene_now("Titlescreen");
  } catch (const engine::LayoutError& e) {
    throw StartupError(e.what());
  }
}

// shutdown() runs while all the services still exist. After a headless script main has already
// called it, so it must bear a second call.
Runtime::~Runtime() {
  if (engine_) engine_->shutdown();
  // The engine goes first: its routines may hold transfers of the HTTP client.
  engine_.reset();
  http_.reset();
  engine::flush_log();
}

// `b` must not be null, as it is dereferenced. The assignment destroys the previous browser, so
// the engine is given the new one at once.
void Runtime::set_browser(std::unique_ptr<engine::Browser> b) {
  browser_ = std::move(b);
  engine_->provide<engine::Browser>(*browser_);
}

void Runtime::set_clipboard(std::unique_ptr<engine::Clipboard> c) {
  clipboard_ = std::move(c);
  engine_->provide<engine::Clipboard>(*clipboard_);
}

// The hooks capture the runtime by reference, so it must outlive them. They ask it for the browser
// and clipboard at each call and so see later replacements. `step` and `screenshot` stay empty
// here.
DriverHooks app_driver_hooks(Runtime& runtime) {
  DriverHooks hooks;
  hooks.data = [](const std::string& name) { return app_state_value(name); };
  hooks.state = [] { return app_state(); };
  hooks.set = [](const std::string& name, const std::string& value, std::string& why) {
    return app_set_state(name, value, why);
  };
  hooks.pref = [&runtime](const std::string& key) { return engine::preference_text(runtime.preferences(), key); };
  hooks.opened = [&runtime]() { return runtime.browser().last_opened(); };
  hooks.sdk = [&runtime](const std::vector<std::string>& args, std::string& why) {
    return runtime.sdks().command(args, why);
  };
  hooks.sdk_calls = [&runtime](const std::string& network) { return runtime.sdks().calls(network); };
  hooks.clipboard = [&runtime]() -> std::optional<std::string> {
    std::string t = runtime.clipboard().text();
    if (t.empty()) return std::nullopt;
    return t;
  };
  return hooks;
}

}  // namespace crowns::frontend
