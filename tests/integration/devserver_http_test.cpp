// The dev server's HTTP hosts in this process, on free ports, over a temporary account file.
// The app's forms are posted over loopback and every reply is read the way the app reads it:
// the record cut at ";", each key looked up by the first place its text occurs.
//
// [SECTION] Fixture and the app's reading rule
// [SECTION] Formats without sockets
// [SECTION] Pre-login query and public IP
// [SECTION] Sign-in, wallet check, device report
// [SECTION] Rates, withdrawal, referral, pending list, consents
// [SECTION] Forced answers, request log, admin checks
// [SECTION] Pages and offer walls
// [SECTION] Garbage and concurrency
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "devserver/accounts.hpp"
#include "devserver/http_controls.hpp"
#include "devserver/http_format.hpp"
#include "devserver/http_hosts.hpp"
#include "devserver/http_state.hpp"

#if defined(__SANITIZE_THREAD__)
// cpp-httplib comes as a shared library built without ThreadSanitizer. Its worker threads
// share function-local statics whose guarded first use TSan cannot see, so the memcpy and
// memcmp it intercepts inside that library report races that are not there. Accesses from
// this program's own code are still checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so*\n"; }
#endif

namespace crowns::devserver {
namespace {

using nlohmann::json;
using Form = std::vector<std::pair<std::string, std::string>>;

// The three constants stand for one account name of each kind: 40 hex digits after "0x", 48 base58
// characters, and an e-mail address. The e-mail carries a "+" on purpose, because a form body
// would turn a bare "+" into a space; form_encode has to send it as "%2B" for the account to be
// found again by kEmail.
constexpr std::string_view kEvm = "0x52908400098527886E0F7030069857D2E4169EE7";
// The length matters to the address table further down: it cuts this text to 40 characters, and to
// 47 with a "0" added, to get two near misses that must not count as an Enjin address.
constexpr std::string_view kEnjin = "efGeb9QfXhe5f1vXHcFDnXbvcXShxAFhAxaRp1jr5Bqe3Lr2";
constexpr std::string_view kEmail = "player+one@example.com";

// ---------------------------------------------------------------------------------------------
// [SECTION] Fixture and the app's reading rule
// ---------------------------------------------------------------------------------------------

// The client's lookup: the text after the first occurrence of the key, anywhere, up to the
// next "|". A missing key starts at (length of the key - 1); a start past the end fails.
std::optional<std::string> GetDataValue(std::string_view data, std::string_view key) {
  // The search takes any occurrence, so a key that is the tail of a longer one can land in the
  // wrong entry: in "lifetime_crowns:9|crowns:5" a lookup of "crowns:" finds position 9 and
  // returns "9", not "5".
  const auto found = data.find(key);
  // The signed type is needed for the -1 of a missing key. With "vpn:" and the record
  // "response:failed" the start becomes -1 + 4 = 3 and the result is "ponse:failed", so a missing
  // key mostly gives wrong text instead of no value.
  const std::ptrdiff_t p = found == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(found);
  const std::ptrdiff_t start = p + static_cast<std::ptrdiff_t>(key.size());
  // A start equal to the size is still allowed and gives an empty string; only a start beyond it
  // gives no value. An empty record therefore has no value for "id:", since -1 + 3 = 2 is past its
  // end.
  if (start > static_cast<std::ptrdiff_t>(data.size())) return std::nullopt;
  std::string_view rest = data.substr(static_cast<std::size_t>(start));
  // For the last entry of a record find returns npos, and substr then takes everything that is
  // left.
  return std::string(rest.substr(0, rest.find('|')));
}

// A body without ";" comes back whole, by the same npos rule, so plain answers such as
// "wrong_version" pass through unchanged.
std::string first_piece(std::string_view body) { return std::string(body.substr(0, body.find(';'))); }

// Reads a key of a reply as the app would, as an integer or a decimal.
std::optional<std::int64_t> read_int(std::string_view body, std::string_view key) {
  // v owns its text for the rest of the function, so the pointers handed to from_chars stay valid.
  const auto v = GetDataValue(first_piece(body), key);
  if (!v) return std::nullopt;
  std::int64_t n = 0;
  const auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The second condition demands that the number fill the whole value: "5x" or "1.5" is no
  // integer. An empty value, a leading "+" or space, and a number too large for 64 bits fail as
  // well. This is what turns the stray text GetDataValue returns for a missing key into "no
  // value".
  if (ec != std::errc{} || p != v->data() + v->size()) return std::nullopt;
  return n;
}
std::optional<double> read_double(std::string_view body, std::string_view key) {
  const auto v = GetDataValue(first_piece(body), key);
  // The empty case needs its own check. strtod consumes nothing of an empty text, so its end
  // pointer would equal the end of the string and the value would pass as 0.
  if (!v || v->empty()) return std::nullopt;
  char* end = nullptr;
  const std::string s = *v;
  const double d = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return d;
}

// True when the key's first occurrence is its own entry: at the start or after a "|".
bool read_at_own_entry(std::string_view record, std::string_view key) {
  const auto p = record.find(key);
  // Position 0 is tested first, so record[p - 1] is never read before the start of the record. In
  // "lifetime_crowns:9|crowns:5" the first "crowns:" is at 9, after "_", so the answer is false
  // although the record does hold the entry.
  return p != std::string_view::npos && (p == 0 || record[p - 1] == '|');
}

// The app's form encoding: unreserved bytes as they are, a space as "+", the rest "%XX".
std::string form_encode(const Form& fields) {
  std::string out;
  const auto enc = [&](std::string_view s) {
    // The bytes are taken as unsigned char because isalnum must not be given a negative value, and
    // because the shift below would otherwise give a negative index into hex for bytes from 0x80
    // up.
    for (const unsigned char ch : s) {
      if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
        out += static_cast<char>(ch);
      } else if (ch == ' ') {
        out += '+';
      } else {
        constexpr char hex[] = "0123456789ABCDEF";
        out += '%';
        // The high four bits come first, then the low four: "@" is 0x40 and becomes "%40", "+" is
        // 0x2B and becomes "%2B".
        out += hex[ch >> 4];
        out += hex[ch & 15];
      }
    }
  };
  // Form is a vector of pairs, so the fields leave in the order the caller wrote them and a name
  // may occur twice. The request log test compares that order.
  for (const auto& [name, value] : fields) {
    // After the first field out holds at least its "=", even when name and value are both empty,
    // so the separator is missing only before the first field.
    if (!out.empty()) out += '&';
    enc(name);
    out += '=';
    enc(value);
  }
  return out;
}

constexpr const char* kFormType = "application/x-www-form-urlencoded; charset=UTF-8";

// The request helpers set status to -1 when no HTTP reply arrived at all, which no real status can
// equal. A reply that arrived with an empty body keeps its own status and an empty text.
struct Reply {
  int status = 0;
  std::string body;
};

class DevserverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs of this program apart, and the counter keeps the tests of
    // one run apart, so each test begins with an empty directory of its own and a new account
    // file.
    dir_ = std::filesystem::temp_directory_path() /
           ("crowns-http-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    const std::string db = (dir_ / "accounts.sqlite").string();
    std::string error;
    store_ = AccountStore::open(db, error);
    ASSERT_TRUE(store_) << error;
    // Both objects open the same database file. That link is visible in the consent test, where
    // removing an account through store_ also ends the consent row read through state_.
    state_ = HttpState::open(db, error);
    ASSERT_TRUE(state_) << error;
    // The hosts work on the very store_, state_ and controls_ that the tests change directly, so a
    // profile set on controls_ shows in the next reply. The log callback may run on a server
    // thread while the test reads log_, hence the lock here and at each place that looks into
    // log_.
    hosts_ = std::make_unique<HttpHosts>(*store_, *state_, controls_, [this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_.emplace_back(line);
    });
    // Port 0 lets the system choose a free port for each of the three hosts; port() asks for the
    // chosen numbers afterwards. An engaged result is the error text, so false means success.
    const auto e = hosts_->start("127.0.0.1", 0, 0, 0);
    ASSERT_FALSE(e) << *e;
    // The admin routes get a server of their own, apart from the three hosts, but over the same
    // controls_. A change posted there and one made by a direct call on controls_ therefore act on
    // the same state.
    admin_ = std::make_unique<httplib::Server>();
    mount_http_admin(*admin_, controls_);
    // Binding is done before the thread starts, so the port number is known here and the thread
    // has only the listening loop to run.
    admin_port_ = admin_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(admin_port_, 0);
    // The wait that follows holds the test back until the server reports that it is running, so
    // neither a request nor the stop() in TearDown can come before it has started.
    admin_thread_ = std::thread([this] { admin_->listen_after_bind(); });
    while (!admin_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void TearDown() override {
    // GoogleTest calls TearDown even when an ASSERT in SetUp failed, so every part may still be
    // missing. The thread is joinable only if SetUp got as far as starting it, and destroying it
    // unjoined would end the program.
    if (admin_thread_.joinable()) {
      admin_->stop();
      admin_thread_.join();
    }
    // The order is the reverse of SetUp: the hosts stop first because their threads use the state,
    // the store and the log, and the directory goes last, when the database has been closed.
    if (hosts_) hosts_->stop();
    hosts_.reset();
    state_.reset();
    store_.reset();
    std::error_code ec;
    // The overload with an error code is used so that a failed removal does not throw out of
    // TearDown.
    std::filesystem::remove_all(dir_, ec);
  }

  int port(HttpHost h) const {
    // The ports differ in each test because the system picks them, so they are asked for on every
    // call and not kept as constants.
    return h == HttpHost::api ? hosts_->api_port() : h == HttpHost::web ? hosts_->web_port() : hosts_->web2_port();
  }

  Reply post_raw(HttpHost h, const std::string& path, const std::string& body, const char* type) {
    // Each call has its own client and thus its own connection. That lets several threads use
    // these helpers at once, as the concurrency test does, with no client shared between them.
    httplib::Client cli("127.0.0.1", port(h));
    const auto res = cli.Post(path.c_str(), body, type);
    if (!res) return {-1, "no answer"};
    return {res->status, res->body};
  }
  Reply post(HttpHost h, const std::string& path, const Form& fields) {
    return post_raw(h, path, form_encode(fields), kFormType);
  }
  Reply api(const std::string& path, const Form& fields) { return post(HttpHost::api, path, fields); }
  Reply get(HttpHost h, const std::string& target) {
    httplib::Client cli("127.0.0.1", port(h));
    const auto res = cli.Get(target.c_str());
    if (!res) return {-1, "no answer"};
    return {res->status, res->body};
  }
  Reply admin_post(const std::string& path, const httplib::Params& params) {
    // httplib::Params is a map ordered by name, so the order in which a test writes admin fields
    // is not the order in which they are sent. Tests that care about order use Form and post().
    httplib::Client cli("127.0.0.1", admin_port_);
    const auto res = cli.Post(path.c_str(), params);
    if (!res) return {-1, "no answer"};
    return {res->status, res->body};
  }
  json admin_get(const std::string& target) {
    httplib::Client cli("127.0.0.1", admin_port_);
    const auto res = cli.Get(target.c_str());
    // A missing answer or any status but 200 becomes a null value, whose size is 0. A caller that
    // expects entries therefore fails on its size check instead of on an exception.
    if (!res || res->status != 200) return json();
    // With exceptions turned off in the last argument, a body that is not JSON gives a discarded
    // value and does not throw.
    return json::parse(res->body, nullptr, false);
  }

  // The app's sign-in form, fields in its order.
  Reply sign_in(std::string_view wallet, std::string_view version = "45", std::string_view device = "device-1") {
    // The form names only "EVM" or "unknown", so for an Enjin address or an e-mail the "chain:" in
    // the reply must come from the server's own decision and cannot be an echo of this field.
    const std::string chain = http::is_evm_address(wallet) ? "EVM" : "unknown";
    return api("/unityZIBFaucet_login.php", {{"wallet", std::string(wallet)},
                                             {"version", std::string(version)},
                                             {"chain", chain},
                                             {"geo", "GB"},
                                             {"device_id", std::string(device)}});
  }
  Reply prelogin(std::string_view device, std::string_view geo = "-") {
    // A geo of "-" stands for a device that has no region yet; the reply then carries the server's
    // default, "GB", while a real region such as "FR" is sent back as it came.
    return api("/unityZIBFaucet_cookiedata2.php",
               {{"auto_refer", "0"}, {"geo", std::string(geo)}, {"device_id", std::string(device)}});
  }

  std::filesystem::path dir_;
  // Static, because GoogleTest builds a new fixture object for each test and a plain member would
  // start at 0 every time.
  static inline int counter_ = 0;
  std::unique_ptr<AccountStore> store_;
  std::unique_ptr<HttpState> state_;
  HttpControls controls_;
  // log_mutex_ and log_ are declared after hosts_ and so would be destroyed before it. TearDown
  // resets hosts_ explicitly, so no host thread is left that could call the log callback by then.
  std::unique_ptr<HttpHosts> hosts_;
  std::unique_ptr<httplib::Server> admin_;
  std::thread admin_thread_;
  int admin_port_ = 0;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// ---------------------------------------------------------------------------------------------
// [SECTION] Formats without sockets
// ---------------------------------------------------------------------------------------------

TEST(DevserverHttpFormat, ReplyRecordFindsAKeyThatAnEarlierEntryWouldShadow) {
  // misread_key() applies the client's rule to the record being built and names a key whose first
  // occurrence is not its own entry. Here "crowns:" is found at 0 and "lifetime_crowns:" at 9,
  // right after the "|", so nothing is misread.
  http::ReplyRecord good;
  good.decimal("crowns:", 5).decimal("lifetime_crowns:", 9);
  EXPECT_FALSE(good.misread_key());
  EXPECT_EQ(good.str(), "crowns:5|lifetime_crowns:9");

  // The same two entries the other way round: "crowns:" is first found inside "lifetime_crowns:"
  // and the client would read 9 where 5 was meant.
  http::ReplyRecord shadowed;
  shadowed.decimal("lifetime_crowns:", 9).decimal("crowns:", 5);
  EXPECT_EQ(shadowed.misread_key(), "crowns:");

  // Shadowing can come from a value too. The client would find "vpn:" inside the geo text and read
  // 1, although the record's own entry says 0.
  http::ReplyRecord in_value;
  in_value.text("geo:", "vpn:1").integer("vpn:", 0);
  EXPECT_EQ(in_value.misread_key(), "vpn:");

  // "|" and ";" separate entries and records, so they are dropped from a text value: "x|y;z"
  // becomes "xyz" and the following entry still starts where it should.
  http::ReplyRecord cut;
  cut.text("a:", "x|y;z").text("b:", "1");
  EXPECT_EQ(cut.str(), "a:xyz|b:1");
}

TEST(DevserverHttpFormat, FormFieldsKeepTheirOrderAndSurviveBrokenEscapes) {
  // Of the seven pieces between the "&" signs one is empty and is skipped, which leaves six.
  // "flag" has no "=" and gets an empty value, "=v" keeps an empty name, and the broken escapes
  // "%ZZ" and "%4" stay as they are.
  const auto f = http::parse_form("wallet=a%2Bb%40x.com&version=45&&flag&=v&bad=%ZZ%4&wallet=second");
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].name, "wallet");
  EXPECT_EQ(f[0].value, "a+b@x.com");
  EXPECT_EQ(f[1].value, "45");
  EXPECT_EQ(f[2].name, "flag");
  EXPECT_EQ(f[2].value, "");
  EXPECT_EQ(f[3].name, "");
  EXPECT_EQ(f[4].value, "%ZZ%4");
  EXPECT_EQ(*http::find_field(f, "wallet"), "a+b@x.com");  // the first one counts
  // Empty pieces must not use up the limit on fields: after 5000 separators the one real field is
  // still found.
  EXPECT_EQ(http::parse_form(std::string(5000, '&') + "a=1").size(), 1u);
  EXPECT_EQ(http::parse_form(std::string(1000, 'x') + std::string(600, '&'), 256).size(), 1u);
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "k=v&";
  // A thousand fields are cut to 256 when the caller names no limit, so a long body cannot grow
  // the list without end.
  EXPECT_EQ(http::parse_form(many).size(), 256u);
}

TEST(DevserverHttpFormat, NumbersAndAddressKinds) {
  struct IntCase {
    std::string_view text;
    std::optional<std::int32_t> value;
  };
  // The pair around 2147483647 marks the upper end of the 32-bit range: the next number gives no
  // value instead of wrapping. One sign is accepted, two are not, and the whole text has to be the
  // number, so a leading space or "1.5" is refused.
  for (const auto& c : std::vector<IntCase>{{"45", 45},
                                            {"+7", 7},
                                            {"-3", -3},
                                            {"2147483647", 2147483647},
                                            {"2147483648", std::nullopt},
                                            {"", std::nullopt},
                                            {"+-1", std::nullopt},
                                            {" 1", std::nullopt},
                                            {"1.5", std::nullopt},
                                            {"abc", std::nullopt}}) {
    EXPECT_EQ(http::parse_int32(c.text), c.value) << c.text;
  }
  // An id is a positive number: zero and negatives are refused, and so is a row of nines beyond
  // the signed 64-bit range.
  EXPECT_EQ(http::parse_id("4711"), 4711);
  EXPECT_FALSE(http::parse_id("0"));
  EXPECT_FALSE(http::parse_id("-1"));
  EXPECT_FALSE(http::parse_id("9999999999999999999"));
  // The replies need the short form that reads back as the same number, with an exponent only for
  // very large or very small values.
  EXPECT_EQ(http::decimal(0.0005), "0.0005");
  EXPECT_EQ(http::decimal(750000), "750000");
  EXPECT_EQ(http::decimal(1e20), "1e+20");
  EXPECT_EQ(http::decimal(-2.5e-9), "-2.5e-09");
  // Infinity is written as "0", since "inf" in a reply would not be a figure the client can use.
  EXPECT_EQ(http::decimal(std::numeric_limits<double>::infinity()), "0");

  struct KindCase {
    std::string text;
    bool evm, enjin, email;
  };
  // No row has more than one kind set, as a sign-in must settle on a single one. The near misses
  // each break one thing: the capital "X" of the prefix, the length, one character outside base58,
  // no dot after the "@", a space, and nothing before the "@".
  for (const auto& c : std::vector<KindCase>{
           {std::string(kEvm), true, false, false},
           {std::string(kEvm.substr(2)), true, false, false},
           {"0X52908400098527886E0F7030069857D2E4169EE7", false, false, false},
           {std::string(kEnjin), false, true, false},
           {std::string(kEnjin.substr(0, 40)), false, false, false},
           {std::string(kEnjin.substr(0, 47)) + "0", false, false, false},  // "0" is not base58
           {std::string(kEmail), false, false, true},
           {"a@b", false, false, false},
           {"a b@x.com", false, false, false},
           {"@x.com", false, false, false},
       }) {
    EXPECT_EQ(http::is_evm_address(c.text), c.evm) << c.text;
    EXPECT_EQ(http::looks_like_enjin_address(c.text), c.enjin) << c.text;
    EXPECT_EQ(http::looks_like_email(c.text), c.email) << c.text;
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Pre-login query and public IP
// ---------------------------------------------------------------------------------------------

const std::vector<std::string>& prelogin_keys() {
  // The list is built on the first call and then shared: 11 named keys, ten status and ten count
  // keys for 7851 to 7860, and two at the end, 33 in all.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = {"referrer:", "advert1:", "advert2:", "advert3:", "advert4:", "geo:",
                                  "version:",  "vpn:",     "relay:",   "tor:",     "proxy:"};
    for (int p = 7851; p <= 7860; ++p) k.push_back(std::to_string(p) + "status:");
    for (int p = 7851; p <= 7860; ++p) k.push_back(std::to_string(p) + "count:");
    k.push_back("heuristics:");
    k.push_back("ipaddress:");
    return k;
  }();
  return keys;
}

TEST_F(DevserverHttp, PreLoginCarriesEveryKeyWithTheDevicesOwnProfile) {
  // Two layers are set up: values for all devices, and values for "dev-vpn" alone. An engaged
  // result from set_profile is an error, so ASSERT_FALSE means the change was taken.
  ASSERT_FALSE(controls_.set_profile(ProfileScope::all, "", {{"version", "40"}, {"advert2", "9"}}));
  ASSERT_FALSE(controls_.set_profile(ProfileScope::device, "dev-vpn",
                                     {{"vpn", "1"},
                                      {"proxy", "6"},
                                      {"7853status", "0"},
                                      {"7854count", "250"},
                                      {"advert1", "7"},
                                      {"heuristics", "3"},
                                      {"referrer", "11811"}}));

  const Reply flagged = prelogin("dev-vpn");
  ASSERT_EQ(flagged.status, 200) << flagged.body;
  for (const auto& key : prelogin_keys()) {
    EXPECT_TRUE(read_at_own_entry(flagged.body, key)) << key << " in " << flagged.body;
    // These two values are texts, a region and an address, so read_int would refuse them; every
    // other key must read as a whole integer.
    if (key != "geo:" && key != "ipaddress:") {
      EXPECT_TRUE(read_int(flagged.body, key)) << key;
    }
  }
  EXPECT_EQ(read_int(flagged.body, "vpn:"), 1);
  EXPECT_EQ(read_int(flagged.body, "proxy:"), 6);
  EXPECT_EQ(read_int(flagged.body, "relay:"), 0);
  // The expected figures come from three places: 40 and advert2's 9 from the values for all, vpn
  // and advert1's 7 from the device, and 50 for advert3 or 1 for 7852status from the defaults,
  // which no profile here touches.
  EXPECT_EQ(read_int(flagged.body, "version:"), 40);
  EXPECT_EQ(read_int(flagged.body, "advert1:"), 7);
  EXPECT_EQ(read_int(flagged.body, "advert2:"), 9);
  EXPECT_EQ(read_int(flagged.body, "advert3:"), 50);
  EXPECT_EQ(read_int(flagged.body, "7853status:"), 0);
  EXPECT_EQ(read_int(flagged.body, "7852status:"), 1);
  EXPECT_EQ(read_int(flagged.body, "7854count:"), 250);
  EXPECT_EQ(read_int(flagged.body, "heuristics:"), 3);
  EXPECT_EQ(GetDataValue(flagged.body, "referrer:"), "11811");
  EXPECT_EQ(GetDataValue(flagged.body, "geo:"), "GB");  // "-" sent: the server's default
  EXPECT_EQ(GetDataValue(flagged.body, "ipaddress:"), "127.0.0.1");

  // Another device sees only what is set for all; a region the device keeps comes back.
  const Reply clean = prelogin("dev-clean", "FR");
  EXPECT_EQ(read_int(clean.body, "vpn:"), 0);
  EXPECT_EQ(read_int(clean.body, "advert1:"), 50);
  EXPECT_EQ(read_int(clean.body, "7853status:"), 1);
  EXPECT_EQ(read_int(clean.body, "version:"), 40);
  EXPECT_EQ(GetDataValue(clean.body, "geo:"), "FR");

  // The in-play refresh sends two fields and reads its keys from the same reply.
  const Reply refresh = api("/unityZIBFaucet_cookiedata2.php", {{"geo", "GB"}, {"device_id", "dev-vpn"}});
  EXPECT_EQ(read_int(refresh.body, "vpn:"), 1);
  EXPECT_EQ(GetDataValue(refresh.body, "ipaddress:"), "127.0.0.1");

  // An empty device id is refused with 400 and does not fall back to the values for all devices.
  EXPECT_EQ(prelogin("").status, 400);
}

TEST_F(DevserverHttp, PublicIpServiceAndThePreLoginReportTheSameAddress) {
  const auto ip_of = [&](const Reply& r) {
    const auto j = json::parse(r.body, nullptr, false);
    // The "?" can never equal an expected address, so a reply that is not the right JSON shows up
    // as a plain mismatch.
    return j.is_object() && j.contains("ip") ? j["ip"].get<std::string>() : std::string("?");
  };
  EXPECT_EQ(ip_of(post(HttpHost::web, "/get_ip.php", {})), "127.0.0.1");

  // The address set here replaces the caller's own in two places at once, the service on the web
  // host and the "ipaddress:" of the pre-login reply on the api host.
  ASSERT_EQ(admin_post("/admin/http/public-ip", {{"ip", "203.0.113.7"}}).status, 200);
  EXPECT_EQ(ip_of(post(HttpHost::web, "/get_ip.php", {})), "203.0.113.7");
  EXPECT_EQ(GetDataValue(prelogin("dev-1").body, "ipaddress:"), "203.0.113.7");

  // A device's own address wins in the replies; the service still reports the public one.
  ASSERT_FALSE(controls_.set_profile(ProfileScope::device, "dev-1", {{"ipaddress", "198.51.100.2"}}));
  EXPECT_EQ(GetDataValue(prelogin("dev-1").body, "ipaddress:"), "198.51.100.2");
  EXPECT_EQ(ip_of(get(HttpHost::web, "/get_ip.php")), "203.0.113.7");

  EXPECT_EQ(admin_post("/admin/http/public-ip", {{"ip", "not-an-ip"}}).status, 400);
  // An empty address takes the override away again, and the service goes back to reporting where
  // the request came from, which over loopback is 127.0.0.1.
  ASSERT_EQ(admin_post("/admin/http/public-ip", {{"ip", ""}}).status, 200);
  EXPECT_EQ(ip_of(post(HttpHost::web, "/get_ip.php", {})), "127.0.0.1");
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Sign-in, wallet check, device report
// ---------------------------------------------------------------------------------------------

const std::vector<std::string_view> kSignInKeys = {"id:",
                                                   "chain:",
                                                   "audio:",
                                                   "video:",
                                                   "audiomob:",
                                                   "gadsme:",
                                                   "odeeo:",
                                                   "first_login:",
                                                   "crowns:",
                                                   "lifetime_crowns:",
                                                   "referral_count:",
                                                   "referral_crowns:",
                                                   "crowns_per_ad:",
                                                   "crowns_per_video:",
                                                   "all_consents:",
                                                   "l_audiomob:",
                                                   "l_odeeo:",
                                                   "l_gadsme:",
                                                   "vpn:",
                                                   "relay:",
                                                   "tor:",
                                                   "proxy:",
                                                   "daily_limit:",
                                                   "daily_pool:",
                                                   "audiomob_crowns:",
                                                   "odeeo_crowns:",
                                                   "gadsme_crowns:",
                                                   "ipaddress:"};

TEST_F(DevserverHttp, SignInReportsTheAccountUnderEveryKeyInTheOrderTheLookupNeeds) {
  // An account whose figures differ key by key, so that a shadowed key reads wrong.
  const auto first = store_->login(kEvm, LoginDetails{"45", "0", "device-1", "GB", "127.0.0.1", ""});
  ASSERT_TRUE(first);
  // Two audiomob credits and one odeeo credit give network counts of 2 and 1 and the "audio:"
  // total of 3. The withdrawal between them makes the balance differ from the lifetime total; were
  // they equal, a "crowns:" read out of "lifetime_crowns:" would go unnoticed.
  ASSERT_TRUE(store_->credit_advert(first->id, "audiomob"));
  ASSERT_TRUE(store_->credit_advert(first->id, "audiomob"));
  ASSERT_TRUE(store_->withdraw_all(first->id, "MOXA"));
  ASSERT_TRUE(store_->credit_advert(first->id, "odeeo"));
  // The adverts get 7, 8 and 9 so that "l_audiomob:", "l_odeeo:" and "l_gadsme:" can be told
  // apart, both from one another and from the counts under "audiomob:", "odeeo:" and "gadsme:",
  // which are the tails of those keys.
  ASSERT_FALSE(controls_.set_profile(ProfileScope::wallet, std::string(kEvm),
                                     {{"advert1", "7"}, {"advert2", "8"}, {"advert3", "9"}, {"proxy", "3"}}));

  const Reply r = sign_in(kEvm);
  ASSERT_EQ(r.status, 200) << r.body;
  // This checks only the positions; "video:", for one, must come before "crowns_per_video:", which
  // ends in the same text. The values are compared below.
  for (const auto key : kSignInKeys) EXPECT_TRUE(read_at_own_entry(r.body, key)) << key << " in " << r.body;

  // The account is read after the sign-in, so the reply is compared with what the store holds at
  // that point and not with the copy taken by the first login.
  const auto a = store_->find(kEvm);
  ASSERT_TRUE(a);
  const Rates rates = store_->rates();
  EXPECT_EQ(read_int(r.body, "id:"), a->id);
  EXPECT_EQ(GetDataValue(r.body, "chain:"), "EVM");
  EXPECT_EQ(read_int(r.body, "audio:"), 3);
  EXPECT_EQ(read_int(r.body, "audiomob:"), 2);
  EXPECT_EQ(read_int(r.body, "odeeo:"), 1);
  EXPECT_EQ(read_int(r.body, "gadsme:"), 0);
  EXPECT_EQ(read_int(r.body, "first_login:"), 0);
  // The doubles are compared exactly, which works only if the reply writes enough digits to read
  // back as the same value.
  EXPECT_EQ(read_double(r.body, "crowns:"), a->crowns);
  EXPECT_EQ(read_double(r.body, "lifetime_crowns:"), a->lifetime_crowns);
  EXPECT_NE(a->crowns, a->lifetime_crowns);
  EXPECT_EQ(read_double(r.body, "crowns_per_ad:"), a->crowns_per_ad);
  EXPECT_EQ(read_double(r.body, "crowns_per_video:"), a->crowns_per_video);
  EXPECT_EQ(GetDataValue(r.body, "all_consents:"), "0");
  EXPECT_EQ(read_int(r.body, "l_audiomob:"), 7);
  EXPECT_EQ(read_int(r.body, "l_odeeo:"), 8);
  EXPECT_EQ(read_int(r.body, "l_gadsme:"), 9);
  EXPECT_EQ(read_int(r.body, "proxy:"), 3);
  EXPECT_EQ(read_int(r.body, "vpn:"), 0);
  EXPECT_EQ(read_double(r.body, "daily_pool:"), rates.get("daily_pool"));
  EXPECT_EQ(read_double(r.body, "audiomob_crowns:"), rates.network_crowns("audiomob"));
  EXPECT_EQ(read_double(r.body, "gadsme_crowns:"), rates.network_crowns("gadsme"));
  EXPECT_EQ(GetDataValue(r.body, "ipaddress:"), "127.0.0.1");
  EXPECT_EQ(a->device_id, "device-1");
}

TEST_F(DevserverHttp, SignInDecidesTheKindAndRefusesOldVersionsAndUnusableTexts) {
  struct Case {
    std::string_view wallet;
    std::string_view chain;
  };
  for (const auto& c : std::vector<Case>{{kEvm, "EVM"}, {kEnjin, "enjin"}, {kEmail, "email"}}) {
    const Reply r = sign_in(c.wallet);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(GetDataValue(r.body, "chain:"), c.chain);
    // The first sign-in creates the account and says 1; the same wallet again finds it and says 0.
    EXPECT_EQ(read_int(r.body, "first_login:"), 1) << c.wallet;
    EXPECT_EQ(read_int(sign_in(c.wallet).body, "first_login:"), 0) << c.wallet;
  }
  EXPECT_EQ(store_->find(kEnjin)->is_enjin, 1);

  const Reply junk = sign_in("hello");
  EXPECT_EQ(junk.status, 400);
  EXPECT_FALSE(read_int(junk.body, "id:"));  // the app stops at its first key
  EXPECT_FALSE(store_->find("hello"));

  // A floor above the app's version, for all devices or only one, and a version that is
  // no number: exactly "wrong_version", with no account touched.
  ASSERT_FALSE(controls_.set_profile(ProfileScope::device, "old-phone", {{"version", "46"}}));
  // The floor of 46 belongs to "old-phone" alone, and 45 is below it. The next line signs in from
  // the default device, so there it is the version text itself that is refused.
  EXPECT_EQ(sign_in("new@example.com", "45", "old-phone").body, "wrong_version");
  EXPECT_EQ(sign_in("new@example.com", "abc").body, "wrong_version");
  EXPECT_FALSE(store_->find("new@example.com"));
  // A version equal to the floor is enough, and the same address that was refused before is now
  // accepted.
  EXPECT_EQ(sign_in("new@example.com", "46", "old-phone").status, 200);

  EXPECT_EQ(api("/unityZIBFaucet_login.php", {{"wallet", std::string(kEvm)}}).status, 400);
}

TEST_F(DevserverHttp, WalletCheckAnswersSuccessForEnjinWalletsOnly) {
  // The "enjin" profile value overrules the shape of the text in both directions: an e-mail set to
  // 1 passes, and an address set to 0 fails.
  ASSERT_FALSE(controls_.set_profile(ProfileScope::wallet, "vip@example.com", {{"enjin", "1"}}));
  ASSERT_FALSE(controls_.set_profile(ProfileScope::wallet, std::string(kEnjin.substr(1)), {{"enjin", "0"}}));
  struct Case {
    std::string wallet;
    std::string body;
  };
  for (const auto& c : std::vector<Case>{{std::string(kEnjin), "response:success"},
                                         {std::string(kEmail), "response:failed"},
                                         {std::string(kEvm), "response:failed"},
                                         {"vip@example.com", "response:success"},
                                         {std::string(kEnjin.substr(1)), "response:failed"}}) {
    const Reply r = post(HttpHost::web2, "/unityEE_wallet_checker.php", {{"wallet", c.wallet}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body) << c.wallet;
    // The body is also read by the client's rule, so that the test holds for what the app would
    // conclude and not only for the raw text.
    EXPECT_EQ(GetDataValue(first_piece(r.body), "response:") == "success", c.body == "response:success");
  }
  EXPECT_EQ(post(HttpHost::web2, "/unityEE_wallet_checker.php", {}).status, 400);
}

TEST_F(DevserverHttp, DeviceReportAnswersTheRiskFiguresOfTheAccount) {
  const auto id = read_int(sign_in(kEvm).body, "id:");
  ASSERT_TRUE(id);
  // accountId travels as a string, not as a number; the variants further down change one field
  // each of this valid report.
  const json report = {{"accountId", std::to_string(*id)},
                       {"app_name", "com.crowns.rewards"},
                       {"signals", {{"platform", "linux"}, {"debugger", false}}}};
  const auto risk = [](const Reply& r) {
    const auto j = json::parse(r.body, nullptr, false);
    // The pair of -1 stands for a reply without risk figures and cannot match the expected scores.
    if (!j.is_object() || !j.contains("risk")) return std::pair<int, int>{-1, -1};
    return std::pair<int, int>{j["risk"]["score"].get<int>(), j["risk"]["threshold"].get<int>()};
  };
  const Reply plain = post_raw(HttpHost::api, "/device_data.php", report.dump(), "application/json");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(risk(plain), (std::pair<int, int>{10, 75}));

  // The profile is keyed by wallet while the report names only the account id, so the server must
  // go from the id to its wallet before it can find the 90. The threshold is not set and stays at
  // 75.
  ASSERT_FALSE(controls_.set_profile(ProfileScope::wallet, std::string(kEvm), {{"risk_score", "90"}}));
  EXPECT_EQ(risk(post_raw(HttpHost::api, "/device_data.php", report.dump(), "application/json")),
            (std::pair<int, int>{90, 75}));

  struct Bad {
    std::string body;
    int status;
  };
  json unknown = report;
  unknown["accountId"] = "999999";
  json no_signals = report;
  no_signals.erase("signals");
  json bad_id = report;
  bad_id["accountId"] = "12abc";
  // Malformed reports get 400 and a well-formed one for an account that does not exist gets 404.
  // "12abc" belongs to the first group: an id must be a number to its end, and the leading 12 is
  // not used.
  for (const auto& b : std::vector<Bad>{{"not json", 400},
                                        {"[]", 400},
                                        {"", 400},
                                        {"{\"accountId\":", 400},
                                        {no_signals.dump(), 400},
                                        {bad_id.dump(), 400},
                                        {unknown.dump(), 404}}) {
    EXPECT_EQ(post_raw(HttpHost::api, "/device_data.php", b.body, "application/json").status, b.status) << b.body;
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Rates, withdrawal, referral, pending list, consents
// ---------------------------------------------------------------------------------------------

TEST_F(DevserverHttp, RatesAndWithdrawalPayTheWholeBalanceInTheCurrencysUnits) {
  ASSERT_EQ(sign_in(kEvm).status, 200);
  const Rates rates = store_->rates();
  const Form form = {{"wallet", std::string(kEvm)}, {"currency", "MOXA"}};
  const Reply r = api("/unityZIBFaucet_get_rates.php", form);
  ASSERT_EQ(r.status, 200) << r.body;
  for (const char* name : {"zib_value", "bnb_value", "enj_value", "frond_value", "mirefall_value", "skyloom_value",
                           "zib_available", "bnb_available", "enj_available", "frond_available"}) {
    // The ":" is added here because the names in the loop are also the store's own names for the
    // rates; one list serves both sides of the comparison.
    EXPECT_EQ(read_double(r.body, std::string(name) + ":"), rates.get(name)) << name;
  }
  EXPECT_EQ(api("/unityZIBFaucet_get_rates.php", {{"wallet", "nobody@example.com"}, {"currency", ""}}).status, 404);

  // Below one dollar nothing is paid out.
  const auto a = store_->find(kEvm);
  const Reply low = api("/unityZIBFaucet_request_withdraw.php", form);
  EXPECT_EQ(read_double(low.body, "receivable:"), 0.0);
  EXPECT_EQ(GetDataValue(low.body, "response:"), "balance_too_low");

  // One credit is now worth 20000 crowns, which the next withdrawal pays as 2 dollars: 10000
  // crowns make one dollar. The amount received is those dollars divided by the price of one unit.
  ASSERT_TRUE(store_->set_network_crowns("audiomob", 20000));
  ASSERT_TRUE(store_->credit_advert(a->id, "audiomob"));
  const Reply moxa = api("/unityZIBFaucet_request_withdraw.php", form);
  EXPECT_EQ(read_double(moxa.body, "receivable:"), 2.0 / rates.get("zib_value"));
  EXPECT_EQ(store_->find(kEvm)->crowns, 0.0);

  // Two more credits make 40000 crowns, or 4 dollars. "receivable:" holds the units of the
  // currency and "receivable2:" the dollars. This request follows the MOXA one at once and is
  // still booked, so a withdrawal in another currency does not count as a repeat.
  ASSERT_TRUE(store_->credit_advert(a->id, "audiomob"));
  ASSERT_TRUE(store_->credit_advert(a->id, "audiomob"));
  const Reply drams =
      api("/unityZIBFaucet_request_withdraw.php", {{"wallet", std::string(kEvm)}, {"currency", "MF_DRAMS"}});
  EXPECT_EQ(read_double(drams.body, "receivable:"), 4.0 / rates.get("mirefall_value"));
  EXPECT_EQ(read_double(drams.body, "receivable2:"), 4.0);

  EXPECT_EQ(api("/unityZIBFaucet_request_withdraw.php", {{"wallet", std::string(kEvm)}, {"currency", "GOLD"}}).status,
            400);
}

// The same withdrawal posted again within the window (the app's reply was lost) gets the
// first answer and books nothing; a refusal books nothing, so it is no first answer.
TEST_F(DevserverHttp, AWithdrawalPostedAgainWithinTheWindowGetsTheFirstAnswer) {
  // The server's threads read the clock while this one moves it.
  using Clock = std::chrono::steady_clock;
  // The count is atomic because the test moves it while server threads read it.
  std::atomic<Clock::rep> now{Clock::now().time_since_epoch().count()};
  // The lambda refers to the local variable now, so no request may reach the store's clock once
  // the test body has ended.
  store_->set_clock([&] { return Clock::time_point(Clock::duration(now.load())); });
  ASSERT_EQ(sign_in(kEvm).status, 200);
  const auto id = store_->find(kEvm)->id;
  const Form form = {{"wallet", std::string(kEvm)}, {"currency", "MF_DRAMS"}};
  // This refusal comes first on purpose: if it were remembered as the first answer, the posts
  // below would get "balance_too_low" back.
  EXPECT_EQ(GetDataValue(api("/unityZIBFaucet_request_withdraw.php", form).body, "response:"), "balance_too_low");
  // 60000 crowns are 6 dollars, the figure that "receivable2:" must show below.
  ASSERT_TRUE(store_->set_figures(id, {{"crowns", 60000}}));
  // A lost reply: the withdrawal is booked, the app gets an empty body.
  ASSERT_EQ(
      admin_post("/admin/http/force", {{"path", "/unityZIBFaucet_request_withdraw.php"}, {"answer", "lost"}}).status,
      200);
  // Unlike an "empty" forced answer, "lost" lets the endpoint run: the body is empty, yet the
  // balance has gone to 0.
  EXPECT_EQ(api("/unityZIBFaucet_request_withdraw.php", form).body, "");
  EXPECT_EQ(store_->find(kEvm)->crowns, 0.0);
  // The balance is already 0, so a fresh withdrawal would be refused; the success with 6 dollars
  // can only be the answer kept from the lost request.
  const Reply first = api("/unityZIBFaucet_request_withdraw.php", form);
  EXPECT_EQ(GetDataValue(first.body, "response:"), "success");
  EXPECT_EQ(read_double(first.body, "receivable2:"), 6.0);
  // New crowns are put in before the repeat, since with a balance of 0 a second booking would
  // leave no trace.
  ASSERT_TRUE(store_->set_figures(id, {{"crowns", 20000}}));
  // The clock stands at 59 seconds after the first booking, still within the window. Adding 2
  // later makes 61, which is outside it, and the same form is then a new withdrawal that pays the
  // 20000 crowns as 2 dollars.
  now += Clock::duration(std::chrono::seconds(59)).count();
  const Reply again = api("/unityZIBFaucet_request_withdraw.php", form);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(store_->find(kEvm)->crowns, 20000.0) << "nothing booked again";
  {
    std::lock_guard lock(log_mutex_);
    EXPECT_TRUE(std::ranges::any_of(
        log_, [](const std::string& l) { return l.find("duplicate withdrawal") != std::string::npos; }));
  }
  now += Clock::duration(std::chrono::seconds(2)).count();
  const Reply later = api("/unityZIBFaucet_request_withdraw.php", form);
  EXPECT_EQ(read_double(later.body, "receivable2:"), 2.0);
  EXPECT_EQ(store_->find(kEvm)->crowns, 0.0);
}

TEST_F(DevserverHttp, ReferralCodesNameAnotherPlayerAndCountOnce) {
  const auto referrer = read_int(sign_in(kEvm).body, "id:");
  const auto own = read_int(sign_in(kEmail).body, "id:");
  // Both ids are needed: the referrer's is the valid code, and the player's own is a code that
  // must be refused.
  ASSERT_TRUE(referrer && own);
  const auto submit = [&](const std::string& code) {
    const Reply r = api("/unityZIBFaucet_submit_referral.php", {{"wallet", std::string(kEmail)}, {"code", code}});
    // The price is checked inside the helper, so refusals are held to the same rule as the
    // success: each reply carries "zib_value:".
    EXPECT_EQ(read_double(r.body, "zib_value:"), store_->rates().get("zib_value")) << r.body;
    return GetDataValue(r.body, "response:").value_or("?");
  };
  EXPECT_EQ(submit(std::to_string(*own)), "invalid_code");
  EXPECT_EQ(submit("abc"), "invalid_code");
  EXPECT_EQ(submit(""), "invalid_code");
  EXPECT_EQ(submit("999999"), "invalid_code");
  // GCC 12 at -O2 warns of an overlap (-Wrestrict) inside std::string's copy here, a
  // false positive of its inlining of libstdc++ (GCC bug 105651): the parts are separate.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  // Spaces around a code are ignored, and the check below shows that the stored code is the
  // trimmed one.
  EXPECT_EQ(submit(" " + std::to_string(*referrer) + " "), "success");
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  EXPECT_EQ(store_->find(kEmail)->referrer_code, std::to_string(*referrer));
  // The valid code fails the second time with an answer of its own, so the earlier invalid
  // attempts did not count as a referral but the successful one did.
  EXPECT_EQ(submit(std::to_string(*referrer)), "already_referred");
}

TEST_F(DevserverHttp, PendingListEndsEveryEntryAndConsentsReachTheNextSignIn) {
  const auto id = read_int(sign_in(kEvm).body, "id:");
  ASSERT_TRUE(id);
  const Form user = {{"user_id", std::to_string(*id)}};
  EXPECT_EQ(api("/unityZIBFaucet_pending_crowns.php", user).body, ";");  // none, but not empty

  ASSERT_TRUE(store_->add_pending(*id, "2024-03-01 10:15:00", 25.5, "pending"));
  ASSERT_TRUE(store_->add_pending(*id, "2024-03-02 08:00:00", 3, "reversed"));
  const Reply list = api("/unityZIBFaucet_pending_crowns.php", user);
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body.back(), ';');
  std::vector<std::string> entries;
  // Each round takes the text up to the next ";" and steps past it: for "A;B;" the starts are 0
  // and 2, and 4 is the size, which ends the loop without an empty entry after the last ";".
  for (std::size_t start = 0; start < list.body.size();) {
    const auto end = list.body.find(';', start);
    entries.push_back(list.body.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(entries.size(), 2u);
  // Only the end of the entry is compared, since it starts with a part this test does not know in
  // advance. The amounts show the number format: 25.5 keeps its fraction and 3 has none.
  EXPECT_TRUE(entries[0].ends_with("#2024-03-01 10:15:00#25.5#pending")) << entries[0];
  EXPECT_TRUE(entries[1].ends_with("#2024-03-02 08:00:00#3#reversed")) << entries[1];

  EXPECT_EQ(api("/unityZIBFaucet_pending_crowns.php", {{"user_id", "x1"}}).status, 400);
  EXPECT_EQ(api("/unityZIBFaucet_pending_crowns.php", {{"user_id", "999999"}}).status, 404);

  const auto consent = [&](std::string_view result) {
    return api("/unityZIBFaucet_set_consents.php", {{"user_id", std::to_string(*id)}, {"result", std::string(result)}});
  };
  EXPECT_EQ(consent("1").body, "response:success");
  EXPECT_EQ(GetDataValue(sign_in(kEvm).body, "all_consents:"), "1");
  // Result 1 is read back as "1" and result 2 as "0". The refused 3 is sent after the 2, and the
  // sign-in that follows must still say "0", so a bad result changes nothing.
  EXPECT_EQ(consent("2").status, 200);
  EXPECT_EQ(GetDataValue(sign_in(kEvm).body, "all_consents:"), "0");
  EXPECT_EQ(consent("3").status, 400);
  EXPECT_EQ(GetDataValue(sign_in(kEvm).body, "all_consents:"), "0");

  // The consent row goes with its account.
  ASSERT_TRUE(store_->remove(*id));
  // The store removes the account and the state is asked for the consent; the id finds nothing any
  // more.
  EXPECT_FALSE(state_->consent(*id));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Forced answers, request log, admin checks
// ---------------------------------------------------------------------------------------------

TEST_F(DevserverHttp, ForcedAnswersReplaceTheNextRequestsThenTheEndpointAnswersAgain) {
  const std::string path = "/unityZIBFaucet_cookiedata2.php";
  // The two calls queue up: the empty answer is good for two requests, the 500 for one.
  ASSERT_EQ(admin_post("/admin/http/force", {{"path", path}, {"answer", "empty"}, {"times", "2"}}).status, 200);
  ASSERT_EQ(admin_post("/admin/http/force", {{"path", path}, {"status", "500"}, {"body", "oops"}}).status, 200);
  // The list counts the queued entries, not the requests they cover, so it is 2 and not 3.
  EXPECT_EQ(admin_get("/admin/http/forced")[path].size(), 2u);
  EXPECT_EQ(prelogin("d").body, "");
  EXPECT_EQ(prelogin("d").body, "");
  const Reply five = prelogin("d");
  EXPECT_EQ(five.status, 500);
  EXPECT_EQ(five.body, "oops");
  // The fourth request finds the queue used up and gets the real record again.
  EXPECT_TRUE(read_int(prelogin("d").body, "version:"));

  ASSERT_EQ(
      admin_post("/admin/http/force", {{"path", "/unityZIBFaucet_login.php"}, {"answer", "wrong_version"}}).status,
      200);
  EXPECT_EQ(sign_in(kEvm).body, "wrong_version");
  EXPECT_FALSE(store_->find(kEvm));  // the endpoint did not run
  EXPECT_EQ(sign_in(kEvm).status, 200);

  ASSERT_EQ(admin_post("/admin/http/force", {{"path", "/get_ip.php"}, {"body", "{}"}, {"times", "always"}}).status,
            200);
  // With "always" the answer is not used up by requests; it stays until it is cleared, as the next
  // step does.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post(HttpHost::web, "/get_ip.php", {}).body, "{}");
  ASSERT_EQ(admin_post("/admin/http/force/clear", {{"path", "/get_ip.php"}}).status, 200);
  EXPECT_NE(post(HttpHost::web, "/get_ip.php", {}).body, "{}");

  for (const auto& bad : std::vector<httplib::Params>{{{"path", "nope"}},
                                                      {{"path", "/x"}, {"status", "99"}},
                                                      {{"path", "/x"}, {"times", "0"}},
                                                      {{"path", "/x"}, {"times", "many"}},
                                                      {{"path", "/x"}, {"answer", "teapot"}}}) {
    EXPECT_EQ(admin_post("/admin/http/force", bad).status, 400);
  }
  // The list must be empty at the end: the counted answers are spent, the permanent one is
  // cleared, and none of the refused requests left an entry behind.
  EXPECT_TRUE(admin_get("/admin/http/forced").empty());
}

TEST_F(DevserverHttp, RequestLogKeepsTheFormFieldsInTheOrderSent) {
  ASSERT_EQ(sign_in(kEvm).status, 200);
  ASSERT_EQ(admin_post("/admin/http/force", {{"path", "/unityZIBFaucet_login.php"}, {"answer", "empty"}}).status, 200);
  ASSERT_EQ(sign_in(kEmail).body, "");
  // A path that no route knows is logged as well, with its 404; the web2 filter below finds it.
  EXPECT_EQ(post(HttpHost::web2, "/no_such.php", {{"a", "1"}}).status, 404);

  const json log = admin_get("/admin/http/log?path=/unityZIBFaucet_login.php");
  ASSERT_EQ(log.size(), 2u) << log.dump();
  // The pairs are arrays inside an array because a JSON object would lose the order of the fields.
  // json::array is spelled out since a plain brace list of text pairs would be turned into an
  // object.
  const json expected =
      json::array({json::array({"wallet", kEvm}), json::array({"version", "45"}), json::array({"chain", "EVM"}),
                   json::array({"geo", "GB"}), json::array({"device_id", "device-1"})});
  EXPECT_EQ(log[0]["fields"], expected);
  EXPECT_EQ(log[0]["host"], "api");
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["status"], 200);
  EXPECT_FALSE(log[0]["forced"].get<bool>());
  // The log holds decoded values: the e-mail appears with its "+" and not as "%2B". The fields are
  // kept although the forced answer meant that the endpoint did not run.
  EXPECT_EQ(log[1]["fields"][0][1], kEmail);
  EXPECT_EQ(log[1]["fields"][1][0], "version");
  EXPECT_TRUE(log[1]["forced"].get<bool>());

  const json wrong = admin_get("/admin/http/log?host=web2");
  ASSERT_EQ(wrong.size(), 1u);
  EXPECT_EQ(wrong[0]["path"], "/no_such.php");
  EXPECT_EQ(wrong[0]["status"], 404);
  const std::uint64_t first = log[0]["seq"].get<std::uint64_t>();
  // "after" leaves out the entry with that number itself, so what remains is the forced sign-in
  // and the 404. The admin requests made in between are not in this log.
  EXPECT_EQ(admin_get("/admin/http/log?after=" + std::to_string(first)).size(), 2u);

  ASSERT_EQ(admin_post("/admin/http/log/clear", {}).status, 200);
  EXPECT_TRUE(controls_.requests().empty());
}

TEST_F(DevserverHttp, AdminProfileChangesAreCheckedWholeBeforeAnyApplies) {
  EXPECT_EQ(admin_post("/admin/http/profile", {{"scope", "device"}, {"key", "d1"}, {"vpn", "1"}}).status, 200);
  EXPECT_EQ(read_int(prelogin("d1").body, "vpn:"), 1);

  // The first case is the one that matters most: "relay" is valid and "version" is not, so
  // applying fields one by one would leave relay set. The others have an unknown key, no device
  // named, an unknown scope, a separator in a value, half an address, a flag that is no number, an
  // id past 7860, and nothing to set.
  for (const auto& bad :
       std::vector<httplib::Params>{{{"scope", "device"}, {"key", "d1"}, {"relay", "1"}, {"version", "abc"}},
                                    {{"scope", "device"}, {"key", "d1"}, {"vpm", "1"}},
                                    {{"scope", "device"}, {"vpn", "1"}},
                                    {{"scope", "planet"}, {"vpn", "1"}},
                                    {{"scope", "all"}, {"geo", "G|B"}},
                                    {{"scope", "all"}, {"ipaddress", "1.2.3"}},
                                    {{"scope", "all"}, {"enjin", "yes"}},
                                    {{"scope", "all"}, {"7861status", "0"}},
                                    {{"scope", "all"}}}) {
    EXPECT_EQ(admin_post("/admin/http/profile", bad).status, 400);
  }
  EXPECT_EQ(read_int(prelogin("d1").body, "relay:"), 0);
  // The stored profile lists only what was set for this scope and key, while the resolved view on
  // the next line shows the values that hold for the device.
  EXPECT_EQ(admin_get("/admin/http/profile?scope=device&key=d1"), (json{{"vpn", "1"}}));
  EXPECT_EQ(admin_get("/admin/http/resolved?device_id=d1")["vpn"], "1");

  ASSERT_EQ(admin_post("/admin/http/profile/clear", {{"scope", "device"}, {"key", "d1"}}).status, 200);
  EXPECT_EQ(read_int(prelogin("d1").body, "vpn:"), 0);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Pages and offer walls
// ---------------------------------------------------------------------------------------------

TEST_F(DevserverHttp, PagesAndOfferWallsNameThePlayerAndEscapeWhatTheyRepeat) {
  const auto id = read_int(sign_in(kEmail).body, "id:");
  ASSERT_TRUE(id);
  const std::string player = std::to_string(*id);
  // The app appends the wallet without escaping, so "+" arrives as it stands.
  const std::string wallet = std::string(kEmail);
  struct Case {
    HttpHost host;
    std::string target;
    int status;
  };
  // The id must come in the form each page expects, with "qzp_" for most and bare for myappfree,
  // and the wallet must belong to that id. Otherwise the page is 404, also when both are missing.
  for (const auto& c : std::vector<Case>{
           {HttpHost::api, "/theorem_load.php?uuid=qzp_" + player + "&wallet=" + wallet, 200},
           {HttpHost::api, "/cpxresearch_load.php?uuid=qzp_" + player + "&wallet=" + wallet, 200},
           {HttpHost::api, "/myappfree_load.php?uuid=" + player + "&wallet=" + wallet, 200},
           {HttpHost::web2, "/adscend_load.php?uuid=qzp_" + player + "&wallet=" + wallet, 200},
           {HttpHost::api, "/theorem_load.php?uuid=" + player + "&wallet=" + wallet, 404},
           {HttpHost::api, "/theorem_load.php?uuid=qzp_" + player + "&wallet=someone@else.com", 404},
           {HttpHost::api, "/theorem_load.php", 404},
           {HttpHost::web2, "/Faucet/" + player, 200},
           {HttpHost::web2, "/Faucet/abc", 404},
           {HttpHost::web, "/pages/", 200},
           {HttpHost::web, "/pages/eula", 200},
           {HttpHost::web, "/pages/password_reset", 200},
           {HttpHost::web, "/pages/store", 200},
           {HttpHost::web, "/pages/twitter/share?text=hi&url=x", 200},
           {HttpHost::web, "/pages/facebook/sharer.php?u=x", 200},
           {HttpHost::web, "/pages/skyloom/store", 200},
           {HttpHost::web, "/pages/nowhere", 404},
       }) {
    const Reply r = get(c.host, c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    // A 404 has to be an HTML page too, as these targets are opened as pages and not read as
    // records.
    EXPECT_NE(r.body.find("<html>"), std::string::npos) << c.target;
  }
  EXPECT_NE(get(HttpHost::api, "/theorem_load.php?uuid=qzp_" + player + "&wallet=" + wallet).body.find(player),
            std::string::npos);
  // The parameter arrives as "<script>" once its escapes are decoded. The page repeats it, so the
  // two checks below want the raw tag absent and the "&lt;" form present; the first alone would
  // also pass if the text were left out.
  const Reply video = get(HttpHost::web, "/pages/video_offer?sub=qzp_%3Cscript%3Ealert(1)%3C/script%3E");
  EXPECT_EQ(video.status, 200);
  EXPECT_EQ(video.body.find("<script>"), std::string::npos);
  EXPECT_NE(video.body.find("qzp_&lt;script&gt;"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Garbage and concurrency
// ---------------------------------------------------------------------------------------------

// Each host answers a request at once while 64 connections that send nothing are held
// open, and closes a silent connection after its header limit (2 s), giving its worker back.
TEST_F(DevserverHttp, SixtyFourIdleConnectionsDoNotStopAHostAnswering) {
  for (const HttpHost h : {HttpHost::api, HttpHost::web, HttpHost::web2}) {
    SCOPED_TRACE(static_cast<int>(h));
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
      // Plain sockets are used because an HTTP client would send a request, and these connections
      // must stay silent.
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(port(h)));
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      // The host's listen queue is short: sixty-four connects in one moment would have
      // some of them retried by the kernel a second later.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      idle.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // each has its worker by now
    // This is the 65th connection to the host, so it is answered in time only if the silent ones
    // do not take up every worker.
    httplib::Client cli("127.0.0.1", port(h));
    cli.set_connection_timeout(1);
    cli.set_read_timeout(1);  // the bounded wait: no answer within 1 s fails the case
    // An unknown path is enough: the 404 shows that a worker read the request and answered it.
    const auto res = cli.Post("/no-such-endpoint", "", kFormType);
    ASSERT_TRUE(res) << "no answer within 1 s beside 64 idle connections";
    EXPECT_EQ(res->status, 404);
    // A connection that sends nothing is closed by the host: its read ends.
    timeval tv{6, 0};
    ::setsockopt(idle.front(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char byte;
    // recv returns 0 when the other side has closed the connection in order and -1 when the 6
    // seconds run out, so the two outcomes cannot be confused. The first socket is checked because
    // it has been silent the longest.
    EXPECT_EQ(::recv(idle.front(), &byte, 1, 0), 0) << "the idle connection was not closed within 6 s";
    for (const int fd : idle) ::close(fd);
  }
}

TEST_F(DevserverHttp, GarbageIsAnsweredAndTheHostsKeepServing) {
  // The account has to exist first, so that the withdrawal and referral cases below are refused
  // for their missing field and not because the wallet is unknown.
  ASSERT_EQ(sign_in(kEvm).status, 200);
  struct Case {
    HttpHost host;
    std::string path, body, type;
    int status;
  };
  const std::string form = kFormType;
  // The body that starts with a zero byte is built with its length, as a plain literal would end
  // at that byte. Missing or unusable fields give 400 and oversized bodies 413; 1e999 is too large
  // for a double and fails as JSON. The address service takes no input, so any body gets 200.
  const std::vector<Case> cases = {
      {HttpHost::api, "/unityZIBFaucet_login.php", "", form, 400},
      {HttpHost::api, "/unityZIBFaucet_login.php", "wallet=" + std::string(300, 'a') + "&version=45&device_id=d", form,
       400},
      {HttpHost::api, "/unityZIBFaucet_login.php", "%%%%&&==&wallet", form, 400},
      {HttpHost::api, "/unityZIBFaucet_login.php", std::string("\x00\xff\xfe|;", 5), form, 400},
      {HttpHost::api, "/unityZIBFaucet_login.php", "wallet=a%00b%40x.com&version=45&device_id=d", form, 400},
      {HttpHost::api, "/unityZIBFaucet_login.php", "x=" + std::string(100000, 'x'), form, 413},
      {HttpHost::api, "/unityZIBFaucet_pending_crowns.php", "user_id=-5", form, 400},
      {HttpHost::api, "/unityZIBFaucet_pending_crowns.php", "user_id=99999999999999999999", form, 400},
      {HttpHost::api, "/unityZIBFaucet_set_consents.php", "user_id=1&result=", form, 400},
      {HttpHost::api, "/unityZIBFaucet_get_rates.php", "currency=MOXA", form, 400},
      {HttpHost::api, "/unityZIBFaucet_request_withdraw.php", "wallet=" + std::string(kEvm), form, 400},
      {HttpHost::api, "/unityZIBFaucet_submit_referral.php", "wallet=" + std::string(kEvm), form, 400},
      {HttpHost::api, "/device_data.php", std::string(2 * 1024 * 1024, '{'), "application/json", 413},
      {HttpHost::api, "/device_data.php", "{\"accountId\": 1e999}", "application/json", 400},
      {HttpHost::api, "/device_data.php", "{\"accountId\": -1, \"app_name\": 1}", "text/plain", 400},
      {HttpHost::web2, "/unityEE_wallet_checker.php", "wallet=", form, 400},
      {HttpHost::web, "/get_ip.php", "anything at all", "text/plain", 200},
      {HttpHost::web, "/nothing", "", form, 404},
  };
  for (const auto& c : cases) {
    const Reply r = post_raw(c.host, c.path, c.body, c.type.c_str());
    // Two of the bodies are 100000 bytes and more, so the message shows only the first 40.
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.substr(0, 40);
  }
  // A 400 reply reads as the app's "missing key" case, never as a figure.
  EXPECT_FALSE(read_int(post_raw(HttpHost::api, "/unityZIBFaucet_login.php", "", kFormType).body, "id:"));
  // A normal request after all of this must still get the usual record, with the default version
  // of 1.
  EXPECT_EQ(read_int(prelogin("after-garbage").body, "version:"), 1);
}

// The three hosts answer only requests addressed to them on this machine.
TEST_F(DevserverHttp, HostsRefuseOtherHostNamesPortsAndSites) {
  for (const HttpHost h : {HttpHost::api, HttpHost::web, HttpHost::web2}) {
    const std::string port_text = std::to_string(port(h));
    struct Case {
      httplib::Headers headers;
      bool allowed;
    };
    // One case is right and each of the others breaks one thing: the name, the port, or the site
    // given in Origin while Host is correct. The wrong port is one below the real one, or 2 if the
    // real one is 1, so it is never 0.
    for (const auto& c :
         {Case{{{"Host", "localhost:" + port_text}}, true}, Case{{{"Host", "attacker.example:" + port_text}}, false},
          Case{{{"Host", "127.0.0.1:" + std::to_string(port(h) == 1 ? 2 : port(h) - 1)}}, false},
          Case{{{"Host", "127.0.0.1:" + port_text}, {"Origin", "https://attacker.example"}}, false}}) {
      httplib::Client cli("127.0.0.1", port(h));
      const auto res = cli.Get("/get_ip.php", c.headers);
      ASSERT_TRUE(res);
      if (c.allowed) {
        // The path exists only on the web host, so the allowed case asks for anything but 403 and
        // not for 200.
        EXPECT_NE(res->status, 403) << res->body;
      } else {
        EXPECT_EQ(res->status, 403) << res->body;
      }
    }
  }
  // Server threads write the log, so it is read under the same lock. The line must name the
  // refused request and the Host it carried.
  std::lock_guard lock(log_mutex_);
  EXPECT_TRUE(std::any_of(log_.begin(), log_.end(), [](const std::string& l) {
    return l.find("refused GET /get_ip.php: Host \"attacker.example:") != std::string::npos;
  }));
}

TEST_F(DevserverHttp, ConcurrentPlayersAndAdminChangesAllGetReadableReplies) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  // The player threads only count their good rounds, and the one assertion is made after they have
  // been joined.
  std::atomic<int> good{0};
  std::atomic<bool> done{false};
  std::thread steering([&] {
    for (int i = 0; !done; ++i) {
      controls_.set_profile(ProfileScope::all, "", {{"vpn", std::to_string(i % 2)}});
      // No player asks for /get_ip.php, so these answers are never handed out here; they only keep
      // the shared controls changing while the hosts read them.
      controls_.force("/get_ip.php", ForcedAnswer{200, "{\"ip\":\"10.0.0.1\"}", "application/json", 1});
      controls_.requests();
    }
  });
  std::vector<std::thread> players;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads run; everything
    // else captured outlives them, since they are joined below.
    players.emplace_back([&, t] {
      const std::string wallet = "player" + std::to_string(t) + "@example.com";
      for (int i = 0; i < kRounds; ++i) {
        const Reply p = prelogin("device-" + std::to_string(t));
        const Reply s = sign_in(wallet, "45", "device-" + std::to_string(t));
        const auto vpn = read_int(p.body, "vpn:");
        // The steering thread flips vpn between 0 and 1, so either is right; any other value, or
        // none, would mean a record that was damaged on the way.
        if (p.status == 200 && vpn && (*vpn == 0 || *vpn == 1) && read_int(s.body, "id:")) ++good;
      }
    });
  }
  for (auto& p : players) p.join();
  // The flag is set only after the players have finished, so the changes go on for as long as
  // there are requests.
  done = true;
  steering.join();
  EXPECT_EQ(good.load(), kThreads * kRounds);
  std::size_t api_requests = 0;
  for (const auto& e : controls_.requests()) api_requests += e.host == HttpHost::api ? 1 : 0;
  // Each round makes two api requests, so 4 threads with 15 rounds must leave 2 * 4 * 15 = 120
  // entries, with none lost from the log.
  EXPECT_EQ(api_requests, static_cast<std::size_t>(2 * kThreads * kRounds));
}

}  // namespace
}  // namespace crowns::devserver
