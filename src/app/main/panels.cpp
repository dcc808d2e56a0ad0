// The main screen's panel handlers, the reward marker and the toast.

#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/platform/browser.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;

namespace mainmenu {

// The amount is ignored and the marker's label emptied, so it shows no number. Each call makes a
// new marker.
void Panels::visualise_gem(const std::string& /*amount*/) {
  GameObject& canvas = mainmenu::need_object(engine(), "Canvas_Main");
  auto prefab = engine().resources().prefab("Prefabs/GemParticleRed");
  // Tested before front() is used, as an empty template has no first object.
  if (!prefab || prefab->objects.empty()) throw mainmenu::MissingObject("Prefabs/GemParticleRed", "template");
  GameObject& gem = engine().instantiate(prefab->objects.front(), &canvas);
  // Scale and position are relative to the canvas, so the template's own values are replaced and
  // the marker starts at the canvas origin.
  gem.local_scale = Vec3{1, 1, 1};
  gem.local_position = Vec3{0, 0, 0};
  if (Label* text = first_label(gem)) text->text.clear();
}

void Panels::showAdGuide() { show(engine(), "Canvas_guide"); }
void Panels::closeAdGuide() { hide(engine(), "Canvas_guide"); }

// Also records the interruption on the player; closing the panel does not clear that mark.
void Panels::showAdInterrupted() {
  Data::player.focus_lost_during_advert = true;
  show(engine(), "Canvas_audio_disturbed");
}
void Panels::closeAdInterrupted() { hide(engine(), "Canvas_audio_disturbed"); }

void Panels::showAdRegions() { show(engine(), "Canvas_no_ads_regions"); }
void Panels::closeAdRegions() { hide(engine(), "Canvas_no_ads_regions"); }

void Panels::showMoreZIB() {
  // Written at each opening, so the panel shows the id of the current player.
  mainmenu::set_text(engine(), "id_number_text", "Your id is: " + crowns::culture::format_general(Data::player.Id));
  show(engine(), "Canvas_more_zib");
}
void Panels::closeMoreZIB() { hide(engine(), "Canvas_more_zib"); }

void Panels::close_pool_warning() { hide(engine(), "Canvas_pool_warning"); }

void Panels::closeWithdraw() {
  // Closing also drops the player's withdraw value, which the unknown and refused panels leave
  // alone.
  Data::player.withdraw = 0;
  hide(engine(), "Canvas_withdraw");
}

void Panels::toggleOptions() {
  Canvas& options = need<Canvas>(engine(), "Canvas_Options");
  // Flips the canvas's own state, so it stays right when other code has shown or hidden the panel.
  options.enabled = !options.enabled;
}

void Panels::closeWithdrawUnknown() { mainmenu::hide(engine(), "Canvas_withdraw_unknown"); }

void Panels::closeWithdrawRefused() { mainmenu::hide(engine(), "Canvas_withdraw_refused"); }

void Panels::closeReferralResult() { mainmenu::hide(engine(), "Canvas_referral_result"); }

void Panels::toast(const std::string& text) {
  mainmenu::set_text(engine(), "Toast_text", text);
  show(engine(), "Toast");
  // Shown at 10.0, a toast ends at 12.5; another at 11.0 moves the end to 13.5.
  toast_until_ = engine().time() + kToastSeconds;
}

void Panels::toast_step() {
  if (auto* browser = engine().find_service<crowns::engine::Browser>()) {
    // Runs before the expiry test, so a new failure extends an ending toast. Of several failures
    // in one step the last stays visible.
    for (const std::string& address : browser->take_failures()) {
      std::string text = "No browser to open the link: ";
      text += address;
      toast(text);
    }
  }
  // The test for -1 keeps the hiding to one step per toast.
  if (toast_until_ >= 0 && engine().time() >= toast_until_) {
    toast_until_ = -1;
    show(engine(), "Toast", false);
  }
}

}  // namespace mainmenu
