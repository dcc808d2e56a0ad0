#pragma once
// The server session: the one object through which the app reaches the game server.
// It owns the wire client, connects it on demand, offers one operation per client
// message, and hands every inbound message to its handler on the main thread.
//
// The connect runs beside the frame loop: Connect() starts it and returns at once, and the
// session collects its end at the start of a frame. An operation that needs the connection
// goes on then: first the reconnect message when one of them asked for it, then each
// waiting operation's message in the order they asked, so that nothing is sent over a
// connection before it is bound to the player's wallet.
//
//   connection.cpp  Instance, Connect, the device identifier, sending
//   requests.cpp    the request operations and their delay tasks
//   inbound.cpp     the dispatcher and the message handlers
//   reports.cpp     the advert reports: the outbox, the wallet a connection is bound to,
//                   reward receipts

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/networking/outbox.hpp"
#include "engine/object.hpp"
#include "engine/routine.hpp"
#include "wire/client.hpp"
#include "wire/messages.hpp"
#include "wire/payload.hpp"

class Library;

class NetworkingManager : public crowns::engine::Component {
 public:
  // The session; none until first asked for.
  static inline NetworkingManager* instance = nullptr;
  // Attaches a new session to the object named "Library" when there is none yet.
  static NetworkingManager* Instance(crowns::engine::Engine& engine);

  Library* library = nullptr;
  std::unique_ptr<crowns::wire::Client> client;  // created with the session, never replaced

  void awake() override;
  void on_destroy() override;

  // ---- connection.cpp ----
  bool IsConnected() const;
  // Starts a connect to the chosen slot, or finds one in flight, and returns at once: true
  // only when the session is up. Failures are logged when the connect ends.
  bool Connect();
  // A connect is in flight (started, its end not yet collected).
  bool connecting() const { return client->connect_pending(); }
  // For a routine: resolved when the connect in flight ends, true when it ended without an
  // error (the session may still be down: look at IsConnected()); at once when none is in
  // flight, with whether the session is up.
  crowns::engine::Pending<bool> connect_ended();
  std::string GetDeviceID();  // the Android-ID digest; throws when the ID cannot be read
  void logOut();

  // ---- requests.cpp ----
  void login(const std::string& address);
  void enj_login(const std::string& address);
  void check_login(const std::string& address);
  void back_to_logging_in();
  void advert_completed(const std::string& ad_company);
  void advert_completed_video();
  void video_watched();
  void DeleteAccount();
  void fetch_update();
  void GetPendingZIB();
  // Resolved true once the withdrawal was handed to a connection, false when the session
  // could not be reached (after its own connect, when it was down).
  crowns::engine::Pending<bool> request_withdraw();
  // Sent at once over a connection bound to the signed-in wallet; otherwise the code is kept
  // (in memory) for that wallet, the session connects and binds, and a later attempt every
  // 2 seconds sends it. True when it went at once.
  bool SubmitReferral(const std::string& referral_code);
  bool referral_waiting() const { return waiting_referral_.has_value(); }
  void ping_server();

  // ---- reports.cpp ----
  // The report of a credited advert, stored before the credit shows. A held report waits
  // for release() before it is sent (odeeo's credit comes 20 seconds after its reward).
  void queue_report(AdvertReport report, bool hold = false);
  void release_report(const std::string& play_id);
  void release_reports();
  // Sends the signed-in wallet's reports over a connection bound to that wallet; when the
  // session is down it connects and binds it (unless told not to), and tries again every
  // 2 seconds.
  void send_reports(bool connect_if_down = true);
  RewardOutbox& outbox();
  // The signed-in wallet's reports not yet with the server, and whether they wait because
  // the last attempt could not reach it.
  double pending_crowns() const;
  std::size_t outbox_size() const { return outbox_ ? outbox_->reports().size() : 0; }
  bool reports_offline() const;
  // The wallet the current connection carried a login or reconnect for; empty when none.
  const std::string& bound_wallet() const { return bound_wallet_; }
  bool receipts() const { return receipts_; }
  void reward_receipt(crowns::wire::PayloadReader& reader);

  crowns::engine::Routine delayAudio(std::string ad_company);
  crowns::engine::Routine delayVideo();
  crowns::engine::Routine delayVideoWatched();
  crowns::engine::Routine delayfetch_update();

  // What went over the session last, for the tools and the main screen's offline banner:
  // the tag of the last message handed to a connection and of the last one handled, and how
  // many have been handled since the session was made.
  std::optional<std::uint16_t> last_sent_tag() const { return last_sent_tag_; }
  std::optional<std::uint16_t> last_received_tag() const { return last_received_tag_; }
  std::uint64_t messages_received() const { return messages_received_; }

  // ---- inbound.cpp ----
  // Runs on the main thread for every inbound message, one at a time, in arrival order.
  void OnMessageReceived(const crowns::wire::InboundMessage& message);
  void login(crowns::wire::PayloadReader& reader);
  void update_received(crowns::wire::PayloadReader& reader);
  void check_login_received(crowns::wire::PayloadReader& reader);
  void pending_zib(crowns::wire::PayloadReader& reader);
  void video();
  void delete_acccount();
  void versionMissmatch();
  void device_id();
  void ip_limit();
  void device_limit();

 private:
  enum class IdSource { engine, android };
  // The device identifier for login, Enjin login and reconnect; none after raising
  // Data.device_id when there is none.
  std::optional<std::string> device_identifier(IdSource& source);
  void send(crowns::wire::MessageWriter& m);
  template <class Message>
  void send(const Message& message) {
    crowns::wire::MessageWriter m = crowns::wire::message(message);
    send(m);
  }
  void send_empty(crowns::wire::Tag tag);
  // When the session is down: connect and tell the server again who the player is.
  // Says whether it was down.
  bool reconnect_if_down();
  // Runs `then` once the connect in flight has ended (after the reconnect message it asked
  // for), or now when none is in flight.
  void after_connect(std::function<void()> then);
  crowns::engine::Routine run_after_connect(std::function<void()> then);
  // The start of each frame: the end of a connect in flight, if it has come.
  void collect_connect();
  void send_login(const std::string& address);
  void send_enj_login(const std::string& address);
  void find_library();
  const std::string& app_version() const;
  // The connection now carries a login or reconnect for this wallet.
  void bound_to(const std::string& wallet);
  crowns::engine::Routine report_retry();
  // The receipts a drain brought, removed from the outbox in one write.
  void settle_receipts();

  // The dispatcher's "Message received" line of the last tag, kept while the end points last.
  const std::string& received_line(std::uint16_t tag);

  std::string endpoints_;  // the client's end points, described once per connection
  std::string received_line_;
  std::uint16_t received_line_tag_ = 0;
  bool received_line_ready_ = false;
  std::chrono::milliseconds drain_budget_{8};  // net.drain_ms
  bool handler_registered_ = false;
  int pump_ = 0;
  std::optional<std::uint16_t> last_sent_tag_;
  std::optional<std::uint16_t> last_received_tag_;
  std::uint64_t messages_received_ = 0;
  // A reconnect message is due when the connect in flight ends; the routines waiting for it.
  bool bind_on_connect_ = false;
  std::vector<crowns::engine::Resolver<bool>> connect_waiters_;

  std::unique_ptr<RewardOutbox> outbox_;
  std::vector<std::string> held_;   // play ids of reports not to be sent yet
  std::vector<std::string> acked_;  // receipts not yet written to the outbox
  // What the reports know of the connection: the wallet it is bound to, since when (engine
  // seconds), whether that bind was answered with the receipts announcement, and a number
  // per bind so that a report sent under receipts is sent again after the next bind.
  std::string bound_wallet_;
  float bound_at_ = 0;
  bool receipts_ = false;
  std::uint64_t bind_serial_ = 0;
  std::map<std::string, std::uint64_t> sent_under_;  // play id -> bind it was last sent on
  bool retry_running_ = false;
  bool offline_ = false;

  // requests.cpp: the referral code that waits for a connection bound to its wallet.
  struct WaitingReferral {
    std::string wallet;
    std::string code;
  };
  std::optional<WaitingReferral> waiting_referral_;
  bool referral_retry_running_ = false;
  bool send_waiting_referral();
  crowns::engine::Routine referral_retry();
};
