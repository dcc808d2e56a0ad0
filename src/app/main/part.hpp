#pragma once
// What every part of the main screen holds: the screen it belongs to. A part is a plain
// object inside MainMenu, made and destroyed with it; its routines and the widgets it
// finds are the screen's.

class MainMenu;
namespace crowns::engine {
class Engine;
}  // namespace crowns::engine

namespace mainmenu {

class Part {
 protected:
  explicit Part(MainMenu& screen) : screen_(screen) {}
  crowns::engine::Engine& engine() const;  // the screen's engine
  MainMenu& screen_;
};

}  // namespace mainmenu
