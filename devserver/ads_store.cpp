/*
 * Keeps the adverts' records in one SQLite file and supplies the dev clock whose times they carry.
 * An impression is added when an advert is filled and closed once when its play ends; sent
 * callbacks are logged beside it. Reports from the app and verified callbacks can arrive in either
 * order and meet in one ledger row per play, which the listing and the totals are read from.
 * Signing keys need to be created with ensure_keys before signing_key finds one, and rotation
 * retires the old key but keeps its row. Store methods take the same mutex, since they share one
 * connection.
 */
#include "devserver/ads_store.hpp"

#include <sqlite3.h>

#include <cmath>
#include <random>

#include "devserver/s2s_sign.hpp"

namespace crowns::devserver {

// ---- DevClock ----------------------------------------------------------------------------

DevClock::DevClock(double scale)
    : scale_(scale > 0 ? scale : 1.0),
      start_ms_(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count()),
      start_(std::chrono::steady_clock::now()) {}

// Elapsed time comes from the steady clock, so a change of the system time after construction does
// not move dev time. At scale 60, one real second adds 60000 ms; the offset is added after
// scaling, so it counts in dev milliseconds.
std::int64_t DevClock::now_ms() const {
  const auto real = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  return start_ms_ + static_cast<std::int64_t>(real * scale_) + offset_ms_.load();
}

// The inverse of the scaling in now_ms, for turning a dev delay into a real wait: at scale 60,
// 60000 dev ms become 1000 real ms. The constructor replaces a scale of zero or less with 1, so
// this never divides by zero.
std::chrono::steady_clock::duration DevClock::real(std::chrono::milliseconds dev) const {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::milli>(static_cast<double>(dev.count()) / scale_));
}

bool is_ad_network(std::string_view n) { return n == "audiomob" || n == "odeeo" || n == "gadsme"; }

// ---- SQL helpers -------------------------------------------------------------------------

namespace {

// Run at every open, so each statement has to tolerate what already exists; a column changed here
// does not reach a table made earlier. In ads_ledger a row may start from a report alone, with an
// empty impression_id, so the unique index skips empty ids; otherwise one impression of a network
// can belong to one play only.
constexpr const char* kAdsSchema = R"sql(
CREATE TABLE IF NOT EXISTS ads_keys (
    key_id      TEXT PRIMARY KEY,
    network     TEXT    NOT NULL,
    private_pem TEXT    NOT NULL,
    public_pem  TEXT    NOT NULL,
    created_ms  INTEGER NOT NULL,
    retired_ms  INTEGER                      -- a newer key signs since then
);
CREATE TABLE IF NOT EXISTS ads_impressions (
    impression_id TEXT PRIMARY KEY,
    network       TEXT    NOT NULL,
    user_id       INTEGER NOT NULL,
    device_id     TEXT    NOT NULL DEFAULT '',
    placement     TEXT    NOT NULL DEFAULT '',
    reward        REAL    NOT NULL,
    filled_ms     INTEGER NOT NULL,
    expires_ms    INTEGER NOT NULL,
    play_id       TEXT,
    completed     INTEGER,                   -- NULL until the SDK reports the play's end
    completed_ms  INTEGER
);
CREATE INDEX IF NOT EXISTS ads_impressions_by_user ON ads_impressions (user_id);
CREATE TABLE IF NOT EXISTS ads_callbacks (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    network       TEXT    NOT NULL,
    impression_id TEXT    NOT NULL,
    query         TEXT    NOT NULL,
    sent_ms       INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS ads_callbacks_by_time ON ads_callbacks (network, sent_ms);
CREATE TABLE IF NOT EXISTS ads_ledger (
    play_id       TEXT PRIMARY KEY,
    network       TEXT    NOT NULL,
    impression_id TEXT    NOT NULL DEFAULT '',
    account_id    INTEGER NOT NULL,
    callback      TEXT    NOT NULL DEFAULT 'missing',
    report        TEXT    NOT NULL DEFAULT 'missing',
    credited      TEXT    NOT NULL DEFAULT 'no',
    amount        REAL    NOT NULL DEFAULT 0,
    credits       INTEGER NOT NULL DEFAULT 0,
    report_ms     INTEGER,
    callback_ms   INTEGER
);
CREATE INDEX IF NOT EXISTS ads_ledger_by_account ON ads_ledger (account_id);
CREATE UNIQUE INDEX IF NOT EXISTS ads_ledger_by_impression ON ads_ledger (network, impression_id)
    WHERE impression_id != '';
CREATE TABLE IF NOT EXISTS ads_refused (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    network TEXT    NOT NULL,
    reason  TEXT    NOT NULL,
    play_id TEXT    NOT NULL DEFAULT '',
    at_ms   INTEGER NOT NULL
);
)sql";

// Owns one prepared statement and finalizes it on leaving scope. A statement that failed to
// prepare stays null, and step then answers SQLITE_ERROR, so callers check only the result of step
// or run. Parameters count from 1, columns from 0.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // SQLITE_TRANSIENT has SQLite copy the text at once, so the view may point at a temporary that
  // is gone before step.
  Stmt& bind(int i, std::string_view v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& bind(int i, double v) {
    sqlite3_bind_double(s_, i, v);
    return *this;
  }
  int step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  // For statements that return no rows. True means it ran to the end, not that a row was changed:
  // an UPDATE matching nothing is true as well.
  bool run() { return step() == SQLITE_DONE; }
  // SQL NULL becomes an empty string here, so a caller that must tell the two apart asks null()
  // first. The length comes from SQLite and not from a terminator, and is asked after the text so
  // that it fits the converted value.
  std::string text(int c) const {
    const auto* p = sqlite3_column_text(s_, c);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, c)))
             : std::string();
  }
  std::int64_t int64(int c) const { return sqlite3_column_int64(s_, c); }
  double real(int c) const { return sqlite3_column_double(s_, c); }
  bool null(int c) const { return sqlite3_column_type(s_, c) == SQLITE_NULL; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Two digits for each byte, high half first: 0xA7 gives "a7", and 6 bytes give 12 characters. The
// generator is per thread, so it needs no lock.
std::string random_hex(int bytes) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned>(rng() & 0xFF);
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Reads columns by position, so the order here and in kKeyColumns must change together. The
// statement must be standing on a row. retired_ms stays unset for a key that still signs.
SigningKey read_key(Stmt& s) {
  SigningKey k;
  k.key_id = s.text(0);
  k.network = s.text(1);
  k.private_pem = s.text(2);
  k.public_pem = s.text(3);
  k.created_ms = s.int64(4);
  if (!s.null(5)) k.retired_ms = s.int64(5);
  return k;
}

constexpr const char* kKeyColumns =
    "SELECT key_id, network, private_pem, public_pem, created_ms, retired_ms FROM ads_keys ";

// Takes no lock itself: the caller must hold the store's mutex. An id is the network's name, a
// dash and 12 hex digits; a repeated id breaks the primary key and gives false.
bool insert_key(sqlite3* db, std::string_view network, std::int64_t now_ms) {
  const auto key = s2s::Key::generate();
  const std::string id = std::string(network) + "-" + random_hex(6);
  Stmt s(db, "INSERT INTO ads_keys (key_id, network, private_pem, public_pem, created_ms) VALUES (?1, ?2, ?3, ?4, ?5)");
  return s.bind(1, id).bind(2, network).bind(3, key.private_pem()).bind(4, key.public_pem()).bind(5, now_ms).run();
}

}  // namespace

std::unique_ptr<AdsStore> AdsStore::open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // The message belongs to the connection, so it is copied out before the close. A failed open
    // can still leave a handle, which has to be closed too.
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // The game side and the HTTP hosts write the same file from connections of their own.
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  if (sqlite3_exec(db, kAdsSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : "schema failed";
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  // From here the store owns the connection and closes it in its destructor; the failure paths
  // above close it by hand.
  return std::unique_ptr<AdsStore>(new AdsStore(db));
}

AdsStore::~AdsStore() { sqlite3_close(db_); }

// Can be repeated at each start: a network that has an unretired key is left as it is. Stops at
// the first failure, keeping keys already inserted for earlier networks.
bool AdsStore::ensure_keys(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  for (const char* n : kAdNetworks) {
    Stmt s(db_, "SELECT 1 FROM ads_keys WHERE network = ?1 AND retired_ms IS NULL");
    s.bind(1, std::string_view(n));
    const int rc = s.step();
    if (rc == SQLITE_ROW) continue;
    // Only SQLITE_DONE means there is no key. Any other result, such as a busy database, is a
    // failure and must not lead to a second current key.
    if (rc != SQLITE_DONE || !insert_key(db_, n, now_ms)) return false;
  }
  return true;
}

std::optional<SigningKey> AdsStore::signing_key(std::string_view network) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, (std::string(kKeyColumns) + "WHERE network = ?1 AND retired_ms IS NULL ORDER BY created_ms DESC LIMIT 1")
                  .c_str());
  s.bind(1, network);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_key(s);
}

// Retires the current key and inserts its successor in one transaction, so a failed insert rolls
// the retirement back. A network with no key yet just gets its first one, as an UPDATE that
// matches nothing still succeeds. The inner block ends before signing_key, which locks the same
// mutex itself.
std::optional<SigningKey> AdsStore::rotate(std::string_view network, std::int64_t now_ms) {
  {
    std::lock_guard lock(mutex_);
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // This has to run before the insert: it retires every unretired key of the network, and would
    // take the new one with it.
    Stmt r(db_, "UPDATE ads_keys SET retired_ms = ?2 WHERE network = ?1 AND retired_ms IS NULL");
    const bool ok = r.bind(1, network).bind(2, now_ms).run() && insert_key(db_, network, now_ms);
    sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (!ok) return std::nullopt;
  }
  return signing_key(network);
}

// Retired keys stay listed for kRetiredKeyMs, so callbacks signed shortly before a rotation can
// still be checked. With a window of 4000 and now at 10000, a key retired at 6000 is included and
// one at 5999 is not.
std::vector<SigningKey> AdsStore::valid_keys(std::string_view network, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, (std::string(kKeyColumns) +
               "WHERE network = ?1 AND (retired_ms IS NULL OR retired_ms >= ?2) ORDER BY created_ms")
                  .c_str());
  s.bind(1, network).bind(2, now_ms - kRetiredKeyMs);
  std::vector<SigningKey> out;
  while (s.step() == SQLITE_ROW) out.push_back(read_key(s));
  return out;
}

// Finds a key whatever its age or network, retired ones included, so a caller that cares must look
// at retired_ms and network.
std::optional<SigningKey> AdsStore::key(std::string_view key_id) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, (std::string(kKeyColumns) + "WHERE key_id = ?1").c_str());
  s.bind(1, key_id);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  return read_key(s);
}

// False when the impression_id is already taken. play_id and the completion columns are left NULL,
// which is what complete looks for.
bool AdsStore::add_impression(const Impression& i) {
  std::lock_guard lock(mutex_);
  Stmt s(db_,
         "INSERT INTO ads_impressions (impression_id, network, user_id, device_id, placement, reward, filled_ms, "
         "expires_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  return s.bind(1, i.impression_id)
      .bind(2, i.network)
      .bind(3, i.user_id)
      .bind(4, i.device_id)
      .bind(5, i.placement)
      .bind(6, i.reward)
      .bind(7, i.filled_ms)
      .bind(8, i.expires_ms)
      .run();
}

// The network must match as well, so an id filled by one network is not found under another.
// completed has three states: unset while the play is open, then true or false.
std::optional<Impression> AdsStore::impression(std::string_view network, std::string_view impression_id) {
  std::lock_guard lock(mutex_);
  Stmt s(db_,
         "SELECT impression_id, network, user_id, device_id, placement, reward, filled_ms, expires_ms, play_id, "
         "completed, completed_ms FROM ads_impressions WHERE network = ?1 AND impression_id = ?2");
  s.bind(1, network).bind(2, impression_id);
  if (s.step() != SQLITE_ROW) return std::nullopt;
  Impression i;
  i.impression_id = s.text(0);
  i.network = s.text(1);
  i.user_id = s.int64(2);
  i.device_id = s.text(3);
  i.placement = s.text(4);
  i.reward = s.real(5);
  i.filled_ms = s.int64(6);
  i.expires_ms = s.int64(7);
  if (!s.null(8)) i.play_id = s.text(8);
  if (!s.null(9)) i.completed = s.int64(9) != 0;
  if (!s.null(10)) i.completed_ms = s.int64(10);
  return i;
}

// Records how a play ended, once: the first report wins, whether completed or not, because the
// UPDATE requires completed to be NULL. An unknown impression and one already ended both give
// false.
bool AdsStore::complete(std::string_view network, std::string_view impression_id, std::string_view play_id,
                        bool completed, std::int64_t now_ms, std::optional<std::int64_t> user_id) {
  std::lock_guard lock(mutex_);
  Stmt s(db_,
         "UPDATE ads_impressions SET play_id = ?3, completed = ?4, completed_ms = ?5, user_id = COALESCE(?6, user_id) "
         "WHERE network = ?1 AND impression_id = ?2 AND completed IS NULL");
  // Left unbound, ?6 is NULL and COALESCE keeps the user_id stored at the fill.
  if (user_id) s.bind(6, *user_id);
  if (!s.bind(1, network)
           .bind(2, impression_id)
           .bind(3, play_id)
           .bind(4, std::int64_t{completed ? 1 : 0})
           .bind(5, now_ms)
           .run())
    return false;
  // Tells a real update from one that matched no row. The count is per connection, so it must be
  // read under the same lock as the UPDATE.
  return sqlite3_changes(db_) == 1;
}

// Returns the new row's id, or 0 on failure, which no inserted row gets as ids start at 1. The id
// is read under the lock, before another insert on this connection can replace it.
std::int64_t AdsStore::add_sent(std::string_view network, std::string_view impression_id, std::string_view query,
                                std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "INSERT INTO ads_callbacks (network, impression_id, query, sent_ms) VALUES (?1, ?2, ?3, ?4)");
  if (!s.bind(1, network).bind(2, impression_id).bind(3, query).bind(4, now_ms).run()) return 0;
  return sqlite3_last_insert_rowid(db_);
}

// The bound is inclusive, so asking again with the last sent_ms seen returns that callback again.
// Rows come in the order they were logged.
std::vector<SentCallback> AdsStore::sent_since(std::string_view network, std::int64_t since_ms) {
  std::lock_guard lock(mutex_);
  Stmt s(db_,
         "SELECT id, network, impression_id, query, sent_ms FROM ads_callbacks WHERE network = ?1 AND sent_ms >= ?2 "
         "ORDER BY id");
  s.bind(1, network).bind(2, since_ms);
  std::vector<SentCallback> out;
  while (s.step() == SQLITE_ROW) out.push_back({s.int64(0), s.text(1), s.text(2), s.text(3), s.int64(4)});
  return out;
}

// Creates the play's row or marks an existing one as reported, and returns whether a verified
// callback is already there. A repeated report keeps the first report_ms, so it does not restart
// the grace period in mark_held; a row begun by the callback has none yet and takes this time.
bool AdsStore::note_report(std::int64_t account_id, std::string_view network, std::string_view play_id,
                           std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Stmt ins(
      db_,
      "INSERT INTO ads_ledger (play_id, network, account_id, report, report_ms) VALUES (?1, ?2, ?3, 'received', ?4) "
      "ON CONFLICT(play_id) DO UPDATE SET report = 'received', report_ms = COALESCE(report_ms, ?4)");
  ins.bind(1, play_id).bind(2, network).bind(3, account_id).bind(4, now_ms).run();
  Stmt s(db_, "SELECT callback FROM ads_ledger WHERE play_id = ?1");
  s.bind(1, play_id);
  return s.step() == SQLITE_ROW && s.text(0) == "verified";
}

bool AdsStore::callback_done(std::string_view network, std::string_view impression_id) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT 1 FROM ads_ledger WHERE network = ?1 AND impression_id = ?2 AND callback = 'verified'");
  s.bind(1, network).bind(2, impression_id);
  return s.step() == SQLITE_ROW;
}

// Merges with a row that a report may have made first, leaving its report columns alone. Credits
// and amount add up: a credited call with amount 5 gives 1 and 5, a second credited one gives 2
// and 10, and an uncredited repeat adds nothing and keeps 'yes'. A credited call also turns 'held'
// into 'yes'.
void AdsStore::note_verified(std::string_view network, std::string_view impression_id, std::string_view play_id,
                             std::int64_t account_id, bool credited, double amount, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  const std::int64_t c = credited ? 1 : 0;
  Stmt s(db_,
         "INSERT INTO ads_ledger (play_id, network, impression_id, account_id, callback, credited, amount, credits, "
         "callback_ms) VALUES (?1, ?2, ?3, ?4, 'verified', CASE WHEN ?5 = 1 THEN 'yes' ELSE 'no' END, "
         "CASE WHEN ?5 = 1 THEN ?6 ELSE 0 END, ?5, ?7) "
         "ON CONFLICT(play_id) DO UPDATE SET impression_id = ?3, account_id = ?4, callback = 'verified', "
         "credited = CASE WHEN ?5 = 1 OR credited = 'yes' THEN 'yes' ELSE 'no' END, "
         "amount = amount + CASE WHEN ?5 = 1 THEN ?6 ELSE 0 END, credits = credits + ?5, callback_ms = ?7");
  s.bind(1, play_id)
      .bind(2, network)
      .bind(3, impression_id)
      .bind(4, account_id)
      .bind(5, c)
      .bind(6, amount)
      .bind(7, now_ms)
      .run();
}

// The refusal is logged even when no ledger row has this play_id. A later note_verified still
// replaces 'refused' with 'verified'.
void AdsStore::note_refused(std::string_view network, std::string_view reason, std::string_view play_id,
                            std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "INSERT INTO ads_refused (network, reason, play_id, at_ms) VALUES (?1, ?2, ?3, ?4)");
  s.bind(1, network).bind(2, reason).bind(3, play_id).bind(4, now_ms).run();
  // A refused callback of a play the ledger knows marks it, unless a good one came.
  Stmt m(db_, "UPDATE ads_ledger SET callback = 'refused' WHERE play_id = ?1 AND callback = 'missing'");
  m.bind(1, play_id).run();
}

// Marks reported plays whose verified callback has not come within the grace period; a refused
// callback counts as not come. With a grace of 5000, a play reported at 10000 is held from 15000
// on. Only 'no' changes, so repeated calls do no harm to credited plays.
void AdsStore::mark_held(std::int64_t now_ms, std::int64_t grace_ms) {
  std::lock_guard lock(mutex_);
  Stmt s(db_,
         "UPDATE ads_ledger SET credited = 'held' WHERE report = 'received' AND callback != 'verified' AND "
         "credited = 'no' AND report_ms <= ?1");
  s.bind(1, now_ms - grace_ms).run();
}

// A row begun by a report has an empty impression_id; NULLIF turns that into NULL so that COALESCE
// takes the id from the joined impression. Sorted by fill time, then play_id; plays without a
// known impression have a NULL fill time, which SQLite puts first.
std::vector<LedgerRow> AdsStore::ledger(std::int64_t account_id) {
  std::lock_guard lock(mutex_);
  std::vector<LedgerRow> out;
  // Every play the game side heard of, then the plays a network saw end that it did not.
  Stmt s(db_,
         "SELECT l.play_id, l.network, COALESCE(NULLIF(l.impression_id, ''), i.impression_id, ''), i.filled_ms, "
         "i.completed, l.callback, l.report, l.credited, l.amount, l.credits "
         "FROM ads_ledger l LEFT JOIN ads_impressions i ON i.play_id = l.play_id AND i.network = l.network "
         "WHERE l.account_id = ?1 "
         "UNION ALL "
         "SELECT i.play_id, i.network, i.impression_id, i.filled_ms, i.completed, 'missing', 'missing', 'no', 0, 0 "
         "FROM ads_impressions i WHERE i.user_id = ?1 AND i.play_id IS NOT NULL "
         "AND NOT EXISTS (SELECT 1 FROM ads_ledger l WHERE l.play_id = i.play_id) "
         "ORDER BY 4, 1");
  s.bind(1, account_id);
  while (s.step() == SQLITE_ROW) {
    LedgerRow r;
    r.play_id = s.text(0);
    r.network = s.text(1);
    r.impression_id = s.text(2);
    if (!s.null(3)) r.filled_ms = s.int64(3);
    if (!s.null(4)) r.completed = s.int64(4) != 0;
    r.callback = s.text(5);
    r.report = s.text(6);
    r.credited = s.text(7);
    r.amount = s.real(8);
    r.credits = static_cast<int>(s.int64(9));
    out.push_back(std::move(r));
  }
  return out;
}

// Totals over all accounts. The figures overlap and are not meant to add up: a held play can also
// be counted as lost, and forged_refused counts refusals, so one play refused twice adds 2.
LedgerSummary AdsStore::summary() {
  std::lock_guard lock(mutex_);
  LedgerSummary out;
  const auto count = [&](const char* sql) {
    Stmt s(db_, sql);
    // A failed query shows as -1, which keeps it apart from a true count of 0.
    return s.step() == SQLITE_ROW ? s.int64(0) : std::int64_t{-1};
  };
  out.plays = count(
      "SELECT (SELECT COUNT(*) FROM ads_ledger) + (SELECT COUNT(*) FROM ads_impressions i WHERE i.play_id IS NOT NULL "
      "AND NOT EXISTS (SELECT 1 FROM ads_ledger l WHERE l.play_id = i.play_id))");
  out.credited_once = count("SELECT COUNT(*) FROM ads_ledger WHERE credits = 1");
  out.credited_twice = count("SELECT COUNT(*) FROM ads_ledger WHERE credits > 1");
  // A completed play whose callback went out and which the app reported, left uncredited.
  out.lost = count(
      "SELECT COUNT(*) FROM ads_impressions i JOIN ads_ledger l ON l.play_id = i.play_id "
      "WHERE i.completed = 1 AND l.report = 'received' AND l.credited != 'yes' "
      "AND EXISTS (SELECT 1 FROM ads_callbacks c WHERE c.network = i.network AND c.impression_id = i.impression_id)");
  out.held = count("SELECT COUNT(*) FROM ads_ledger WHERE credited = 'held'");
  out.forged_refused = count("SELECT COUNT(*) FROM ads_refused");
  out.callbacks_verified = count("SELECT COUNT(*) FROM ads_ledger WHERE callback = 'verified'");
  out.callbacks_missing = count("SELECT COUNT(*) FROM ads_ledger WHERE callback != 'verified'");
  out.reports_missing = count("SELECT COUNT(*) FROM ads_ledger WHERE report = 'missing'");
  return out;
}

}  // namespace crowns::devserver
