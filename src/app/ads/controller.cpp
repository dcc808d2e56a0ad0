// The controller as an object: creation and registration, start, the initialisation of the
// three networks by their adapters, the fixed step with the selection cycle and its
// failsafe, the start routine, destruction, and the handler table.

#include <charconv>

#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/log.hpp"

using namespace crowns::engine;
namespace audiomob = crowns::sdk::audiomob;

namespace ads {

// Goes through the shortest text that identifies the float, then reads that text as a double.
// Widening directly would bring in the float's rounding error: 0.1f would become 0.10000000149...,
// while this way the formatter is given 0.1.
std::string general(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return crowns::culture::format_general(d);
}

// Wraps the handler calls made from SDK events, so a std::exception ends in the log under the
// handler's name instead of unwinding into the SDK. Anything thrown that is not a std::exception
// still passes through.
void sdk_guard(std::string_view handler, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log().error("AudioAdHandler.{} failed: {}", handler, e.what());
  }
}

}  // namespace ads

// ---- Lookup and registration --------------------------------------------------------------

AudioAdHandler* AudioAdHandler::find(const Engine& engine) {
  if (audioHandlerInstance != nullptr) return audioHandlerInstance;
  GameObject* obj = engine.find("AudioAdHandler");
  return obj != nullptr ? obj->get<AudioAdHandler>() : nullptr;
}

// The object and the handler name identify a subscription, and on_destroy unsubscribes with the
// same pair, so the names must stay equal in both places. alive_ ties the subscription to this
// controller's lifetime.
crowns::sdk::Subscriber AudioAdHandler::me(std::string_view handler) const {
  return crowns::sdk::Subscriber{this, handler, alive_};
}

// All four network flags must be 0 and the device id must be present; one flag set, such as tor at
// 1, is enough to refuse. It is asked at initialisation and again in each selection cycle that
// finds no open offer, so a flag that changes later stops new offers from the cycle.
bool AudioAdHandler::eligible() {
  return Data::vpn == 0 && Data::proxy == 0 && Data::tor == 0 && Data::relay == 0 && !Data::device_id_string.empty();
}

float AudioAdHandler::now() const { return engine().time(); }

void AudioAdHandler::awake() {
  engine().dont_destroy_on_load(game_object());
  if (audioHandlerInstance == nullptr) {
    audioHandlerInstance = this;
    // Remembers that this instance took the registration; a duplicate keeps false, so its
    // on_destroy leaves the registered pointer alone.
    registered_ = true;
  } else {
    // The registered controller stays; this copy goes at the end of the frame.
    engine().destroy(game_object());
  }
  // Runs for a duplicate as well as for the registered controller, and audio_active is shared
  // between them.
  hide_ads();
  Data::player.audio_active = false;
}

void AudioAdHandler::start() {
  engine().dont_destroy_on_load(game_object());
  GameObject* obj = engine().find("Library");
  // Stays null when the scene has no Library object or that object lacks the component.
  library = obj != nullptr ? obj->get<Library>() : nullptr;
}

void AudioAdHandler::on_destroy() {
  try {
    if (auto* s = engine().find_service<audiomob::Sdk>())
      if (audiomob::Plugin* plugin = s->plugin_instance()) {
        plugin->OnAdPlaybackStatusChanged.unsubscribe(this, "OnAdPlaybackStatusChanged");
        plugin->OnAdFailed.unsubscribe(this, "OnAdFailed");
      }
  } catch (...) {
    // Any error of the SDK is ignored here.
  }
  // Whatever subscriptions are left are never called again.
  alive_.reset();
  // A later find then falls back to the lookup by name instead of returning a destroyed
  // controller.
  if (registered_ && audioHandlerInstance == this) audioHandlerInstance = nullptr;
}

// ---- Initialisation -------------------------------------------------------------------------

void AudioAdHandler::initialiseAudioAds() {
  // A copy that is destroying itself hands the work to the registered controller, so that
  // the subscriptions belong to the controller that stays.
  if (audioHandlerInstance != nullptr && audioHandlerInstance != this) {
    audioHandlerInstance->initialiseAudioAds();
    return;
  }
  GameLog::LogMessage("initialiseAudioAds !");
  audiomob_.initialise();
  odeeo_.initialise();
  gadsme_.initialise();
  // The selection cycle runs from the next fixed step.
  advert_timer_set = true;
}

void AudioAdHandler::note(AdNetwork network, std::string_view what, std::string_view detail) const {
  std::string text(what);
  text += detail;
  events.add(network, engine().time(), std::move(text));
}

// ---- Fixed step -----------------------------------------------------------------------------

void AudioAdHandler::fixed_update() {
  if (advert_timer_set && now() >= advert_timer) selection_cycle();
  address_check.ip_check_timer();
}

void AudioAdHandler::selection_cycle() {
  advert_timer = now() + advert_increment_timer;
  ads::show_canvas(engine(), "Canvas_AudioAdNotAvailable", false);
  // An offer is open and nobody has started it: nothing new is offered. An offer whose
  // advert is playing counts towards the failsafe like any other play.
  if (ad_available && !offer_playing()) return;
  if (!eligible()) return;
  if (Data::player.audio_active) {
    // An advert is playing.
    ++advert_failsafe;
  } else {
    // The network in turn; one at its cap is passed over at the next fixed step.
    advert_failsafe = 0;
    if (advert_rotate == 3) {
      advert_rotate = 1;
      if (Data::player.audiomob < Data::audiomob) {
        audiomob_.try_audiomob();
      } else {
        advert_timer = now();
      }
    } else if (advert_rotate == 1) {
      advert_rotate = 3;
      if (Data::player.odeeo < Data::odeeo) {
        odeeo_.try_odeeo();
      } else {
        advert_timer = now();
      }
    }
  }
  // The advert that never reported its end is given up: its play ends (a late finish or
  // reward still credits it), and so does the offer it stood for.
  if (advert_failsafe >= 10) {
    advert_failsafe = 0;
    for (AdNetwork n : kAdNetworks)
      if (plays.end(n, now())) play_ended(n);
    Data::player.audio_active = false;
  }
}

// ---- The start routine ----------------------------------------------------------------------

Routine AudioAdHandler::startAds() {
  co_await engine().wait_seconds(5);
  startAdSequence();
}

// A handler is called as a plain function, while startAds only yields a routine; start_routine is
// what sets it running.
void AudioAdHandler::startAds_handler() { start_routine(startAds()); }

// The timer is moved on before the direct attempt, so the selection cycle does not fire at the
// next fixed step and compete with the offer being tried.
void AudioAdHandler::startAdSequence() {
  advert_timer = now() + advert_increment_timer;
  GetAdAvailability();
}

void AudioAdHandler::GetAdAvailability() {
  Data::advert_order[1] = "Odeeo";
  Data::advert_order[2] = "Audiomob";
  AudioAdHandler* controller = find(engine());
  if (controller == nullptr) throw ads::MissingObject("no controller on \"AudioAdHandler\"");
  controller->odeeo_.try_odeeo();
}

// ---- Handlers ---------------------------------------------------------------------------------

namespace {

void pop_up_from_control(AudioAdHandler& h) { h.popUpResponse("", ""); }

// A handler the controller publishes and one of its parts (an adapter, the address check)
// does: `Adapter` names the part, `Member` its function.
template <auto Adapter, auto Member>
constexpr Handler adapter_handler(std::string_view name) {
  return Handler{name, [](Component& c) { ((static_cast<AudioAdHandler&>(c).*Adapter).*Member)(); }, nullptr};
}

}  // namespace

std::span<const Handler> AudioAdHandler::handlers() const {
  static const Handler table[] = {
      handler<&AudioAdHandler::initialiseAudioAds>("initialiseAudioAds"),
      handler<&AudioAdHandler::startAds_handler>("startAds"),
      handler<&AudioAdHandler::startAdSequence>("startAdSequence"),
      handler<&AudioAdHandler::GetAdAvailability>("GetAdAvailability"),
      adapter_handler<&AudioAdHandler::audiomob_, &ads::AudiomobAdapter::try_audiomob>("try_audiomob"),
      adapter_handler<&AudioAdHandler::audiomob_, &ads::AudiomobAdapter::playAudioMobAd>("playAudioMobAd"),
      adapter_handler<&AudioAdHandler::audiomob_, &ads::AudiomobAdapter::showAudioAdOptions>("showAudioAdOptions"),
      adapter_handler<&AudioAdHandler::odeeo_, &ads::OdeeoAdapter::OnInitializationSucceed>("OnInitializationSucceed"),
      adapter_handler<&AudioAdHandler::odeeo_, &ads::OdeeoAdapter::newLoadOdeeo>("newLoadOdeeo"),
      adapter_handler<&AudioAdHandler::odeeo_, &ads::OdeeoAdapter::try_odeeo>("try_odeeo"),
      adapter_handler<&AudioAdHandler::odeeo_, &ads::OdeeoAdapter::playOdeeoAd>("playOdeeoAd"),
      adapter_handler<&AudioAdHandler::gadsme_, &ads::GadsmeAdapter::try_gadsme>("try_gadsme"),
      adapter_handler<&AudioAdHandler::gadsme_, &ads::GadsmeAdapter::play_gadsme_audio>("play_gadsme_audio"),
      adapter_handler<&AudioAdHandler::gadsme_, &ads::GadsmeAdapter::loadNextGadsme_handler>("loadNextGadsme"),
      handler<&AudioAdHandler::hide_ads>("hide_ads"),
      handler<&AudioAdHandler::hideAudioAds>("hideAudioAds"),
      handler<&AudioAdHandler::closeAudioAdOptions>("closeAudioAdOptions"),
      handler<&AudioAdHandler::close_no_advert_text>("close_no_advert_text"),
      // A control has no title or message to give; the pop-up opens with empty labels.
      Handler{"popUpResponse", [](Component& c) { pop_up_from_control(static_cast<AudioAdHandler&>(c)); }},
      handler<&AudioAdHandler::run_ad>("run_ad"),
      handler<&AudioAdHandler::nextAdvert>("nextAdvert"),
      handler<&AudioAdHandler::toggle_no_advert_text>("toggle_no_advert_text"),
      handler<&AudioAdHandler::wait_1_minute>("wait_1_minute"),
      adapter_handler<&AudioAdHandler::address_check, &ads::AddressCheck::start_ip_check>("start_ip_check"),
      handler<&AudioAdHandler::stopAds>("stopAds"),
  };
  return table;
}

// ---- State dump -------------------------------------------------------------------------------

void AudioAdHandler::add_state(nlohmann::json& j) {
  // The other fields are in the shared state's table of fields by name.
  j["AudioAdHandler.audioHandlerInstance"] = audioHandlerInstance != nullptr;
  // Each network's current play, and what the outbox holds for the server.
  nlohmann::json plays_json = nlohmann::json::object();
  for (AdNetwork n : kAdNetworks)
    if (const Play* p = plays.current(n))
      plays_json[network_key(n)] = {{"id", p->id}, {"state", to_text(p->state)}, {"wallet", p->wallet}};
  j["AudioAdHandler.plays"] = std::move(plays_json);
  if (const NetworkingManager* session = NetworkingManager::instance) {
    j["NetworkingManager.outbox"] = session->outbox_size();
    j["NetworkingManager.pending_crowns"] = session->pending_crowns();
    j["NetworkingManager.bound_wallet"] = session->bound_wallet();
    j["NetworkingManager.receipts"] = session->receipts();
  }
}

void AudioAdHandler::reset_for_tests() {
  audioHandlerInstance = nullptr;
  advert_timer = 0;
  advert_increment_timer = 10;
  advert_timer_set = false;
  advert_rotate = 3;
  advert_failsafe = 0;
  ad_available = false;
  gadsme_available = false;
  flashTime = 0;
  flashValue = 0;
  vpn_timer = 0;
  plays = PlayBook{};
  events.clear();
  offer_of.reset();
}
