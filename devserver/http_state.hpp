// What only the HTTP hosts keep about an account, in tables of their own inside the dev
// server's SQLite file (the accounts themselves belong to AccountStore): the consent result
// that each player last reported. The file is opened on a connection of its own; every
// statement binds its parameters, and a row goes with its account when the account is deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace crowns::devserver {

class HttpState {
 public:
  // Opens the file that AccountStore already opened (its accounts table must exist) and
  // creates the HTTP tables when they are missing. Empty, with the reason, on failure.
  static std::unique_ptr<HttpState> open(const std::string& path, std::string& error);
  ~HttpState();
  HttpState(const HttpState&) = delete;
  HttpState& operator=(const HttpState&) = delete;

  // `result` is "1" (accepted all) or "2" (anything else). False when the account is
  // unknown or the write failed.
  bool set_consent(std::int64_t account_id, std::string_view result);
  std::optional<std::string> consent(std::int64_t account_id);

 private:
  explicit HttpState(sqlite3* db) : db_(db) {}
  std::mutex mutex_;
  sqlite3* db_;
};

}  // namespace crowns::devserver
