#pragma once
// Offer walls, the video offer, and the share, social, information and partner pages.
// Each opens one address in the external browser; nothing waits for the page.

#include <string>

#include "app/main/part.hpp"

namespace mainmenu {

class Links : Part {
 public:
  explicit Links(MainMenu& screen) : Part(screen) {}

  void launch_theorem();
  void launch_cpxresearch();
  void launch_adscend();
  void games_offerwall();
  void launch_videos();
  void share_on_twitter();
  void share_on_facebook();
  void facebook();
  void telegram();
  void discord();
  void twitter();
  void more_games();
  void privacy();
  void terms();
  void pcversion();
  void stormkeep();
  void toggleSkyloom();
  void toggleMirefall();
  void toggleTidewatch();
  void SkyloomStore();
  void SkyloomWebsite();
  void MirefallStore();
  void MirefallWebsite();
  void TidewatchStore();
  void TidewatchWebsite();

 private:
  void open(const std::string& address);
  std::string offer_wall(const std::string& base, const std::string& uuid) const;
};

}  // namespace mainmenu
