#include "wire/inbox.hpp"

namespace crowns::wire {

namespace {
std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Emptied chunks kept for reuse beyond this many are let go: a backlog once in a while
// should not pin its memory for the rest of the session.
constexpr std::size_t kMaxSpareChunks = 64;
}  // namespace

void Inbox::Chunk::add(Entry::Kind kind, Channel channel, std::uint8_t flags, std::uint16_t tag,
                       std::span<const std::uint8_t> data) {
    entries.push_back(Entry{kind, channel, flags, tag, static_cast<std::uint32_t>(data.size()), bytes.size()});
    bytes.insert(bytes.end(), data.begin(), data.end());
}

void Inbox::publish_locked() {
    if (staging_.empty()) return;
    queued_.push_back(std::move(staging_));
    if (!spare_.empty()) {
        staging_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        staging_ = Chunk{};
    }
}

void Inbox::publish() {
    if (staging_.empty()) return;
    std::lock_guard lock(mutex_);
    publish_locked();
}

void Inbox::recycle(std::vector<Chunk>& chunks) {
    for (Chunk& c : chunks) c.clear();
    {
        std::lock_guard lock(mutex_);
        for (Chunk& c : chunks) {
            if (spare_.size() >= kMaxSpareChunks) break;
            spare_.push_back(std::move(c));
        }
    }
    chunks.clear();
}

void Inbox::push(Channel channel, std::uint8_t flags, std::uint16_t tag, std::span<const std::uint8_t> payload) {
    Batch batch(*this);
    batch.push(channel, flags, tag, payload);
}

void Inbox::push_log(std::string_view line) {
    Batch batch(*this);
    batch.push_log(line);
}

void Inbox::Batch::push_log(std::string_view line) {
    inbox_.staging_.add(Entry::Kind::log, Channel::tcp, 0, 0, as_bytes(line));
}

std::size_t Inbox::size() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Chunk& c : queued_) n += c.entries.size();
    return n;
}

}  // namespace crowns::wire
