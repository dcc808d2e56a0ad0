/*
 * Keeps one consent row per account in an existing SQLite file, over a connection that the
 * HttpState object owns from open() until its destructor. open() turns on foreign keys and creates
 * the table before it hands the object out, so both accessors can rely on them. Each accessor
 * takes the mutex first and then prepares a statement of its own, which is finalised before the
 * lock is released.
 */
#include "devserver/http_state.hpp"

#include <sqlite3.h>

namespace crowns::devserver {

namespace {

constexpr const char* kHttpSchema = R"sql(
PRAGMA foreign_keys = ON;

-- The consent result that a player last reported from the main screen: '1' accepted all,
-- '2' anything else. The sign-in reply reports it as the player's consent.
CREATE TABLE IF NOT EXISTS http_consents (
    account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    result     TEXT    NOT NULL CHECK (result IN ('1', '2')),
    updated_at TEXT    NOT NULL DEFAULT (datetime('now'))
);
)sql";

// Finalises its statement however the caller leaves.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    // A failed prepare leaves s null, which callers must test before binding; finalising null does
    // nothing.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
};

}  // namespace

std::unique_ptr<HttpState> HttpState::open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a wrong path fails here instead of leaving a new, empty database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    // A failed open can still yield a handle, so the message is copied out before that handle is
    // closed.
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // The game side writes the same file from its own connection; wait for its lock
  // instead of failing at once.
  sqlite3_busy_timeout(db, 2000);
  char* message = nullptr;
  if (sqlite3_exec(db, kHttpSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : "schema failed";
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<HttpState>(new HttpState(db));
}

HttpState::~HttpState() { sqlite3_close(db_); }

bool HttpState::set_consent(std::int64_t account_id, std::string_view result) {
  if (result != "1" && result != "2") return false;
  std::lock_guard lock(mutex_);
  // The foreign key refuses an account that does not exist.
  Stmt st(db_,
          "INSERT INTO http_consents (account_id, result) VALUES (?1, ?2) "
          "ON CONFLICT(account_id) DO UPDATE SET result = ?2, updated_at = datetime('now')");
  if (!st.s) return false;
  sqlite3_bind_int64(st.s, 1, account_id);
  sqlite3_bind_text(st.s, 2, result.data(), static_cast<int>(result.size()), SQLITE_TRANSIENT);
  // A report of "1" followed by "2" leaves one row holding "2"; a constraint failure or a lock
  // held past the timeout gives false.
  return sqlite3_step(st.s) == SQLITE_DONE;
}

std::optional<std::string> HttpState::consent(std::int64_t account_id) {
  std::lock_guard lock(mutex_);
  Stmt st(db_, "SELECT result FROM http_consents WHERE account_id = ?1");
  if (!st.s) return std::nullopt;
  sqlite3_bind_int64(st.s, 1, account_id);
  // No report yet and a failed read both come back as nullopt.
  if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
  const auto* p = sqlite3_column_text(st.s, 0);
  if (!p) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st.s, 0)));
}

}  // namespace crowns::devserver
