// TCP framing: every message is preceded by a signed 32-bit big-endian count of its bytes.
// FrameDecoder turns whatever a socket read returned into complete frames, so one read of
// 64 KiB can yield hundreds of messages without a system call each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wire/byte_order.hpp"
#include "wire/message.hpp"

namespace crowns::wire {

inline constexpr std::size_t kDefaultMaxFrameBytes = 16u * 1024u * 1024u;

class FrameDecoder {
 public:
  explicit FrameDecoder(std::size_t max_frame_bytes = kDefaultMaxFrameBytes) : max_frame_bytes_(max_frame_bytes) {}

  // Feeds the next bytes of the stream. `on_frame(std::span<const std::uint8_t>)` receives each
  // complete message (without its length prefix) and returns true to go on; the span is only
  // valid during the call. Returns false when the stream is unusable from here on: a length
  // was rejected (see rejected_length()) or on_frame asked to stop.
  template <class OnFrame>
  bool feed(std::span<const std::uint8_t> data, OnFrame&& on_frame);

  // A length that is negative, shorter than flags and tag, or above the limit ends the
  // stream. Nothing is ever reserved for a length before its bytes have arrived.
  bool failed() const { return failed_; }
  bool length_rejected() const { return length_rejected_; }
  std::int32_t rejected_length() const { return rejected_length_; }
  std::size_t max_frame_bytes() const { return max_frame_bytes_; }

  // Bytes of an incomplete frame held back for the next feed.
  std::size_t buffered() const { return pending_.size(); }
  // The length of the incomplete frame held back, once its prefix is in; -1 before.
  std::int64_t pending_length() const { return pending_.size() >= kLengthBytes ? load_be_i32(pending_.data()) : -1; }

  void reset() {
    pending_.clear();
    failed_ = length_rejected_ = false;
    rejected_length_ = 0;
  }

 private:
  bool check_length(std::int32_t length) {
    if (length < static_cast<std::int32_t>(kHeaderBytes) || static_cast<std::size_t>(length) > max_frame_bytes_) {
      failed_ = length_rejected_ = true;
      rejected_length_ = length;
      return false;
    }
    return true;
  }

  std::size_t max_frame_bytes_;
  std::vector<std::uint8_t> pending_;
  bool failed_ = false;
  bool length_rejected_ = false;
  std::int32_t rejected_length_ = 0;
};

template <class OnFrame>
bool FrameDecoder::feed(std::span<const std::uint8_t> data, OnFrame&& on_frame) {
  if (failed_) return false;
  std::size_t at = 0;

  // First finish the frame that an earlier read left incomplete, copying only what arrived.
  if (!pending_.empty()) {
    if (pending_.size() < kLengthBytes) {
      const std::size_t take = std::min(kLengthBytes - pending_.size(), data.size());
      pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
      at += take;
      if (pending_.size() < kLengthBytes) return true;
      if (!check_length(load_be_i32(pending_.data()))) return false;
    }
    const std::size_t want = kLengthBytes + static_cast<std::size_t>(load_be_i32(pending_.data()));
    const std::size_t take = std::min(want - pending_.size(), data.size() - at);
    pending_.insert(pending_.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
    if (pending_.size() < want) return true;
    const bool go_on = on_frame(std::span<const std::uint8_t>(pending_).subspan(kLengthBytes));
    pending_.clear();
    if (!go_on) {
      failed_ = true;
      return false;
    }
  }

  // Then take every complete frame straight out of the caller's buffer.
  while (data.size() - at >= kLengthBytes) {
    const std::int32_t length = load_be_i32(data.data() + at);
    if (!check_length(length)) return false;
    const std::size_t total = kLengthBytes + static_cast<std::size_t>(length);
    if (data.size() - at < total) break;
    if (!on_frame(data.subspan(at + kLengthBytes, static_cast<std::size_t>(length)))) {
      failed_ = true;
      return false;
    }
    at += total;
  }

  // Keep the tail. A tail that already holds its length prefix has had its length checked.
  if (at == data.size())
    pending_.clear();
  else
    pending_.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
  return true;
}

}  // namespace crowns::wire
