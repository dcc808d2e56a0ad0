// The platform stand-ins: the digest, the device identifier, the Android bridge,
// reachability, the own host name and the browser.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/log.hpp"
#include "engine/platform/android.hpp"
#include "engine/platform/browser.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/digest.hpp"
#include "engine/platform/hostname.hpp"
#include "engine/platform/reachability.hpp"

namespace fs = std::filesystem;
using namespace crowns::engine;

namespace {

// Checks the parts that answer for the device, its network and its browser, mostly on inputs made
// in the test: files in a temporary directory, a fixed setting, hand-built interface lists.
// Failure comes back as a value, either ok() with an error text or an empty optional, and the
// tests look at it before they use a result. The host name lookup depends on the machine and may
// skip itself. The browser tests set up the log first, because captured lines are part of their
// evidence.
TEST(Md5, KnownDigests) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},  // a first byte below 16 keeps its "0"
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"\xc3\xa9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},  // "é" as its UTF-8 bytes
      {"9774d56d682e549c", "cf95dc53f383f9a836fd749f3ef439cd"},
  };
  for (const auto& [text, digest] : cases) EXPECT_EQ(md5_hex(text), digest) << text;
}

// ---- Device identifier -------------------------------------------------------------------

class DeviceId : public ::testing::Test {
 protected:
  // The process id keeps parallel test processes apart; tests within one process use the directory
  // in turn.
  fs::path dir = fs::temp_directory_path() / ("crowns-device-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  // The stream is a temporary that closes at the end of its statement, so the content is written
  // out before the path is returned.
  fs::path file(const char* name, const std::string& content) {
    std::ofstream(dir / name) << content;
    return dir / name;
  }
};

TEST_F(DeviceId, Rules) {
  const fs::path id = file("machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  const fs::path blank = file("blank", " \n");
  const fs::path missing = dir / "missing";
  struct Case {
    const char* what;
    std::string configured;
    std::vector<fs::path> files;
    std::string expected;
  };
  const Case cases[] = {
      {"a setting is used as it stands", "abc", {id}, "abc"},
      {"even a short one", "x", {}, "x"},
      {"n/a says there is none", "n/a", {id}, "n/a"},
      {"empty: the digest of the machine id", "", {id}, "53f3b55f2694c6e62b22d0b07a4f9ec2"},
      {"empty: the next file when one is missing or blank",
       "",
       {missing, blank, id},
       "53f3b55f2694c6e62b22d0b07a4f9ec2"},
      {"empty and no machine id: none", "", {missing, blank}, "n/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceIdentity(c.configured, c.files).unique_identifier(), c.expected) << c.what;
  }
}

// ---- Android bridge ------------------------------------------------------------------

TEST(AndroidBridgeStandIn, AnswersFromTheSettingAndFailsWhenEmpty) {
  const SecureSettingRead set = AndroidBridge("9774d56d682e549c").secure_string("android_id");
  // The next line dereferences the value, so a failed read has to end the test here.
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(*set.value, "9774d56d682e549c");

  const SecureSettingRead empty = AndroidBridge("").secure_string("android_id");
  EXPECT_FALSE(empty.ok());
  EXPECT_NE(empty.error.find("android_id"), std::string::npos) << empty.error;

  // The bridge does hold a value, but it belongs to android_id and must not be handed out under
  // another name.
  const SecureSettingRead other = AndroidBridge("9774d56d682e549c").secure_string("bluetooth_name");
  EXPECT_FALSE(other.ok());
  EXPECT_FALSE(other.error.empty());
}

// ---- Reachability --------------------------------------------------------------------

TEST(ReachabilityRule, ModesAndInterfaces) {
  EXPECT_EQ(parse_reachability_mode("auto"), ReachabilityMode::automatic);
  EXPECT_EQ(parse_reachability_mode("online"), ReachabilityMode::online);
  EXPECT_EQ(parse_reachability_mode("offline"), ReachabilityMode::offline);
  EXPECT_EQ(parse_reachability_mode("Online"), std::nullopt);
  EXPECT_EQ(parse_reachability_mode(""), std::nullopt);
  EXPECT_TRUE(Reachability(ReachabilityMode::online).reachable());
  EXPECT_FALSE(Reachability(ReachabilityMode::offline).reachable());

  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  sockaddr link{};
  link.sa_family = AF_PACKET;
  auto* a4 = reinterpret_cast<sockaddr*>(&v4);
  auto* a6 = reinterpret_cast<sockaddr*>(&v6);
  const unsigned up = IFF_UP | IFF_RUNNING;
  struct Iface {
    unsigned flags;
    sockaddr* addr;
  };
  struct Case {
    const char* what;
    std::vector<Iface> ifaces;
    bool reachable;
  };
  const Case cases[] = {
      {"no interfaces", {}, false},
      {"loopback only", {{up | IFF_LOOPBACK, a4}, {up | IFF_LOOPBACK, a6}}, false},
      {"an outside IPv4 interface", {{up | IFF_LOOPBACK, a4}, {up, a4}}, true},
      {"an outside IPv6 interface", {{up, a6}}, true},
      {"up but no link", {{IFF_UP, a4}}, false},
      {"down", {{0, a4}}, false},
      {"a link-layer entry only", {{up, &link}}, false},
      {"no address", {{up, nullptr}}, false},
  };
  for (const Case& c : cases) {
    std::vector<ifaddrs> list(c.ifaces.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      list[i].ifa_flags = c.ifaces[i].flags;
      list[i].ifa_addr = c.ifaces[i].addr;
      list[i].ifa_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
    }
    EXPECT_EQ(Reachability::any_outside_interface_up(list.empty() ? nullptr : list.data()), c.reachable) << c.what;
  }
}

// ---- Own host name -------------------------------------------------------------------

TEST(OwnHostName, ResolvesToAddressTexts) {
  const HostAddressLookup lookup = resolve_own_host_name();
  if (!lookup.ok()) {
    // A machine whose name resolves nowhere is a failure the caller handles.
    EXPECT_TRUE(lookup.addresses.empty());
    // Having no resolvable name is a property of the machine, so the test is skipped and not
    // failed; the address list must still be empty.
    GTEST_SKIP() << "this machine's name does not resolve: " << lookup.error;
  }
  ASSERT_FALSE(lookup.addresses.empty());
  for (const HostAddress& a : lookup.addresses) {
    // Room for the 16 bytes of an IPv6 address; an IPv4 address fills only the first 4.
    unsigned char raw[sizeof(in6_addr)];
    const int family = a.family == HostAddress::Family::ipv4 ? AF_INET : AF_INET6;
    // inet_pton returns 1 only for a plain address of the given family, so a host name, or an IPv6
    // text with a zone such as %eth0, would fail here.
    EXPECT_EQ(inet_pton(family, a.text.c_str(), raw), 1) << a.text;
  }
}

// ---- Browser ---------------------------------------------------------------------------

TEST(HeadlessBrowser, LogsAndRemembersTheAddress) {
  setup_logging(LogOptions{{}, false, true});
  LoggingBrowser browser;
  EXPECT_EQ(browser.last_opened(), std::nullopt);
  browser.open_url("http://127.0.0.1:8080/offers?uuid=1&wallet=0xab");
  browser.open_url("http://127.0.0.1:8080/eula");
  // Just the latest address is remembered; the earlier one can be found in the log alone.
  EXPECT_EQ(browser.last_opened(), "http://127.0.0.1:8080/eula");
  EXPECT_TRUE(log_contains("open URL http://127.0.0.1:8080/offers?uuid=1&wallet=0xab"));
  EXPECT_TRUE(log_contains("open URL http://127.0.0.1:8080/eula"));
}

// Only web and store addresses reach the platform; the rest is refused with a log line
// and leaves the last opened address as it was.
TEST(HeadlessBrowser, OpensOnlyWebAndStoreAddresses) {
  setup_logging(LogOptions{{}, false, true});
  // The whole scheme counts, in either letter case: HTTPS passes, while httpx, a leading space, a
  // missing colon or an empty scheme is refused.
  const struct {
    const char* address;
    bool opened;
  } cases[] = {
      {"http://127.0.0.1/eula", true},
      {"https://example.org/a?b=c", true},
      {"HTTPS://EXAMPLE.ORG/", true},
      {"market://details?id=com.crowns.rewards", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://host/share", false},
      {"/home/user/.bashrc", false},
      {"./run", false},
      {"-help", false},
      {"", false},
      {" http://127.0.0.1/", false},
      {"httpx://127.0.0.1/", false},
      {"ht tp://127.0.0.1/", false},
      {"http", false},
      {":http://x", false},
      {"data:text/html,<b>x</b>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Captured lines would pile up from case to case, and the count of one below is meant for this
    // address alone.
    clear_captured();
    // A new browser has opened nothing yet, so a remembered address can only come from this case.
    LoggingBrowser browser;
    browser.open_url(c.address);
    EXPECT_EQ(browser.last_opened().has_value(), c.opened);
    // The address is logged as given, opened or not: capitals stay, and for the empty address the
    // line ends with the colon and space.
    const std::string line =
        std::string(c.opened ? "open URL " : "open URL refused (only http, https and market addresses are opened): ") +
        c.address;
    const auto lines = captured_lines();
    ASSERT_EQ(lines.size(), 1u);
    // Comparing only the end leaves room for whatever the logger puts in front.
    EXPECT_TRUE(lines[0].ends_with(line)) << lines[0];
  }
}

}  // namespace
