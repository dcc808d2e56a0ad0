#pragma once
// The reward markers' drift: a marker rises towards a point 13 world units above where it
// starts, at one unit per second, and is removed once it has lived endDuration seconds.
// ParticleMove also fades the marker out from startDuration on; ParticleMove1 does not.

#include "engine/object.hpp"
#include "engine/widgets.hpp"

class ParticleMove : public crowns::engine::Component {
 public:
  crowns::engine::Label* text = nullptr;   // the first text of the object or its children
  crowns::engine::Image* image = nullptr;  // the object's own image
  crowns::engine::Vec3 targetPosition;
  float endDuration = 2.5f;
  float startDuration = 0.8f;
  float currentTime = 0.0f;

  void start() override;
  void update() override;
  // One frame of the given duration; the tests step the behaviour with it directly.
  void step(float frame_duration);

 protected:
  virtual bool fades() const { return true; }
};

class ParticleMove1 : public ParticleMove {
 protected:
  bool fades() const override { return false; }
};
