#pragma once
// Resources by path under assets/Resources/: pictures ("Images/BNB" is Images/BNB.png)
// and templates ("Prefabs/GemParticleRed" is Prefabs/GemParticleRed.json). A path that
// names no file yields none; loaded items are cached by path.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/scene.hpp"
#include "engine/widgets.hpp"

namespace crowns::engine {

class Resources {
 public:
  Resources(std::filesystem::path root, const ComponentRegistry& registry)
      : root_(std::move(root)), registry_(registry) {}

  std::shared_ptr<const Picture> picture(const std::string& path);
  // A template's objects; throws LayoutError when the file exists but is malformed.
  std::shared_ptr<const Layout> prefab(const std::string& path);
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  const ComponentRegistry& registry_;
  std::map<std::string, std::shared_ptr<const Picture>> pictures_;
  std::map<std::string, std::shared_ptr<const Layout>> prefabs_;
};

}  // namespace crowns::engine
