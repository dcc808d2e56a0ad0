// The reward markers' drift: rising towards 13 units above the start at one unit per
// second, the fade from 0.8 s, and removal at 2.5 s; a long frame lands on the target.

#include "app/effects/particle_move.hpp"
#include "support/main_fixture.hpp"

namespace main_test {
namespace {

using Particles = MainFixture;

GameObject* gem_of(Engine& engine) {
  GameObject* canvas = engine.find("Canvas_Main");
  for (const auto& child : canvas->children())
    if (child->name() == "GemParticleRed" && !child->destroy_pending()) return child.get();
  return nullptr;
}

TEST_F(Particles, AMarkerRisesFadesAndIsRemovedAtSixtyFramesPerSecond) {
  start();
  ASSERT_TRUE(engine->invoke_on(*engine->find("Main Camera"), "visualise_gem", nullptr, nullptr));
  GameObject* gem = gem_of(*engine);
  ASSERT_NE(gem, nullptr);
  Label& text = *gem->children().front()->get<Label>();
  EXPECT_EQ(text.text, "");  // the marker's text is emptied
  const Vec3 start_at = gem->world_position();
  frame();  // starts the marker, and its first step
  auto& move = *gem->get<ParticleMove>();
  EXPECT_NEAR(move.targetPosition.y - start_at.y, 13.0f, 1e-3);
  Image& image = *gem->get<Image>();
  text.colour = Colour{1, 0.5f, 0.25f, 1};
  // Every frame by the rule of the age it begins with: untouched before 0.8 s, then the
  // text's alpha is 1 - age / 2.5 and the image takes the text's tint; removed at 2.5 s.
  float last_alpha = 1;
  int frames = 0;
  while (true) {
    const float age = move.currentTime;
    frame();
    ++frames;
    if (age >= 2.5f) break;
    ASSERT_EQ(gem_of(*engine), gem) << "removed too early, at " << age;
    if (age < 0.8f) {
      EXPECT_FLOAT_EQ(text.colour.a, 1) << age;
    } else {
      EXPECT_NEAR(text.colour.a, 1 - age / 2.5f, 1e-5) << age;
      EXPECT_EQ(image.colour, (Colour{1, 0.5f, 0.25f, text.colour.a}));
      last_alpha = text.colour.a;
    }
    ASSERT_LT(frames, 200);
  }
  EXPECT_EQ(gem_of(*engine), nullptr);
  EXPECT_GT(last_alpha, 0.0f);
  EXPECT_LT(last_alpha, 0.02f);
}

TEST_F(Particles, TheTimelineOverSteppedFrames) {
  start();
  GameObject& obj = engine->create_object("marker", engine->find("Canvas_Main"));
  obj.add<Image>();
  GameObject& caption = engine->create_object("marker_text", &obj);
  caption.add<Label>().colour = Colour{0.2f, 0.4f, 0.6f, 1};
  auto& move = obj.add<ParticleMove>();
  move.start();
  const Vec3 at = obj.world_position();

  // Sixty frames a second: it rises a unit a second and never reaches the target.
  for (int i = 0; i < 150; ++i) move.step(1.0f / 60);
  EXPECT_NEAR(obj.world_position().y - at.y, 2.5f, 0.01);
  EXPECT_LT(obj.world_position().y, move.targetPosition.y - 10);

  // The fade's first frame begins at 0.8 s: alpha 1 - 0.32, the image in the text's tint.
  move.currentTime = 0.8f;
  move.step(1.0f / 60);
  EXPECT_NEAR(caption.get<Label>()->colour.a, 0.68f, 1e-6);
  EXPECT_EQ(obj.get<Image>()->colour, (Colour{0.2f, 0.4f, 0.6f, caption.get<Label>()->colour.a}));
  move.currentTime = 2.4999f;
  move.step(1.0f / 60);
  EXPECT_FALSE(obj.destroy_pending());
  EXPECT_GT(caption.get<Label>()->colour.a, 0.0f);
  move.step(1.0f / 60);  // begins past 2.5 s
  EXPECT_TRUE(obj.destroy_pending());

  // One frame longer than the remaining distance lands exactly on the target.
  GameObject& other = engine->create_object("marker2", engine->find("Canvas_Main"));
  auto& jump = other.add<ParticleMove1>();
  jump.start();
  jump.step(20.0f);
  EXPECT_EQ(other.world_position().y, jump.targetPosition.y);
  EXPECT_FLOAT_EQ(other.world_position().x, jump.targetPosition.x);
  jump.step(0.01f);  // begins past its life
  EXPECT_TRUE(other.destroy_pending());
}

TEST_F(Particles, TheSecondBehaviourDoesNotFade) {
  start();
  GameObject& obj = engine->create_object("marker", engine->find("Canvas_Main"));
  obj.add<Image>().colour = Colour{1, 1, 1, 1};
  auto& move = obj.add<ParticleMove1>();
  move.start();
  for (int i = 0; i < 120; ++i) move.step(1.0f / 60);
  EXPECT_FLOAT_EQ(obj.get<Image>()->colour.a, 1);
}

}  // namespace
}  // namespace main_test
