/*
 * Turns TOML text or a TOML file into a Settings and answers typed lookups on it. parse and load
 * both turn a TOML error into a SettingsError that gives source and line. The getters accept a
 * node of the wanted type and otherwise end in missing, which throws; no default is ever filled
 * in.
 */
#include "engine/settings.hpp"

namespace crowns::engine {

Settings Settings::parse(std::string_view text, const std::string& label) {
  Settings s;
  s.source_ = label;
  try {
    s.table_ = toml::parse(text, label);
  } catch (const toml::parse_error& e) {
    // The key is empty because the fault lies in the text as a whole; the message begins like
    // "label:3: ".
    throw SettingsError("", label + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
  }
  return s;
}

Settings Settings::load(const std::filesystem::path& file) {
  std::error_code ec;
  // With the error_code overload a failed lookup gives false instead of a filesystem exception, so
  // a missing path and a directory both end in SettingsError.
  if (!std::filesystem::is_regular_file(file, ec))
    throw SettingsError("", "cannot read the settings file " + file.string());
  Settings s;
  s.source_ = file.string();
  try {
    s.table_ = toml::parse_file(file.string());
  } catch (const toml::parse_error& e) {
    throw SettingsError(
        "", file.string() + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
  }
  return s;
}
namespace {
// Being noreturn lets the getters end in this call without a return value.
[[noreturn]] void missing(const std::string& source, const std::string& key, const char* kind) {
  throw SettingsError(key, source + ": setting \"" + key + "\" is missing or is not " + kind);
}
}  // namespace

// True for a value of any type, so a typed getter can still throw for the same key.
bool Settings::has(const std::string& key) const { return static_cast<bool>(table_.at_path(key)); }

std::string Settings::text(const std::string& key) const {
  if (auto v = table_.at_path(key).value<std::string>()) return *v;
  missing(source_, key, "a text");
}

int64_t Settings::integer(const std::string& key) const {
  // The type is tested first because value alone would also convert a float such as 2.0.
  if (auto node = table_.at_path(key); node.is_integer()) return *node.value<int64_t>();
  missing(source_, key, "a whole number");
}

double Settings::number(const std::string& key) const {
  auto node = table_.at_path(key);
  if (node.is_floating_point() || node.is_integer()) return *node.value<double>();
  missing(source_, key, "a number");
}

bool Settings::flag(const std::string& key) const {
  if (auto node = table_.at_path(key); node.is_boolean()) return *node.value<bool>();
  missing(source_, key, "true or false");
}

}  // namespace crowns::engine
