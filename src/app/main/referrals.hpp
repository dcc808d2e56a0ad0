#pragma once
// Referral codes, the player's referral link, and the pending-rewards list with the date on
// which each credit is paid out.

#include <string>

#include "app/main/part.hpp"
#include "engine/routine.hpp"

namespace mainmenu {

class Referrals : Part {
 public:
  explicit Referrals(MainMenu& screen) : Part(screen) {}

  void showReferralSubmit();
  void closeReferralSubmit();
  void submitReferralSubmit();
  crowns::engine::Routine SubmitReferral();
  // A referral code kept while the session was down has been sent (the session calls it).
  void showReferralSent();
  // What Canvas_referral_result says of an HTTP referral reply's first piece.
  static std::string referral_reply_text(const std::string& record);
  void copy_ref_code();
  std::string referral_link() const;

  void showPendingZIB();
  crowns::engine::Routine show_pending_zib();
  void logs_received();
  void closePendingZIB();
  static std::string GetDaySuffix(int day);

 private:
  void show_referral_result(const std::string& text);
};

}  // namespace mainmenu
