/*
 * Sets up the one Library that outlives scene changes and gives its data names to be looked up by.
 * awake claims the static pointer, start then fills the colour table, and on_destroy gives the
 * pointer up. The flag list stands apart from any object: it pairs names with member pointers, so
 * a caller needs a Library to read a value through it.
 */
#include "app/library.hpp"

#include "engine/engine.hpp"

void Library::awake() {
  engine().dont_destroy_on_load(game_object());
  if (libraryInstance == nullptr) {
    libraryInstance = this;
  } else {
    // The scene holding the Library was loaded again: the first object stays the only one.
    engine().destroy(game_object());
  }
}

// Until this has run the table is empty, and a lookup through operator[] gives {0, 0, 0, 0}.
void Library::start() {
  static const std::pair<const char*, Color32> table[] = {
      {"blank", {0, 0, 0, 0}},
      {"half", {0, 0, 0, 128}},
      {"black", {0, 0, 0, 255}},
      {"blue", {0, 195, 255, 255}},
      {"light_green", {0, 255, 0, 255}},
      {"green", {4, 106, 4, 255}},
      {"orange", {255, 165, 0, 255}},
      {"purple", {161, 58, 251, 255}},
      {"red", {255, 0, 0, 255}},
      {"yellow", {255, 255, 0, 255}},
      {"white", {255, 255, 255, 255}},
      {"whitehalf", {255, 255, 255, 128}},
      {"grey", {45, 49, 65, 255}},
      {"blue_partial", {0, 0, 255, 87}},
      {"green_partial", {0, 255, 0, 87}},
      {"red_partial", {255, 0, 0, 87}},
      {"yellow_partial", {255, 255, 0, 87}},
      {"itemSlot", {253, 201, 35, 255}},
      {"theTic", {13, 166, 23, 255}},
      {"highlight", {0, 253, 152, 255}},
      {"fadeout", {0, 0, 0, 130}},
      {"chatGlobal", {251, 255, 105, 255}},
      {"chatNative", {58, 233, 66, 255}},
      {"chatParty", {21, 150, 238, 255}},
      {"chatWhisper", {255, 62, 157, 255}},
      {"chatSystem", {243, 42, 22, 255}},
      {"Common", {255, 255, 255, 255}},
      {"Uncommon", {4, 106, 4, 255}},
      {"Rare", {0, 195, 255, 255}},
      {"Epic", {161, 58, 251, 255}},
      {"Legendary", {255, 165, 0, 255}},
  };
  // add does not check for duplicates and find returns the first match, so a key repeated lower in
  // the table would have no effect.
  for (const auto& [key, c] : table) colors.add(key, c);
}

void Library::on_destroy() {
  // A surplus copy also comes through here; without the test its destruction would clear the
  // pointer to the surviving object.
  if (libraryInstance == this) libraryInstance = nullptr;
}

const std::vector<std::pair<const char*, bool Library::*>>& Library::flags() {
  // A new bool flag must be entered here by hand; FailSafe cannot be, as it is an int32_t.
  static const std::vector<std::pair<const char*, bool Library::*>> all = {
      {"login", &Library::login},
      {"check_login", &Library::check_login},
      {"update_received", &Library::update_received},
      {"fetch_update_required", &Library::fetch_update_required},
      {"logs_received", &Library::logs_received},
      {"account_delete", &Library::account_delete},
      {"versionMissmatch", &Library::versionMissmatch},
      {"versionMissmatchMain", &Library::versionMissmatchMain},
      {"device_error", &Library::device_error},
      {"INACTIVITY_DISCONNECT", &Library::INACTIVITY_DISCONNECT},
      {"video_finished", &Library::video_finished},
      {"loading", &Library::loading},
      {"failed_to_connect_to_server", &Library::failed_to_connect_to_server},
      {"Maintenance", &Library::Maintenance},
      {"login_fail", &Library::login_fail},
      {"server_port", &Library::server_port},
  };
  return all;
}
