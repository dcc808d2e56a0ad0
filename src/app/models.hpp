#pragma once
// The app's shared state: Data (process-wide values), Player (the signed-in player's
// record, held in Data::player) and GameLog (the logging facade). They live for the
// whole process and nothing in the app resets them; a new sign-in overwrites them.
//
// Everything here is touched on the main thread only: the session's inbound messages
// are handed to their handlers there, at the start of each frame.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/time.hpp"

namespace crowns::engine {
bool needs_escape(std::string_view text);  // engine/log.hpp, without the logger's headers
}

// A count the app raises by one (adverts played, per network and in all): it stops at the
// 32-bit maximum instead of overflowing, since the server may send any value.
inline void raise_count(int32_t& count) {
  if (count < INT32_MAX) ++count;
}

struct Player {
  int32_t Id = 0;
  std::string Wallet;
  std::string chain;
  int32_t video = 0;
  int32_t audio = 0;
  int32_t audiomob = 0;
  int32_t gadsme = 0;
  int32_t odeeo = 0;
  double zib = 0;
  double lifetime_zib = 0;
  double zib_per_ad = 0;
  double zib_per_video = 0;
  double withdraw = 0;  // the last payout as its reply reported it, in the destination's units
  double withdraw2 = 0;
  double withdraw_basis = 0;  // the crowns the withdrawal options are worked out from while open
  int32_t referral_count = 0;
  double referral_zib = 0;
  double crowns = 0;
  double lifetime_crowns = 0;
  double referral_crowns = 0;
  double crowns_per_ad = 0;
  double crowns_per_video = 0;
  int32_t first_login = 0;
  int32_t is_enjin = 0;
  bool audio_active = false;
  bool focus_lost_during_advert = false;
  std::vector<std::string> logs;
};

struct Data {
  // Player, identity and environment
  static inline Player player{};
  static inline std::string build_type;
  static inline std::string ipaddress;
  static inline std::string geo;
  static inline std::string device_id_string;
  static inline std::string referrer_table_id = "0";
  static inline std::string currency;
  static inline std::string tcString;
  static inline bool UserConsented = false;
  static inline std::string faucet_video_link;  // set from the settings at start-up
  static inline std::string audio_company_loaded;
  static inline std::map<int32_t, std::string> advert_order;

  // Pre-login values, caps and device checks
  static inline int32_t version = 0;
  static inline int32_t vpn = 0;
  static inline int32_t proxy = 0;
  static inline int32_t tor = 0;
  static inline int32_t relay = 0;
  static inline int32_t heuristics = 0;
  static inline int32_t audiomob = 10;
  static inline int32_t odeeo = 10;
  static inline int32_t gadsme = 10;
  static inline int32_t iion = 10;
  static inline int32_t r_score = 0;
  static inline int32_t r_threshold = 0;

  // Server slot and session results
  static inline int32_t server_port = 0;
  static inline int32_t server_status_1 = 1, server_status_2 = 1, server_status_3 = 1, server_status_4 = 1,
                        server_status_5 = 1, server_status_6 = 1, server_status_7 = 1, server_status_8 = 1,
                        server_status_9 = 1, server_status_10 = 1;
  static inline int32_t server_count_1 = 1, server_count_2 = 1, server_count_3 = 1, server_count_4 = 1,
                        server_count_5 = 1, server_count_6 = 1, server_count_7 = 1, server_count_8 = 1,
                        server_count_9 = 1, server_count_10 = 1;
  static inline int32_t check_login = 0;
  static inline int32_t ip_count = 0;
  static inline bool ip_limit = false;
  static inline bool device_limit = false;
  static inline bool device_id = false;

  // Rates, payout availability, rewards and the daily pool
  static inline double zib_value = 0;
  static inline double enj_value = 0;
  static inline double bnb_value = 0;
  static inline double frond_value = 0;
  static inline double mirefall_value = 0.01;
  static inline double skyloom_value = 0.01;
  static inline double tidewatch_value = 0.1;
  static inline double zib_available = 0;
  static inline double enj_available = 0;
  static inline double bnb_available = 0;
  static inline double frond_available = 0;
  static inline double audiomob_crowns = 0;
  static inline double odeeo_crowns = 0;
  static inline double gadsme_crowns = 0;
  static inline double daily_limit = 0;
  static inline double daily_pool = 0;
  static inline bool pool_warning_displayed = false;

  // The slot tables by number (1 to 10), for code that walks the slots.
  static int32_t& server_status(int slot);
  static int32_t& server_count(int slot);

  // Tests only: every field back to its initial value. The app never calls it.
  static void reset_for_tests(const std::string& faucet_link = "");
};

class GameLog {
 public:
  // Writes "<text> || <UTC date and time, dd/MM/yyyy HH:mm:ss>" to the engine log.
  // Never fails.
  static void LogMessage(std::string_view text) noexcept;
  // Whether LogMessage writes anything: a caller that builds its text tests it first.
  static bool enabled() noexcept;
  // The wall clock the lines are stamped with; the front end sets it at start-up.
  static inline crowns::engine::UtcClock* clock = nullptr;

  class Line;
  class Moment;
  class Plain;
};

// A text fixed when the program is built that holds nothing the log escapes (no control
// character but tab): a part of a GameLog::Line that is not looked at when it is written.
// Made from a string literal; one with a control character does not compile.
class GameLog::Plain {
 public:
  template <std::size_t N>
  consteval Plain(const char (&text)[N]) : text_(text, N - 1) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 && c != '\t') throw "a plain log text holds a control character";
    }
  }
  std::string_view text() const noexcept { return text_; }

 private:
  std::string_view text_;
};

// One line put together from its parts, for the code that writes many (the inbound
// handlers): the parts are recorded compactly (a Plain text as where it lies, a number as
// its value, another text copied) and the line's text, "<parts> || <stamp>", is made from
// them by the log: on its writer thread where the console and the file are its only sinks,
// at once where a capture window or a test's sinks need it now. The text is LogMessage of
// the parts either way, byte for byte. A line too long for the buffer is still written
// whole. Callers test GameLog::enabled() before they build one.
class GameLog::Line {
 public:
  // User-provided, so that `GameLog::Line()` leaves the buffer as it is instead of zeroing it.
  Line() noexcept {}
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Any text (a string, a view, a literal): copied; what it holds to escape is escaped
  // where the line is made.
  template <class Text>
  requires std::convertible_to<const Text&, std::string_view> Line& operator<<(const Text& text) {
    const std::string_view view(text);
    const auto n = static_cast<std::uint32_t>(view.size());
    char head[1 + sizeof n];
    head[0] = kText;
    std::memcpy(head + 1, &n, sizeof n);
    most_ += n;
    add(head, sizeof head);
    return add(view.data(), view.size());
  }
  Line& operator<<(Plain text) {
    const char* at = text.text().data();
    const auto n = static_cast<std::uint32_t>(text.text().size());
    char part[1 + sizeof at + sizeof n];
    part[0] = kPlain;
    std::memcpy(part + 1, &at, sizeof at);
    std::memcpy(part + 1 + sizeof at, &n, sizeof n);
    most_ += n;
    return add(part, sizeof part);
  }
  // A number in the culture's general form ("12.5", "1E-05"), as the handlers log values.
  Line& operator<<(double value) {
    char part[1 + sizeof value];
    part[0] = kDouble;
    std::memcpy(part + 1, &value, sizeof value);
    most_ += kNumberRoom;
    return add(part, sizeof part);
  }
  Line& operator<<(int32_t value) {
    char part[1 + sizeof value];
    part[0] = kInt;
    std::memcpy(part + 1, &value, sizeof value);
    most_ += kNumberRoom;
    return add(part, sizeof part);
  }

  void write() noexcept;

  // Writes the text of the line `record` describes (a record as write() hands it to the
  // log) at `out` and returns its end; sets `look` when one of its texts holds something
  // the log escapes.
  static char* render(std::string_view record, char* out, bool& look);

  static constexpr std::size_t kEndingRoom = 48;  // the most bytes of the " || <stamp>" ending
  static constexpr std::size_t kNumberRoom = 32;  // of a number (the culture's general form)

 private:
  // The record: the stamp's time (system clock ticks, set by write()), then the parts, each
  // a kind byte and its bytes.
  static constexpr char kPlain = 'p';   // the text's address and size
  static constexpr char kText = 't';    // its size and its bytes
  static constexpr char kDouble = 'd';  // the value's bytes
  static constexpr char kInt = 'i';
  using Ticks = std::chrono::system_clock::rep;
  static constexpr std::size_t kCapacity = 320;
  Line& add(const char* data, std::size_t n) {
    if (size_ + n <= kCapacity) {
      std::memcpy(buffer_ + size_, data, n);
      size_ += n;
    } else {
      spill(data, n);
    }
    return *this;
  }
  void spill(const char* data, std::size_t n);

  std::size_t size_ = sizeof(Ticks);  // kCapacity + 1 once the record went to long_
  std::size_t most_ = kEndingRoom;    // the most bytes of the line's text
  std::unique_ptr<std::string> long_;
  char buffer_[kCapacity];
};

// While one lives, the lines its thread writes are stamped with one reading of the clock,
// taken at the first of them: the lines of one inbound message, written within a
// microsecond, share the moment it was handled instead of reading the clock each. Nested
// ones keep the outer one's moment.
class GameLog::Moment {
 public:
  Moment() noexcept;
  ~Moment();
  Moment(const Moment&) = delete;
  Moment& operator=(const Moment&) = delete;
};
