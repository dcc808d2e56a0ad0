// Account actions: deleting the account, logging out, closing the app.

#include "app/library.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;

void MainMenu::delete_account() { mainmenu::show(engine(), "Canvas_ConfirmDeleteAccount"); }

void MainMenu::options_cancel_delete_account() { mainmenu::hide(engine(), "Canvas_ConfirmDeleteAccount"); }

void MainMenu::options_confirm_delete_account() {
  if (library != nullptr) library->loading = true;
  mainmenu::hide(engine(), "Canvas_ConfirmDeleteAccount");
  // Looked up as the screen expects; the deletion does not read what it holds.
  (void)mainmenu::need<InputField>(engine(), "delete_input_field");
  // In HTTP mode as well: the deletion always goes through the session.
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->DeleteAccount();
}

void MainMenu::logout() {
  // Every advert play ends with the player, and what the session still owes the server for
  // them goes before the connection closes; the rest waits for their next session.
  std::string why;
  if (!engine().invoke(Binding{"stopAds"}, &why)) log().warn("logout: the adverts were not stopped: {}", why);
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->client->disconnect();
  engine().load_scene("Titlescreen");
}

void MainMenu::app_close() { engine().quit(0); }
