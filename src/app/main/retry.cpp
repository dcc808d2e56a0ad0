// The main screen's retry dispatcher, checkConnection and its copy of the key lookup.

#include "app/http_convention.hpp"
#include "app/main/main_menu.hpp"
#include "engine/engine.hpp"
#include "engine/platform/reachability.hpp"

using namespace crowns::engine;

std::string MainMenu::GetDataValue(const std::string& data, const std::string& index) {
  return http_convention::GetDataValue(data, index);
}

namespace {

// The routines a name may start, for the dispatcher and for checkConnection alike.
bool start_named(MainMenu& m, const std::string& name) {
  if (name == "show_pending_zib") {
    m.start_routine(m.show_pending_zib());
  } else if (name == "request_withdraw_server") {
    m.start_routine(m.request_withdraw_server());
  } else if (name == "SubmitReferral") {
    m.start_routine(m.SubmitReferral());
  } else if (name == "fetchWithdrawRates") {
    m.start_routine(m.fetchWithdrawRates());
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

void MainMenu::retry1(const std::string& name, const std::string& /*value*/) { retry(name); }

void MainMenu::checkConnection(const std::string& name) {
  const auto* reachability = engine().find_service<const Reachability>();
  if (reachability == nullptr || !reachability->reachable()) return;
  start_named(*this, name);
}
