// The screen side of the advert flow: the offer widgets and how an offer is shown and
// withdrawn, the play button's flash, the advert timer's three-step form, the pause hook,
// the message pop-up, and the controls that do nothing.

#include <functional>

#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/library.hpp"
#include "app/models.hpp"
#include "engine/culture.hpp"
#include "engine/engine.hpp"
#include "engine/widgets.hpp"
#include "sdk/odeeo.hpp"

using namespace crowns::engine;

// Each helper throws when its object or widget is missing, so the first missing name ends the call
// with the later ones still showing. show_offer runs this before it raises an offer.
void AudioAdHandler::hide_ads() {
  ads::show_canvas(engine(), "Canvas_AudioAdAvailable", false);
  ads::show_canvas(engine(), "Canvas_AudioAdNotAvailable", false);
  ads::set_interactable(engine(), "Button_AudioAdAvailableOdeeo", false);
  ads::show_canvas(engine(), "Canvas_AudioAdAvailableOdeeo", false);
}

// The options panel closes last, so it is reached only when the four widgets before it were found.
// Canvas_AudioMob is switched off twice on that path, which changes nothing.
void AudioAdHandler::hideAudioAds() {
  ads::set_interactable(engine(), "Button_AudioAdAvailable", false);
  ads::show_canvas(engine(), "Canvas_AudioAdAvailable", false);
  ads::show_canvas(engine(), "Canvas_AudioAdNotAvailable", false);
  ads::show_canvas(engine(), "Canvas_AudioMob", false);
  closeAudioAdOptions();
}

void AudioAdHandler::closeAudioAdOptions() {
  ads::set_interactable(engine(), "Button_Audio_Mob_Play", false);
  ads::show_canvas(engine(), "Canvas_AudioMob", false);
}

void AudioAdHandler::close_no_advert_text() { ads::show_canvas(engine(), "Canvas_AudioAdNotAvailableText", false); }

void AudioAdHandler::show_offer(Network network) {
  static const char* const canvases[] = {"Canvas_AudioAdAvailable", "Canvas_AudioAdAvailableOdeeo",
                                         "Canvas_AudioAdAvailableGadsme"};
  static const char* const buttons[] = {"Button_AudioAdAvailable", "Button_AudioAdAvailableOdeeo",
                                        "Button_AudioAdAvailableGadsme"};
  // The enumerator's number indexes both arrays and is cast to AdNetwork below, so the arrays must
  // keep the order audiomob, odeeo, gadsme: odeeo is 1 and picks the second name of each.
  const auto i = static_cast<std::size_t>(network);
  // Old offers go first. A lookup that throws here or in the next two lines leaves ad_available,
  // offer_of and flashTime as they were.
  hide_ads();
  ads::show_canvas(engine(), canvases[i], true);
  ads::set_interactable(engine(), buttons[i], true);
  ad_available = true;
  offer_of = static_cast<AdNetwork>(network);
  flashTime = now() + 0.5f;
  switch (network) {
    case Network::audiomob:
      ads::widget<Label>(engine(), "AdValueAudio").text = crowns::culture::format_general(Data::audiomob_crowns);
      Data::audio_company_loaded = "audiomobs";
      break;
    case Network::odeeo:
      GameLog::LogMessage("tryOdeeo available");
      ads::widget<Label>(engine(), "AdValueAudio").text = crowns::culture::format_general(Data::odeeo_crowns);
      Data::audio_company_loaded = "odeeo";
      break;
    case Network::gadsme: GameLog::LogMessage("gadsme available"); break;
  }
}

// With now at 10 and an increment of 5 the result is 25. Rounding after each addition can give a
// last bit that differs from now plus three times the increment.
float AudioAdHandler::three_increments(float now) {
  // Single precision, one step at a time, as the timer has always been computed.
  float t = now + advert_increment_timer;
  t = t + advert_increment_timer;
  t = t + advert_increment_timer;
  return t;
}

void AudioAdHandler::update() {
  // An offer at 10 s sets flashTime to 10.5. With flashValue 0, the first frame from then on
  // paints "half", white follows about 0.25 s later, and "half" returns 5 s after that. Each wait
  // counts from the current frame, so a slow frame delays the flash and is not caught up.
  if (now() < flashTime) return;
  const bool to_white = flashValue == 1;
  flashValue = to_white ? 0 : 1;
  flashTime = now() + (to_white ? 5.0f : 0.25f);
  try {
    Image& image = ads::widget<Image>(engine(), "Button_AudioAdAvailable");
    const Color32* c = ads::library_of(library).colors.find(to_white ? "white" : "half");
    if (c == nullptr) throw ads::MissingObject("no colour");
    image.colour = c->to_colour();
  } catch (...) {
    // The flash ignores a missing button or colour; its state has moved on already.
  }
}

void AudioAdHandler::on_application_pause(bool paused) {
  try {
    ads::sdk<crowns::sdk::odeeo::Sdk>(engine(), "odeeo").pause(paused);
  } catch (...) {
    // A missing hook, or any error of it, is ignored.
  }
}

void AudioAdHandler::popUpResponse(const std::string& title, const std::string& message) {
  GameObject* canvas = engine().find("Canvas_Response");
  if (canvas == nullptr) throw ads::MissingObject("no active object \"Canvas_Response\"");
  std::vector<Label*> labels;
  std::function<void(const GameObject&)> walk = [&](const GameObject& o) {
    for (const auto& child : o.children()) {
      if (auto* l = child->get<Label>()) labels.push_back(l);
      // A child's own label is taken before those beneath it, so the title and message are the
      // first two labels in depth-first order. Reordering the canvas's children changes which
      // label gets which text.
      walk(*child);
    }
  };
  walk(*canvas);
  if (labels.size() < 2) throw ads::MissingObject("\"Canvas_Response\" holds fewer than two labels");
  labels[0]->text = title;
  labels[1]->text = message;
  ads::show_canvas(engine(), "Canvas_Response", true);
}

namespace {
Routine one_frame(Engine& engine) { co_await engine.next_frame(); }
}  // namespace

void AudioAdHandler::wait_1_minute() { start_routine(one_frame(engine())); }
