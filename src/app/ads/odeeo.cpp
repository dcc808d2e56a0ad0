// The odeeo adapter: the two initialisation handlers, the placement's preparation, the try
// and play operations, and the reward with its credit in two stages.

#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/config.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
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
    note(AdNetwork::odeeo, "reward ", ads::general(amount));
    ads::sdk_guard("AdOnReward", [&] { AdOnReward(amount); });
  });
  // The end of the play, rewarded or not: without it an advert that is never rewarded
  // would keep the offer, and so the selection cycle, closed for good.
  sdk.close_callback(id).subscribe(me("AdOnClose"), [this] {
    note(AdNetwork::odeeo, "close");
    ads::sdk_guard("AdOnClose", [&] { AdOnClose(); });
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
    const std::string play_id = plays.start(AdNetwork::odeeo, Data::player.Wallet, Data::player.Id).id;
    sync_audio_active();
    ads::sdk<odeeo::Sdk>(engine(), "odeeo").show(placement(engine()), play_id);
    advert_timer = three_increments(now());
  } catch (...) {
    // Ignored; the steps after the error are skipped.
  }
}

void AudioAdHandler::AdOnReward(float amount) {
  GameLog::LogMessage("ODEEO AdOnReward " + ads::general(amount));
  // Only the network's own started play is credited, and only once: a reward with no play,
  // or a second one, ends here with its line.
  std::string id, wallet;
  bool shows = false;
  if (!book_credit(AdNetwork::odeeo, static_cast<float>(Data::odeeo_crowns), true, &id, &wallet, &shows)) return;
  ad_available = false;
  if (offer_of == AdNetwork::odeeo) offer_of.reset();
  sync_audio_active();
  newLoadOdeeo();
  GameLog::LogMessage("Ad bonus stopped");
  if (shows) {
    raise_count(Data::player.audio);
    raise_count(Data::player.odeeo);
  }
  start_routine(delayVisualGemForOdeeo(id, wallet));
  // The credit shows only in 20 seconds: the player is told it comes.
  if (shows) {
    if (GameObject* camera = engine().find("Main Camera")) {
      std::string text = "Reward on its way: +";
      text += ads::general(static_cast<float>(Data::odeeo_crowns));
      text += " in 20 s";
      engine().invoke_on(*camera, "toast", nullptr, &text);
    }
  }
}

void AudioAdHandler::AdOnClose() {
  GameLog::LogMessage("ODEEO AdOnClose");
  if (plays.end(AdNetwork::odeeo, now())) play_ended(AdNetwork::odeeo);
}

Routine AudioAdHandler::delayVisualGemForOdeeo(std::string play_id, std::string wallet) {
  co_await engine().wait_seconds(20);
  // The credit, column odeeo: the rest of it 20 seconds after the reward. Its report has
  // been in the outbox since the reward; now it may go.
  NetworkingManager* session = NetworkingManager::Instance(engine());
  if (session != nullptr) session->release_report(play_id);
  if (wallet != Data::player.Wallet) co_return;  // the player has gone; the report waits for them
  Data::player.crowns += Data::odeeo_crowns;
  ads::library_of(library).fetch_update_required = true;
  send_reports();
  visualise_gem(static_cast<float>(Data::odeeo_crowns));
  redraw_balances();
}
