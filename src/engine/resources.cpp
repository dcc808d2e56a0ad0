/*
 * Finds pictures and templates under a root folder and keeps each finished lookup, null results
 * included, in a map keyed by the requested path. A lookup tries the map, then vets the path, then
 * goes to the disk. Pictures are measured from the PNG header without decoding pixels, while
 * templates are parsed in full.
 */
#include "engine/resources.hpp"

#include <array>
#include <fstream>

namespace crowns::engine {

namespace {
// Width and height from a PNG's header chunk; a file that is not a PNG yields none.
bool png_size(const std::filesystem::path& file, int& w, int& h) {
  std::ifstream in(file, std::ios::binary);
  // Signature 8 bytes, chunk length 4, chunk type 4, then width at 16 and height at 20; a shorter
  // file fails the read.
  std::array<unsigned char, 24> head{};
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return false;
  static constexpr std::array<unsigned char, 8> sig{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (std::size_t i = 0; i < sig.size(); ++i)
    if (head[i] != sig[i]) return false;
  auto be32 = [&](std::size_t at) {
    return static_cast<int>((static_cast<unsigned>(head[at]) << 24) | (static_cast<unsigned>(head[at + 1]) << 16) |
                            (static_cast<unsigned>(head[at + 2]) << 8) | static_cast<unsigned>(head[at + 3]));
  };
  w = be32(16);
  h = be32(20);
  // A size with its top bit set turns negative in the cast and is refused with zero.
  return w > 0 && h > 0;
}

// Resource paths stay inside the resources folder.
bool safe_path(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  for (const auto& part : std::filesystem::path(path))
    if (part == "..") return false;
  return true;
}
}  // namespace

std::shared_ptr<const Picture> Resources::picture(const std::string& path) {
  if (auto it = pictures_.find(path); it != pictures_.end()) return it->second;
  std::shared_ptr<const Picture> result;
  if (safe_path(path)) {
    const auto file = root_ / (path + ".png");
    int w = 0, h = 0;
    if (png_size(file, w, h)) result = std::make_shared<Picture>(Picture{path, file.string(), w, h});
  }
  pictures_[path] = result;
  return result;
}

std::shared_ptr<const Layout> Resources::prefab(const std::string& path) {
  if (auto it = prefabs_.find(path); it != prefabs_.end()) return it->second;
  std::shared_ptr<const Layout> result;
  if (safe_path(path)) {
    const auto file = root_ / (path + ".json");
    std::error_code ec;
    // A LayoutError leaves before the map is written, so the next request parses again.
    if (std::filesystem::is_regular_file(file, ec)) result = std::make_shared<Layout>(parse_layout(file, registry_));
  }
  prefabs_[path] = result;
  return result;
}

}  // namespace crowns::engine
