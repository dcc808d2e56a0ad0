#include "app/networking/outbox.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/log.hpp"
#include "engine/preferences.hpp"

using crowns::engine::log;

namespace {

nlohmann::json to_json(const AdvertReport& r) {
  return nlohmann::json{{"play_id", r.play_id}, {"network", r.network}, {"wallet", r.wallet},
                        {"player_id", r.player_id}, {"crowns", r.crowns}, {"at", r.at}};
}

// A stored report; none when any field is missing or of another kind.
std::optional<AdvertReport> from_json(const nlohmann::json& j) {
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
  if (r.play_id.empty() || !std::isfinite(r.crowns)) return std::nullopt;
  return r;
}

}  // namespace

RewardOutbox::RewardOutbox(crowns::engine::Preferences* store, Limits limits) : store_(store), limits_(limits) {
  if (store_ == nullptr) return;
  const std::string text = store_->get_string(kKey);
  if (text.empty()) return;
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  bool damaged = !j.is_array();
  if (!damaged) {
    for (const auto& e : j) {
      if (auto r = from_json(e)) {
        reports_.push_back(std::move(*r));
      } else {
        damaged = true;
      }
    }
  }
  if (damaged) {
    // Kept as it was found for whoever looks into it; the readable reports go on.
    const std::string aside = std::string(kKey) + ".damaged";
    store_->set_string(aside, text);
    log().warn("advert outbox: the stored reports could not all be read; the text is kept under \"{}\"", aside);
    save();
  }
}

bool RewardOutbox::save() {
  if (store_ == nullptr) return true;
  if (reports_.empty()) return store_->delete_key(kKey) || !store_->has_key(kKey);
  nlohmann::json j = nlohmann::json::array();
  for (const auto& r : reports_) j.push_back(to_json(r));
  return store_->set_string(kKey, j.dump());
}

bool RewardOutbox::add(AdvertReport report) {
  if (holds(report.play_id)) return true;
  reports_.push_back(std::move(report));
  while (reports_.size() > limits_.max_reports && !reports_.empty()) {
    const AdvertReport& oldest = reports_.front();
    log().warn("advert outbox: full ({} reports); the oldest, play {} of {} for {}, is dropped", limits_.max_reports,
               oldest.play_id, oldest.network, oldest.wallet);
    reports_.erase(reports_.begin());
  }
  const bool kept = save();
  if (!kept) log().warn("advert outbox: the store could not keep the report; it is held until the app ends");
  return kept;
}

void RewardOutbox::remove(const std::vector<std::string>& play_ids) {
  const auto before = reports_.size();
  std::erase_if(reports_, [&](const AdvertReport& r) {
    return std::find(play_ids.begin(), play_ids.end(), r.play_id) != play_ids.end();
  });
  if (reports_.size() != before) save();
}

std::size_t RewardOutbox::expire(std::int64_t now) {
  const std::int64_t limit = static_cast<std::int64_t>(limits_.days) * 24 * 3600;
  const auto before = reports_.size();
  std::erase_if(reports_, [&](const AdvertReport& r) {
    if (now - r.at <= limit) return false;
    log().warn("advert outbox: the report of play {} of {} for {} is older than {} days and is dropped", r.play_id,
               r.network, r.wallet, limits_.days);
    return true;
  });
  const auto dropped = before - reports_.size();
  if (dropped > 0) save();
  return dropped;
}

bool RewardOutbox::holds(std::string_view play_id) const {
  return std::any_of(reports_.begin(), reports_.end(), [&](const AdvertReport& r) { return r.play_id == play_id; });
}

std::vector<const AdvertReport*> RewardOutbox::of(std::string_view wallet) const {
  std::vector<const AdvertReport*> out;
  for (const auto& r : reports_)
    if (r.wallet == wallet) out.push_back(&r);
  return out;
}

double RewardOutbox::crowns_of(std::string_view wallet) const {
  double sum = 0;
  for (const auto& r : reports_)
    if (r.wallet == wallet) sum += r.crowns;
  return sum;
}
