// The pieces of a credit the adapters share: the play and its report, the gem effect and
// the balance redraw; and the end of every play when the player logs out. Which adapter does
// which, and when, is in its own file (the credit table).
//
// A credit is booked before it shows: its play becomes rewarded (so that a second reward,
// finish or completion of it credits nothing) and its report is written to the outbox,
// which survives a killed app. A credit whose play's wallet is no longer the signed-in one
// (the player logged out, another signed in) changes nothing on screen; its report waits
// for a session of that wallet.

#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/config.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/widgets.hpp"
#include "sdk/odeeo.hpp"

using namespace crowns::engine;

void AudioAdHandler::sync_audio_active() { Data::player.audio_active = plays.any_playing(); }

bool AudioAdHandler::offer_playing() const {
  if (!offer_of) return false;
  const Play* p = plays.current(*offer_of);
  return p != nullptr && p->state == PlayState::playing;
}

void AudioAdHandler::play_ended(AdNetwork network) {
  if (offer_of == network) {
    ad_available = false;
    offer_of.reset();
  }
  sync_audio_active();
}

bool AudioAdHandler::book_credit(AdNetwork network, float crowns, bool hold, std::string* play_id, std::string* wallet,
                                 bool* shows) {
  const auto* config = engine().find_service<const AppConfig>();
  const float window = config != nullptr ? static_cast<float>(config->late_reward_s) : 60.0f;
  std::string why;
  Play* play = plays.creditable(network, now(), window, &why);
  if (play == nullptr) {
    GameLog::LogMessage(network_key(network) + " reward not credited: " + why);
    return false;
  }
  play->state = PlayState::rewarded;
  *play_id = play->id;
  *wallet = play->wallet;
  *shows = play->wallet == Data::player.Wallet;
  AdvertReport report;
  report.play_id = play->id;
  report.network = network_key(network);
  report.wallet = play->wallet;
  report.player_id = play->player_id;
  report.crowns = crowns;
  report.at = std::chrono::duration_cast<std::chrono::seconds>(engine().utc().now().time_since_epoch()).count();
  if (NetworkingManager* session = NetworkingManager::Instance(engine()))
    session->queue_report(std::move(report), hold);
  if (!*shows) GameLog::LogMessage(network_key(network) + " reward booked to " + play->wallet + ", who has logged out");
  return true;
}

void AudioAdHandler::send_reports(bool connect_if_down) {
  NetworkingManager* session = NetworkingManager::Instance(engine());
  if (session == nullptr) throw ads::MissingObject("no server session");
  session->send_reports(connect_if_down);
}

void AudioAdHandler::stopAds() {
  plays.end_all(now());
  ad_available = false;
  offer_of.reset();
  advert_failsafe = 0;
  sync_audio_active();
  // The cycle and the address check stop until the main screen starts again.
  advert_timer_set = false;
  try {
    if (auto* odeeo = engine().find_service<crowns::sdk::odeeo::Sdk>())
      odeeo->remove_placement(engine().service<const AppConfig>().odeeo_placement);
  } catch (...) {
    // The icon is the SDK's; an error of it is ignored.
  }
  // An odeeo credit still in its 20 seconds is the leaving player's: it goes now when the
  // session is up, bound to them and takes receipts, else it waits for their next session.
  // Without receipts a report leaves the outbox as it is handed over, and the connection
  // closes right after the logout: bytes still on their way would be lost with it.
  if (NetworkingManager* session = NetworkingManager::Instance(engine())) {
    session->release_reports();
    if (session->receipts()) session->send_reports(false);
  }
}

void AudioAdHandler::visualise_gem(float /*amount*/) {
  GameObject* parent = engine().find("Canvas_Main");
  if (parent == nullptr) throw ads::MissingObject("no active object \"Canvas_Main\"");
  auto prefab = engine().resources().prefab("Prefabs/GemParticleRed");
  if (!prefab || prefab->objects.empty()) throw ads::MissingObject("no template \"Prefabs/GemParticleRed\"");
  GameObject& gem = engine().instantiate(prefab->objects.front(), parent);
  // Scale 1 and local position 0: the template's own size, centred on its parent, where a
  // widget's local origin lies.
  gem.rect.x = (parent->rect.w - gem.rect.w) / 2;
  gem.rect.y = (parent->rect.h - gem.rect.h) / 2;
  std::function<Label*(GameObject&)> first_label = [&](GameObject& o) -> Label* {
    if (auto* l = o.get<Label>()) return l;
    for (const auto& c : o.children())
      if (Label* l = first_label(*c)) return l;
    return nullptr;
  };
  if (Label* l = first_label(gem)) l->text = "";
}

void AudioAdHandler::redraw_balances() {
  GameObject* camera = engine().find("Main Camera");
  if (camera == nullptr) throw ads::MissingObject("no active object \"Main Camera\"");
  std::string why;
  if (!engine().invoke_on(*camera, "update_zib_display", &why)) throw ads::MissingObject(why);
}
