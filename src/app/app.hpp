#pragma once
// What a front end needs of the app: its components for the layouts, and the start-up
// step that fills the shared state's configured values and provides the app's settings.

#include "app/config.hpp"
#include "engine/engine.hpp"
#include "engine/scene.hpp"

namespace crowns::app {

void register_components(engine::ComponentRegistry& registry);

// Call once, before the first scene loads. `config` must outlive the engine.
void install(engine::Engine& engine, const AppConfig& config);

}  // namespace crowns::app
