// The consent flow of the main screen (consent.hpp).

#include <memory>

#include "app/config.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/models.hpp"
#include "app/request.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/http.hpp"
#include "engine/log.hpp"
#include "sdk/consent.hpp"
#include "sdk/gadsme.hpp"

using namespace crowns::engine;
namespace consent = crowns::sdk::consent;

namespace mainmenu {

void Consent::run_flow(bool log_errors) {
  auto* cmp = engine().find_service<consent::Sdk>();
  if (cmp == nullptr) {
    if (log_errors) log().info("ERROR the consent SDK is not available");
    return;
  }
  // The screen may be gone by the time a callback comes (a scene change); the callbacks
  // then find no MainMenu and do nothing.
  const std::weak_ptr<bool> alive = alive_;
  cmp->initialize(
      [this, cmp, alive](int /*ready_status*/) {
        if (alive.expired()) return;
        cmp->show_first_layer([this, alive](const consent::UserResponse& response) {
          if (alive.expired()) return;
          Data::UserConsented = response.interaction == consent::Interaction::AcceptAll;
          screen_.start_routine(UserConsents(Data::UserConsented ? "1" : "2"));
          UpdateServices(response.consents);
        });
      },
      [log_errors](const std::string& message) {
        if (log_errors) log().info("ERROR " + message);
      });
}

void Consent::startConsent() { run_flow(true); }

void Consent::showCMPoptions() {
  mainmenu::hide(engine(), "Canvas_advert_consent");
  run_flow(false);
}

void Consent::closeCMPPrompt() { mainmenu::hide(engine(), "Canvas_advert_consent"); }

void Consent::UpdateServices(const std::vector<consent::ServiceConsent>& /*consents*/) {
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

void Consent::getTCFstring() {
  auto* cmp = engine().find_service<consent::Sdk>();
  if (cmp == nullptr) return;
  cmp->request_tcf_data([](const consent::TcfData& tcf) { Data::tcString = tcf.tc_string; });
}

Routine Consent::UserConsents(std::string result) {
  const AppConfig& config = engine().service<const AppConfig>();
  screen_.url = config.api + "/unityZIBFaucet_set_consents.php";
  const HttpFields fields = {{"user_id", crowns::culture::format_general(static_cast<int64_t>(Data::player.Id))},
                             {"result", result}};
  // A failure takes one unit of the budget, under a name that starts nothing: the post is
  // not sent again.
  co_await http_request::post_form(engine().service<HttpClient>(), screen_.url, fields,
                                   screen_.retry_as("UserConsents"));
}

}  // namespace mainmenu
