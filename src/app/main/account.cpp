// Account actions: deleting the account, logging out, closing the app.

#include <cctype>
#include <string_view>

#include "app/http_convention.hpp"
#include "app/library.hpp"
#include "app/main/find.hpp"
#include "app/main/main_menu.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;

namespace mainmenu {

namespace {

// The panel asks the player to type DELETE: any letter case, spaces around it trimmed.
bool deletion_typed(const std::string& text) {
  const std::string t = http_convention::trim_spaces(text);
  static constexpr std::string_view kWord = "DELETE";
  if (t.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t[i])) != kWord[i]) return false;
  return true;
}

}  // namespace

void Account::delete_account() {
  // The field starts empty each time, and the confirm control stays greyed until the word is
  // typed; the field tells the screen at the end of each edit.
  InputField& field = mainmenu::need<InputField>(engine(), "delete_input_field");
  field.text.clear();
  field.on_end_edit = Binding{"delete_input_changed", "Main Camera"};
  delete_input_changed();
  mainmenu::show(engine(), "Canvas_ConfirmDeleteAccount");
}

void Account::delete_input_changed() {
  const InputField& field = mainmenu::need<InputField>(engine(), "delete_input_field");
  mainmenu::need<Button>(engine(), "Button_confirm_delete").interactable = deletion_typed(field.text);
}

void Account::options_cancel_delete_account() { mainmenu::hide(engine(), "Canvas_ConfirmDeleteAccount"); }

void Account::options_confirm_delete_account() {
  // Whatever reaches this handler, the word decides: without it nothing is sent.
  if (!deletion_typed(mainmenu::need<InputField>(engine(), "delete_input_field").text)) {
    log().info("account deletion not confirmed: DELETE was not typed");
    delete_input_changed();
    return;
  }
  if (screen_.library != nullptr) screen_.library->loading = true;
  mainmenu::hide(engine(), "Canvas_ConfirmDeleteAccount");
  // In HTTP mode as well: the deletion always goes through the session.
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->DeleteAccount();
}

void Account::logout() {
  // Every advert play ends with the player, and what the session still owes the server for
  // them goes before the connection closes; the rest waits for their next session.
  std::string why;
  if (!engine().invoke(Binding{"stopAds"}, &why)) log().warn("logout: the adverts were not stopped: {}", why);
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) session->client->disconnect();
  engine().load_scene("Titlescreen");
}

void Account::app_close() { engine().quit(0); }

}  // namespace mainmenu
