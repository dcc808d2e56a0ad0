/*
 * Keeps the reports twice: in a vector that all queries read, and in the preferences store as one
 * JSON value under each report's sequence number. Construction refills the vector from the store,
 * and add() appends to both. Receipts, expiry and the size bound all remove through one helper,
 * which trims the vector first and then deletes the matching keys. With a null store the same
 * calls work in memory alone.
 */
#include "app/networking/outbox.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "engine/log.hpp"
#include "engine/preferences.hpp"

using crowns::engine::log;

namespace {

std::string to_text(const AdvertReport& r) {
  return nlohmann::json{{"play_id", r.play_id},     {"network", r.network}, {"wallet", r.wallet},
                        {"player_id", r.player_id}, {"crowns", r.crowns},   {"at", r.at}}
      .dump();
}

// A stored report; none when it is not JSON or any field is missing or of another kind.
std::optional<AdvertReport> from_text(const std::string& text) {
  // With exceptions off, bad text parses to a discarded value, which is not an object and so is
  // turned away on the next line.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  AdvertReport r;
  try {
    r.play_id = j.at("play_id").get<std::string>();
    r.network = j.at("network").get<std::string>();
    r.wallet = j.at("wallet").get<std::string>();
    r.player_id = j.at("player_id").get<int32_t>();
    r.crowns = j.at("crowns").get<double>();
    r.at = j.at("at").get<std::int64_t>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // One amount that is not finite would spoil the whole sum in crowns_of().
  if (r.play_id.empty() || !std::isfinite(r.crowns)) return std::nullopt;
  return r;
}

}  // namespace

std::string RewardOutbox::key_of(std::uint64_t seq) {
  // Zero-padded, so that the store's byte order is the order of the credits.
  char digits[21];
  // Twenty digits hold the largest 64-bit number, and the array's last char is the terminator.
  // Unpadded, 10 would sort before 9.
  std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(seq));
  return std::string(kPrefix) + digits;
}

RewardOutbox::RewardOutbox(crowns::engine::Preferences* store, Limits limits) : store_(store), limits_(limits) {
  if (store_ == nullptr) return;
  for (const std::string& key : store_->keys_with_prefix(kPrefix)) {
    const std::string_view digits = std::string_view(key).substr(std::string_view(kPrefix).size());
    std::uint64_t seq = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seq);
    // Parsing stops at the first character that is not a digit, so a key ending in "12x" yields 12
    // but fails the end check.
    const bool numbered = ec == std::errc{} && end == digits.data() + digits.size();
    // A number taken by a value that cannot be read is not given out again.
    if (numbered) next_seq_ = std::max(next_seq_, seq + 1);
    auto report = numbered ? from_text(store_->get_string(key)) : std::nullopt;
    if (!report) {
      log().warn("advert outbox: \"{}\" in the preferences cannot be read; it is left there and not sent", key);
      continue;
    }
    report->seq = seq;
    if (!holds(report->play_id)) reports_.push_back(std::move(*report));
  }
}

bool RewardOutbox::add(AdvertReport report) {
  if (holds(report.play_id)) return true;
  // The number is used up even when the store write fails, so no two reports share a key.
  report.seq = next_seq_++;
  const bool kept = store_ == nullptr || store_->set_string(key_of(report.seq), to_text(report));
  if (!kept) log().warn("advert outbox: the store could not keep the report; it is held until the app ends");
  reports_.push_back(std::move(report));
  if (reports_.size() > limits_.max_reports) {
    const AdvertReport& oldest = reports_.front();
    log().warn("advert outbox: full ({} reports); the oldest, play {} of {} for {}, is dropped", limits_.max_reports,
               oldest.play_id, oldest.network, oldest.wallet);
    // Copied out because oldest refers into the vector that erase_where() is about to shift.
    const std::uint64_t seq = oldest.seq;
    erase_where([seq](const AdvertReport& r) { return r.seq == seq; });
  }
  return kept;
}

// The predicate runs exactly once per report, which expire() relies on to log one warning for each
// drop.
void RewardOutbox::erase_where(const std::function<bool(const AdvertReport&)>& settled) {
  std::vector<std::string> keys;
  std::erase_if(reports_, [&](const AdvertReport& r) {
    if (!settled(r)) return false;
    keys.push_back(key_of(r.seq));
    return true;
  });
  if (store_ != nullptr && !keys.empty() && !store_->delete_keys(keys))
    log().warn(
        "advert outbox: {} settled reports could not be taken out of the store; the next start sends them "
        "again",
        keys.size());
}

void RewardOutbox::remove(const std::vector<std::string>& play_ids) {
  if (play_ids.empty()) return;
  erase_where(
      [&](const AdvertReport& r) { return std::find(play_ids.begin(), play_ids.end(), r.play_id) != play_ids.end(); });
}

// Seven days give 604800 seconds; a report exactly that old stays, as does one dated after now,
// whose age is negative.
std::size_t RewardOutbox::expire(std::int64_t now) {
  const std::int64_t limit = static_cast<std::int64_t>(limits_.days) * 24 * 3600;
  const auto before = reports_.size();
  erase_where([&](const AdvertReport& r) {
    if (now - r.at <= limit) return false;
    log().warn("advert outbox: the report of play {} of {} for {} is older than {} days and is dropped", r.play_id,
               r.network, r.wallet, limits_.days);
    return true;
  });
  return before - reports_.size();
}

bool RewardOutbox::holds(std::string_view play_id) const {
  return std::any_of(reports_.begin(), reports_.end(), [&](const AdvertReport& r) { return r.play_id == play_id; });
}

// The pointers lead into reports_, so they hold only until the next add, remove or expire.
std::vector<const AdvertReport*> RewardOutbox::of(std::string_view wallet) const {
  std::vector<const AdvertReport*> out;
  for (const auto& r : reports_)
    if (r.wallet == wallet) out.push_back(&r);
  return out;
}

// Reports the session is holding back count too, since the outbox knows nothing of holds.
double RewardOutbox::crowns_of(std::string_view wallet) const {
  double sum = 0;
  for (const auto& r : reports_)
    if (r.wallet == wallet) sum += r.crowns;
  return sum;
}
