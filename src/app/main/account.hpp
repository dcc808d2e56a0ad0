#pragma once
// Account actions: deleting the account, logging out, closing the app.

#include "app/main/part.hpp"

namespace mainmenu {

class Account : Part {
 public:
  explicit Account(MainMenu& screen) : Part(screen) {}

  void delete_account();
  // Button_confirm_delete is interactable only while delete_input_field holds DELETE.
  void delete_input_changed();
  void options_cancel_delete_account();
  void options_confirm_delete_account();
  void logout();
  void app_close();
};

}  // namespace mainmenu
