#pragma once
// What a front end needs of the app: its components for the layouts, and the start-up
// step that fills the shared state's configured values and provides the app's settings.

#include "app/config.hpp"
#include "engine/engine.hpp"
#include "engine/scene.hpp"

namespace crowns::app {

// The app's components, by the names the layouts give them; and the state a screen keeps
// of its own, for the scenario driver (app/state.hpp). This and install are the one place
// that knows every screen.
void register_components(engine::ComponentRegistry& registry);

// Call once, before the first scene loads. `config` must outlive the engine.
void install(engine::Engine& engine, const AppConfig& config);

}  // namespace crowns::app
