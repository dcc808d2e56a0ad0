#pragma once
// The odeeo network's SDK, as the app uses it: initialisation with the app key and its two
// events, the publisher user id, one placement addressed by its identifier (a rewarded
// audio advert with an on-screen icon, its reward callback, availability and show), and
// the pause hook.

#include <string>

#include "sdk/events.hpp"

namespace crowns::sdk::odeeo {

enum class IconPosition : int { TopLeft = 0, TopRight, BottomLeft, BottomRight, Left, Right, Top, Bottom };
std::string to_string(IconPosition p);

class Sdk {
 public:
  virtual ~Sdk() = default;

  Event<> OnInitializationSuccess;
  Event<int, std::string> OnInitializationFailed;  // error code, error text

  virtual void initialize(const std::string& app_key) = 0;
  virtual void set_publisher_user_id(const std::string& id) = 0;

  // The placement's operations, each given the placement identifier.
  virtual void create_placement(const std::string& placement) = 0;  // rewarded audio advert with an icon
  virtual void set_icon_position(const std::string& placement, IconPosition position, int x, int y) = 0;
  virtual void set_icon_size(const std::string& placement, int size) = 0;
  virtual void track_rewarded(const std::string& placement) = 0;
  // The placement's reward callback; the amount is a float.
  virtual Event<float>& reward_callback(const std::string& placement) = 0;
  // The placement's close callback: the advert's play has ended, rewarded or not.
  virtual Event<>& close_callback(const std::string& placement) = 0;
  // Takes the placement's advert and its on-screen icon away (the player has gone).
  virtual void remove_placement(const std::string& /*placement*/) {}
  virtual bool is_available(const std::string& placement) = 0;
  // `custom_data`: the publisher's text for the network's server callback (the play id).
  virtual void show(const std::string& placement, const std::string& custom_data = {}) = 0;

  // The pause hook: true when the app goes to the background.
  virtual void pause(bool paused) = 0;
};

}  // namespace crowns::sdk::odeeo
