// The inbox: messages handed from the receive thread to the main thread.
//
// THE THREAD RULE. The receive thread reads the sockets, decodes frames, handles the
// protocol's own command messages and ping acknowledgements, and queues everything else here;
// it never calls into the app. The main thread drains the inbox at the start of each frame
// and handles the messages one at a time, in arrival order, so every handler runs on the main
// thread and app state is never shared. The only things both threads touch are: this inbox
// (under its mutex), the client's connection state and end reason (atomics), the client's
// number and the configure wake-up (under the client's connect mutex), and the round-trip
// estimate with its ping table (under the client's ping mutex). Nothing else may be added to
// that list without saying so here. Log lines of the receive thread travel through the inbox
// too, so the log callback is only ever called on the main thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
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
public:
    // Receive thread: queues one message or one log line, copying the bytes.
    void push(Channel channel, std::uint8_t flags, std::uint16_t tag, std::span<const std::uint8_t> payload);
    void push_log(std::string_view line);

    // Receive thread: queues many entries under one lock, for the many frames of one read.
    class Batch {
    public:
        explicit Batch(Inbox& inbox) : lock_(inbox.mutex_), inbox_(inbox) {}
        void push(Channel channel, std::uint8_t flags, std::uint16_t tag, std::span<const std::uint8_t> payload) {
            inbox_.push_locked(Entry::Kind::message, channel, flags, tag, payload);
        }
        void push_log(std::string_view line);

    private:
        std::lock_guard<std::mutex> lock_;
        Inbox& inbox_;
    };

    // Main thread: hands every queued entry, oldest first, to `on_message(const InboundMessage&)`
    // or `on_log(std::string_view)`. Entries queued during the drain wait for the next one.
    // Returns the number of messages handed over.
    template <class OnMessage, class OnLog>
    std::size_t drain(OnMessage&& on_message, OnLog&& on_log);

    std::size_t size() const;

private:
    struct Entry {
        enum class Kind : std::uint8_t { message, log } kind;
        Channel channel;
        std::uint8_t flags;
        std::uint16_t tag;
        std::uint32_t size;
        std::size_t offset;
    };

    void push_locked(Entry::Kind kind, Channel channel, std::uint8_t flags, std::uint16_t tag,
                     std::span<const std::uint8_t> bytes);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;        // guarded by mutex_
    std::vector<std::uint8_t> bytes_;   // guarded by mutex_
    // Main thread only: the buffers of the last drain, kept for their capacity.
    std::vector<Entry> drained_entries_;
    std::vector<std::uint8_t> drained_bytes_;
};

template <class OnMessage, class OnLog>
std::size_t Inbox::drain(OnMessage&& on_message, OnLog&& on_log) {
    {
        std::lock_guard lock(mutex_);
        entries_.swap(drained_entries_);
        bytes_.swap(drained_bytes_);
    }
    std::size_t messages = 0;
    for (const Entry& e : drained_entries_) {
        const std::span<const std::uint8_t> bytes(drained_bytes_.data() + e.offset, e.size);
        if (e.kind == Entry::Kind::log) {
            on_log(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } else {
            on_message(InboundMessage{e.channel, e.flags, e.tag, bytes});
            ++messages;
        }
    }
    drained_entries_.clear();
    drained_bytes_.clear();
    return messages;
}

}  // namespace crowns::wire
