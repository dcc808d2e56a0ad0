#pragma once
// The consent flow of the main screen: the consent-management SDK's first layer on every
// start, the result reported to the API host, the TCF string handed to the gadsme SDK, and
// the screen's own panel Canvas_advert_consent when the player did not accept all.

#include <memory>
#include <string>
#include <vector>

#include "app/main/part.hpp"
#include "engine/routine.hpp"

namespace crowns::sdk::consent {
struct ServiceConsent;
}  // namespace crowns::sdk::consent

namespace mainmenu {

class Consent : Part {
 public:
  explicit Consent(MainMenu& screen) : Part(screen) {}

  void startConsent();
  void showCMPoptions();
  void closeCMPPrompt();
  void UpdateServices(const std::vector<crowns::sdk::consent::ServiceConsent>& consents);
  void getTCFstring();
  crowns::engine::Routine UserConsents(std::string result);

 private:
  // The flow's two entries differ only in what an initialisation error does: on start it is
  // written to the log, after showCMPoptions it is ignored.
  void run_flow(bool log_errors);
  // Callbacks of the SDKs hold this and do nothing once the screen is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mainmenu
