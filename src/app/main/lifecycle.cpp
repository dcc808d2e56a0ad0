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
  // The object's own slider wins over one below it; the children are searched only when it has
  // none.
  if (auto* s = obj.get<Slider>()) return s;
  // Depth first, in child order: the whole subtree of one child is searched before the next child.
  // With a slider two levels below the first child and another directly on the second, the one
  // below the first is returned.
  for (const auto& child : obj.children())
    if (Slider* s = slider_in(*child)) return s;
  // Null means no slider in this subtree. For an inner call the search goes on with the next
  // sibling; for the outermost call start() turns it into a MissingObject.
  return nullptr;
}

}  // namespace

// Touches engine settings alone and looks up no scene object, so nothing here depends on the
// Library or on a widget being there. What needs the scene is left to start().
void MainMenu::awake() {
  // Start-up, in this order. The display never sleeps (-1), the app runs on in the
  // background, no vertical synchronisation, 60 frames per second. The culture needs no
  // switching: every number and date goes through crowns::culture, which is "en-GB".
  engine().set_sleep_timeout(-1);
  engine().set_run_in_background(true);
  engine().set_vsync_count(0);
  engine().set_target_frame_rate(60);
}

// Binds the screen to its scene and shows the first values. The order matters: library, slider and
// daily_pool_text are set before the parts are called, since the parts reach the screen's fields
// through their reference to it. A throw on the way leaves the later steps undone, so a layout
// without the slider gets no fixed texts, no advert start-up, no sending of kept reports and no
// consent flow.
void MainMenu::start() {
  // Both a missing object and an object without a Library component end as a null library, and
  // start() goes on. The rest of the screen has to allow for that: fixed_update() then does the
  // keep-alive and returns before the flags and the toast step, and the referral routine treats a
  // null library as a spent retry budget.
  GameObject* holder = engine().find("Library");
  library = holder != nullptr ? holder->get<Library>() : nullptr;

  // The pool bar: whole parts of the limit and of what is left, as floats.
  GameObject& bar = mainmenu::need_object(engine(), "daily_pool_bar");
  // The slider may sit at any depth inside the bar, so the layout can nest it without a change
  // here. The pointer is kept in a public field and does not own the widget, which belongs to its
  // scene object.
  slider = slider_in(bar);
  if (slider == nullptr) throw mainmenu::MissingObject("daily_pool_bar", "slider inside it");
  // The maximum is the whole day's limit and the value is what is left of it, so the bar goes down
  // as the pool is used: with a limit of 1000 and 250 left, max is 1000 and value 250.
  slider->max = mainmenu::BalanceDisplay::whole_float(Data::daily_limit);
  slider->value = mainmenu::BalanceDisplay::whole_float(Data::daily_pool);
  // Keeps the address of the label found in the scene, not a copy, so text written through this
  // field is what the screen shows.
  daily_pool_text = &need<Label>(engine(), "daily_pool_text");
  // Called directly once, so that the balance is on the screen without waiting for the session.
  // Later refreshes come from fixed_update() when update_received is raised, or from other code
  // through the handler table.
  balance_.update_zib_display();

  // The fixed texts of the balance panel.
  set_text(engine(), "total_earned_ads", "Total Crowns Earned from Ads:");
  set_text(engine(), "total_earned_text", "Total Crowns Earned:");
  set_text(engine(), "text_advert_currency", "Play an advert to get Crowns");

  // The advert controller lives on a persistent object of its own; it is reached by
  // the operation it publishes, so this screen does not depend on where it sits.
  std::string why;
  // A failed call is logged and nothing more: the kept reports are still sent and the consent flow
  // still starts. The reason in why is read only when invoke returns false.
  if (!engine().invoke(Binding{"initialiseAudioAds"}, &why))
    log().warn("main screen: the advert networks were not initialised: {}", why);

  // What the outbox kept for this wallet (a killed app, an earlier outage) goes now.
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->send_reports();

  // Comes last and is reached even when the advert networks failed to initialise or there is no
  // session, as both of those cases skip only their own step. The table publishes the same
  // operation, so a layout can start the flow again.
  consent_.startConsent();
}

namespace {

// The table's entries for the operations of the screen's parts: `P` names the part, `M`
// its member; a routine is started on the screen.
template <auto P, auto M>
Handler part_handler(std::string_view name) {
  // Both member pointers are template arguments, so the lambda captures nothing and one table
  // serves whichever screen is passed in. For balance_ and update_zib_display the call comes down
  // to screen.balance_.update_zib_display(). The cast is unchecked: the component must be a
  // MainMenu, which holds as long as these entries are handed out by MainMenu::handlers() alone.
  return Handler{name, [](Component& c) { ((static_cast<MainMenu&>(c).*P).*M)(); }, nullptr};
}

// The same for a member that takes one text, such as toast or visualise_gem.
template <auto P, auto M>
Handler part_handler_with(std::string_view name) {
  // The callable sits in the third place and the second is null, the reverse of part_handler, so
  // an entry offers either the form without an argument or the form with one.
  return Handler{name, nullptr, [](Component& c, const std::string& a) { ((static_cast<MainMenu&>(c).*P).*M)(a); }};
}

// For a member that returns a Routine. With part_handler the returned Routine would be discarded,
// and nothing would carry it on past its first co_await.
template <auto P, auto M>
Handler part_routine(std::string_view name) {
  return Handler{name,
                 [](Component& c) {
                   // The screen is needed twice here: to reach the part and to start the routine,
                   // because a part is a plain object and not a component.
                   auto& m = static_cast<MainMenu&>(c);
                   // The call on the part makes the Routine, and start_routine hands it to the
                   // screen, which then runs it.
                   m.start_routine(((m.*P).*M)());
                 },
                 nullptr};
}

}  // namespace

// Publishes the operations by name. The private parts can be named in this table because it stands
// inside a member of MainMenu; the templates above receive finished pointers and need no access of
// their own. Names are matched as text, so renaming a C++ member does not rename its entry, and
// case counts: showPendingZIB chooses between HTTP and the session, while show_pending_zib starts
// the HTTP routine directly.
std::span<const Handler> MainMenu::handlers() const {
  // Static, because the returned span only points at the array and must stay valid after the
  // return. It is built on the first call and shared by all screens, which works since no entry
  // holds a screen.
  static const Handler table[] = {
      // balances, retries, panels
      part_handler<&MainMenu::balance_, &mainmenu::BalanceDisplay::update_zib_display>("update_zib_display"),
      handler_with<&MainMenu::retry>("retry"),
      handler_with<&MainMenu::checkConnection>("checkConnection"),
      part_handler_with<&MainMenu::panels_, &mainmenu::Panels::visualise_gem>("visualise_gem"),
      part_handler_with<&MainMenu::panels_, &mainmenu::Panels::toast>("toast"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::showAdGuide>("showAdGuide"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::closeAdGuide>("closeAdGuide"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::showAdInterrupted>("showAdInterrupted"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::closeAdInterrupted>("closeAdInterrupted"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::showAdRegions>("showAdRegions"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::closeAdRegions>("closeAdRegions"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::showMoreZIB>("showMoreZIB"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::closeMoreZIB>("closeMoreZIB"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::close_pool_warning>("close_pool_warning"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::closeWithdraw>("closeWithdraw"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::closeWithdrawUnknown>("closeWithdrawUnknown"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::closeWithdrawRefused>("closeWithdrawRefused"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::closeReferralResult>("closeReferralResult"),
      part_handler<&MainMenu::panels_, &mainmenu::Panels::toggleOptions>("toggleOptions"),
      // withdrawal
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::showWithdrawConfirm>("showWithdrawConfirm"),
      part_routine<&MainMenu::withdrawal_, &mainmenu::Withdrawal::fetchWithdrawRates>("fetchWithdrawRates"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::withdraw_Game>("withdraw_Game"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::withdraw_ZIB>("withdraw_ZIB"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::withdraw_BNB>("withdraw_BNB"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::withdraw_ENJ>("withdraw_ENJ"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::withdraw_Mirefall_Drams>("withdraw_Mirefall_Drams"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::withdraw_Skyloom_Gems>("withdraw_Skyloom_Gems"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::withdraw_Tidewatch>("withdraw_Tidewatch"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::closeWithdrawConfirm>("closeWithdrawConfirm"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::confirmWithdrawRequest>("confirmWithdrawRequest"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::request_withdraw>("request_withdraw"),
      part_routine<&MainMenu::withdrawal_, &mainmenu::Withdrawal::request_withdraw_server>("request_withdraw_server"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::closeWithdrawOptions>("closeWithdrawOptions"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::showLowWithdrawWallet>("showLowWithdrawWallet"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::hideLowWithdrawWallet>("hideLowWithdrawWallet"),
      part_handler<&MainMenu::withdrawal_, &mainmenu::Withdrawal::close_zib_low>("close_zib_low"),
      // referrals and pending rewards
      part_handler<&MainMenu::referrals_, &mainmenu::Referrals::showReferralSubmit>("showReferralSubmit"),
      part_handler<&MainMenu::referrals_, &mainmenu::Referrals::closeReferralSubmit>("closeReferralSubmit"),
      part_handler<&MainMenu::referrals_, &mainmenu::Referrals::submitReferralSubmit>("submitReferralSubmit"),
      part_routine<&MainMenu::referrals_, &mainmenu::Referrals::SubmitReferral>("SubmitReferral"),
      part_handler<&MainMenu::referrals_, &mainmenu::Referrals::showReferralSent>("showReferralSent"),
      part_handler<&MainMenu::referrals_, &mainmenu::Referrals::copy_ref_code>("copy_ref_code"),
      part_handler<&MainMenu::referrals_, &mainmenu::Referrals::showPendingZIB>("showPendingZIB"),
      part_routine<&MainMenu::referrals_, &mainmenu::Referrals::show_pending_zib>("show_pending_zib"),
      part_handler<&MainMenu::referrals_, &mainmenu::Referrals::logs_received>("logs_received"),
      part_handler<&MainMenu::referrals_, &mainmenu::Referrals::closePendingZIB>("closePendingZIB"),
      // consent
      part_handler<&MainMenu::consent_, &mainmenu::Consent::startConsent>("startConsent"),
      part_handler<&MainMenu::consent_, &mainmenu::Consent::showCMPoptions>("showCMPoptions"),
      part_handler<&MainMenu::consent_, &mainmenu::Consent::closeCMPPrompt>("closeCMPPrompt"),
      part_handler<&MainMenu::consent_, &mainmenu::Consent::getTCFstring>("getTCFstring"),
      // account
      part_handler<&MainMenu::account_, &mainmenu::Account::delete_account>("delete_account"),
      part_handler<&MainMenu::account_, &mainmenu::Account::delete_input_changed>("delete_input_changed"),
      part_handler<&MainMenu::account_, &mainmenu::Account::options_cancel_delete_account>(
          "options_cancel_delete_account"),
      part_handler<&MainMenu::account_, &mainmenu::Account::options_confirm_delete_account>(
          "options_confirm_delete_account"),
      part_handler<&MainMenu::account_, &mainmenu::Account::logout>("logout"),
      part_handler<&MainMenu::account_, &mainmenu::Account::app_close>("app_close"),
      // links
      part_handler<&MainMenu::links_, &mainmenu::Links::launch_theorem>("launch_theorem"),
      part_handler<&MainMenu::links_, &mainmenu::Links::launch_cpxresearch>("launch_cpxresearch"),
      part_handler<&MainMenu::links_, &mainmenu::Links::launch_adscend>("launch_adscend"),
      part_handler<&MainMenu::links_, &mainmenu::Links::games_offerwall>("games_offerwall"),
      part_handler<&MainMenu::links_, &mainmenu::Links::launch_videos>("launch_videos"),
      part_handler<&MainMenu::links_, &mainmenu::Links::share_on_twitter>("share_on_twitter"),
      part_handler<&MainMenu::links_, &mainmenu::Links::share_on_facebook>("share_on_facebook"),
      part_handler<&MainMenu::links_, &mainmenu::Links::facebook>("facebook"),
      part_handler<&MainMenu::links_, &mainmenu::Links::telegram>("telegram"),
      part_handler<&MainMenu::links_, &mainmenu::Links::discord>("discord"),
      part_handler<&MainMenu::links_, &mainmenu::Links::twitter>("twitter"),
      part_handler<&MainMenu::links_, &mainmenu::Links::more_games>("more_games"),
      part_handler<&MainMenu::links_, &mainmenu::Links::privacy>("privacy"),
      part_handler<&MainMenu::links_, &mainmenu::Links::terms>("terms"),
      part_handler<&MainMenu::links_, &mainmenu::Links::pcversion>("pcversion"),
      part_handler<&MainMenu::links_, &mainmenu::Links::stormkeep>("stormkeep"),
      part_handler<&MainMenu::links_, &mainmenu::Links::toggleSkyloom>("toggleSkyloom"),
      part_handler<&MainMenu::links_, &mainmenu::Links::toggleMirefall>("toggleMirefall"),
      part_handler<&MainMenu::links_, &mainmenu::Links::toggleTidewatch>("toggleTidewatch"),
      part_handler<&MainMenu::links_, &mainmenu::Links::SkyloomStore>("SkyloomStore"),
      part_handler<&MainMenu::links_, &mainmenu::Links::SkyloomWebsite>("SkyloomWebsite"),
      part_handler<&MainMenu::links_, &mainmenu::Links::MirefallStore>("MirefallStore"),
      part_handler<&MainMenu::links_, &mainmenu::Links::MirefallWebsite>("MirefallWebsite"),
      part_handler<&MainMenu::links_, &mainmenu::Links::TidewatchStore>("TidewatchStore"),
      part_handler<&MainMenu::links_, &mainmenu::Links::TidewatchWebsite>("TidewatchWebsite"),
  };
  // The span takes its length from the array, so a new entry needs no count changed.
  return table;
}
