#pragma once
// The balance display: every balance label of the main screen, the pool bar, the advert
// credits on their way and the offline banner that follows the link.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/main/link_watch.hpp"
#include "app/main/part.hpp"

namespace mainmenu {

class BalanceDisplay : Part {
 public:
  explicit BalanceDisplay(MainMenu& screen) : Part(screen) {}

  void update_zib_display();
  // The advert credits not yet with the server beside the balance, and the offline banner
  // while they wait for a connection; written only when what they say changes.
  void show_reports_waiting();
  // A flag raised by a session message was taken this step: an answer for the banner.
  void session_heard() { session_heard_ = true; }

  // The texts update_zib_display writes, one function per rule, for the tables of tests.
  static std::string withdraw_notice(const std::string& currency, double amount);
  static std::string pool_percent(double pool, double limit);
  // The whole part of a value as a float for the pool bar; 0 for a value that is not finite.
  static float whole_float(double v);
  // The whole part (rounded down) as text, no grouping; "0" for a value that is not finite.
  static std::string whole_text(double v);
  // A figure cut (not rounded) to `decimals` decimals, so that it never reads as more than it
  // is: 9999.99 is 9999.9. 0 for a value that is not finite.
  static double truncated(double v, int decimals);
  // The balance beside the withdraw control: one decimal, cut; "0" when not finite.
  static std::string balance_text(double crowns);

 private:
  // Whether anything waits on the network now, and whether an answer came since the last
  // look; the offline banner follows them (LinkWatch).
  bool link_waiting();
  bool link_answered();

  float balance_font_ = 0;     // the layout's size of zib_balance, once read
  double shown_pending_ = -1;  // what pending_credit_text says, -1 before it was written
  int shown_offline_ = -1;     // whether Banner_offline is shown, -1 before it was set
  crowns::app::LinkWatch link_;
  // What link_answered saw at its last look.
  std::uint64_t http_answered_seen_ = 0;
  std::uint64_t messages_seen_ = 0;  // the session's count of handled messages at the last look
  bool connected_seen_ = false;
  bool receipts_seen_ = false;
  std::size_t outbox_seen_ = 0;
  bool session_heard_ = false;  // a flag raised by a session message was taken this step
};

}  // namespace mainmenu
