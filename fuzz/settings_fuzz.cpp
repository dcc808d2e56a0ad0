// The settings reader against any file: it yields the app's settings or a SettingsError
// naming the file (and the key); nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/config.hpp"
#include "engine/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto settings = crowns::engine::Settings::parse(text, "fuzz.toml");
    const AppConfig config = AppConfig::from(settings);
    if (config.max_reply_bytes < 1 || config.max_frame_bytes < 3) std::abort();
    (void)config.http_options();
  } catch (const crowns::engine::SettingsError& e) {
    if (std::string_view(e.what()).find("fuzz.toml") == std::string_view::npos) std::abort();
  }
  return 0;
}
