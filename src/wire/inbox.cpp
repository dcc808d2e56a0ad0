#include "wire/inbox.hpp"

namespace crowns::wire {

void Inbox::push_locked(Entry::Kind kind, Channel channel, std::uint8_t flags, std::uint16_t tag,
                        std::span<const std::uint8_t> bytes) {
    entries_.push_back(Entry{kind, channel, flags, tag, static_cast<std::uint32_t>(bytes.size()), bytes_.size()});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void Inbox::push(Channel channel, std::uint8_t flags, std::uint16_t tag, std::span<const std::uint8_t> payload) {
    std::lock_guard lock(mutex_);
    push_locked(Entry::Kind::message, channel, flags, tag, payload);
}

namespace {
std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

void Inbox::push_log(std::string_view line) {
    std::lock_guard lock(mutex_);
    push_locked(Entry::Kind::log, Channel::tcp, 0, 0, as_bytes(line));
}

void Inbox::Batch::push_log(std::string_view line) {
    inbox_.push_locked(Entry::Kind::log, Channel::tcp, 0, 0, as_bytes(line));
}

std::size_t Inbox::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace crowns::wire
