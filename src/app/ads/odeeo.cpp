// The odeeo adapter: the SDK's initialisation and the two initialisation handlers, the placement's preparation, the try
// and play operations, and the reward with its credit in two stages.

#include "app/ads/adapters.hpp"
#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/config.hpp"
#include "app/models.hpp"
#include "app/money.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "sdk/odeeo.hpp"

using namespace crowns::engine;
namespace odeeo = crowns::sdk::odeeo;

namespace {
const std::string& placement(const Engine& engine) { return engine.service<const AppConfig>().odeeo_placement; }
}  // namespace

namespace ads {

void OdeeoAdapter::initialise() {
  if (!AudioAdHandler::eligible()) {
    Data::player.odeeo = money::kIneligibleCount;
  } else {
    try {
      auto& sdk = ads::sdk<odeeo::Sdk>(c_.engine(), "odeeo");
      sdk.OnInitializationSuccess.subscribe(c_.me("OnInitializationSucceed"), [this] {
        c_.note(AdNetwork::odeeo, "initialised");
        ads::sdk_guard("OnInitializationSucceed", [&] { OnInitializationSucceed(); });
      });
      sdk.OnInitializationFailed.subscribe(c_.me("OnInitializationFailed"), [this](int code, const std::string& text) {
        std::string detail = std::to_string(code);
        detail += ' ';
        detail += text;
        c_.note(AdNetwork::odeeo, "initialisation failed ", detail);
        ads::sdk_guard("OnInitializationFailed", [&] { OnInitializationFailed(code, text); });
      });
      sdk.initialize(c_.engine().service<const AppConfig>().odeeo_app_key);
      sdk.set_publisher_user_id(Data::player.Wallet);
      GameLog::LogMessage("ODEEO LOADED!");
    } catch (...) {
      // The step ends silently.
    }
  }
}

void OdeeoAdapter::OnInitializationSucceed() {
  GameLog::LogMessage("ODEEO OnInitializationFinished!");
  auto& sdk = ads::sdk<odeeo::Sdk>(c_.engine(), "odeeo");
  // The subscriptions are the controller's.
  sdk.OnInitializationSuccess.unsubscribe(&c_, "OnInitializationSucceed");
  sdk.OnInitializationFailed.unsubscribe(&c_, "OnInitializationFailed");
  newLoadOdeeo();
}

void OdeeoAdapter::OnInitializationFailed(int /*errorParam*/, const std::string& /*error*/) {
  Data::player.odeeo = money::kIneligibleCount;
}

void OdeeoAdapter::newLoadOdeeo() {
  GameLog::LogMessage("ODEEO newLoadOdeeo!");
  auto& sdk = ads::sdk<odeeo::Sdk>(c_.engine(), "odeeo");
  const std::string& id = placement(c_.engine());
  sdk.create_placement(id);
  sdk.set_icon_position(id, odeeo::IconPosition::TopLeft, 0, 0);
  sdk.set_icon_size(id, 160);
  sdk.track_rewarded(id);
  // Subscribed once however often the placement is prepared: one credit per reward.
  sdk.reward_callback(id).subscribe(c_.me("AdOnReward"), [this](float amount) {
    c_.note(AdNetwork::odeeo, "reward ", ads::general(amount));
    ads::sdk_guard("AdOnReward", [&] { AdOnReward(amount); });
  });
  // The end of the play, rewarded or not: without it an advert that is never rewarded
  // would keep the offer, and so the selection cycle, closed for good.
  sdk.close_callback(id).subscribe(c_.me("AdOnClose"), [this] {
    c_.note(AdNetwork::odeeo, "close");
    ads::sdk_guard("AdOnClose", [&] { AdOnClose(); });
  });
}

void OdeeoAdapter::try_odeeo() {
  GameLog::LogMessage("tryOdeeo");
  if (Data::player.odeeo >= Data::odeeo) return;
  if (!ads::sdk<odeeo::Sdk>(c_.engine(), "odeeo").is_available(placement(c_.engine()))) return;
  c_.show_offer(AudioAdHandler::Network::odeeo);
}

void OdeeoAdapter::playOdeeoAd() {
  Data::player.focus_lost_during_advert = false;
  try {
    c_.hide_ads();
    const std::string play_id = AudioAdHandler::plays.start(AdNetwork::odeeo, Data::player.Wallet, Data::player.Id).id;
    AudioAdHandler::sync_audio_active();
    ads::sdk<odeeo::Sdk>(c_.engine(), "odeeo").show(placement(c_.engine()), play_id);
    AudioAdHandler::advert_timer = AudioAdHandler::three_increments(c_.now());
  } catch (...) {
    // Ignored; the steps after the error are skipped.
  }
}

void OdeeoAdapter::AdOnReward(float amount) {
  GameLog::LogMessage("ODEEO AdOnReward " + ads::general(amount));
  // Only the network's own started play is credited, and only once: a reward with no play,
  // or a second one, ends here with its line.
  std::string id, wallet;
  bool shows = false;
  if (!c_.book_credit(AdNetwork::odeeo, static_cast<float>(Data::odeeo_crowns), true, &id, &wallet, &shows)) return;
  AudioAdHandler::ad_available = false;
  if (AudioAdHandler::offer_of == AdNetwork::odeeo) AudioAdHandler::offer_of.reset();
  AudioAdHandler::sync_audio_active();
  newLoadOdeeo();
  GameLog::LogMessage("Ad bonus stopped");
  if (shows) {
    raise_count(Data::player.audio);
    raise_count(Data::player.odeeo);
  }
  c_.start_routine(delayVisualGemForOdeeo(id, wallet));
  // The credit shows only in 20 seconds: the player is told it comes.
  if (shows) {
    if (GameObject* camera = c_.engine().find("Main Camera")) {
      std::string text = "Reward on its way: +";
      text += ads::general(static_cast<float>(Data::odeeo_crowns));
      text += " in 20 s";
      c_.engine().invoke_on(*camera, "toast", nullptr, &text);
    }
  }
}

void OdeeoAdapter::AdOnClose() {
  GameLog::LogMessage("ODEEO AdOnClose");
  if (AudioAdHandler::plays.end(AdNetwork::odeeo, c_.now())) c_.play_ended(AdNetwork::odeeo);
}

Routine OdeeoAdapter::delayVisualGemForOdeeo(std::string play_id, std::string wallet) {
  co_await c_.engine().wait_seconds(20);
  // The credit, column odeeo: the rest of it 20 seconds after the reward. Its report has
  // been in the outbox since the reward; now it may go.
  NetworkingManager* session = NetworkingManager::Instance(c_.engine());
  if (session != nullptr) session->release_report(play_id);
  if (wallet != Data::player.Wallet) co_return;  // the player has gone; the report waits for them
  Data::player.crowns += Data::odeeo_crowns;
  ads::library_of(c_.library).fetch_update_required = true;
  c_.send_reports();
  c_.visualise_gem(static_cast<float>(Data::odeeo_crowns));
  c_.redraw_balances();
}

}  // namespace ads
