// The inbox: messages handed from the receive thread to the main thread.
//
// THE THREAD RULE. The receive thread reads the sockets, decodes frames, handles the
// protocol's own command messages and ping acknowledgements, and queues everything else here;
// it never calls into the app. The main thread drains the inbox at the start of each frame
// and handles the messages one at a time, in arrival order, so every handler runs on the main
// thread and app state is never shared. The only things both threads touch are: this inbox's
// queue of filled chunks, its spare chunks, the count of bytes it holds and the mark that the
// receive thread waits for room (under its mutex), and the mark that chunks are queued (an
// atomic changed only under that mutex, read without it as a hint); the client's connection
// state and end reason (atomics, read freely, but changed at the end of a connection only
// under the client's connect mutex, the reason before the state); the client's number and the
// configure wake-up (under the client's connect mutex); the round-trip estimate with its ping
// table (under the client's ping mutex); the count of dropped datagrams (an atomic the receive
// thread alone writes); and the client's two wake-up pipes (the main thread writes them to
// wake the receive thread's poll: to leave, or because a drain made room). Nothing else may be
// added to that list without saying so here. Log lines of the receive thread travel through
// the inbox too, so the log callback is only ever called on the main thread.
//
// How it moves: the receive thread, the one producer, fills a chunk of its own (the entries
// and payload bytes of one socket read) without any lock, and then hands the whole chunk over
// under the mutex; the main thread takes every queued chunk under the mutex at once, handles
// them without it, and gives the emptied chunks back for reuse. So each side takes the lock
// for a few pointer moves per read or per drain, never while copying or handling, and in the
// steady state nothing is allocated.
//
// How much it holds: the inbox has a capacity in bytes (payloads, log lines and the entries'
// own records, from the moment a chunk is handed over until the main thread has handled it).
// It is a bound for the producer's reading, not a refusal: the receive thread asks
// receiver_must_wait() before each TCP read and, while the inbox is at its capacity, stops
// reading TCP, so the kernel's buffers fill and the peer's sends wait; a drain that brings the
// inbox back under its capacity calls `on_room` to wake it. So nothing on TCP is lost, and the
// inbox exceeds its capacity by at most one read's worth of frames (or one long frame). Until a
// new connection's configure command has come, the backlog of an earlier connection does not
// count (the main thread is blocked in the connect and cannot drain it). UDP
// datagrams that arrive while it is full are dropped by the client, as UDP may drop them anyway.
//
// How fast it empties: a drain may be given a deadline. It then stops soon after the message
// during which the deadline passed (the clock is read after each entry while they are slow, and
// after up to 16 of them while they are fast, never later than an eighth of the time left takes
// at their pace), and the rest waits, in order, for the next drain.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace crowns::wire {

enum class Channel : std::uint8_t { tcp, udp };

inline constexpr std::size_t kDefaultInboxBytes = 4u * 1024u * 1024u;

inline std::string_view to_text(Channel c) { return c == Channel::tcp ? "tcp" : "udp"; }

// One inbound message as the main thread sees it. The payload starts after any ping code and
// is valid only during the drain callback.
struct InboundMessage {
  Channel channel = Channel::tcp;
  std::uint8_t flags = 0;
  std::uint16_t tag = 0;
  std::span<const std::uint8_t> payload;
};

class Inbox {
  struct Entry {
    enum class Kind : std::uint8_t { message, log } kind;
    Channel channel;
    std::uint8_t flags;
    std::uint16_t tag;
    std::uint32_t size;
    std::size_t offset;
  };
  // The entries of one hand-over and their bytes, back to back.
  struct Chunk {
    std::vector<Entry> entries;
    // The payloads are the first `used` bytes; the rest is room kept from earlier use.
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;

    void add(Entry::Kind kind, Channel channel, std::uint8_t flags, std::uint16_t tag,
             std::span<const std::uint8_t> data);
    bool empty() const { return entries.empty(); }
    std::size_t held_bytes() const { return used + entries.size() * sizeof(Entry); }
    void clear() {
      entries.clear();
      used = 0;
    }
  };

 public:
  using Deadline = std::chrono::steady_clock::time_point;
  static constexpr Deadline kNoDeadline = Deadline::max();

  // `on_room` is called on the main thread, inside a drain, when the receive thread waits
  // for room and the drain has made some.
  explicit Inbox(std::size_t capacity_bytes = kDefaultInboxBytes, std::function<void()> on_room = {});

  // Receive thread: queues one message or one log line, copying the bytes.
  void push(Channel channel, std::uint8_t flags, std::uint16_t tag, std::span<const std::uint8_t> payload);
  void push_log(std::string_view line);

  // Receive thread: collects many entries, for the many frames of one read, and hands them
  // over together when it goes out of scope (or at publish_with). The main thread sees
  // none of them before then.
  class Batch {
   public:
    explicit Batch(Inbox& inbox) : inbox_(inbox) {}
    ~Batch() { inbox_.publish(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void push(Channel channel, std::uint8_t flags, std::uint16_t tag, std::span<const std::uint8_t> payload) {
      inbox_.staging_.add(Entry::Kind::message, channel, flags, tag, payload);
    }
    void push_log(std::string_view line);
    // Hands the batch over now, running `under_lock()` while the inbox is locked: what
    // it changes (the end of the connection) is seen by the main thread together with
    // the batch and never before it. `under_lock` may push to this batch.
    template <class F>
    void publish_with(F&& under_lock) {
      std::lock_guard lock(inbox_.mutex_);
      // Raised before what under_lock() publishes (the end of the connection), so that
      // a main thread that sees that also sees that there is something to take.
      inbox_.queued_any_.store(true, std::memory_order_release);
      under_lock();
      inbox_.publish_locked();
    }

   private:
    Inbox& inbox_;
  };

  // Receive thread: true when the inbox holds its capacity, and `allowance` bytes beyond it,
  // or more. The receive thread then reads no more TCP until `on_room` has been called.
  bool receiver_must_wait(std::size_t allowance = 0);
  // Receive thread: true when the inbox holds its capacity or more, without waiting for room.
  bool full() const;

  // Main thread: hands the queued entries, oldest first, to `on_message(const InboundMessage&)`
  // or `on_log(std::string_view)`, until they are all handled or `deadline` has passed (at
  // least one is handled). Entries queued during the drain wait for the next one. An entry
  // whose callback throws is not handed over again. Returns the number of messages handed over.
  template <class OnMessage, class OnLog>
  std::size_t drain(OnMessage&& on_message, OnLog&& on_log, Deadline deadline = kNoDeadline);

  // Entries handed over by the receive thread and not yet handled.
  std::size_t size() const;
  // Bytes held by those entries, as counted against the capacity.
  std::size_t held_bytes() const;
  std::size_t capacity_bytes() const { return capacity_; }

 private:
  // Receive thread: hands the staging chunk over, if it holds anything, and takes a spare
  // one (or a fresh one) in its place.
  void publish();
  void publish_locked();
  // Main thread: moves the queued chunks behind those taken earlier.
  void take_queued();
  // Main thread: gives the fully handled chunks back for reuse and their bytes back to the
  // capacity, waking a waiting receive thread when that makes room.
  void release_handled();

  static constexpr std::size_t kCacheLine = 64;

  const std::size_t capacity_;
  const std::function<void()> on_room_;

  alignas(kCacheLine) mutable std::mutex mutex_;
  std::vector<Chunk> queued_;  // guarded by mutex_: filled chunks, oldest first
  // Whether queued_ may hold a chunk: raised by the receive thread at a hand-over and lowered
  // by the main thread when it takes them, both under mutex_; read without it, so that a
  // drain with nothing new (most frames) takes no lock for it.
  std::atomic<bool> queued_any_{false};
  std::vector<Chunk> spare_;        // guarded by mutex_: emptied chunks, kept for their capacity
  std::size_t held_ = 0;            // guarded by mutex_: held_bytes() of queued_ and taken_
  std::size_t held_entries_ = 0;    // guarded by mutex_: entries of queued_ and taken_ not yet handled
  bool receiver_waits_ = false;     // guarded by mutex_: receiver_must_wait() said yes, no room since
  std::size_t receiver_limit_ = 0;  // guarded by mutex_: the bound it was told to wait at
  // The two threads' own fields sit on cache lines of their own, apart from each other and
  // from the shared ones: the receive thread writes its chunk's ends at every message and
  // the main thread its cursor, and a line that both wrote would travel between their cores
  // at every one of those writes.
  alignas(kCacheLine) Chunk staging_;  // receive thread only: the chunk being filled
  // Main thread only: the chunks taken for handling, oldest first, and the next entry to
  // hand over (taken_[next_chunk_].entries[next_entry_]); a drain cut short by its deadline
  // goes on from there.
  alignas(kCacheLine) std::vector<Chunk> taken_;
  std::size_t next_chunk_ = 0;
  std::size_t next_entry_ = 0;
  std::size_t handled_entries_ = 0;  // handed over since the last release_handled()
};

template <class OnMessage, class OnLog>
std::size_t Inbox::drain(OnMessage&& on_message, OnLog&& on_log, Deadline deadline) {
  // What a drain cut short (by its deadline or by a throwing callback) left stays in front.
  release_handled();
  take_queued();
  const bool timed = deadline != kNoDeadline;
  // With a deadline the clock is read after the first entry, and from then on after as many
  // entries as, at the pace of this drain so far, take an eighth of the time left (at most
  // 16): a reading costs about as much as a short handler, so the clock is not read after
  // every one of a burst of short messages, while a slow one is still followed by a reading.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = timed ? Clock::now() : Clock::time_point{};
  std::size_t handed = 0, next_reading = 1;
  std::size_t messages = 0;
  while (next_chunk_ < taken_.size()) {
    const Chunk& chunk = taken_[next_chunk_];
    if (next_entry_ == chunk.entries.size()) {
      ++next_chunk_;
      next_entry_ = 0;
      continue;
    }
    // The cursor moves before the callback runs, so a callback that throws loses only
    // its own entry.
    const Entry& e = chunk.entries[next_entry_++];
    ++handled_entries_;
    const std::span<const std::uint8_t> bytes(chunk.bytes.data() + e.offset, e.size);
    if (e.kind == Entry::Kind::log) {
      on_log(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
      on_message(InboundMessage{e.channel, e.flags, e.tag, bytes});
      ++messages;
    }
    if (timed && ++handed == next_reading) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      const auto per_entry = (now - start) / handed;
      const auto left = deadline - now;
      const auto more = per_entry.count() > 0 ? left / (8 * per_entry) : Clock::rep{16};
      next_reading = handed + static_cast<std::size_t>(std::clamp<Clock::rep>(more, 1, 16));
    }
  }
  release_handled();
  return messages;
}

}  // namespace crowns::wire
