// The pieces of a credit the adapters share: the server report, the gem effect and the
// balance redraw. Which adapter does which, and when, is in its own file (the credit table).

#include "app/ads/audio_ad_handler.hpp"
#include "app/ads/widgets.hpp"
#include "app/networking/networking_manager.hpp"
#include "engine/engine.hpp"
#include "engine/widgets.hpp"

using namespace crowns::engine;

void AudioAdHandler::report(const std::string& key) {
  NetworkingManager* session = NetworkingManager::Instance(engine());
  if (session == nullptr) throw ads::MissingObject("no server session");
  session->advert_completed(key);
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
