// [SECTION] Statement helper
// [SECTION] Opening and the schema
// [SECTION] Accounts
// [SECTION] Rates
#include "devserver/accounts.hpp"

#include <sqlite3.h>

#include <utility>

#include "devserver/schema.hpp"

namespace crowns::devserver {

// ---------------------------------------------------------------------------------------------
// [SECTION] Statement helper
// ---------------------------------------------------------------------------------------------

namespace {

// One prepared statement with positional parameters bound from C++ values; never text
// pasted into SQL.
class Statement {
 public:
  // A statement that fails to prepare leaves stmt_ null, and step() then answers SQLITE_ERROR, so
  // callers that check run() or step() see the failure without testing the object first. The
  // length is passed along, so the view needs no terminator, and SQLite keeps its own copy of the
  // text, so a concatenated temporary will do.
  Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  // Finalizing a null statement does nothing. A Statement declared after a Transaction is
  // destroyed before it, so it is finalized before any rollback.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }

  // Parameters count from 1, while the result columns below count from 0. SQLITE_TRANSIENT makes
  // SQLite copy the bytes at once, so the view may be gone by the time the statement runs.
  Statement& bind(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  // A plain int fits this overload and the double one equally well and does not compile, so
  // callers pass an explicit std::int64_t.
  Statement& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // NULL when empty.
  Statement& bind_optional(int i, std::optional<std::string_view> v) {
    if (!v) {
      sqlite3_bind_null(stmt_, i);
      return *this;
    }
    return bind(i, *v);
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // SQLITE_DONE is the success code of a statement without result rows. One that yields a row
  // counts as not run, so queries use step() instead.
  bool run() { return step() == SQLITE_DONE; }

  // The text is fetched before its byte count, so that the count belongs to the UTF-8 form. The
  // bytes are copied because SQLite's pointer dies with the next step or the finalize. NULL reads
  // as an empty string; where the difference matters, ask is_null() first.
  std::string text(int col) const {
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  int int32(int col) const { return sqlite3_column_int(stmt_, col); }
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Rolled back unless committed. A COMMIT that fails leaves the transaction open (SQLite keeps
// it), so the destructor rolls it back and commit() says so.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so nothing another connection writes can slip in
  // between a read and the write that depends on it. SQLite does not nest BEGIN, so a method that
  // opens a Transaction must not be called while another one is open.
  explicit Transaction(sqlite3* db) : db_(db) {
    begun_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // After a failed BEGIN there is normally nothing to roll back; SQLite then reports an error,
  // which is ignored.
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool begun() const { return begun_; }
  bool commit() {
    done_ = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return done_;
  }

 private:
  sqlite3* db_;
  bool begun_ = false;
  bool done_ = false;
};

// The networks whose adverts are credited; each has a count column of its own in accounts.
bool known_network(std::string_view network) {
  // The match is exact and case-sensitive, because credit_advert_locked uses the accepted name as
  // a column name. A further network needs its count column in accounts, in kAccountColumns and in
  // read_account as well.
  return network == "audiomob" || network == "odeeo" || network == "gadsme";
}

// The order is a contract with read_account, which reads by position. A column added, removed or
// moved here must change there in the same place.
constexpr std::string_view kAccountColumns =
    "id, identifier, chain, is_enjin, first_login, device_id, geo, ip_address, app_version, referrer_table_id, "
    "referrer_code, all_consents, referral_count, referral_zib, referral_crowns, zib, lifetime_zib, zib_per_ad, "
    "zib_per_video, crowns, lifetime_crowns, crowns_per_ad, crowns_per_video, audio, video, audiomob, odeeo, gadsme";

// The statement must stand on a row selected with kAccountColumns. The counter c walks the list in
// order: crowns is the twentieth name and is read as column 19. A line out of order would fill the
// wrong fields without an error.
Account read_account(const Statement& s) {
  Account a;
  int c = 0;
  a.id = s.int64(c++);
  a.identifier = s.text(c++);
  a.chain = s.text(c++);
  a.is_enjin = s.int32(c++);
  a.first_login = s.int32(c++);
  a.device_id = s.text(c++);
  a.geo = s.text(c++);
  a.ip_address = s.text(c++);
  a.app_version = s.text(c++);
  a.referrer_table_id = s.text(c++);
  a.referrer_code = s.text(c++);
  a.all_consents = s.text(c++);
  a.referral_count = s.int32(c++);
  a.referral_zib = s.real(c++);
  a.referral_crowns = s.real(c++);
  a.zib = s.real(c++);
  a.lifetime_zib = s.real(c++);
  a.zib_per_ad = s.real(c++);
  a.zib_per_video = s.real(c++);
  a.crowns = s.real(c++);
  a.lifetime_crowns = s.real(c++);
  a.crowns_per_ad = s.real(c++);
  a.crowns_per_video = s.real(c++);
  a.audio = s.int32(c++);
  a.video = s.int32(c++);
  a.audiomob = s.int32(c++);
  a.odeeo = s.int32(c++);
  a.gadsme = s.int32(c++);
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Opening and the schema
// ---------------------------------------------------------------------------------------------

std::unique_ptr<AccountStore> AccountStore::open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  // FULLMUTEX has SQLite serialize use of the connection itself, beneath the store's own mutex_.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and has to be closed;
    // it is null only when there was no memory for it. The message is copied before the close
    // because it belongs to the handle.
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // The HTTP hosts and the game slots may use the file from separate connections later.
  sqlite3_busy_timeout(db, 2000);
  // With a write-ahead log, other connections can go on reading while one writes. The result is
  // not checked, so a file that cannot switch modes is still opened.
  sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  char* message = nullptr;
  // The script runs on every open, also for a file that already has its tables, so each statement
  // in the schema has to tolerate being repeated. The copy into a std::string supplies the
  // terminator that sqlite3_exec needs.
  if (sqlite3_exec(db, std::string(kSchema).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : "schema failed";
    // SQLite allocated this message, so it is released with sqlite3_free once error holds a copy.
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<AccountStore>(new AccountStore(db));
}

// sqlite3_close refuses while statements are unfinalized. Each Statement here is local to a call,
// so none outlives the store.
AccountStore::~AccountStore() { sqlite3_close(db_); }

// ---------------------------------------------------------------------------------------------
// [SECTION] Accounts
// ---------------------------------------------------------------------------------------------

std::optional<Account> AccountStore::find_locked(std::int64_t id) {
  // The caller holds mutex_. It is not recursive, so code already under the lock must use this and
  // not the public find(), which would lock again.
  Statement s(db_, "SELECT " + std::string(kAccountColumns) + " FROM accounts WHERE id = ?1");
  s.bind(1, id);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_account(s);
}

std::optional<Account> AccountStore::find(std::int64_t id) {
  std::lock_guard lock(mutex_);
  return find_locked(id);
}

std::optional<Account> AccountStore::find(std::string_view identifier) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT " + std::string(kAccountColumns) + " FROM accounts WHERE identifier = ?1");
  s.bind(1, identifier);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_account(s);
}

std::optional<Account> AccountStore::login(std::string_view identifier, const LoginDetails& d) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  // A new account gets a copy of these rates in its own columns. A later set_rate therefore
  // changes what accounts created afterwards start with, not the existing ones.
  const Rates r = rates_locked();
  {
    // For a known identifier the insert is meant to hit the uniqueness of identifier and be
    // skipped, which still ends in SQLITE_DONE. New and returning players thus take the same path
    // from here on.
    Statement s(db_,
                "INSERT OR IGNORE INTO accounts (identifier, chain, zib_per_ad, zib_per_video, crowns_per_ad, "
                "crowns_per_video) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    s.bind(1, identifier)
        .bind(2, d.chain.empty() ? std::string_view("unknown") : std::string_view(d.chain))
        .bind(3, r.get("zib_per_ad"))
        .bind(4, r.get("zib_per_video"))
        .bind(5, r.get("crowns_per_ad"))
        .bind(6, r.get("crowns_per_video"));
    if (!s.run()) return std::nullopt;
  }
  std::optional<Account> before;
  {
    // Read before the update below, which clears first_login; this copy is the only place the
    // earlier value survives.
    Statement s(db_, "SELECT " + std::string(kAccountColumns) + " FROM accounts WHERE identifier = ?1");
    s.bind(1, identifier);
    if (s.step() != SQLITE_ROW) return std::nullopt;
    before = read_account(s);
  }
  {
    // An empty chain keeps the stored one. is_enjin is only ever raised here: an "enjin" account
    // that logs in with another chain gets the new chain but keeps is_enjin at 1.
    Statement s(db_,
                "UPDATE accounts SET first_login = 0, app_version = ?2, referrer_table_id = ?3, device_id = ?4, "
                "geo = ?5, ip_address = ?6, chain = CASE WHEN ?7 = '' THEN chain ELSE ?7 END, "
                "is_enjin = CASE WHEN ?7 = 'enjin' THEN 1 ELSE is_enjin END WHERE id = ?1");
    s.bind(1, before->id)
        .bind(2, d.app_version)
        .bind(3, d.referrer_table_id)
        .bind(4, d.device_id)
        .bind(5, d.geo)
        .bind(6, d.ip_address)
        .bind(7, d.chain);
    if (!s.run()) return std::nullopt;
  }
  auto after = find_locked(before->id);
  if (!after) return std::nullopt;
  after->first_login = before->first_login;
  tx.commit();
  return after;
}

std::optional<Account> AccountStore::credit_advert_locked(std::int64_t id, std::string_view network,
                                                          std::optional<std::string_view> play_id, bool& over_cap) {
  // The caller holds mutex_, has a transaction open and has checked the name with known_network.
  // An empty return means the caller must let that transaction roll back.
  over_cap = false;
  // The crowns come from the network's row, not from the account's crowns_per_ad; the zib below do
  // come from the account's own zib_per_ad.
  const double crowns = rates_locked().network_crowns(network);
  // The column name comes from the fixed list of known_network, never from the message.
  const std::string column(network);
  {
    // An account whose count has reached the network's cap is not credited.
    Statement s(db_,
                "UPDATE accounts SET crowns = crowns + ?2, lifetime_crowns = lifetime_crowns + ?2, "
                "zib = zib + zib_per_ad, lifetime_zib = lifetime_zib + zib_per_ad, audio = audio + 1, " +
                    column + " = " + column + " + 1 WHERE id = ?1 AND " + column +
                    " < (SELECT cap FROM networks WHERE network = ?3)");
    // With a cap of 10, a count of 9 is credited and becomes 10, and the next report matches no
    // row. A network without a row in networks gives NULL, the comparison is not true, and the
    // report counts as over the cap.
    s.bind(1, id).bind(2, crowns).bind(3, network);
    if (!s.run()) return std::nullopt;
  }
  // sqlite3_changes speaks of the latest insert, update or delete, so it is read before any
  // further write.
  if (sqlite3_changes(db_) == 1) {
    Statement(db_, "INSERT INTO pending_rewards (account_id, amount) VALUES (?1, ?2)")
        .bind(1, id)
        .bind(2, crowns)
        .run();
    // The pool stops at zero and does not limit the credit: with 3 left and an advert worth 5 it
    // becomes 0, and the account still has its 5.
    Statement(db_, "UPDATE rates SET value = max(0, value - ?1) WHERE name = 'daily_pool'").bind(1, crowns).run();
  } else {
    // No row changed means either a full count or a missing account; this lookup tells them apart.
    if (!find_locked(id)) return std::nullopt;
    over_cap = true;
  }
  // Reports over the cap are booked too, with credited 0. If the booking fails, the empty return
  // makes the caller roll back the credit along with it.
  if (!Statement(db_, "INSERT INTO advert_plays (play_id, account_id, network, credited) VALUES (?1, ?2, ?3, ?4)")
           .bind_optional(1, play_id)
           .bind(2, id)
           .bind(3, network)
           .bind(4, std::int64_t{over_cap ? 0 : 1})
           .run())
    return std::nullopt;
  return find_locked(id);
}

std::optional<Account> AccountStore::credit_advert(std::int64_t id, std::string_view network, bool* over_cap) {
  if (over_cap != nullptr) *over_cap = false;
  if (!known_network(network)) return std::nullopt;
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!tx.begun()) return std::nullopt;
  bool at_cap = false;
  auto a = credit_advert_locked(id, network, std::nullopt, at_cap);
  // The commit is tried only after a successful credit, and over_cap is reported only once it has
  // gone through. Otherwise the destructor rolls everything back.
  if (!a || !tx.commit()) return std::nullopt;
  if (over_cap != nullptr) *over_cap = at_cap;
  return a;
}

PlayResult AccountStore::book_play(std::int64_t id, std::string_view network, std::string_view play_id) {
  PlayResult out;
  if (!known_network(network)) {
    out.booking = PlayBooking::unknown_network;
    return out;
  }
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  // The booking starts out as failed, so each plain return of out reports that.
  if (!tx.begun()) return out;
  {
    // The lookup shares the transaction with the booking, so no other connection can book the same
    // play id in between.
    Statement s(db_, "SELECT account_id FROM advert_plays WHERE play_id = ?1");
    s.bind(1, play_id);
    const int rc = s.step();
    if (rc == SQLITE_ROW) {
      out.booking = s.int64(0) == id ? PlayBooking::duplicate : PlayBooking::other_account;
      return out;
    }
    // Only SQLITE_DONE proves that the id is new. Going on after an error could credit a play
    // twice.
    if (rc != SQLITE_DONE) return out;
  }
  bool over_cap = false;
  auto a = credit_advert_locked(id, network, play_id, over_cap);
  if (!a || !tx.commit()) return out;
  out.booking = over_cap ? PlayBooking::over_cap : PlayBooking::credited;
  out.account = std::move(a);
  return out;
}

std::vector<AdvertPlay> AccountStore::advert_plays(std::int64_t id) {
  std::lock_guard lock(mutex_);
  std::vector<AdvertPlay> out;
  Statement s(db_, "SELECT play_id, network, credited, at FROM advert_plays WHERE account_id = ?1 ORDER BY id");
  s.bind(1, id);
  while (s.step() == SQLITE_ROW) {
    AdvertPlay p;
    // The null test comes first, since text() would turn a missing play id into an empty string.
    if (!s.is_null(0)) p.play_id = s.text(0);
    p.network = s.text(1);
    p.credited = s.int32(2) != 0;
    p.at = s.text(3);
    out.push_back(std::move(p));
  }
  return out;
}

std::optional<Account> AccountStore::credit_video(std::int64_t id) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  // A video pays by the account's own rates. Unlike an advert it has no cap, adds no pending
  // reward and leaves the daily pool alone.
  Statement s(db_,
              "UPDATE accounts SET crowns = crowns + crowns_per_video, lifetime_crowns = lifetime_crowns + "
              "crowns_per_video, zib = zib + zib_per_video, lifetime_zib = lifetime_zib + zib_per_video, "
              "video = video + 1 WHERE id = ?1");
  s.bind(1, id);
  // An unknown id still runs to SQLITE_DONE but changes no row, hence the second test.
  if (!s.run() || sqlite3_changes(db_) != 1) return std::nullopt;
  auto a = find_locked(id);
  tx.commit();
  return a;
}

std::optional<double> AccountStore::withdraw_all(std::int64_t id, std::string_view currency) {
  // This path neither consults nor fills booked_, so it does not start the duplicate window of
  // withdraw_once.
  std::lock_guard lock(mutex_);
  return withdraw_all_locked(id, currency);
}

WithdrawalResult AccountStore::withdraw_once(std::int64_t id, std::string_view currency, const Pricing& price) {
  using Kind = WithdrawalResult::Kind;
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // The currency is part of the key, so a withdrawal to another currency is not taken for a
  // repeat.
  const auto key = std::make_pair(id, std::string(currency));
  WithdrawalResult out;
  // The comparison is strict: a repeat after 59 seconds is a duplicate, one after exactly 60 is
  // new. Repeats do not move the stored time, so the window runs from the booked withdrawal. The
  // map lives in memory and ends with the store.
  if (const auto it = booked_.find(key); it != booked_.end() && now - it->second.at < kDuplicateWithdrawalWindow) {
    out.kind = Kind::duplicate;
    out.payout = it->second.payout;
    out.crowns = it->second.crowns;
    return out;
  }
  out.before = find_locked(id);
  if (!out.before) return out;
  // The price is asked before anything is written. A refusal leaves no entry in booked_, so the
  // next request is judged afresh.
  const auto payout = price(*out.before);
  if (!payout) {
    out.kind = Kind::refused;
    return out;
  }
  // mutex_ has been held since the account was read, so no other call on this store can change the
  // balance between pricing and paying out.
  const auto crowns = withdraw_all_locked(id, currency);
  if (!crowns) return out;
  out.kind = Kind::paid;
  out.payout = *payout;
  out.crowns = *crowns;
  booked_[key] = Booked{now, *payout, *crowns};
  return out;
}

void AccountStore::set_clock(Clock clock) {
  // withdraw_once calls clock_ under the same lock, so the clock is not replaced in the middle of
  // a call.
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

// The caller holds mutex_ but must have no transaction open, because this opens its own.
std::optional<double> AccountStore::withdraw_all_locked(std::int64_t id, std::string_view currency) {
  Transaction tx(db_);
  const auto a = find_locked(id);
  if (!a) return std::nullopt;
  const double amount = a->crowns;
  // An empty balance books no withdrawal and returns 0; an empty optional is kept for an account
  // that does not exist.
  if (amount > 0) {
    Statement(db_, "INSERT INTO withdrawals (account_id, currency, crowns) VALUES (?1, ?2, ?3)")
        .bind(1, id)
        .bind(2, currency)
        .bind(3, amount)
        .run();
    Statement(db_, "UPDATE accounts SET crowns = 0 WHERE id = ?1").bind(1, id).run();
  }
  tx.commit();
  return amount;
}

bool AccountStore::set_referrer(std::int64_t id, std::string_view code) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "UPDATE accounts SET referrer_code = ?2 WHERE id = ?1");
  s.bind(1, id).bind(2, code);
  // SQLite counts matched rows even when the value stays the same, so setting the same code again
  // is still true, and false points to an unknown id or an error.
  return s.run() && sqlite3_changes(db_) == 1;
}

namespace {
// The columns a figure may name; the names go into the statement, so only these do.
constexpr std::string_view kFigures[] = {
    "crowns",       "lifetime_crowns", "referral_crowns", "referral_count", "referral_zib", "zib",
    "lifetime_zib", "audio",           "video",           "audiomob",       "odeeo",        "gadsme"};
}  // namespace

bool AccountStore::is_figure(std::string_view name) {
  for (const auto f : kFigures)
    if (f == name) return true;
  return false;
}

bool AccountStore::set_figures(std::int64_t id, const std::map<std::string, double, std::less<>>& figures) {
  // All names are checked before the first write, so one unknown name leaves every figure as it
  // was. The check also guards the statement below, where the name becomes part of the SQL.
  for (const auto& [name, value] : figures)
    if (!is_figure(name)) return false;
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  if (!find_locked(id)) return false;
  // Values replace the stored figures and are not added to them. An empty map changes nothing and
  // returns true for an existing account.
  for (const auto& [name, value] : figures)
    Statement(db_, "UPDATE accounts SET " + name + " = ?2 WHERE id = ?1").bind(1, id).bind(2, value).run();
  tx.commit();
  return true;
}

std::vector<PendingReward> AccountStore::pending(std::int64_t id) {
  std::lock_guard lock(mutex_);
  std::vector<PendingReward> out;
  Statement s(db_, "SELECT id, recorded_at, amount, status FROM pending_rewards WHERE account_id = ?1 ORDER BY id");
  s.bind(1, id);
  while (s.step() == SQLITE_ROW) out.push_back(PendingReward{s.int64(0), s.text(1), s.real(2), s.text(3)});
  return out;
}

std::vector<Account> AccountStore::accounts(std::size_t limit) {
  std::lock_guard lock(mutex_);
  std::vector<Account> out;
  Statement s(db_, "SELECT " + std::string(kAccountColumns) + " FROM accounts ORDER BY id LIMIT ?1");
  // The cast picks the integer overload of bind.
  s.bind(1, static_cast<std::int64_t>(limit));
  while (s.step() == SQLITE_ROW) out.push_back(read_account(s));
  return out;
}

std::vector<Withdrawal> AccountStore::withdrawals(std::int64_t id) {
  std::lock_guard lock(mutex_);
  std::vector<Withdrawal> out;
  Statement s(db_, "SELECT currency, crowns, requested_at FROM withdrawals WHERE account_id = ?1 ORDER BY id");
  s.bind(1, id);
  while (s.step() == SQLITE_ROW) out.push_back(Withdrawal{s.text(0), s.real(1), s.text(2)});
  return out;
}

std::map<std::string, std::int64_t, std::less<>> AccountStore::network_caps() {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::int64_t, std::less<>> out;
  Statement s(db_, "SELECT network, cap FROM networks ORDER BY network");
  while (s.step() == SQLITE_ROW) out[s.text(0)] = s.int64(1);
  return out;
}

bool AccountStore::add_pending(std::int64_t id, std::string_view recorded_at, double amount, std::string_view status) {
  std::lock_guard lock(mutex_);
  // The temporary Statement lives to the end of the full expression, so the chained binds and
  // run() all work on the same object.
  return Statement(db_, "INSERT INTO pending_rewards (account_id, recorded_at, amount, status) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, id)
      .bind(2, recorded_at)
      .bind(3, amount)
      .bind(4, status)
      .run();
}

bool AccountStore::remove(std::int64_t id) {
  std::lock_guard lock(mutex_);
  Statement s(db_, "DELETE FROM accounts WHERE id = ?1");
  s.bind(1, id);
  // Rows removed through foreign key actions are not counted, so 1 stands for the account itself.
  return s.run() && sqlite3_changes(db_) == 1;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Rates
// ---------------------------------------------------------------------------------------------

Rates AccountStore::rates_locked() {
  // This opens no transaction of its own, so it works inside the caller's, as in login and
  // credit_advert_locked. Names without a row are left out of the maps, and the lookups in Rates
  // answer 0.0 for them.
  Rates r;
  {
    Statement s(db_, "SELECT name, value FROM rates");
    while (s.step() == SQLITE_ROW) r.values.emplace(s.text(0), s.real(1));
  }
  {
    Statement s(db_, "SELECT network, crowns_per_ad FROM networks");
    while (s.step() == SQLITE_ROW) r.crowns_per_ad.emplace(s.text(0), s.real(1));
  }
  {
    Statement s(db_, "SELECT value FROM server_texts WHERE name = 'faucet_video_link'");
    // Without a row the link stays empty.
    if (s.step() == SQLITE_ROW) r.faucet_video_link = s.text(0);
  }
  return r;
}

Rates AccountStore::rates() {
  std::lock_guard lock(mutex_);
  return rates_locked();
}

bool AccountStore::set_rate(std::string_view name, double value) {
  std::lock_guard lock(mutex_);
  // A new name is inserted and a known one overwritten. daily_pool is a row of the same table, so
  // this is also how the pool is set again after adverts have drawn it down.
  return Statement(db_, "INSERT INTO rates (name, value) VALUES (?1, ?2) ON CONFLICT(name) DO UPDATE SET value = ?2")
      .bind(1, name)
      .bind(2, value)
      .run();
}

bool AccountStore::set_network_cap(std::string_view network, std::int64_t cap) {
  std::lock_guard lock(mutex_);
  // Only an existing row is updated, so an unknown network changes nothing and gives false. A cap
  // lowered to 5 leaves a count of 8 as it is and stops further credits for that account.
  Statement s(db_, "UPDATE networks SET cap = ?2 WHERE network = ?1");
  s.bind(1, network).bind(2, cap);
  return s.run() && sqlite3_changes(db_) == 1;
}

bool AccountStore::set_network_crowns(std::string_view network, double crowns_per_ad) {
  std::lock_guard lock(mutex_);
  // Unlike the cap, this creates a missing network, with its cap left to the table's default.
  // Adverts of a network outside known_network are still not credited.
  return Statement(db_,
                   "INSERT INTO networks (network, crowns_per_ad) VALUES (?1, ?2) "
                   "ON CONFLICT(network) DO UPDATE SET crowns_per_ad = ?2")
      .bind(1, network)
      .bind(2, crowns_per_ad)
      .run();
}

}  // namespace crowns::devserver
