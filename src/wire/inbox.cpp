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

Inbox::Inbox(std::size_t capacity_bytes, std::function<void()> on_room)
    : capacity_(capacity_bytes), on_room_(std::move(on_room)) {}

void Inbox::publish_locked() {
    if (staging_.empty()) return;
    held_ += staging_.held_bytes();
    held_entries_ += staging_.entries.size();
    queued_.push_back(std::move(staging_));
    queued_any_.store(true, std::memory_order_release);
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

bool Inbox::receiver_must_wait(std::size_t allowance) {
    std::lock_guard lock(mutex_);
    receiver_limit_ = capacity_ + allowance;
    receiver_waits_ = held_ >= receiver_limit_;
    return receiver_waits_;
}

bool Inbox::full() const {
    std::lock_guard lock(mutex_);
    return held_ >= capacity_;
}

void Inbox::take_queued() {
    if (!queued_any_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    queued_any_.store(false, std::memory_order_relaxed);
    if (queued_.empty()) return;
    if (taken_.empty()) {
        taken_.swap(queued_);
        return;
    }
    for (Chunk& c : queued_) taken_.push_back(std::move(c));
    queued_.clear();
}

void Inbox::release_handled() {
    // Chunks before the cursor are done; so is the cursor's own once all its entries are.
    const bool cursor_chunk_done = next_chunk_ < taken_.size() && next_entry_ == taken_[next_chunk_].entries.size();
    const std::size_t done = next_chunk_ + (cursor_chunk_done ? 1 : 0);
    if (done == 0 && handled_entries_ == 0) return;
    std::size_t freed = 0;
    for (std::size_t i = 0; i < done; ++i) {
        freed += taken_[i].held_bytes();
        taken_[i].clear();
    }
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        held_ -= freed;
        held_entries_ -= handled_entries_;
        for (std::size_t i = 0; i < done && spare_.size() < kMaxSpareChunks; ++i) spare_.push_back(std::move(taken_[i]));
        if (receiver_waits_ && held_ < receiver_limit_) {
            receiver_waits_ = false;
            wake = true;
        }
    }
    taken_.erase(taken_.begin(), taken_.begin() + static_cast<std::ptrdiff_t>(done));
    next_chunk_ = 0;
    if (cursor_chunk_done) next_entry_ = 0;
    handled_entries_ = 0;
    if (wake && on_room_) on_room_();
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
    return held_entries_;
}

std::size_t Inbox::held_bytes() const {
    std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace crowns::wire
