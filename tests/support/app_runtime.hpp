#pragma once
// The whole app for the window tests: its runtime in a folder of the test's own, with the
// shipped settings but every host where nothing answers, preferences in memory and the
// console quiet; and the sample player those tests sign in.

#include <filesystem>
#include <memory>

#include "app/models.hpp"
#include "engine/engine.hpp"
#include "frontend/runtime.hpp"
#include "support/app_world.hpp"

namespace test_support {

inline std::unique_ptr<crowns::frontend::Runtime> quiet_runtime(const std::filesystem::path& dir) {
  crowns::frontend::Options o;
  o.config = app_world::unreachable_settings_file(dir);
  o.data_dir = dir / "data";
  o.assets = std::filesystem::path(CROWNS_SOURCE_ROOT) / "assets";
  o.memory_preferences = true;
  o.console_log = false;
  return std::make_unique<crowns::frontend::Runtime>(std::move(o));
}

// An EVM account with 65,432.1 crowns, signed in: the main screen is loaded.
inline void open_main_signed_in(crowns::engine::Engine& engine) {
  Data::player.Wallet = "0x52908400098527886E0F7030069857D2E4169EE7";
  Data::player.Id = 4711;
  Data::player.crowns = 65432.1;
  Data::player.lifetime_crowns = 123456;
  Data::player.referral_crowns = 789;
  Data::player.audio = 7;
  Data::player.video = 2;
  Data::zib_value = 0.0005;
  Data::zib_available = 1000000;
  Data::daily_limit = 1000000;
  Data::daily_pool = 620000;
  engine.load_scene("Main");
}

}  // namespace test_support
