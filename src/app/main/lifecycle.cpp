// The main screen's start-up and start, and its handler table.

#include "app/library.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;
using mainmenu::need;
using mainmenu::set_text;

namespace {

// The first slider on the object or below it, inactive ones included.
Slider* slider_in(GameObject& obj) {
  if (auto* s = obj.get<Slider>()) return s;
  for (const auto& child : obj.children())
    if (Slider* s = slider_in(*child)) return s;
  return nullptr;
}

}  // namespace

void MainMenu::awake() {
  // Start-up, in this order. The display never sleeps (-1), the app runs on in the
  // background, no vertical synchronisation, 60 frames per second. The culture needs no
  // switching: every number and date goes through crowns::culture, which is "en-GB".
  engine().set_sleep_timeout(-1);
  engine().set_run_in_background(true);
  engine().set_vsync_count(0);
  engine().set_target_frame_rate(60);
}

void MainMenu::start() {
  // 1.
  GameObject* holder = engine().find("Library");
  library = holder != nullptr ? holder->get<Library>() : nullptr;

  // The pool bar: whole parts of the limit and of what is left, as floats.
  GameObject& bar = mainmenu::need_object(engine(), "daily_pool_bar");
  slider = slider_in(bar);
  if (slider == nullptr) throw mainmenu::MissingObject("daily_pool_bar", "slider inside it");
  slider->max = whole_float(Data::daily_limit);
  slider->value = whole_float(Data::daily_pool);

  // 3.
  daily_pool_text = &need<Label>(engine(), "daily_pool_text");

  // 4.
  update_zib_display();

  // 5.
  set_text(engine(), "total_earned_ads", "Total Crowns Earned from Ads:");
  set_text(engine(), "total_earned_text", "Total Crowns Earned:");
  set_text(engine(), "text_advert_currency", "Play an advert to get Crowns");

  // The advert controller lives on a persistent object of its own; it is reached by
  // the operation it publishes, so this screen does not depend on where it sits.
  std::string why;
  if (!engine().invoke(Binding{"initialiseAudioAds"}, &why))
    log().warn("main screen: the advert networks were not initialised: {}", why);

  // What the outbox kept for this wallet (a killed app, an earlier outage) goes now.
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->send_reports();

  // 7.
  startConsent();
}

namespace {

template <Routine (MainMenu::*R)()>
Handler routine_handler(std::string_view name) {
  return Handler{name, [](Component& c) {
                   auto& m = static_cast<MainMenu&>(c);
                   m.start_routine((m.*R)());
                 },
                 nullptr};
}

}  // namespace

std::span<const Handler> MainMenu::handlers() const {
  static const Handler table[] = {
      // balances, retries, panels
      handler<&MainMenu::update_zib_display>("update_zib_display"),
      handler_with<&MainMenu::retry>("retry"),
      handler_with<&MainMenu::checkConnection>("checkConnection"),
      handler_with<&MainMenu::visualise_gem>("visualise_gem"),
      handler_with<&MainMenu::toast>("toast"),
      handler<&MainMenu::showAdGuide>("showAdGuide"),
      handler<&MainMenu::closeAdGuide>("closeAdGuide"),
      handler<&MainMenu::showAdInterrupted>("showAdInterrupted"),
      handler<&MainMenu::closeAdInterrupted>("closeAdInterrupted"),
      handler<&MainMenu::showAdRegions>("showAdRegions"),
      handler<&MainMenu::closeAdRegions>("closeAdRegions"),
      handler<&MainMenu::showMoreZIB>("showMoreZIB"),
      handler<&MainMenu::closeMoreZIB>("closeMoreZIB"),
      handler<&MainMenu::close_pool_warning>("close_pool_warning"),
      handler<&MainMenu::closeWithdraw>("closeWithdraw"),
      handler<&MainMenu::closeWithdrawUnknown>("closeWithdrawUnknown"),
      handler<&MainMenu::closeWithdrawRefused>("closeWithdrawRefused"),
      handler<&MainMenu::closeReferralResult>("closeReferralResult"),
      handler<&MainMenu::toggleOptions>("toggleOptions"),
      // withdrawal
      handler<&MainMenu::showWithdrawConfirm>("showWithdrawConfirm"),
      routine_handler<&MainMenu::fetchWithdrawRates>("fetchWithdrawRates"),
      handler<&MainMenu::withdraw_Game>("withdraw_Game"),
      handler<&MainMenu::withdraw_ZIB>("withdraw_ZIB"),
      handler<&MainMenu::withdraw_BNB>("withdraw_BNB"),
      handler<&MainMenu::withdraw_ENJ>("withdraw_ENJ"),
      handler<&MainMenu::withdraw_Mirefall_Drams>("withdraw_Mirefall_Drams"),
      handler<&MainMenu::withdraw_Skyloom_Gems>("withdraw_Skyloom_Gems"),
      handler<&MainMenu::withdraw_Tidewatch>("withdraw_Tidewatch"),
      handler<&MainMenu::closeWithdrawConfirm>("closeWithdrawConfirm"),
      handler<&MainMenu::confirmWithdrawRequest>("confirmWithdrawRequest"),
      handler<&MainMenu::request_withdraw>("request_withdraw"),
      routine_handler<&MainMenu::request_withdraw_server>("request_withdraw_server"),
      handler<&MainMenu::closeWithdrawOptions>("closeWithdrawOptions"),
      handler<&MainMenu::showLowWithdrawWallet>("showLowWithdrawWallet"),
      handler<&MainMenu::hideLowWithdrawWallet>("hideLowWithdrawWallet"),
      handler<&MainMenu::close_zib_low>("close_zib_low"),
      // referrals and pending rewards
      handler<&MainMenu::showReferralSubmit>("showReferralSubmit"),
      handler<&MainMenu::closeReferralSubmit>("closeReferralSubmit"),
      handler<&MainMenu::submitReferralSubmit>("submitReferralSubmit"),
      routine_handler<&MainMenu::SubmitReferral>("SubmitReferral"),
      handler<&MainMenu::showReferralSent>("showReferralSent"),
      handler<&MainMenu::copy_ref_code>("copy_ref_code"),
      handler<&MainMenu::showPendingZIB>("showPendingZIB"),
      routine_handler<&MainMenu::show_pending_zib>("show_pending_zib"),
      handler<&MainMenu::logs_received>("logs_received"),
      handler<&MainMenu::closePendingZIB>("closePendingZIB"),
      // consent
      handler<&MainMenu::startConsent>("startConsent"),
      handler<&MainMenu::showCMPoptions>("showCMPoptions"),
      handler<&MainMenu::closeCMPPrompt>("closeCMPPrompt"),
      handler<&MainMenu::getTCFstring>("getTCFstring"),
      // account
      handler<&MainMenu::delete_account>("delete_account"),
      handler<&MainMenu::delete_input_changed>("delete_input_changed"),
      handler<&MainMenu::options_cancel_delete_account>("options_cancel_delete_account"),
      handler<&MainMenu::options_confirm_delete_account>("options_confirm_delete_account"),
      handler<&MainMenu::logout>("logout"),
      handler<&MainMenu::app_close>("app_close"),
      // links
      handler<&MainMenu::launch_theorem>("launch_theorem"),
      handler<&MainMenu::launch_cpxresearch>("launch_cpxresearch"),
      handler<&MainMenu::launch_adscend>("launch_adscend"),
      handler<&MainMenu::games_offerwall>("games_offerwall"),
      handler<&MainMenu::launch_videos>("launch_videos"),
      handler<&MainMenu::share_on_twitter>("share_on_twitter"),
      handler<&MainMenu::share_on_facebook>("share_on_facebook"),
      handler<&MainMenu::facebook>("facebook"),
      handler<&MainMenu::telegram>("telegram"),
      handler<&MainMenu::discord>("discord"),
      handler<&MainMenu::twitter>("twitter"),
      handler<&MainMenu::more_games>("more_games"),
      handler<&MainMenu::privacy>("privacy"),
      handler<&MainMenu::terms>("terms"),
      handler<&MainMenu::pcversion>("pcversion"),
      handler<&MainMenu::stormkeep>("stormkeep"),
      handler<&MainMenu::toggleSkyloom>("toggleSkyloom"),
      handler<&MainMenu::toggleMirefall>("toggleMirefall"),
      handler<&MainMenu::toggleTidewatch>("toggleTidewatch"),
      handler<&MainMenu::SkyloomStore>("SkyloomStore"),
      handler<&MainMenu::SkyloomWebsite>("SkyloomWebsite"),
      handler<&MainMenu::MirefallStore>("MirefallStore"),
      handler<&MainMenu::MirefallWebsite>("MirefallWebsite"),
      handler<&MainMenu::TidewatchStore>("TidewatchStore"),
      handler<&MainMenu::TidewatchWebsite>("TidewatchWebsite"),
  };
  return table;
}
