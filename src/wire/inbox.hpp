// The inbox: messages handed from the receive thread to the main thread.
//
// THE THREAD RULE. The receive thread reads the sockets, decodes frames, handles the
// protocol's own command messages and ping acknowledgements, and queues everything else here;
// it never calls into the app. The main thread drains the inbox at the start of each frame
// and handles the messages one at a time, in arrival order, so every handler runs on the main
// thread and app state is never shared. The only things both threads touch are: this inbox's
// queue of filled chunks and its spare chunks (under its mutex), the client's connection state
// and end reason (atomics, read freely, but changed at the end of a connection only under the
// client's connect mutex, the reason before the state), the client's number and the configure
// wake-up (under the client's connect mutex), and the round-trip estimate with its ping table
// (under the client's ping mutex). Nothing else may be added to that list without saying so here. Log lines of the
// receive thread travel through the inbox too, so the log callback is only ever called on the
// main thread.
//
// How it moves: the receive thread, the one producer, fills a chunk of its own (the entries
// and payload bytes of one socket read) without any lock, and then hands the whole chunk over
// under the mutex; the main thread takes every queued chunk under the mutex at once, handles
// them without it, and gives the emptied chunks back for reuse. So each side takes the lock
// for a few pointer moves per read or per drain, never while copying or handling, and in the
// steady state nothing is allocated.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace crowns::wire {

enum class Channel : std::uint8_t { tcp, udp };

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
        std::vector<std::uint8_t> bytes;

        void add(Entry::Kind kind, Channel channel, std::uint8_t flags, std::uint16_t tag,
                 std::span<const std::uint8_t> data);
        bool empty() const { return entries.empty(); }
        void clear() {
            entries.clear();
            bytes.clear();
        }
    };

public:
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
            under_lock();
            inbox_.publish_locked();
        }

    private:
        Inbox& inbox_;
    };

    // Main thread: hands every queued entry, oldest first, to `on_message(const InboundMessage&)`
    // or `on_log(std::string_view)`. Entries queued during the drain wait for the next one.
    // Returns the number of messages handed over.
    template <class OnMessage, class OnLog>
    std::size_t drain(OnMessage&& on_message, OnLog&& on_log);

    std::size_t size() const;

private:
    // Receive thread: hands the staging chunk over, if it holds anything, and takes a spare
    // one (or a fresh one) in its place.
    void publish();
    void publish_locked();
    // Main thread: gives emptied chunks back for reuse.
    void recycle(std::vector<Chunk>& chunks);

    mutable std::mutex mutex_;
    std::vector<Chunk> queued_;  // guarded by mutex_: filled chunks, oldest first
    std::vector<Chunk> spare_;   // guarded by mutex_: emptied chunks, kept for their capacity
    Chunk staging_;              // receive thread only: the chunk being filled
    std::vector<Chunk> taken_;   // main thread only: the chunks of the drain in progress
};

template <class OnMessage, class OnLog>
std::size_t Inbox::drain(OnMessage&& on_message, OnLog&& on_log) {
    // A drain that a throwing callback cut short leaves its chunks here; they were handed
    // over (or skipped) then, so they are not handed over again.
    if (!taken_.empty()) recycle(taken_);
    {
        std::lock_guard lock(mutex_);
        if (queued_.empty()) return 0;
        queued_.swap(taken_);
    }
    std::size_t messages = 0;
    for (const Chunk& chunk : taken_) {
        for (const Entry& e : chunk.entries) {
            const std::span<const std::uint8_t> bytes(chunk.bytes.data() + e.offset, e.size);
            if (e.kind == Entry::Kind::log) {
                on_log(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            } else {
                on_message(InboundMessage{e.channel, e.flags, e.tag, bytes});
                ++messages;
            }
        }
    }
    recycle(taken_);
    return messages;
}

}  // namespace crowns::wire
