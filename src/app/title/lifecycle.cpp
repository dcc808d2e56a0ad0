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
  // The app formats and reads every number and date in the one culture of crowns::culture
  // ("en-GB"), on every thread, so nothing needs switching.
  const AppConfig& config = engine().service<const AppConfig>();

  // The version label.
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
  // The frame rate, and running on in the background.
  engine().set_target_frame_rate(45);
  engine().set_run_in_background(true);

  // The persistent Library.
  Library_ = engine().find("Library");
  library = Library_ != nullptr ? Library_->get<Library>() : nullptr;

  // Nothing in the app raises these two flags; the build's configuration gives their
  // starting values, once per run, as the persistent object's own layout would.
  if (library != nullptr && library_is_new_) {
    const AppConfig& config = engine().service<const AppConfig>();
    if (config.maintenance) library->Maintenance = true;
    if (config.login_fail) library->login_fail = true;
  }

  // The saved details and the pre-login query.
  signin.LoadUserDetailsStandalone();

  // The audiomob content rating defaults to adult once.
  auto& prefs = engine().service<Preferences>();
  if (!prefs.has_key("AUDIOMOB_contentRating")) prefs.set_string("AUDIOMOB_contentRating", "AM_ADULT");
}

namespace {

// A handler the screen publishes and one of its parts does: `Part` names the part, `Member`
// its function.
template <auto Part, auto Member>
constexpr Handler part_handler(std::string_view name) {
  return Handler{name, [](Component& c) { ((static_cast<Titlescreen&>(c).*Part).*Member)(); }, nullptr};
}

template <auto Part, auto Member>
constexpr Handler part_handler_with(std::string_view name) {
  return Handler{name, nullptr,
                 [](Component& c, const std::string& a) { ((static_cast<Titlescreen&>(c).*Part).*Member)(a); }};
}

// The press on a slot button: Server1 to Server10.
template <int Slot>
constexpr Handler slot_handler(std::string_view name) {
  return Handler{name, [](Component& c) { static_cast<Titlescreen&>(c).server_slots.choose_slot(Slot); }, nullptr};
}

}  // namespace

std::span<const Handler> Titlescreen::handlers() const {
  using title::DeviceReport;
  using title::Panels;
  using title::RewardType;
  using title::ServerSlots;
  using title::SignIn;
  static const Handler table[] = {
      part_handler<&Titlescreen::signin, &SignIn::PreLogin>("PreLogin"),
      part_handler<&Titlescreen::signin, &SignIn::Login>("Login"),
      part_handler<&Titlescreen::panels, &Panels::openEULA>("openEULA"),
      part_handler<&Titlescreen::panels, &Panels::forgotPassword>("forgotPassword"),
      part_handler<&Titlescreen::panels, &Panels::closeServersFull>("closeServersFull"),
      part_handler<&Titlescreen::panels, &Panels::closeBadIP>("closeBadIP"),
      part_handler<&Titlescreen::panels, &Panels::closeBadDevice>("closeBadDevice"),
      part_handler<&Titlescreen::panels, &Panels::retry_connection>("retry_connection"),
      part_handler<&Titlescreen::panels, &Panels::closeBadConnection>("closeBadConnection"),
      part_handler<&Titlescreen::panels, &Panels::closeVersionPanel>("closeVersionPanel"),
      part_handler<&Titlescreen::panels, &Panels::incorrectDetails>("incorrectDetails"),
      part_handler<&Titlescreen::panels, &Panels::serverError>("serverError"),
      part_handler<&Titlescreen::panels, &Panels::wrongGeo>("wrongGeo"),
      part_handler<&Titlescreen::panels, &Panels::showLoading>("showLoading"),
      part_handler<&Titlescreen::panels, &Panels::hideLoading>("hideLoading"),
      part_handler<&Titlescreen::reward_type, &RewardType::chain_choice>("chain_choice"),
      part_handler<&Titlescreen::reward_type, &RewardType::toggle_chain_info>("toggle_chain_info"),
      part_handler<&Titlescreen::server_slots, &ServerSlots::updateServerButtons>("updateServerButtons"),
      slot_handler<1>("Server1"),
      slot_handler<2>("Server2"),
      slot_handler<3>("Server3"),
      slot_handler<4>("Server4"),
      slot_handler<5>("Server5"),
      slot_handler<6>("Server6"),
      slot_handler<7>("Server7"),
      slot_handler<8>("Server8"),
      slot_handler<9>("Server9"),
      slot_handler<10>("Server10"),
      part_handler_with<&Titlescreen::panels, &Panels::slot_refused>("slot_refused"),
      part_handler<&Titlescreen::server_slots, &ServerSlots::connect_to_server>("connect_to_server"),
      part_handler<&Titlescreen::server_slots, &ServerSlots::login_checked>("login_checked"),
      part_handler<&Titlescreen::signin, &SignIn::LoadUserDetailsStandalone>("LoadUserDetailsStandalone"),
  };
  return table;
}
