// The dev server's accounts in one SQLite file: players, their pending rewards and
// withdrawals, and the server-wide rates. Every statement binds its parameters; every public
// call is one transaction and is safe to make from any thread (one connection, one mutex).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace crowns::devserver {

struct Account {
  std::int64_t id = 0;
  std::string identifier;
  std::string chain;
  int is_enjin = 0;
  int first_login = 0;
  std::string device_id, geo, ip_address, app_version, referrer_table_id, referrer_code, all_consents;
  int referral_count = 0;
  double referral_zib = 0, referral_crowns = 0;
  double zib = 0, lifetime_zib = 0, zib_per_ad = 0, zib_per_video = 0;
  double crowns = 0, lifetime_crowns = 0, crowns_per_ad = 0, crowns_per_video = 0;
  int audio = 0, video = 0, audiomob = 0, odeeo = 0, gadsme = 0;
};

struct Rates {
  std::map<std::string, double, std::less<>> values;         // rates table, by name
  std::map<std::string, double, std::less<>> crowns_per_ad;  // per network
  std::string faucet_video_link;

  double get(std::string_view name) const {
    const auto it = values.find(name);
    return it == values.end() ? 0.0 : it->second;
  }
  double network_crowns(std::string_view network) const {
    const auto it = crowns_per_ad.find(network);
    return it == crowns_per_ad.end() ? 0.0 : it->second;
  }
};

struct PendingReward {
  std::int64_t id = 0;
  std::string recorded_at;  // UTC, "yyyy-MM-dd HH:mm:ss"
  double amount = 0;
  std::string status;
};

// One booked report of a completed advert (advert_plays), as the admin listing shows it.
struct AdvertPlay {
  std::optional<std::string> play_id;  // empty for an ADVERT_COMPLETED report
  std::string network;
  bool credited = false;  // false: over the network's cap
  std::string at;         // UTC, "yyyy-MM-dd HH:mm:ss"
};

// What booking a play id did (book_play).
enum class PlayBooking {
  credited,         // new: booked and credited
  over_cap,         // new: booked, not credited (the account is at the network's cap)
  duplicate,        // booked before to this account: nothing changed
  other_account,    // booked before to another account: nothing changed
  unknown_network,  // not booked
  failed,           // the account is gone, or the store failed: not booked
};

struct PlayResult {
  PlayBooking booking = PlayBooking::failed;
  std::optional<Account> account;  // after the booking, for credited and over_cap
};

// What a login message tells about the device and the app.
struct LoginDetails {
  std::string app_version, referrer_table_id, device_id, geo, ip_address;
  std::string chain;  // "enjin" for the Enjin login; empty keeps what the account has
};

// What a withdrawal pays: the amount in the destination's units and, for Mirefall, the
// whole dollars.
struct Payout {
  double amount = 0;
  double amount2 = 0;
};

// What withdraw_once did.
struct WithdrawalResult {
  enum class Kind {
    paid,       // booked now: the whole balance is paid out
    duplicate,  // the same account and currency were booked within the window: nothing changed
    refused,    // the pricing paid nothing: nothing changed
    failed,     // the account is gone, or the store failed
  } kind = Kind::failed;
  Payout payout;                  // paid: this payout; duplicate: the first one's
  double crowns = 0;              // paid: the crowns taken; duplicate: the first one's
  std::optional<Account> before;  // the account as it stood (paid, refused)
};

// One booked withdrawal, as the dashboard lists it.
struct Withdrawal {
  std::string currency;
  double crowns = 0;
  std::string requested_at;  // UTC, "yyyy-MM-dd HH:mm:ss"
};

// A second withdrawal of the same account and currency this soon after a booked one is the
// same request come again (a reply that was lost), not a new one.
inline constexpr std::chrono::seconds kDuplicateWithdrawalWindow{60};

class AccountStore {
 public:
  // Opens (creating when missing) the file and applies the schema. Returns an empty pointer
  // and the reason in `error` when the file cannot be used.
  static std::unique_ptr<AccountStore> open(const std::string& path, std::string& error);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  std::optional<Account> find(std::string_view identifier);
  std::optional<Account> find(std::int64_t id);

  // Creates the account when it is new and records the login's details. The returned
  // account carries first_login as it was before this login (1 for a new account); the
  // stored marker is 0 afterwards.
  std::optional<Account> login(std::string_view identifier, const LoginDetails& details);

  // Credits one completed advert of `network` (its crowns per advert, one count, a pending
  // reward, the daily pool reduced). Empty when the network or the account is unknown.
  // An account at the network's cap is returned unchanged with *over_cap set.
  // The report is booked in advert_plays (no play id; credited or not).
  std::optional<Account> credit_advert(std::int64_t id, std::string_view network, bool* over_cap = nullptr);
  // The same credit for a report with a play id, in one transaction with its booking: a play
  // id booked before (to this or another account) changes nothing, so each is credited once.
  PlayResult book_play(std::int64_t id, std::string_view network, std::string_view play_id);
  // Every booked report of the account, in the order booked.
  std::vector<AdvertPlay> advert_plays(std::int64_t id);
  std::optional<Account> credit_video(std::int64_t id);

  // Pays out the whole crowns balance to `currency`; returns the amount (0 when empty).
  std::optional<double> withdraw_all(std::int64_t id, std::string_view currency);
  // The whole balance to `currency`, at most once per account and currency within
  // kDuplicateWithdrawalWindow: `price` says what the account as it stands is paid (none:
  // refused). A repeat within the window is answered with the first payout, untouched.
  // `price` runs under the store's lock and must not call the store.
  using Pricing = std::function<std::optional<Payout>(const Account&)>;
  WithdrawalResult withdraw_once(std::int64_t id, std::string_view currency, const Pricing& price);
  // The clock of the duplicate window (tests move it on).
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  void set_clock(Clock clock);

  bool set_referrer(std::int64_t id, std::string_view code);
  std::vector<PendingReward> pending(std::int64_t id);
  // Every account, in the order created, at most `limit`; the booked withdrawals of one;
  // each network's daily advert cap. For the dashboard.
  std::vector<Account> accounts(std::size_t limit);
  std::vector<Withdrawal> withdrawals(std::int64_t id);
  std::map<std::string, std::int64_t, std::less<>> network_caps();
  bool add_pending(std::int64_t id, std::string_view recorded_at, double amount, std::string_view status);
  bool remove(std::int64_t id);

  // The account's figures that a test or demo sets by name (crowns, lifetime_crowns,
  // referral_crowns, referral_count, referral_zib, zib, lifetime_zib, audio, video,
  // audiomob, odeeo, gadsme). False, changing nothing, for a name outside that list.
  static bool is_figure(std::string_view name);
  bool set_figures(std::int64_t id, const std::map<std::string, double, std::less<>>& figures);

  Rates rates();
  bool set_rate(std::string_view name, double value);
  bool set_network_crowns(std::string_view network, double crowns_per_ad);
  // How many adverts of `network` one account may have credited; false for an unknown network.
  bool set_network_cap(std::string_view network, std::int64_t cap);

 private:
  explicit AccountStore(sqlite3* db) : db_(db) {}
  std::optional<Account> find_locked(std::int64_t id);
  // The credit of credit_advert inside the caller's transaction; books the report too.
  std::optional<Account> credit_advert_locked(std::int64_t id, std::string_view network,
                                              std::optional<std::string_view> play_id, bool& over_cap);
  Rates rates_locked();

  std::optional<double> withdraw_all_locked(std::int64_t id, std::string_view currency);

  struct Booked {
    std::chrono::steady_clock::time_point at;
    Payout payout;
    double crowns = 0;
  };
  std::mutex mutex_;
  sqlite3* db_;
  std::map<std::pair<std::int64_t, std::string>, Booked> booked_;  // the last booked per account and currency
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace crowns::devserver
