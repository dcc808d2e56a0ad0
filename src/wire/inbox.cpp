#include "wire/inbox.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace crowns::wire {

namespace {
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Emptied chunks kept for reuse beyond this many are let go: a backlog once in a while
// should not pin its memory for the rest of the session.
constexpr std::size_t kMaxSpareChunks = 64;

// The payload bytes go to the chunk with stores that bypass the cache where the processor
// has them: the main thread reads them next, on another core, and a chunk that comes back
// for reuse is still in that core's cache, so ordinary stores would first have to fetch
// every line of it back. Whole lines only; the partial ones at either end are stored as
// usual.
void copy_for_other_thread(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__SSE2__)
  constexpr std::size_t kLine = 64;
  const auto address = reinterpret_cast<std::uintptr_t>(to);
  const std::size_t head = std::min(n, (kLine - address % kLine) % kLine);
  std::memcpy(to, from, head);
  std::size_t done = head;
  for (; done + kLine <= n; done += kLine) {
    auto* line = reinterpret_cast<__m128i*>(to + done);
    const auto* source = reinterpret_cast<const __m128i*>(from + done);
    _mm_stream_si128(line, _mm_loadu_si128(source));
    _mm_stream_si128(line + 1, _mm_loadu_si128(source + 1));
    _mm_stream_si128(line + 2, _mm_loadu_si128(source + 2));
    _mm_stream_si128(line + 3, _mm_loadu_si128(source + 3));
  }
  std::memcpy(to + done, from + done, n - done);
#else
  std::memcpy(to, from, n);
#endif
}

// Makes the streaming stores of copy_for_other_thread visible before what follows (the
// hand-over under the inbox's mutex).
void publish_streamed() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}
}  // namespace

void Inbox::Chunk::add(Entry::Kind kind, Channel channel, std::uint8_t flags, std::uint16_t tag,
                       std::span<const std::uint8_t> data) {
  entries.push_back(Entry{kind, channel, flags, tag, static_cast<std::uint32_t>(data.size()), used});
  if (bytes.size() < used + data.size()) bytes.resize(std::max(used + data.size(), 2 * bytes.size()));
  if (!data.empty()) copy_for_other_thread(bytes.data() + used, data.data(), data.size());
  used += data.size();
}

Inbox::Inbox(std::size_t capacity_bytes, std::function<void()> on_room)
    : capacity_(capacity_bytes), on_room_(std::move(on_room)) {}

void Inbox::publish_locked() {
  if (staging_.empty()) return;
  publish_streamed();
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
