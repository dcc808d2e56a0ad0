// Every fixed step: the keep-alive ping, then the Library flags the session raised.

#include <utility>

#include "app/library.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"

using namespace crowns::engine;

namespace {

// The flag rule: tested and cleared in one step, before its action.
bool take(bool& flag) { return std::exchange(flag, false); }

}  // namespace

int MainMenu::keep_alive_seconds(UtcTime now, UtcTime last) {
  // The seconds component of the span (0 to 59, negative for a span that runs backwards),
  // not its total: a pause of 62 seconds reads 2.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - last).count();
  return static_cast<int>(whole % 60);
}

void MainMenu::fixed_update() {
  // Keep-alive.
  const UtcTime now = std::chrono::time_point_cast<std::chrono::microseconds>(engine().utc().now());
  if (keep_alive_seconds(now, five_second) >= 5) {
    five_second = now;
    if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->ping_server();
  }
  if (library == nullptr) return;

  // The flags the session raised, each taken before its action.
  if (take(library->update_received)) {
    balance_.session_heard();
    balance_.update_zib_display();
  }
  if (take(library->logs_received)) {
    balance_.session_heard();
    referrals_.logs_received();
  }
  // The version flag is left raised for the title screen, whose panel loop takes it and
  // shows the version panel; cleared here, the player would only be asked to sign in again.
  if (library->versionMissmatch) {
    library->versionMissmatchMain = true;
    engine().load_scene("Titlescreen");
  }

  // Not cleared here: the panel is forced open on every step from now on.
  if (library->account_delete) mainmenu::show(engine(), "Canvas_AccountDeleted");
  balance_.show_reports_waiting();
  panels_.toast_step();
}
