// The title screen's start-up and start.

#include "app/config.hpp"
#include "app/library.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/engine.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;

void Titlescreen::awake() {
  // The app formats and reads every number and date in the one culture of
  // crowns::culture ("en-GB"), so there is no thread culture to switch here.
  if (GameObject* label = engine().find("versionNumber"))
    if (auto* text = label->get<Label>()) text->text = "v " + engine().service<const AppConfig>().version;
}

void Titlescreen::start() {
  engine().set_target_frame_rate(45);
  engine().set_run_in_background(true);
  Library_ = engine().find("Library");
  library = Library_ != nullptr ? Library_->get<Library>() : nullptr;
}

std::span<const Handler> Titlescreen::handlers() const { return {}; }
