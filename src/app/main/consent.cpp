// The consent flow of the main screen: the consent-management SDK's first layer on every
// start, the result reported to the API host, the TCF string handed to the gadsme SDK, and
// the screen's own panel Canvas_advert_consent when the player did not accept all.

#include <memory>

#include "app/config.hpp"
#include "app/http_convention.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/log.hpp"
#include "sdk/consent.hpp"
#include "sdk/gadsme.hpp"

using namespace crowns::engine;
namespace consent = crowns::sdk::consent;

namespace {

// The flow's two entries differ only in what an initialisation error does: on start it is
// written to the log, after showCMPoptions it is ignored.
void run_consent_flow(MainMenu& menu, bool log_errors) {
  auto* cmp = menu.engine().find_service<consent::Sdk>();
  if (cmp == nullptr) {
    if (log_errors) log().info("ERROR the consent SDK is not available");
    return;
  }
  // The screen may be gone by the time a callback comes (a scene change); the callbacks
  // then find no MainMenu and do nothing.
  const std::weak_ptr<bool> alive = menu.alive_token();
  cmp->initialize(
      [&menu, cmp, alive](int /*ready_status*/) {
        if (alive.expired()) return;
        cmp->show_first_layer([&menu, alive](const consent::UserResponse& response) {
          if (alive.expired()) return;
          Data::UserConsented = response.interaction == consent::Interaction::AcceptAll;
          menu.start_routine(menu.UserConsents(Data::UserConsented ? "1" : "2"));
          menu.UpdateServices(response.consents);
        });
      },
      [log_errors](const std::string& message) {
        if (log_errors) log().info("ERROR " + message);
      });
}

}  // namespace

void MainMenu::startConsent() { run_consent_flow(*this, true); }

void MainMenu::showCMPoptions() {
  mainmenu::hide(engine(), "Canvas_advert_consent");
  run_consent_flow(*this, false);
}

void MainMenu::closeCMPPrompt() { mainmenu::hide(engine(), "Canvas_advert_consent"); }

void MainMenu::UpdateServices(const std::vector<consent::ServiceConsent>& /*consents*/) {
  if (!Data::UserConsented) {
    mainmenu::show(engine(), "Canvas_advert_consent");
    return;
  }
  try {
    // The string reaches gadsme when the consent SDK answers: inside the request, then as
    // soon as the request returns; or later, from the answer itself. Until then gadsme is
    // given nothing, rather than an empty string that says no consent.
    struct Holder {
      std::string tcString;
      bool answered = false;
      bool returned = false;
    };
    auto holder = std::make_shared<Holder>();
    crowns::sdk::gadsme::Sdk& gadsme = engine().service<crowns::sdk::gadsme::Sdk>();
    engine().service<consent::Sdk>().request_tcf_data([holder, &gadsme](const consent::TcfData& tcf) {
      holder->tcString = tcf.tc_string;
      holder->answered = true;
      if (!holder->returned) return;
      try {
        gadsme.set_gdpr_consent(holder->tcString);
      } catch (const std::exception& e) {
        GameLog::LogMessage(std::string("Error ") + e.what());
      }
    });
    holder->returned = true;
    if (holder->answered) gadsme.set_gdpr_consent(holder->tcString);
  } catch (const std::exception& e) {
    GameLog::LogMessage(std::string("Error ") + e.what());
  }
}

void MainMenu::getTCFstring() {
  auto* cmp = engine().find_service<consent::Sdk>();
  if (cmp == nullptr) return;
  cmp->request_tcf_data([](const consent::TcfData& tcf) { Data::tcString = tcf.tc_string; });
}

Routine MainMenu::UserConsents(std::string result) {
  const AppConfig& config = engine().service<const AppConfig>();
  url = config.api + "/unityZIBFaucet_set_consents.php";
  const HttpFields fields = {{"user_id", crowns::culture::format_general(static_cast<int64_t>(Data::player.Id))}, {"result", result}};
  const HttpResult r = co_await engine().service<HttpClient>().post_form(url, fields);
  if (http_convention::failed(r)) {
    // One unit of the budget, under a name that starts nothing: the post is not sent again.
    retry1("UserConsents", result);
    co_return;
  }
  http_convention::log_body(r.body);
}
