// The title screen's start-up and start, and its handler table.

#include "app/config.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/title/find.hpp"
#include "app/title/titlescreen.hpp"
#include "engine/engine.hpp"
#include "engine/preferences.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;

void Titlescreen::awake() {
  // Step 1 of the start-up: the app formats and reads every number and date in the one
  // culture of crowns::culture ("en-GB"), on every thread, so nothing needs switching.
  const AppConfig& config = engine().service<const AppConfig>();

  // Step 2.
  if (auto* label = title::find_widget<Label>(engine(), "versionNumber")) label->text = "v " + config.version;

  // The figure is assigned in the layout as a child of the loading canvas; it is bound
  // now because hideLoading deactivates it and an inactive object is not found later.
  if (GameObject* canvas = engine().find("Canvas_loading"))
    loading_pioneer = canvas->find_in_children("loading_pioneer", true);

  // The Library is new when it was created with this scene and has not started yet; a
  // later load of this scene finds the one that survived, long started.
  library_is_new_ = Library::libraryInstance != nullptr && !Library::libraryInstance->started();
  Data::build_type = config.build_type;
}

void Titlescreen::start() {
  // Step 1.
  engine().set_target_frame_rate(45);
  engine().set_run_in_background(true);

  // Step 2.
  Library_ = engine().find("Library");
  library = Library_ != nullptr ? Library_->get<Library>() : nullptr;

  // Nothing in the app raises these two flags; the build's configuration gives their
  // starting values, once per run, as the persistent object's own layout would.
  if (library != nullptr && library_is_new_) {
    const AppConfig& config = engine().service<const AppConfig>();
    if (config.maintenance) library->Maintenance = true;
    if (config.login_fail) library->login_fail = true;
  }

  // Step 3.
  LoadUserDetailsStandalone();

  // Step 4.
  auto& prefs = engine().service<Preferences>();
  if (!prefs.has_key("AUDIOMOB_contentRating")) prefs.set_string("AUDIOMOB_contentRating", "AM_ADULT");
}

std::span<const Handler> Titlescreen::handlers() const {
  static const Handler table[] = {
      handler<&Titlescreen::PreLogin>("PreLogin"),
      handler<&Titlescreen::Login>("Login"),
      handler<&Titlescreen::openEULA>("openEULA"),
      handler<&Titlescreen::forgotPassword>("forgotPassword"),
      handler<&Titlescreen::closeServersFull>("closeServersFull"),
      handler<&Titlescreen::closeBadIP>("closeBadIP"),
      handler<&Titlescreen::closeBadDevice>("closeBadDevice"),
      handler<&Titlescreen::retry_connection>("retry_connection"),
      handler<&Titlescreen::closeBadConnection>("closeBadConnection"),
      handler<&Titlescreen::closeVersionPanel>("closeVersionPanel"),
      handler<&Titlescreen::incorrectDetails>("incorrectDetails"),
      handler<&Titlescreen::serverError>("serverError"),
      handler<&Titlescreen::wrongGeo>("wrongGeo"),
      handler<&Titlescreen::showLoading>("showLoading"),
      handler<&Titlescreen::hideLoading>("hideLoading"),
      handler<&Titlescreen::chain_choice>("chain_choice"),
      handler<&Titlescreen::toggle_chain_info>("toggle_chain_info"),
      handler<&Titlescreen::updateServerButtons>("updateServerButtons"),
      handler<&Titlescreen::Server1>("Server1"),
      handler<&Titlescreen::Server2>("Server2"),
      handler<&Titlescreen::Server3>("Server3"),
      handler<&Titlescreen::Server4>("Server4"),
      handler<&Titlescreen::Server5>("Server5"),
      handler<&Titlescreen::Server6>("Server6"),
      handler<&Titlescreen::Server7>("Server7"),
      handler<&Titlescreen::Server8>("Server8"),
      handler<&Titlescreen::Server9>("Server9"),
      handler<&Titlescreen::Server10>("Server10"),
      handler_with<&Titlescreen::slot_refused>("slot_refused"),
      handler<&Titlescreen::connect_to_server>("connect_to_server"),
      handler<&Titlescreen::login_checked>("login_checked"),
      handler<&Titlescreen::LoadUserDetailsStandalone>("LoadUserDetailsStandalone"),
  };
  return table;
}
