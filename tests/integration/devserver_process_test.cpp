// The two executables as processes: crowns-devserver starts, says where it listens, serves a
// wire client and stops cleanly on SIGTERM; crowns-wire talks to it and prints what arrives;
// its admin interface lists every route, and a POST without a body is an empty form.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "devserver/admin_index.hpp"
#include "wire/client.hpp"

namespace {

using namespace std::chrono_literals;

// A child process with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;

  // `with_errors` puts standard error on the same pipe. In a cross build CTest sets
  // CROWNS_EMULATOR (words separated by spaces), which runs the project's programs; it
  // goes in front of the program here.
  static Child spawn(std::vector<std::string> args, bool with_errors = false) {
    if (const char* emulator = std::getenv("CROWNS_EMULATOR"); emulator && *emulator) {
      std::vector<std::string> words;
      std::istringstream in(emulator);
      for (std::string w; in >> w;) words.push_back(w);
      args.insert(args.begin(), words.begin(), words.end());
    }
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
      ::dup2(fds[1], 1);
      if (with_errors) ::dup2(fds[1], 2);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    c.out = ::fdopen(fds[0], "r");
    return c;
  }
  std::string line() {
    std::array<char, 4096> buf{};
    if (!std::fgets(buf.data(), buf.size(), out)) return {};
    return buf.data();
  }
  std::string rest() {
    std::string all;
    for (std::string l = line(); !l.empty(); l = line()) all += l;
    return all;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) std::fclose(out);
    out = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

class DevserverProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ =
        std::filesystem::temp_directory_path() / ("crowns-devserver-process-" + std::to_string(::getpid()) + ".sqlite");
    server_ =
        Child::spawn({CROWNS_DEVSERVER_EXE, "--game-base-port", "0", "--slots", "2", "--admin-port", "0", "--api-port",
                      "0", "--web-port", "0", "--web2-port", "0", "--ads-port", "0", "--db", db_.string(), "--quiet"});
    const std::string listening = server_.line();
    std::smatch m;
    const std::regex re(
        R"(^crowns-devserver: listening on 127\.0\.0\.1 game (\d+),(\d+) api (\d+) web (\d+) web2 (\d+) ads (\d+) admin (\d+) db )");
    ASSERT_TRUE(std::regex_search(listening, m, re)) << listening;
    port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
    api_port_ = static_cast<std::uint16_t>(std::stoi(m[3]));
    web_port_ = static_cast<std::uint16_t>(std::stoi(m[4]));
    web2_port_ = static_cast<std::uint16_t>(std::stoi(m[5]));
    ads_port_ = static_cast<std::uint16_t>(std::stoi(m[6]));
    admin_port_ = static_cast<std::uint16_t>(std::stoi(m[7]));
  }
  void TearDown() override {
    if (server_.pid > 0) {
      ::kill(server_.pid, SIGTERM);
      server_.wait();
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db_.string() + suffix);
  }

  std::filesystem::path db_;
  Child server_;
  std::uint16_t port_ = 0;
  std::uint16_t api_port_ = 0;
  std::uint16_t web_port_ = 0;
  std::uint16_t web2_port_ = 0;
  std::uint16_t admin_port_ = 0;
  std::uint16_t ads_port_ = 0;
};

// Sends `request` as it stands on a fresh connection and reads the answer until the server
// closes it (the request asks it to); empty when nothing came within `seconds`.
std::string raw_exchange(std::uint16_t port, const std::string& request, int seconds) {
  crowns::wire::Fd s(::socket(AF_INET, SOCK_STREAM, 0));
  auto addr = *crowns::wire::make_ipv4("127.0.0.1", port);
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  timeval tv{seconds, 0};
  ::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(s.get(), buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  return answer;
}

TEST_F(DevserverProcess, ServesAClientAndStopsCleanlyOnSigterm) {
  crowns::wire::Client client;
  ASSERT_FALSE(client.connect("127.0.0.1", port_).is_error());
  EXPECT_TRUE(client.is_connected());
  ::kill(server_.pid, SIGTERM);
  EXPECT_EQ(server_.line(), "crowns-devserver: stopped\n");
  EXPECT_EQ(server_.wait(), 0);
  server_.pid = -1;
}

TEST_F(DevserverProcess, InspectorPrintsEveryInboundMessage) {
  auto wire = Child::spawn({CROWNS_WIRE_EXE, "--host", "127.0.0.1", "--port", std::to_string(port_), "--send",
                            "CHECK_LOGIN=nobody", "--send", "20", "--send", "LOGIN=0xabc,27,0,dev,GB,1.2.3.4",
                            "--listen", "0.3"});
  const std::string out = wire.rest();
  EXPECT_EQ(wire.wait(), 0);
  EXPECT_NE(out.find("tcp 00 CHECK_LOGIN 00000000\n"), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\ntcp 00 LOGIN 00000001[0-9a-f]+\n"))) << out;
  EXPECT_EQ(out.find("PING_SERVER"), std::string::npos) << "the server does not answer the keep-alive";
}

TEST_F(DevserverProcess, AdminIndexListsEveryRouteAndEachIsServed) {
  httplib::Client admin("127.0.0.1", admin_port_);
  const auto index = admin.Get("/admin");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  for (const auto& e : crowns::devserver::admin_endpoints()) {
    SCOPED_TRACE(std::string(e.method) + " " + std::string(e.path));
    EXPECT_NE(index->body.find("<code>" + std::string(e.path) + "</code>"), std::string::npos);
    const auto res = e.method == "GET"
                         ? admin.Get(std::string(e.path).c_str())
                         : admin.Post(std::string(e.path).c_str(), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_NE(res->status, 404) << "listed but not routed";
  }
  // And the other way round: every admin route the sources mount is in the index and in
  // the README.
  std::ifstream readme_file(std::filesystem::path(CROWNS_SOURCE_ROOT) / "README.md");
  const std::string readme((std::istreambuf_iterator<char>(readme_file)), std::istreambuf_iterator<char>());
  const std::regex route(R"re(\.(Get|Post)\("(/admin[^"]*)")re");
  int mounted = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(std::filesystem::path(CROWNS_SOURCE_ROOT) / "devserver")) {
    if (file.path().extension() != ".cpp") continue;
    std::ifstream in(file.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), route), end; m != end; ++m) {
      const std::string method = (*m)[1] == "Get" ? "GET" : "POST", path = (*m)[2];
      ++mounted;
      const auto listed = std::ranges::any_of(crowns::devserver::admin_endpoints(),
                                              [&](const auto& e) { return e.method == method && e.path == path; });
      EXPECT_TRUE(listed) << method << " " << path << " (" << file.path().filename().string()
                          << ") is not in the index";
      EXPECT_NE(readme.find("`" + method + " " + path + "`"), std::string::npos)
          << method << " " << path << " is not in README.md";
    }
  }
  EXPECT_GE(mounted, static_cast<int>(crowns::devserver::admin_endpoints().size()));
}

// `curl -X POST URL` sends neither a body nor a Content-Length: the hosts read an empty form
// and answer it as such (the endpoint's own complaint, not a bare 400 after a read timeout).
// The one-second wait is far below the servers' five-second read timeout.
TEST_F(DevserverProcess, PostWithoutABodyIsAnEmptyForm) {
  // The Host names the port: the servers answer only requests addressed to them.
  const auto post = [](int port, const std::string& path) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  };
  const std::string slot = raw_exchange(admin_port_, post(admin_port_, "/admin/slots/refuse"), 1);
  EXPECT_NE(slot.find("HTTP/1.1 400"), std::string::npos) << slot;
  EXPECT_NE(slot.find("unknown 'slot'"), std::string::npos) << slot;
  const std::string clear = raw_exchange(admin_port_, post(admin_port_, "/admin/http/log/clear"), 1);
  EXPECT_NE(clear.find("HTTP/1.1 200"), std::string::npos) << clear;
  const std::string login = raw_exchange(api_port_, post(api_port_, "/unityZIBFaucet_login.php"), 1);
  EXPECT_NE(login.find("missing field wallet"), std::string::npos) << login;
  // A body that is announced is still read whole.
  const std::string form = "scope=device";
  const std::string announced =
      raw_exchange(admin_port_,
                   "POST /admin/http/profile/clear HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(admin_port_) +
                       "\r\nConnection: close\r\nContent-Type: "
                       "application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(form.size()) + "\r\n\r\n" + form,
                   1);
  EXPECT_NE(announced.find("needs 'key'"), std::string::npos) << announced;
}

// A second dev server on a port the first one holds does not share it: it stops at start-up
// and names the port, whichever of its ports it is.
TEST_F(DevserverProcess, ASecondServerOnATakenPortStopsAndNamesIt) {
  const auto db = db_.string() + "-second";
  const struct {
    const char* option;
    std::uint16_t port;
  } cases[] = {{"--api-port", api_port_},     {"--web-port", web_port_},   {"--web2-port", web2_port_},
               {"--admin-port", admin_port_}, {"--game-base-port", port_}, {"--ads-port", ads_port_}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    std::vector<std::string> args = {CROWNS_DEVSERVER_EXE, "--db", db, "--quiet", "--slots", "2"};
    for (const char* other :
         {"--api-port", "--web-port", "--web2-port", "--admin-port", "--game-base-port", "--ads-port"})
      args.insert(args.end(), {other, other == std::string(c.option) ? std::to_string(c.port) : "0"});
    auto second = Child::spawn(args, true);
    const std::string first_line = second.line();
    if (first_line.find("listening") != std::string::npos) {
      ADD_FAILURE() << "the second server started: " << first_line;
      ::kill(second.pid, SIGTERM);
      second.wait();
      continue;
    }
    const std::string out = first_line + second.rest();
    EXPECT_NE(second.wait(), 0) << out;
    EXPECT_NE(out.find("127.0.0.1:" + std::to_string(c.port)), std::string::npos) << out;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
}

TEST(DevserverInspector, ConnectFailureExitsWithOne) {
  std::uint16_t port;
  {
    // A port that nothing listens on: bound, read and closed again.
    crowns::wire::Fd s(::socket(AF_INET, SOCK_STREAM, 0));
    auto addr = *crowns::wire::make_ipv4("127.0.0.1", 0);
    ::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    port = ntohs(crowns::wire::local_address(s.get())->sin_port);
  }
  auto wire = Child::spawn({CROWNS_WIRE_EXE, "--host", "127.0.0.1", "--port", std::to_string(port)});
  wire.rest();
  EXPECT_EQ(wire.wait(), 1);
}

}  // namespace
