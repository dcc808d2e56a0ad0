/*
 * Turns a consent record into a TC string and back, and builds the choices that go into one.
 * encode appends the fields to a BitWriter, one for the core segment and one for the disclosed
 * vendors, and writes the bits as base64url; decode unpacks the text and takes the fields in the
 * same order through a BitReader. The fields carry no markers, so a change of order or width on
 * one side must be made on the other too. Bad input makes encode throw and decode return none.
 */
#include "sdk/tcf.hpp"

#include <stdexcept>
#include <vector>

namespace crowns::sdk::tcf {

namespace {

// A string of bits written most significant bit first, as every TCF field is.
class BitWriter {
 public:
  void put(std::uint64_t value, int width, const char* field) {
    // A negative int cast to uint64_t becomes a huge number, so this refuses it like any value
    // that is too wide: -1 as a 12-bit CmpId throws. The width test comes first because shifting a
    // 64-bit value by 64 is undefined.
    if (width < 64 && value >> width != 0) {
      throw std::invalid_argument(std::string("TC string field ") + field + " does not fit in " +
                                  std::to_string(width) + " bits");
    }
    for (int i = width - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1U) != 0);
  }
  void put_bool(bool b) { bits_.push_back(b); }
  void put_letters(const std::string& two, const char* field) {
    if (two.size() != 2) throw std::invalid_argument(std::string("TC string field ") + field + " needs two letters");
    for (char c : two) {
      if (c < 'A' || c > 'Z') throw std::invalid_argument(std::string("TC string field ") + field + " takes A-Z only");
      // A letter is written as its distance from A: "EN" becomes 4 and 13.
      put(static_cast<std::uint64_t>(c - 'A'), 6, field);
    }
  }
  // One bit per number 1..width, set when the number is in the set.
  void put_field(const std::set<int>& ids, int width, const char* field) {
    // The writing loop asks only about 1..width, so without this check a number outside that range
    // would vanish from the string unnoticed.
    for (int id : ids) {
      if (id < 1 || id > width) {
        throw std::invalid_argument(std::string("TC string field ") + field + " has no place for " +
                                    std::to_string(id));
      }
    }
    for (int n = 1; n <= width; ++n) put_bool(ids.count(n) != 0);
  }
  std::size_t size() const { return bits_.size(); }
  void append(const BitWriter& other) { bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end()); }

  // base64url without padding; the last group is filled with zero bits.
  std::string base64url() const {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve(bits_.size() / 6 + 1);
    for (std::size_t i = 0; i < bits_.size(); i += 6) {
      unsigned v = 0;
      for (std::size_t j = 0; j < 6; ++j) {
        v <<= 1;
        if (i + j < bits_.size() && bits_[i + j]) v |= 1U;
      }
      out += kDigits[v];
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

void check_vendor_ids(const std::set<int>& ids) {
  for (int id : ids) {
    if (id < 1 || id > 65535) throw std::invalid_argument("a vendor id must be 1..65535, not " + std::to_string(id));
  }
}

// A vendor section: MaxVendorId, then a bit field or a list of ranges, whichever is
// shorter (ties go to the bit field).
void put_vendors(BitWriter& w, const std::set<int>& ids) {
  // An id of 0 beside a large one, as in {0, 900}, would otherwise go out in range form, where
  // nothing else refuses it.
  check_vendor_ids(ids);
  // The set is sorted, so its last id is the greatest. An empty set gives 0 and a bit field of no
  // bits, 17 bits for the whole section.
  const int max_id = ids.empty() ? 0 : *ids.rbegin();
  w.put(static_cast<std::uint64_t>(max_id), 16, "MaxVendorId");

  // Consecutive ids fold into one range entry.
  std::vector<std::pair<int, int>> ranges;
  for (int id : ids) {
    if (!ranges.empty() && ranges.back().second + 1 == id) {
      ranges.back().second = id;
    } else {
      ranges.emplace_back(id, id);
    }
  }
  // NumEntries costs 12 bits, a single id 17 and a range 33. {5, 6, 7, 900} folds into 5-7 and 900
  // and costs 12 + 33 + 17 = 62 bits against 900 for the bit field, so ranges win; {1, 3} costs 46
  // against 3, so the bit field does.
  std::size_t range_bits = 12;
  for (const auto& [a, b] : ranges) range_bits += a == b ? 17 : 33;

  if (static_cast<std::size_t>(max_id) <= range_bits) {
    w.put_bool(false);  // IsRangeEncoding
    w.put_field(ids, max_id, "vendor bit field");
    return;
  }
  w.put_bool(true);
  // The count fits in 12 bits: 4096 entries would cost at least 69644 bits, more than the greatest
  // possible id, and the bit field would have been chosen above.
  w.put(ranges.size(), 12, "NumEntries");
  for (const auto& [a, b] : ranges) {
    w.put_bool(a != b);  // IsARange
    w.put(static_cast<std::uint64_t>(a), 16, "StartOrOnlyVendorId");
    if (a != b) w.put(static_cast<std::uint64_t>(b), 16, "EndVendorId");
  }
}

std::uint64_t deciseconds(std::int64_t v, const char* field) {
  if (v < 0) throw std::invalid_argument(std::string("TC string field ") + field + " is before 1970");
  return static_cast<std::uint64_t>(v);
}

// Reads bits most significant first; a read past the end marks the reader failed.
class BitReader {
 public:
  explicit BitReader(std::vector<bool> bits) : bits_(std::move(bits)) {}
  std::uint64_t get(int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 1) | (get_bool() ? 1U : 0U);
    return v;
  }
  bool get_bool() {
    // The failure sticks and later reads give zeros, so a caller can read a whole segment and ask
    // failed() once at the end.
    if (at_ >= bits_.size()) {
      failed_ = true;
      return false;
    }
    return bits_[at_++];
  }
  std::string get_letters() {
    std::string out;
    for (int i = 0; i < 2; ++i) out += static_cast<char>('A' + static_cast<int>(get(6)));
    return out;
  }
  std::set<int> get_field(int width) {
    std::set<int> out;
    for (int n = 1; n <= width; ++n)
      if (get_bool()) out.insert(n);
    return out;
  }
  std::set<int> get_vendors() {
    const int max_id = static_cast<int>(get(16));
    if (!get_bool()) return get_field(max_id);
    std::set<int> out;
    const auto entries = get(12);
    for (std::uint64_t e = 0; e < entries && !failed_; ++e) {
      const bool range = get_bool();
      const int first = static_cast<int>(get(16));
      const int last = range ? static_cast<int>(get(16)) : first;
      // Refuses a range that runs backwards and keeps the loop below within MaxVendorId.
      if (last < first || last > max_id) {
        failed_ = true;
        break;
      }
      for (int id = first; id <= last; ++id) out.insert(id);
    }
    return out;
  }
  bool failed() const { return failed_; }

 private:
  std::vector<bool> bits_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

std::optional<std::vector<bool>> from_base64url(std::string_view text) {
  std::vector<bool> bits;
  bits.reserve(text.size() * 6);
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '-')
      v = 62;
    else if (c == '_')
      v = 63;
    // Padding with "=" is refused here too. The result can end in up to five zero bits that only
    // fill the last digit.
    if (v < 0) return std::nullopt;
    for (int i = 5; i >= 0; --i) bits.push_back(((v >> i) & 1) != 0);
  }
  return bits;
}

}  // namespace

std::optional<Record> decode(std::string_view tc) {
  const auto dot = tc.find('.');
  // Without a dot, find returns npos and substr takes the whole text as the core.
  auto core_bits = from_base64url(tc.substr(0, dot));
  if (!core_bits || core_bits->empty()) return std::nullopt;
  BitReader core(std::move(*core_bits));
  // The version is the first six bits, so a version 2 string begins with "C".
  if (core.get(6) != 2) return std::nullopt;
  Record r;
  r.created_deciseconds = static_cast<std::int64_t>(core.get(36));
  r.last_updated_deciseconds = static_cast<std::int64_t>(core.get(36));
  r.cmp_id = static_cast<int>(core.get(12));
  r.cmp_version = static_cast<int>(core.get(12));
  r.consent_screen = static_cast<int>(core.get(6));
  r.consent_language = core.get_letters();
  r.vendor_list_version = static_cast<int>(core.get(12));
  (void)core.get(6);  // TcfPolicyVersion
  // The reads whose result is dropped still move the position; without them the fields after them
  // would come from the wrong bits.
  r.service_specific = core.get_bool();
  (void)core.get_bool();  // UseNonStandardTexts
  r.choice.special_feature_optins = core.get_field(12);
  r.choice.purpose_consents = core.get_field(24);
  r.choice.purpose_legitimate_interests = core.get_field(24);
  (void)core.get_bool();  // PurposeOneTreatment
  r.publisher_cc = core.get_letters();
  r.choice.vendor_consents = core.get_vendors();
  r.choice.vendor_legitimate_interests = core.get_vendors();
  // Reading stops after the vendor sections; NumPubRestrictions is not looked at.
  if (core.failed()) return std::nullopt;
  if (dot != std::string_view::npos) {
    auto seg_bits = from_base64url(tc.substr(dot + 1));
    if (!seg_bits) return std::nullopt;
    BitReader seg(std::move(*seg_bits));
    // A segment of another type is no error and leaves disclosed_vendors empty.
    if (seg.get(3) == 1) r.disclosed_vendors = seg.get_vendors();
    if (seg.failed()) return std::nullopt;
  }
  return r;
}

std::int64_t day_start(std::int64_t deciseconds) {
  constexpr std::int64_t kDay = 24 * 60 * 60 * 10;
  // Rounded down, also for a moment before 1970 (which encode then refuses).
  std::int64_t days = deciseconds / kDay;
  // Division rounds toward zero: -1 gives day 0 with remainder -1, so it steps back to day -1 and
  // returns -864000. 1000000 needs no step and returns 864000.
  if (deciseconds % kDay < 0) --days;
  return days * kDay;
}

std::string encode(const Record& r) {
  BitWriter core;
  core.put(2, 6, "Version");
  // Both times are written as given; rounding them with day_start is left to the caller.
  core.put(deciseconds(r.created_deciseconds, "Created"), 36, "Created");
  core.put(deciseconds(r.last_updated_deciseconds, "LastUpdated"), 36, "LastUpdated");
  core.put(static_cast<std::uint64_t>(r.cmp_id), 12, "CmpId");
  core.put(static_cast<std::uint64_t>(r.cmp_version), 12, "CmpVersion");
  core.put(static_cast<std::uint64_t>(r.consent_screen), 6, "ConsentScreen");
  core.put_letters(r.consent_language, "ConsentLanguage");
  core.put(static_cast<std::uint64_t>(r.vendor_list_version), 12, "VendorListVersion");
  core.put(kPolicyVersion, 6, "TcfPolicyVersion");
  core.put_bool(r.service_specific);
  core.put_bool(false);  // UseNonStandardTexts
  core.put_field(r.choice.special_feature_optins, 12, "SpecialFeatureOptIns");
  core.put_field(r.choice.purpose_consents, 24, "PurposesConsent");
  core.put_field(r.choice.purpose_legitimate_interests, 24, "PurposesLITransparency");
  core.put_bool(false);  // PurposeOneTreatment: purpose 1 is disclosed
  core.put_letters(r.publisher_cc, "PublisherCC");
  put_vendors(core, r.choice.vendor_consents);
  put_vendors(core, r.choice.vendor_legitimate_interests);
  core.put(0, 12, "NumPubRestrictions");

  BitWriter disclosed;
  disclosed.put(1, 3, "SegmentType");  // 1: disclosed vendors
  put_vendors(disclosed, r.disclosed_vendors);

  return core.base64url() + "." + disclosed.base64url();
}

std::string bits_text(const std::set<int>& ids, int at_least) {
  int n = at_least;
  if (!ids.empty() && *ids.rbegin() > n) n = *ids.rbegin();
  // {2, 5} with at_least 3 gives "01001", and an empty set gives "000". A negative length counts
  // as 0, as the cast would make it huge.
  std::string out(static_cast<std::size_t>(n < 0 ? 0 : n), '0');
  for (int id : ids) {
    if (id >= 1 && id <= n) out[static_cast<std::size_t>(id - 1)] = '1';
  }
  return out;
}

Choice accept_all(const std::set<int>& vendors) {
  Choice c;
  for (int p = 1; p <= kPurposes; ++p) c.purpose_consents.insert(p);
  c.purpose_legitimate_interests = {2, 7, 8, 9, 10, 11};
  for (int f = 1; f <= kSpecialFeatures; ++f) c.special_feature_optins.insert(f);
  // The Choice holds no disclosed vendors; those are set on the Record separately.
  c.vendor_consents = vendors;
  c.vendor_legitimate_interests = vendors;
  return c;
}

Choice deny_all() { return Choice{}; }

Choice granular(const std::set<int>& purposes, const std::set<int>& vendors) {
  Choice c;
  for (int p : purposes) {
    // Stricter than encode, whose purpose field has 24 places: purpose 12 is refused here.
    if (p < 1 || p > kPurposes) throw std::invalid_argument("there is no purpose " + std::to_string(p));
  }
  c.purpose_consents = purposes;
  // With no purpose chosen the result equals deny_all(). Special features stay off whatever was
  // chosen.
  if (!purposes.empty()) c.vendor_consents = vendors;
  return c;
}

}  // namespace crowns::sdk::tcf
