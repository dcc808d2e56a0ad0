// The odeeo adapter: the two initialisation handlers, the placement's preparation, the try
// and play operations, and the reward with its credit in two stages.

#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/config.hpp"
#include "app/models.hpp"
#include "engine/engine.hpp"
#include "sdk/odeeo.hpp"

using namespace crowns::engine;
namespace odeeo = crowns::sdk::odeeo;

namespace {
const std::string& placement(const Engine& engine) { return engine.service<const AppConfig>().odeeo_placement; }
}  // namespace

void AudioAdHandler::OnInitializationSucceed() {
  GameLog::LogMessage("ODEEO OnInitializationFinished!");
  auto& sdk = ads::sdk<odeeo::Sdk>(engine(), "odeeo");
  sdk.OnInitializationSuccess.unsubscribe(this, "OnInitializationSucceed");
  sdk.OnInitializationFailed.unsubscribe(this, "OnInitializationFailed");
  newLoadOdeeo();
}

void AudioAdHandler::OnInitializationFailed(int /*errorParam*/, const std::string& /*error*/) {
  Data::player.odeeo = 99999;
}

void AudioAdHandler::newLoadOdeeo() {
  GameLog::LogMessage("ODEEO newLoadOdeeo!");
  auto& sdk = ads::sdk<odeeo::Sdk>(engine(), "odeeo");
  const std::string& id = placement(engine());
  sdk.create_placement(id);
  sdk.set_icon_position(id, odeeo::IconPosition::TopLeft, 0, 0);
  sdk.set_icon_size(id, 160);
  sdk.track_rewarded(id);
  // Subscribed once however often the placement is prepared: one credit per reward.
  sdk.reward_callback(id).subscribe(me("AdOnReward"), [this](float amount) {
    ads::sdk_guard("AdOnReward", [&] { AdOnReward(amount); });
  });
}

void AudioAdHandler::try_odeeo() {
  GameLog::LogMessage("tryOdeeo");
  if (Data::player.odeeo >= Data::odeeo) return;
  if (!ads::sdk<odeeo::Sdk>(engine(), "odeeo").is_available(placement(engine()))) return;
  show_offer(Network::odeeo);
}

void AudioAdHandler::playOdeeoAd() {
  Data::player.focus_lost_during_advert = false;
  try {
    hide_ads();
    Data::player.audio_active = true;
    ads::sdk<odeeo::Sdk>(engine(), "odeeo").show(placement(engine()));
    advert_timer = three_increments(now());
  } catch (...) {
    // Ignored; the steps after the error are skipped.
  }
}

void AudioAdHandler::AdOnReward(float amount) {
  GameLog::LogMessage("ODEEO AdOnReward " + ads::general(amount));
  // 1. and 2.
  if (!Data::player.audio_active) return;
  Data::player.audio_active = false;
  ad_available = false;
  // 3. to 6.
  newLoadOdeeo();
  GameLog::LogMessage("Ad bonus stopped");
  raise_count(Data::player.audio);
  raise_count(Data::player.odeeo);
  start_routine(delayVisualGemForOdeeo());
}

Routine AudioAdHandler::delayVisualGemForOdeeo() {
  co_await engine().wait_seconds(20);
  // The credit, column odeeo: the rest of it 20 seconds after the reward.
  Data::player.crowns += Data::odeeo_crowns;
  ads::library_of(library).fetch_update_required = true;
  if (!ads::library_of(library).failed_to_connect_to_server) report("odeeo");
  visualise_gem(static_cast<float>(Data::odeeo_crowns));
  redraw_balances();
}
