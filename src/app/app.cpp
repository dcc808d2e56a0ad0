/*
 * Connects the app's screens to the engine. One function registers component types under their
 * layout names and publishes the advert controller's fields to the scenario driver; the other
 * hands shared settings and the engine's clock to code that reaches them through services and
 * static members. Install has to run before a scene's components look for those settings.
 */
#include "app/app.hpp"

#include <utility>

#include "app/ads/audio_ad_handler.hpp"
#include "app/effects/particle_move.hpp"
#include "app/library.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "app/state.hpp"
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
  // The advert controller's own state, for the scripts' `state`, `expect data` and `set`.
  StateSource ads;
  // Each entry pairs a script's text name with a member pointer, so renaming a member leaves the
  // scripts' name unchanged unless the text is edited too.
  ads.fields = {
      {"AudioAdHandler.advert_timer", &AudioAdHandler::advert_timer},
      {"AudioAdHandler.advert_increment_timer", &AudioAdHandler::advert_increment_timer},
      {"AudioAdHandler.advert_timer_set", &AudioAdHandler::advert_timer_set},
      {"AudioAdHandler.advert_rotate", &AudioAdHandler::advert_rotate},
      {"AudioAdHandler.advert_failsafe", &AudioAdHandler::advert_failsafe},
      {"AudioAdHandler.ad_available", &AudioAdHandler::ad_available},
      {"AudioAdHandler.gadsme_available", &AudioAdHandler::gadsme_available},
      {"AudioAdHandler.flashTime", &AudioAdHandler::flashTime},
      {"AudioAdHandler.flashValue", &AudioAdHandler::flashValue},
      {"AudioAdHandler.vpn_timer", &AudioAdHandler::vpn_timer},
  };
  ads.add_to_dump = &AudioAdHandler::add_state;
  // The source is moved away here, so its fields and dump hook must be filled in before this call.
  register_state_source("AudioAdHandler", std::move(ads));
}

void install(engine::Engine& engine, const AppConfig& config) {
  engine.provide<const AppConfig>(config);
  // Only the clock's address is kept, so the engine must outlive any logging that reads it.
  GameLog::clock = &engine.utc();
  Data::faucet_video_link = config.faucet_video_link;
}

}  // namespace crowns::app
