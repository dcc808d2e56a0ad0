#pragma once
// The title screen: the app's first scene. One class, its member functions spread over
// the files of this folder by concern.

#include <span>
#include <string>
#include <vector>

#include "engine/object.hpp"

class Library;

class Titlescreen : public crowns::engine::Component {
 public:
  // Fields
  std::string url;
  std::vector<std::string> data;
  bool version_wrong = false;
  crowns::engine::GameObject* Library_ = nullptr;  // the persistent object named "Library"
  Library* library = nullptr;

  // Lifecycle (lifecycle.cpp)
  void awake() override;
  void start() override;

  std::span<const crowns::engine::Handler> handlers() const override;
};
