#pragma once
// The main screen's plain panels, the reward marker and the toast.

#include <string>

#include "app/main/part.hpp"

namespace mainmenu {

class Panels : Part {
 public:
  explicit Panels(MainMenu& screen) : Part(screen) {}

  void visualise_gem(const std::string& amount);
  void showAdGuide();
  void closeAdGuide();
  void showAdInterrupted();
  void closeAdInterrupted();
  void showAdRegions();
  void closeAdRegions();
  void showMoreZIB();
  void closeMoreZIB();
  void close_pool_warning();
  void closeWithdraw();
  // The panels of a withdrawal whose outcome is not known, of a refusal, and of a referral's result.
  void closeWithdrawUnknown();
  void closeWithdrawRefused();
  void closeReferralResult();
  void toggleOptions();

  // A short word on what just happened (Toast, Toast_text), shown for kToastSeconds; a
  // new one replaces the one shown.
  void toast(const std::string& text);
  static constexpr float kToastSeconds = 2.5f;
  // Takes the toast away when its time is up; tells of failed opens.
  void toast_step();

 private:
  float toast_until_ = -1;  // engine time at which the toast goes; -1 when none is shown
};

}  // namespace mainmenu
