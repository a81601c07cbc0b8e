/*
 * Runs ApplyDrag on particle records filled with a known pattern and compares them word by word,
 * so that a write outside the velocities of the counted particles shows up. A second test pins
 * down the rounding that comes from forming the product before the sum.
 */
#include "port/game/render/particles/particle_affector.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class ParticleAffectorTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(ParticleAffectorTest, DragScalesEachVelocityByOneLessTheFactor) {
  struct Case {
    f32 strength, dt;
    u32 count;
    f32 want[4];  // the first particle's velocity after the step
  };
  // Each want follows from the start velocity {4, -8, 1, 16}: for k = 3 the first lane is 4 +
  // (-12) = -8. These values are exact in binary, so EXPECT_EQ can compare them without a
  // tolerance.
  const Case cases[] = {
      {2.0f, 0.25f, 2, {2.0f, -4.0f, 0.5f, 8.0f}},      // k = 0.5 halves
      {4.0f, 0.25f, 2, {0.0f, 0.0f, 0.0f, 0.0f}},       // k = 1 stops
      {3.0f, 1.0f, 2, {-8.0f, 16.0f, -2.0f, -32.0f}},   // k = 3 turns round, doubled
      {5.0f, 1.0f, 0, {4.0f, -8.0f, 1.0f, 16.0f}},      // no particles: untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "strength " << c.strength << " dt " << c.dt << " count " << c.count);
    const u32 affector = image_.Reserve(sizeof(ParticleAffector), 16);
    Translate<ParticleAffector>(affector)->kind = ParticleAffector::kKindDrag;
    Translate<ParticleAffector>(affector)->strength = c.strength;
    // Three records against a count of at most 2 leave at least one past the end to catch an
    // overrun.
    const u32 particles = image_.Reserve(3 * kParticleRecordSize, 16);
    const f32 start[4] = {4.0f, -8.0f, 1.0f, 16.0f};
    for (u32 p = 0; p < 3; ++p) {
      // The pattern covers the whole record first; the velocity lanes are then written over it.
      for (u32 w = 0; w < kParticleRecordSize; w += 4) Store<u32>(particles + p * kParticleRecordSize + w, 0x5A5A5A5A);
      for (u32 lane = 0; lane < 4; ++lane) {
        Store<f32>(particles + p * kParticleRecordSize + kParticleVelocityOffset + 4 * lane, start[lane]);
      }
    }
    ParticleAffector::ApplyDrag(affector, particles, c.count, c.dt);
    for (u32 p = 0; p < 3; ++p) {
      for (u32 w = 0; w < kParticleRecordSize; w += 4) {
        const u32 at = particles + p * kParticleRecordSize + w;
        // Three outcomes: a stepped lane, a velocity lane of a particle past the count, and a word
        // outside the velocity, which is compared as raw bits.
        if (p < c.count && w >= kParticleVelocityOffset && w < kParticleVelocityOffset + 16) {
          const u32 lane = (w - kParticleVelocityOffset) / 4;
          EXPECT_EQ(Load<f32>(at), c.want[lane]) << "particle " << p << " lane " << lane;
        } else if (w >= kParticleVelocityOffset && w < kParticleVelocityOffset + 16) {
          EXPECT_EQ(Load<f32>(at), start[(w - kParticleVelocityOffset) / 4]) << "particle " << p << " untouched";
        } else {
          EXPECT_EQ(Load<u32>(at), 0x5A5A5A5Au) << "particle " << p << " +" << w;
        }
      }
    }
  }
}

TEST_F(ParticleAffectorTest, TheProductIsFormedBeforeTheSum) {
  // v + (-v * k) and v * (1 - k) round apart for these values.
  const f32 v = 1.1f, k = 0.7f;
  const f32 want = v + (-v * k);
  // If both forms rounded alike, the final check could not tell which one ApplyDrag uses.
  ASSERT_NE(want, v * (1.0f - k)) << "the case must tell the two forms apart";
  const u32 affector = image_.Reserve(sizeof(ParticleAffector), 16);
  Translate<ParticleAffector>(affector)->strength = k;
  const u32 particles = image_.Reserve(kParticleRecordSize, 16);
  for (u32 lane = 0; lane < 4; ++lane) Store<f32>(particles + kParticleVelocityOffset + 4 * lane, v);
  // A dt of 1 makes the factor exactly the stored strength, so it equals the k used for want.
  ParticleAffector::ApplyDrag(affector, particles, 1, 1.0f);
  EXPECT_EQ(Load<f32>(particles + kParticleVelocityOffset), want);
}

}  // namespace
