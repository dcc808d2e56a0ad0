// Peak memory of the app handling one pending-rewards message of 16 MiB, the most a frame
// may carry: the main screen signed in, the message's bytes held as the inbox holds them,
// the session's handler run on them and the list built as the next fixed step builds it.
// Prints the peak resident set size at each stage; the goal is under 64 MB at the end.
// Checks that the work was done: the entries kept and the rows built.
//
//   build/release/bench/pending_memory

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/support/main_world.hpp"
#include "app/networking/networking_manager.hpp"
#include "wire/inbox.hpp"
#include "wire/payload.hpp"
#include "wire/tag.hpp"

namespace {

using namespace crowns::engine;

double peak_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) * 1024.0 / 1e6;  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main() {
  main_world::MainWorld w({.capture_log = false, .reachability = ReachabilityMode::offline});
  Data::player.Wallet = "0x52908400098527886E0F7030069857D2E4169EE7";
  w.start();
  NetworkingManager* session = NetworkingManager::Instance(*w.engine);
  if (session == nullptr) {
    std::fprintf(stderr, "no session\n");
    return 1;
  }
  const double at_start = peak_mb();

  // Entries of the server's form, as many as fit in 16 MiB with the list's count.
  constexpr std::size_t kBytes = 16u * 1024u * 1024u;
  const std::string sample = "1234567#2024-03-01 10:15:00#12.5#pending";
  const std::size_t per_entry = 4 + 2 * sample.size();
  const std::size_t count = (kBytes - 4) / per_entry;
  crowns::wire::PayloadWriter payload;
  payload.write_int32(static_cast<std::int32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    std::string e = std::to_string(1000000 + i % 9000000) + "#2024-03-01 10:15:00#12.5#pending";
    payload.write_text(e);
  }
  const double with_message = peak_mb();

  crowns::wire::InboundMessage m;
  m.tag = crowns::wire::to_u16(crowns::wire::Tag::PENDING_ZIB);
  m.payload = payload.payload();
  session->OnMessageReceived(m);
  const double after_handler = peak_mb();
  w.frame(0.05);  // the fixed step sees the flag and builds the list
  w.frame();
  const double after_list = peak_mb();

  std::size_t rows = 0;
  for (const auto& child : w.engine->find("PendingZIBContent")->children())
    if (child->name() != "blankspacer" && !child->destroy_pending()) ++rows;
  std::printf("pending-list message: %zu entries, %zu bytes\n", count, payload.payload_size());
  std::printf("entries kept: %zu, rows built: %zu\n", Data::player.logs.size(), rows);
  std::printf(
      "peak RSS: at start %.1f MB, with the message held %.1f MB, after the handler %.1f MB, "
      "after the list was built %.1f MB (goal: under 64 MB)\n",
      at_start, with_message, after_handler, after_list);
  const bool done = Data::player.logs.size() == 10000 && rows == 201;
  if (!done) std::fprintf(stderr, "the list was not handled as expected\n");
  return done && after_list < 64 ? 0 : 1;
}
