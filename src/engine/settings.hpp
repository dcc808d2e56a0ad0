#pragma once
// Settings from a TOML file, read once at start. Every key the program uses must be
// present and of the right type; the first one that is not stops start-up with an
// error that names it.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <toml++/toml.h>

namespace crowns::engine {

class SettingsError : public std::runtime_error {
 public:
  SettingsError(std::string key, const std::string& what) : std::runtime_error(what), key_(std::move(key)) {}
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

class Settings {
 public:
  // Throws SettingsError (key empty) when the file cannot be read or is not TOML.
  static Settings load(const std::filesystem::path& file);
  static Settings parse(std::string_view text, const std::string& label);

  // Keys are dotted paths: "hosts.api". Each throws SettingsError naming the key.
  std::string text(const std::string& key) const;
  int64_t integer(const std::string& key) const;
  double number(const std::string& key) const;  // an integer is accepted as well
  bool flag(const std::string& key) const;
  bool has(const std::string& key) const;
  const std::string& source() const { return source_; }

 private:
  toml::table table_;
  std::string source_;
};

}  // namespace crowns::engine
