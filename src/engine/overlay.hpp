#pragma once
// Layers that an SDK draws above the app, as the phone SDKs draw theirs: an advert that is
// playing, a consent dialog. While one is open it covers the screen, so that nothing of
// the scene below can be pressed, by a pointer or by a script; the front ends ask here.
// Icons are small pictures an SDK keeps on the screen without covering it.
//
// Used on the main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace crowns::engine {

// A control of a layer that has more than a skip control (a consent dialog's buttons and
// switches), laid out by the front end in the order given.
struct OverlayControl {
  std::string label;
  std::function<void()> press;
  int switch_state = -1;  // -1: a button; 0 or 1: a switch, off or on
};

struct Overlay {
  std::string owner;                     // who opened it: "audiomob", "consent", ...
  std::string title;                     // the layer's heading
  double ends_at = 0;                    // engine time at which it expects to close; 0: unknown
  std::string skip_label;                // the text of its skip control
  std::function<void()> skip;            // the skip control; none when the layer has none
  std::string body;                      // a short text under the heading
  std::vector<OverlayControl> controls;  // when given, the layer's own controls instead of skip
};

struct OverlayIcon {
  std::string owner;
  std::string corner;  // "top-left", ...
  float x = 0, y = 0;  // offsets from the corner, layout units
  float size = 0;      // edge length, layout units
};

class Overlays {
 public:
  // Returns an id for close().
  int open(Overlay o) {
    layers_.push_back({++last_id_, std::move(o)});
    ++revision_;
    return last_id_;
  }
  void close(int id) {
    std::erase_if(layers_, [id](const auto& l) { return l.first == id; });
    ++revision_;
  }
  // Replaces an open layer's content (another page of a dialog, a switch turned).
  void update(int id, Overlay o) {
    for (auto& l : layers_)
      if (l.first == id) l.second = std::move(o);
    ++revision_;
  }
  // Counts every change, so that a front end knows when to draw the layers again.
  std::uint64_t revision() const { return revision_; }
  bool covering() const { return !layers_.empty(); }
  // The layer on top, none when nothing is open.
  const Overlay* top() const { return layers_.empty() ? nullptr : &layers_.back().second; }
  // Presses control `index` of the top layer; false when there is no such control. The
  // control may close or replace the layer, so it runs from a copy.
  bool press_top(std::size_t index) {
    if (layers_.empty() || index >= layers_.back().second.controls.size()) return false;
    auto fn = layers_.back().second.controls[index].press;
    if (fn) fn();
    return true;
  }
  // Runs the top layer's skip control; false when it has none.
  bool skip_top() {
    if (layers_.empty() || !layers_.back().second.skip) return false;
    auto fn = layers_.back().second.skip;  // the control may close the layer
    fn();
    return true;
  }

  void set_icon(OverlayIcon icon) {
    ++revision_;
    for (auto& i : icons_) {
      if (i.owner == icon.owner) {
        i = std::move(icon);
        return;
      }
    }
    icons_.push_back(std::move(icon));
  }
  void remove_icon(std::string_view owner) {
    if (std::erase_if(icons_, [&](const OverlayIcon& i) { return i.owner == owner; }) > 0) ++revision_;
  }
  const std::vector<OverlayIcon>& icons() const { return icons_; }

 private:
  std::vector<std::pair<int, Overlay>> layers_;
  std::vector<OverlayIcon> icons_;
  int last_id_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace crowns::engine
