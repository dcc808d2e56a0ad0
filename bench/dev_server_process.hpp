#pragma once
// The dev server as a process of its own for the window benchmarks: started on a database
// in a scratch folder, its output to a log file there, with the stand-ins' plays credited
// by the server itself (`--ads-mode local`: the stand-ins fill in the app's process), and
// waited for until its admin interface and API host answer on loopback. Its ports are
// fixed: run the benchmark in a network namespace of its own (tests/e2e/in_own_netns.sh).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

// Whether something accepts a TCP connection on loopback at `port`.
inline bool port_open(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// `devserver` on `db` (made afresh), its output to `log`; 0 when it did not start or did
// not answer within ten seconds.
inline pid_t start_dev_server(const std::string& devserver, const std::string& db, const std::string& log) {
  std::error_code ec;
  std::filesystem::remove(db, ec);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> args{devserver, "--db", db, "--ads-mode", "local"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t server = 0;
  const int rc = posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 0;
  for (int i = 0; i < 200 && !(port_open(18090) && port_open(18080)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!port_open(18090) || !port_open(18080)) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return 0;
  }
  return server;
}

inline void stop_dev_server(pid_t server) {
  if (server <= 0) return;
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
}

}  // namespace bench
