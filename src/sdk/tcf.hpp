#pragma once
// The IAB Transparency and Consent Framework v2.2 consent string, as a consent-management
// platform writes it: a core segment and a disclosed-vendors segment, each a bit string
// encoded base64url without padding, joined by ".".
//
// The bit layout follows the IAB's published "TCF v2 Consent String and Vendor List
// Formats". Vendor sections are written as a bit field or as ranges, whichever is shorter,
// as the framework allows; decoders read both.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace crowns::sdk::tcf {

inline constexpr int kPurposes = 11;        // TCF v2.2 defines purposes 1 to 11
inline constexpr int kSpecialFeatures = 2;  // special features 1 and 2
inline constexpr int kPolicyVersion = 4;    // TCF policy version of v2.2

// What the player's answer consents to, in the framework's terms. Purpose and special
// feature numbers start at 1.
struct Choice {
  std::set<int> purpose_consents;
  std::set<int> purpose_legitimate_interests;
  std::set<int> special_feature_optins;
  std::set<int> vendor_consents;
  std::set<int> vendor_legitimate_interests;
};

// Who wrote the string and when.
struct Record {
  std::int64_t created_deciseconds = 0;  // since the Unix epoch, UTC
  std::int64_t last_updated_deciseconds = 0;
  int cmp_id = 0;                       // 12 bits, issued by the IAB
  int cmp_version = 0;                  // 12 bits
  int consent_screen = 0;               // 6 bits
  std::string consent_language = "EN";  // two letters A-Z
  int vendor_list_version = 0;          // 12 bits
  bool service_specific = true;         // an app's own CMP, not a shared one
  std::string publisher_cc = "GB";      // two letters A-Z
  std::set<int> disclosed_vendors;      // the vendors the layer named
  Choice choice;
};

// The start (00:00:00 UTC) of the day a moment falls on, both in deciseconds since the Unix
// epoch. The IAB asks a CMP to write this day, not the moment itself, into Created and
// LastUpdated, so that a string does not tell when exactly its answer was given.
std::int64_t day_start(std::int64_t deciseconds);

// The whole TC string. Throws std::invalid_argument for a field out of its range (a vendor
// id of 0 or above 65535, a purpose outside 1..24, a letter outside A-Z, ...).
std::string encode(const Record& record);

// Reads a TC string's core segment (and a disclosed-vendors segment after it, when there
// is one) back into a record: what a person inspecting the stored consent wants to see.
// None for a text that is not such a string (a bad digit, a version other than 2, fields
// cut short).
std::optional<Record> decode(std::string_view tc);

// The binary-digit forms of the IAB's in-app keys: position n-1 is '1' when n is set,
// up to the highest number given (or `at_least` digits).
std::string bits_text(const std::set<int>& ids, int at_least = 0);

// The three answers a consent layer gives, as this app's layer maps them: accept all
// consents to every purpose and the vendors, with legitimate interest for purposes 2 and
// 7 to 11 (never 1 and 3 to 6); deny all consents to nothing; a granular answer consents
// to the purposes chosen (and to the vendors when it chose any) with no legitimate interest.
Choice accept_all(const std::set<int>& vendors);
Choice deny_all();
Choice granular(const std::set<int>& purposes, const std::set<int>& vendors);

}  // namespace crowns::sdk::tcf
