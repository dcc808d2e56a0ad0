// The consent flow of the main screen.
//
// NOT YET BUILT: these operations belong to the consent work (the consent-management
// SDK and its stand-in); until it lands they only log that they were asked for, so that
// the screen's start and the consent panel's controls have something to call.

#include "app/main/main_menu.hpp"
#include "engine/log.hpp"

void MainMenu::startConsent() { crowns::engine::log().info("startConsent: the consent flow is not built yet"); }
void MainMenu::showCMPoptions() { crowns::engine::log().info("showCMPoptions: the consent flow is not built yet"); }
void MainMenu::closeCMPPrompt() { crowns::engine::log().info("closeCMPPrompt: the consent flow is not built yet"); }
void MainMenu::getTCFstring() { crowns::engine::log().info("getTCFstring: the consent flow is not built yet"); }
