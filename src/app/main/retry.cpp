// The main screen's retry dispatcher and checkConnection.

#include "app/http_convention.hpp"
#include "app/main/main_menu.hpp"
#include "engine/engine.hpp"
#include "engine/platform/reachability.hpp"

using namespace crowns::engine;

namespace {

// The routines a name may start, for the dispatcher and for checkConnection alike.
bool start_named(MainMenu& m, const std::string& name) {
  if (name == "show_pending_zib") {
    m.start_routine(m.referrals().show_pending_zib());
  } else if (name == "request_withdraw_server") {
    m.start_routine(m.withdrawal().request_withdraw_server());
  } else if (name == "SubmitReferral") {
    m.start_routine(m.referrals().SubmitReferral());
  } else if (name == "fetchWithdrawRates") {
    m.start_routine(m.withdrawal().fetchWithdrawRates());
  } else {
    return false;
  }
  return true;
}

}  // namespace

void MainMenu::retry(const std::string& name) {
  if (!http_convention::take_retry(library)) return;
  // Any other name starts nothing; the budget was taken all the same.
  start_named(*this, name);
}

http_request::OnFailure MainMenu::retry_as(std::string name) {
  return {std::move(name), [this](const std::string& n) { retry(n); }};
}

void MainMenu::checkConnection(const std::string& name) {
  const auto* reachability = engine().find_service<const Reachability>();
  if (reachability == nullptr || !reachability->reachable()) return;
  start_named(*this, name);
}
