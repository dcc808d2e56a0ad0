// Account actions: deleting the account, logging out, closing the app.

#include "app/library.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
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
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->client->disconnect();
  engine().load_scene("Titlescreen");
}

void MainMenu::app_close() { engine().quit(0); }
