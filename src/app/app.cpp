/*
 * Ties the app to an engine: one function registers its components by name, the other provides the
 * settings and sets the shared state that depends on them.
 */
#include "app/app.hpp"

#include "app/ads/audio_ad_handler.hpp"
#include "app/effects/particle_move.hpp"
#include "app/library.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "app/title/titlescreen.hpp"

namespace crowns::app {

void register_components(engine::ComponentRegistry& registry) {
  registry.add<Library>("Library");
  registry.add<Titlescreen>("Titlescreen");
  registry.add<NetworkingManager>("NetworkingManager");
  registry.add<MainMenu>("MainMenu");
  registry.add<ParticleMove>("ParticleMove");
  registry.add<ParticleMove1>("ParticleMove1");
  registry.add<AudioAdHandler>("AudioAdHandler");
}

void install(engine::Engine& engine, const AppConfig& config) {
  engine.provide<const AppConfig>(config);
  // Only the address is kept, so the engine must outlive every use of the log's clock.
  GameLog::clock = &engine.utc();
  Data::faucet_video_link = config.faucet_video_link;
}

}  // namespace crowns::app
