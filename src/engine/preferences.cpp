// Player preferences.
//
// [SECTION] Reads by type and the text form
// [SECTION] Shut-down
// [SECTION] In memory
// [SECTION] SQLite: opening and checking the file
// [SECTION] SQLite: reads and writes

#include "engine/preferences.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <sqlite3.h>
#include <optional>
#include <chrono>
#include <thread>

#include "engine/engine.hpp"
#include "engine/log.hpp"

namespace crowns::engine {

// ---- [SECTION] Reads by type and the text form -------------------------------------

int Preferences::get_int(std::string_view key, int fallback) const {
  const auto v = get(key);
  const int* i = v ? std::get_if<int>(&*v) : nullptr;
  return i != nullptr ? *i : fallback;
}

float Preferences::get_float(std::string_view key, float fallback) const {
  const auto v = get(key);
  const float* f = v ? std::get_if<float>(&*v) : nullptr;
  return f != nullptr ? *f : fallback;
}

std::string Preferences::get_string(std::string_view key, std::string_view fallback) const {
  auto v = get(key);
  std::string* s = v ? std::get_if<std::string>(&*v) : nullptr;
  return s != nullptr ? std::move(*s) : std::string(fallback);
}

std::optional<std::string> preference_text(const Preferences& prefs, std::string_view key) {
  auto v = prefs.get(key);
  if (!v) return std::nullopt;
  if (const int* i = std::get_if<int>(&*v)) return std::to_string(*i);
  if (const float* f = std::get_if<float>(&*v)) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, *f);
    return std::string(buf, r.ptr);
  }
  return std::get<std::string>(std::move(*v));
}

// ---- [SECTION] Shut-down ------------------------------------------------------------

void flush_on_shutdown(Engine& engine, Preferences& prefs) {
  engine.add_shutdown([&prefs] {
    if (!prefs.flush()) log().warn("preferences not flushed at shut-down");
    flush_log();
  });
}

// ---- [SECTION] In memory ------------------------------------------------------------

bool MemoryPreferences::has_key(std::string_view key) const { return values_.find(key) != values_.end(); }

bool MemoryPreferences::delete_key(std::string_view key) {
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
  return true;
}

bool MemoryPreferences::delete_keys(const std::vector<std::string>& keys) {
  for (const auto& k : keys) delete_key(k);
  return true;
}

std::vector<std::string> MemoryPreferences::keys_with_prefix(std::string_view prefix) const {
  std::vector<std::string> out;
  for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.starts_with(prefix); ++it)
    out.push_back(it->first);
  return out;
}

std::optional<PrefValue> MemoryPreferences::get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool MemoryPreferences::put(std::string_view key, PrefValue value) {
  values_.insert_or_assign(std::string(key), std::move(value));
  return true;
}

// ---- [SECTION] SQLite: opening and checking the file --------------------------------
//
// The file holds one table, prefs(key, kind, value): kind 0 is an integer, 1 a float,
// 2 a text. PRAGMA user_version marks the format, so that a file of some other program
// or of a later format is refused rather than written into.
//
// Durability: the journal is a write-ahead log with synchronous=FULL, and every write is
// its own transaction, so a write that returned is in the log on disk; a killed process
// or a power cut loses nothing that was set. A float that is not a number binds as NULL,
// which is what SQLite makes of NaN, and reads back as NaN.

namespace {

constexpr int kFormat = 1;
constexpr int kInt = 0;
constexpr int kFloat = 1;
constexpr int kText = 2;

std::string quoted(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

// Runs a statement that yields at most one row and returns the first column's text.
std::optional<std::string> scalar_text(sqlite3* db, const char* sql, std::string& error) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return std::nullopt;
  }
  std::optional<std::string> out;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    out = text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
  } else if (rc == SQLITE_DONE) {
    out = std::string();
  } else {
    error = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  return out;
}

// True when the connection's last failure came from a full disk (or a spent quota):
// SQLite's own "full" result, or an I/O error whose system error was ENOSPC or EDQUOT.
// A full disk makes every step of opening fail in its own way (the shared-memory file of
// the write-ahead log cannot grow, the first page cannot be written), and none of those
// means that the store is damaged.
bool disk_full(sqlite3* db, std::string& detail) {
  if (db == nullptr) return false;
  const int code = sqlite3_extended_errcode(db);
  const int primary = code & 0xff;
  const int sys = sqlite3_system_errno(db);
  if (primary == SQLITE_FULL) {
    detail = sqlite3_errstr(code);
    return true;
  }
  if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && (sys == ENOSPC || sys == EDQUOT)) {
    detail = std::strerror(sys);
    return true;
  }
  return false;
}

}  // namespace

SqlitePreferences::SqlitePreferences(std::filesystem::path file) : file_(std::move(file)) {
  auto fail = [this](const std::string& why) {
    std::string detail;
    const bool full = disk_full(db_, detail);
    close();
    if (full) {
      throw PreferencesError("preferences file " + quoted(file_) + " cannot be opened: the disk is full (" + detail +
                             "); free some space and start again");
    }
    throw PreferencesError("preferences file " + quoted(file_) + " " + why);
  };

  const int open_rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (open_rc != SQLITE_OK) {
    fail(std::string("cannot be opened: ") + (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(open_rc)));
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another copy of the program writing at the same moment waits, not fails. A copy that
  // creates a new store holds it for a moment; on a loaded machine that moment can pass a
  // second, so the wait is generous (it is only ever spent while another copy holds a lock).
  sqlite3_busy_timeout(db_, 5000);
  if (sqlite3_db_readonly(db_, "main") == 1) fail("cannot be written (read-only)");

  // Every check reads only, so a file that fails one is left exactly as it was found.
  std::string error;
  const auto check = scalar_text(db_, "PRAGMA quick_check", error);
  if (!check) fail("is not a readable preferences store: " + error);
  if (*check != "ok") fail("is damaged: " + *check);

  // The format mark and the table count are read in one statement, one snapshot: another
  // copy of the program may be creating the store at this moment, and a mark read before
  // its commit with a table count read after it would look like another program's file.
  const auto marks = scalar_text(
      db_, "SELECT (SELECT user_version FROM pragma_user_version) || ',' || (SELECT count(*) FROM sqlite_schema)",
      error);
  if (!marks) fail("cannot be read: " + error);
  const auto comma = marks->find(',');
  const std::optional<std::string> version = marks->substr(0, comma);
  const std::optional<std::string> tables = comma == std::string::npos ? "" : marks->substr(comma + 1);
  const bool fresh = *version == "0" && *tables == "0";
  if (!fresh && *version != std::to_string(kFormat)) {
    fail(*version == "0" ? std::string("holds data of another program")
                         : "has a format this program does not know (" + *version + ")");
  }

  // Switching a new file to the write-ahead log takes the file for a moment; another copy
  // of the program opening the same new file then finds it locked, and waits its turn.
  std::optional<std::string> mode;
  for (int attempt = 0; attempt < 100; ++attempt) {
    mode = scalar_text(db_, "PRAGMA journal_mode=WAL", error);
    if (mode || (sqlite3_errcode(db_) != SQLITE_BUSY && sqlite3_errcode(db_) != SQLITE_LOCKED)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!mode || *mode != "wal") fail("cannot keep a write-ahead log: " + (mode ? *mode : error));
  if (!scalar_text(db_, "PRAGMA synchronous=FULL", error)) fail("cannot be set up: " + error);

  if (fresh) {
    // Two copies of the program may find the same new file empty at once; the second one
    // to take the write lock finds the table made and only marks the format again.
    const std::string schema =
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) WITHOUT ROWID;"
        "PRAGMA user_version = " +
        std::to_string(kFormat) +
        ";"
        "COMMIT;";
    char* msg = nullptr;
    if (sqlite3_exec(db_, schema.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      const std::string why = msg != nullptr ? msg : sqlite3_errmsg(db_);
      sqlite3_free(msg);
      fail("cannot be set up: " + why);
    }
  }

  auto prepare = [&](const char* sql, sqlite3_stmt** stmt) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) != SQLITE_OK)
      fail(std::string("is not a preferences store of this program: ") + sqlite3_errmsg(db_));
  };
  prepare("SELECT kind, value FROM prefs WHERE key = ?1", &select_);
  prepare(
      "INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (key) DO UPDATE SET kind = excluded.kind, value = excluded.value",
      &upsert_);
  prepare("DELETE FROM prefs WHERE key = ?1", &remove_);
  // Compared as bytes: a text prefix would count characters.
  prepare("SELECT key FROM prefs WHERE substr(CAST(key AS BLOB), 1, ?2) = CAST(?1 AS BLOB) ORDER BY key", &prefixed_);
}

SqlitePreferences::~SqlitePreferences() { close(); }

void SqlitePreferences::close() noexcept {
  sqlite3_finalize(select_);
  sqlite3_finalize(upsert_);
  sqlite3_finalize(remove_);
  sqlite3_finalize(prefixed_);
  select_ = upsert_ = remove_ = prefixed_ = nullptr;
  // The last connection to close folds the log into the main file and removes it.
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

// ---- [SECTION] SQLite: reads and writes ---------------------------------------------

namespace {

void bind_key(sqlite3_stmt* stmt, std::string_view key) {
  // Keys and values travel only as bound parameters: no text typed by a user or sent by
  // a server ever becomes part of a statement.
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// Clears the statement for its next use whatever happened in this one.
struct StatementReset {
  sqlite3_stmt* stmt;
  ~StatementReset() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

}  // namespace

std::optional<PrefValue> SqlitePreferences::get(std::string_view key) const {
  // A key longer than any that can be written cannot be there.
  if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  StatementReset reset{select_};
  bind_key(select_, key);
  const int rc = sqlite3_step(select_);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) {
    log().error("preferences file {}: key \"{}\" not read: {}", quoted(file_), key, sqlite3_errmsg(db_));
    return std::nullopt;
  }
  switch (sqlite3_column_int(select_, 0)) {
    case kInt: return PrefValue(sqlite3_column_int(select_, 1));
    case kFloat:
      if (sqlite3_column_type(select_, 1) == SQLITE_NULL) return PrefValue(std::numeric_limits<float>::quiet_NaN());
      return PrefValue(static_cast<float>(sqlite3_column_double(select_, 1)));
    case kText: {
      const auto* text = sqlite3_column_text(select_, 1);
      const int size = sqlite3_column_bytes(select_, 1);
      return PrefValue(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)));
    }
    default: return std::nullopt;
  }
}

bool SqlitePreferences::has_key(std::string_view key) const { return get(key).has_value(); }

bool SqlitePreferences::step_write(sqlite3_stmt* stmt, std::string_view key, const char* what) {
  StatementReset reset{stmt};
  if (sqlite3_step(stmt) == SQLITE_DONE) return true;
  log().error("preferences file {}: key \"{}\" not {}: {}", quoted(file_), key, what, sqlite3_errmsg(db_));
  return false;
}

bool SqlitePreferences::put(std::string_view key, PrefValue value) {
  const std::string* text = std::get_if<std::string>(&value);
  constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (key.size() > kMax || (text != nullptr && text->size() > kMax)) {
    log().error("preferences file {}: key not written: the text is too long", quoted(file_));
    return false;
  }
  bind_key(upsert_, key);
  if (const int* i = std::get_if<int>(&value)) {
    sqlite3_bind_int(upsert_, 2, kInt);
    sqlite3_bind_int(upsert_, 3, *i);
  } else if (const float* f = std::get_if<float>(&value)) {
    sqlite3_bind_int(upsert_, 2, kFloat);
    sqlite3_bind_double(upsert_, 3, static_cast<double>(*f));
  } else {
    sqlite3_bind_int(upsert_, 2, kText);
    sqlite3_bind_text(upsert_, 3, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  }
  return step_write(upsert_, key, "written");
}

bool SqlitePreferences::delete_key(std::string_view key) {
  if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return true;
  bind_key(remove_, key);
  return step_write(remove_, key, "deleted");
}

bool SqlitePreferences::delete_keys(const std::vector<std::string>& keys) {
  if (keys.empty()) return true;
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    log().error("preferences file {}: keys not deleted: {}", quoted(file_), sqlite3_errmsg(db_));
    return false;
  }
  for (const auto& key : keys) {
    if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) continue;
    bind_key(remove_, key);
    if (!step_write(remove_, key, "deleted")) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  log().error("preferences file {}: keys not deleted: {}", quoted(file_), sqlite3_errmsg(db_));
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

std::vector<std::string> SqlitePreferences::keys_with_prefix(std::string_view prefix) const {
  std::vector<std::string> out;
  if (prefix.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return out;
  StatementReset reset{prefixed_};
  bind_key(prefixed_, prefix);
  sqlite3_bind_int(prefixed_, 2, static_cast<int>(prefix.size()));
  int rc;
  while ((rc = sqlite3_step(prefixed_)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(prefixed_, 0);
    out.emplace_back(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(prefixed_, 0)));
  }
  if (rc != SQLITE_DONE) log().error("preferences file {}: keys not listed: {}", quoted(file_), sqlite3_errmsg(db_));
  return out;
}

bool SqlitePreferences::flush() {
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  log().error("preferences file {}: not flushed: {}", quoted(file_), sqlite3_errmsg(db_));
  return false;
}

}  // namespace crowns::engine
