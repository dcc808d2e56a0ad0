// The inbox on its own: drains cut short by a deadline keep the order, the capacity and the
// wake-up of a waiting receive thread, and a callback that throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "wire/inbox.hpp"

namespace crowns::wire {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// What a drain handed over, messages as their tags and log lines as "log:<text>".
struct Seen {
  std::vector<std::string> items;
  std::size_t drain(Inbox& inbox, Inbox::Deadline deadline = Inbox::kNoDeadline) {
    return inbox.drain([&](const InboundMessage& m) { items.push_back(std::to_string(m.tag)); },
                       [&](std::string_view line) { items.push_back("log:" + std::string(line)); }, deadline);
  }
};

std::vector<std::string> tags(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(std::to_string(i));
  return out;
}

// Three hand-overs: one message, a batch of four with a log line inside, one message.
void fill(Inbox& inbox) {
  const Bytes payload(10, 0xAB);
  inbox.push(Channel::tcp, 0, 0, payload);
  {
    Inbox::Batch batch(inbox);
    batch.push(Channel::tcp, 0, 1, payload);
    batch.push(Channel::tcp, 0, 2, payload);
    batch.push_log("line");
    batch.push(Channel::udp, 0, 3, payload);
  }
  inbox.push(Channel::tcp, 0, 4, payload);
}

TEST(WireInbox, ADeadlineCutsTheDrainAndTheRestFollowsInOrder) {
  Inbox inbox;
  fill(inbox);
  // A deadline already passed lets each drain hand over exactly one entry.
  Seen seen;
  std::vector<std::size_t> per_drain;
  while (inbox.size() > 0) per_drain.push_back(seen.drain(inbox, Inbox::Deadline::min()));
  const std::vector<std::string> want = {"0", "1", "2", "log:line", "3", "4"};
  EXPECT_EQ(seen.items, want);
  EXPECT_EQ(per_drain, (std::vector<std::size_t>{1, 1, 1, 0, 1, 1}));
  EXPECT_EQ(inbox.held_bytes(), 0u);
  EXPECT_EQ(seen.drain(inbox), 0u);
}

TEST(WireInbox, EntriesQueuedAfterACutDrainComeAfterTheRest) {
  Inbox inbox;
  fill(inbox);
  Seen seen;
  seen.drain(inbox, Inbox::Deadline::min());
  seen.drain(inbox, Inbox::Deadline::min());
  inbox.push(Channel::tcp, 0, 5, {});
  EXPECT_EQ(seen.drain(inbox), 4u);
  const std::vector<std::string> want = {"0", "1", "2", "log:line", "3", "4", "5"};
  EXPECT_EQ(seen.items, want);
}

TEST(WireInbox, ATimeBudgetBoundsOneDrain) {
  Inbox inbox;
  for (int i = 0; i < 20; ++i) inbox.push(Channel::tcp, 0, static_cast<std::uint16_t>(i), {});
  std::vector<std::string> got;
  const auto slow = [&](const InboundMessage& m) {
    got.push_back(std::to_string(m.tag));
    std::this_thread::sleep_for(3ms);
  };
  // Each message takes at least 3 ms, so a budget of 5 ms ends a drain after one or two.
  const std::size_t first = inbox.drain(
      slow, [](std::string_view) {}, std::chrono::steady_clock::now() + 5ms);
  EXPECT_GE(first, 1u);
  EXPECT_LE(first, 2u);
  while (inbox.size() > 0)
    inbox.drain(
        slow, [](std::string_view) {}, std::chrono::steady_clock::now() + 5ms);
  EXPECT_EQ(got, tags(0, 20));
}

TEST(WireInbox, AThrowingCallbackLosesOnlyItsOwnMessage) {
  Inbox inbox;
  fill(inbox);
  std::vector<std::string> got;
  const auto handler = [&](const InboundMessage& m) {
    if (m.tag == 2) throw std::runtime_error("bad message");
    got.push_back(std::to_string(m.tag));
  };
  EXPECT_THROW(inbox.drain(handler, [](std::string_view) {}), std::runtime_error);
  EXPECT_EQ(inbox.drain(handler, [](std::string_view) {}), 2u);
  EXPECT_EQ(got, (std::vector<std::string>{"0", "1", "3", "4"}));
  EXPECT_EQ(inbox.size(), 0u);
  EXPECT_EQ(inbox.held_bytes(), 0u);
}

TEST(WireInbox, AFullInboxHoldsTheReceiverUntilADrainMakesRoom) {
  int woken = 0;
  const Bytes payload(100, 0);
  // Room for three such messages and a bit.
  Inbox probe;
  probe.push(Channel::tcp, 0, 0, payload);
  const std::size_t one = probe.held_bytes();
  Inbox inbox(3 * one + 1, [&] { ++woken; });

  EXPECT_FALSE(inbox.receiver_must_wait());
  for (int i = 0; i < 3; ++i) inbox.push(Channel::tcp, 0, static_cast<std::uint16_t>(i), payload);
  EXPECT_FALSE(inbox.full());
  inbox.push(Channel::tcp, 0, 3, payload);  // a push is never refused; it makes the inbox full
  inbox.push(Channel::tcp, 0, 4, payload);
  EXPECT_TRUE(inbox.full());
  EXPECT_TRUE(inbox.receiver_must_wait());
  EXPECT_EQ(inbox.held_bytes(), 5 * one);

  Seen seen;
  seen.drain(inbox, Inbox::Deadline::min());
  EXPECT_EQ(woken, 0) << "four messages still fill it";
  seen.drain(inbox, Inbox::Deadline::min());
  EXPECT_EQ(woken, 1) << "woken once it is under its capacity";
  seen.drain(inbox);
  EXPECT_EQ(woken, 1) << "no second wake-up while the receiver did not wait again";
  EXPECT_EQ(seen.items, tags(0, 5));

  // A drain that makes room when nobody waits wakes nobody.
  for (int i = 0; i < 5; ++i) inbox.push(Channel::tcp, 0, 9, payload);
  seen.drain(inbox);
  EXPECT_EQ(woken, 1);
}

}  // namespace
}  // namespace crowns::wire
