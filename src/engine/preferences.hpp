#pragma once
// Player preferences: integer, float and text values under text keys, kept on the device.
//
// The type rules are those of a game engine's player preferences: each key holds one
// value of one type; reading it as another type yields the caller's default, as does
// reading a key that is absent; writing a value of another type under a key replaces
// the old value and its type. has_key() is true whatever the type.
//
// SqlitePreferences is the store of a running app: one SQLite file in the data
// directory, where a write that has returned is committed, so a killed process loses
// nothing it set. MemoryPreferences is the same contract without a file, for tests.

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace crowns::engine {

class Engine;

// One stored value; the alternative is its type.
using PrefValue = std::variant<int, float, std::string>;

class Preferences {
 public:
  virtual ~Preferences() = default;

  int get_int(std::string_view key, int fallback = 0) const;
  float get_float(std::string_view key, float fallback = 0.0f) const;
  std::string get_string(std::string_view key, std::string_view fallback = {}) const;

  // A write returns false when the store could not keep it (the reason is in the engine
  // log); the old value then stays.
  bool set_int(std::string_view key, int value) { return put(key, PrefValue(value)); }
  bool set_float(std::string_view key, float value) { return put(key, PrefValue(value)); }
  bool set_string(std::string_view key, std::string_view value) { return put(key, PrefValue(std::string(value))); }

  virtual bool has_key(std::string_view key) const = 0;
  virtual bool delete_key(std::string_view key) = 0;
  // Deletes every key of the list in one transaction: all of them or, on failure, none.
  virtual bool delete_keys(const std::vector<std::string>& keys) = 0;
  // Every key that starts with `prefix`, in byte order.
  virtual std::vector<std::string> keys_with_prefix(std::string_view prefix) const = 0;
  // Writes are durable as they return; flush() only folds the store's journal into its
  // main file, as at shut-down.
  virtual bool flush() = 0;

  // The value with its type, or none when the key is absent.
  virtual std::optional<PrefValue> get(std::string_view key) const = 0;

 protected:
  virtual bool put(std::string_view key, PrefValue value) = 0;
};

// The value as a script compares it: integers in decimal, floats in their shortest form
// that reads back the same ("12.5"), texts as they are. None when the key is absent.
std::optional<std::string> preference_text(const Preferences& prefs, std::string_view key);

// Flushes the preferences and the engine log when the frame loop ends.
void flush_on_shutdown(Engine& engine, Preferences& prefs);

class MemoryPreferences final : public Preferences {
 public:
  bool has_key(std::string_view key) const override;
  bool delete_key(std::string_view key) override;
  bool delete_keys(const std::vector<std::string>& keys) override;
  std::vector<std::string> keys_with_prefix(std::string_view prefix) const override;
  bool flush() override { return true; }
  std::optional<PrefValue> get(std::string_view key) const override;

 protected:
  bool put(std::string_view key, PrefValue value) override;

 private:
  std::map<std::string, PrefValue, std::less<>> values_;
};

// Thrown at start-up when the store cannot be opened: the text names the file.
class PreferencesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SqlitePreferences final : public Preferences {
 public:
  static constexpr const char* kFileName = "prefs.sqlite3";

  // Opens or creates the store. Throws PreferencesError naming the file when it cannot
  // be opened or written, or when it is not an intact store of this program; the file is
  // then left exactly as it was found.
  explicit SqlitePreferences(std::filesystem::path file);
  // Where the store of a data directory lives: <dir>/prefs.sqlite3.
  static std::filesystem::path file_in(const std::filesystem::path& data_dir) { return data_dir / kFileName; }
  ~SqlitePreferences() override;
  SqlitePreferences(const SqlitePreferences&) = delete;
  SqlitePreferences& operator=(const SqlitePreferences&) = delete;

  bool has_key(std::string_view key) const override;
  bool delete_key(std::string_view key) override;
  bool delete_keys(const std::vector<std::string>& keys) override;
  std::vector<std::string> keys_with_prefix(std::string_view prefix) const override;
  bool flush() override;
  std::optional<PrefValue> get(std::string_view key) const override;
  const std::filesystem::path& file() const { return file_; }

 protected:
  bool put(std::string_view key, PrefValue value) override;

 private:
  void close() noexcept;
  bool step_write(sqlite3_stmt* stmt, std::string_view key, const char* what);

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* prefixed_ = nullptr;
};

}  // namespace crowns::engine
