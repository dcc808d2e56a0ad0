#include "app/effects/particle_move.hpp"

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"

using namespace crowns::engine;

void ParticleMove::start() {
  text = first_label(game_object());
  image = game_object().get<Image>();
  targetPosition = game_object().world_position();
  targetPosition.y += 13.0f;
}

void ParticleMove::update() { step(engine().delta_time()); }

void ParticleMove::step(float frame_duration) {
  GameObject& obj = game_object();
  // Removed on the first frame that begins at the end of its life.
  if (currentTime >= endDuration) {
    engine().destroy(obj);
    return;
  }
  // The fade: the image takes the text's tint with the same alpha.
  if (fades() && currentTime >= startDuration) {
    const float t = currentTime / endDuration;
    const float alpha = t < 0 ? 1.0f : 1.0f - std::min(t, 1.0f);
    if (text != nullptr) {
      text->colour.a = alpha;
      if (image != nullptr) image->colour = Colour{text->colour.r, text->colour.g, text->colour.b, alpha};
    }
  }
  currentTime += frame_duration;
  // At most one world unit per second towards the target; a step that reaches it
  // lands exactly on it.
  const Vec3 at = obj.world_position();
  const float dx = targetPosition.x - at.x, dy = targetPosition.y - at.y, dz = targetPosition.z - at.z;
  const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float max_step = frame_duration;
  if (distance == 0.0f || distance <= max_step) {
    obj.set_world_position(targetPosition);
  } else {
    const float k = max_step / distance;
    obj.set_world_position(Vec3{at.x + dx * k, at.y + dy * k, at.z + dz * k});
  }
}
