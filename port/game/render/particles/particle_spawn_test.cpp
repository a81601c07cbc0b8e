/*
 * Checks spawning, the packed motion directions and the collision plane against exact expected
 * values. Spawn tests build a definition and an emitter, change the fields under test and spawn
 * into pool record 0; motion tests fill records by hand and run one pass over them. Where the
 * number of random draws matters, a test seeds the generator and replays its recurrence. Record 0
 * is reused, so stale values planted beforehand show which fields a spawn writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_test_support.h"

namespace {

using orv::testing::ParticleTest;

// The returned reference is always to record 0, so a second spawn overwrites what the first one
// showed. The default dt of 0 keeps a particle at its starting point.
class SpawnTest : public ParticleTest {
 protected:
  // Spawns one particle into pool record 0 and answers it.
  ParticleRecord& Spawn(u32 emitter, u32 index = 0, u32 count = 1, f32 dt = 0.0f) {
    ParticleEmitter::SpawnParticle(emitter, GlobalParticlePool().Record(0), index, count, dt);
    return Record(0);
  }
};

TEST_F(SpawnTest, EvenBirthsSpreadOverTheFrameAlongTheEmittersPath) {
  const u32 d = NewDefinition();
  ParticleEmitterDef::At(d).options = particle_option::kEvenBirth;
  // With no speed of its own, the particle's offset comes from the emitter's motion alone.
  ParticleEmitterDef::At(d).speedMin = 0.0f;
  ParticleEmitterDef::At(d).speedMax = 0.0f;
  const u32 e = NewEmitter(d);
  SetNodeMatrix(instance_, 0, Identity(4.0f, 0.0f, 0.0f));
  ParticleEmitter& r = ParticleEmitter::At(e);
  r.velocity[0] = 8.0f;  // 4 units in a frame of 0.5
  // Births at 0, 0.25, 0.5 and 0.75 of the frame lie 0, 0.125, 0.25 and 0.375 back in time; at
  // velocity 8 that is 0, 1, 2 and 3 units behind the node at 4.
  const f32 want[] = {4.0f, 3.0f, 2.0f, 1.0f};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(f32{Spawn(e, i, 4, 0.5f).position[0]}, want[i]) << "particle " << i;
    EXPECT_EQ(f32{Record(0).velocity[0]}, 0.0f) << "no share of the emitter's velocity";
  }
}

// Guards the order-sensitive random sequence: an extra or missing draw leaves the generator in a
// different state.
TEST_F(SpawnTest, DrawCountsFollowSpreadVarianceAndRotation) {
  struct Case {
    const char* name;
    f32 spread;
    f32 rotation;
    u32 draws;  // size, speed, [cone 2], [angle], birth, lifetime
  };
  const Case cases[] = {
      {"fixed direction below the threshold", 5e-5f, 0.0f, 4},
      {"the cone at exactly the threshold", particle_constants::kParticleEpsilon, 0.0f, 6},
      {"a rotating emitter draws its angle", 0.0f, 1.0f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 d = NewDefinition();
    ParticleEmitterDef::At(d).spread = c.spread;
    ParticleEmitterDef::At(d).rotationSpeed = c.rotation;
    const u32 e = NewEmitter(d);
    // Seeded after the emitter is made, so that only the spawn's own draws count.
    ParticleRandomState() = 77;
    // A marker the spawn must leave alone unless the emitter rotates.
    Record(0).angle = 123.0f;
    Spawn(e);
    u32 state = 77;
    // The generator's own step, repeated once per expected draw. The definition has no palette, so
    // no colour draw is added.
    for (u32 i = 0; i < c.draws; ++i) state = state * 1664525u + 1013904223u;
    EXPECT_EQ(u32{ParticleRandomState()}, state);
    EXPECT_EQ(f32{Record(0).angle} == 123.0f, c.rotation == 0.0f) << "the angle is written only when rotating";
    EXPECT_EQ(f32{Record(0).sizeFactor}, 1.0f) << "no variance: the size scale";
  }
}

TEST_F(SpawnTest, TheNodesScaleDoesNotChangeTheSpeed) {
  const u32 d = NewDefinition();
  ParticleEmitterDef::At(d).speedMin = 3.0f;
  ParticleEmitterDef::At(d).speedMax = 3.0f;
  // The last argument is the scale. Were the row length not divided out, the speed of 3 would come
  // out as 6.
  SetNodeMatrix(instance_, 0, Identity(1.0f, 1.0f, 1.0f, 2.0f));
  const u32 e = NewEmitter(d);
  const ParticleRecord& r = Spawn(e);
  EXPECT_EQ(f32{r.velocity[1]}, 3.0f) << "divided by the row length 2, then turned by the scaled row";
  EXPECT_EQ(f32{r.velocity[3]}, 0.0f);
}

// The default speed is 1, so a zero velocity shows that the kind really placed nothing, and the
// planted 99s show that the record's old contents are overwritten.
TEST_F(SpawnTest, KindsThatPlaceNothingStartAtTheNodeAtRest) {
  struct Case {
    const char* name;
    u32 kind, volume_kind;
  };
  const Case cases[] = {
      {"kind 2", 2, 0}, {"kind 3 without a path", 3, 0}, {"kind 5", 5, 0}, {"volume sub-kind 3", 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 d = NewDefinition();
    ParticleEmitterDef::At(d).spawnKind = c.kind;
    ParticleEmitterDef::At(d).volumeKind = c.volume_kind;
    SetNodeMatrix(instance_, 0, Identity(5.0f, 6.0f, 7.0f));
    const u32 e = NewEmitter(d);
    Record(0).position[0] = 99.0f;
    Record(0).velocity[1] = 99.0f;
    const ParticleRecord& r = Spawn(e);
    EXPECT_EQ(f32{r.position[0]}, 5.0f);
    EXPECT_EQ(f32{r.position[2]}, 7.0f);
    EXPECT_EQ(f32{r.velocity[1]}, 0.0f);
  }
}

// With reference node -1 the reference matrix is the identity, so the node's position comes
// through unchanged while the world-space corrections stay off.
TEST_F(SpawnTest, ReferenceSpaceWithoutANodeKeepsTheNodeFrame) {
  const u32 d = NewDefinition();
  ParticleEmitterDef::At(d).options = particle_option::kReferenceSpace;
  ParticleEmitterDef::At(d).inheritShare = 1.0f;
  SetNodeMatrix(instance_, 0, Identity(1.0f, 2.0f, 3.0f));
  const u32 e = NewEmitter(d);
  // If inheritance applied, the share of 1 would give x velocity 10, and the path correction would
  // pull x back below 1.
  ParticleEmitter::At(e).velocity[0] = 10.0f;
  const ParticleRecord& r = Spawn(e, 0, 1, 0.5f);
  EXPECT_EQ(f32{r.velocity[0]}, 0.0f) << "no inherited velocity";
  EXPECT_EQ(f32{r.velocity[1]}, 1.0f);
  // The birth is a random draw here, so the distance moved along y is only bounded from below.
  EXPECT_GE(f32{r.position[1]}, 2.0f) << "moved forward along its own velocity only";
  EXPECT_EQ(f32{r.position[0]}, 1.0f) << "no path compensation";
}

TEST_F(SpawnTest, ColoursComeFromTheOpacityOrThePalette) {
  const u32 d = NewDefinition();
  const u32 e = NewEmitter(d);
  ParticleEmitter::At(e).opacityScale = 0.5f;
  // Half opacity gives alpha 127, or 0x7F, over white.
  EXPECT_EQ(u32{Spawn(e).colour}, 0x7FFFFFFFu);
  ParticleEmitterDef::At(d).palette = 2;
  // Reseeded because the first spawn has already advanced the generator; size, speed, birth and
  // lifetime take the first four draws.
  ParticleRandomState() = 0;
  Spawn(e);
  // Draw 5 picks: 2 entries, so the parity of the fifth value.
  u32 state = 0;
  for (u32 i = 0; i < 5; ++i) state = state * 1664525u + 1013904223u;
  const u32 entry = ParticlePaletteEntry(2, state % 2);
  // The emitter still has opacity 0.5, so 0x7F expects an entry whose own alpha is full.
  EXPECT_EQ(u32{Record(0).colour}, 0x7F000000u + (entry & 0xFFFFFFu));
}

// Gives the default camera an identity view, so the expected directions can be read straight from
// x and y velocities.
class MotionTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // The default camera looking down -z: right +x, up +y.
    camera_ = ViewSlots::kDefaultCamera;
    CameraBase& c = *Translate<CameraBase>(camera_);
    for (u32 i = 0; i < 4; ++i) {
      for (u32 j = 0; j < 4; ++j) c.view[i][j] = i == j ? 1.0f : 0.0f;
    }
    // With nothing marked as out of date, the view written above is meant to be used as it stands.
    c.viewDirty = 0;
    c.projectionDirty = 0;
  }
  u32 camera_ = 0;
};

TEST_F(MotionTest, MotionDirectionsPackAgainstTheCameraAxes) {
  struct Case {
    f32 vx, vy, vz;
    s16 first, second;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, 0, 0},      // at rest: NaN packs to 0
      {0.0f, 0.0f, 5.0f, 0, 0},      // along neither axis
      {1.0f, 0.0f, 1.0f, 32767, 0},  // along A only
      {0.0f, -2.0f, 0.0f, 0, -32767},
  };
  for (u32 i = 0; i < std::size(cases); ++i) {
    Record(i) = ParticleRecord{};
    Record(i).velocity[0] = cases[i].vx;
    Record(i).velocity[1] = cases[i].vy;
    Record(i).velocity[2] = cases[i].vz;
  }
  // One call covers all the cases, so stepping from record to record is checked as well.
  ParticleEmitter::PackScreenDirections(GlobalParticlePool().Record(0), std::size(cases));
  for (u32 i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(s16{Record(i).direction[0]}, cases[i].first) << "case " << i;
    EXPECT_EQ(s16{Record(i).direction[1]}, cases[i].second) << "case " << i;
  }
}

TEST_F(MotionTest, ThePlaneMarksOrBouncesParticles) {
  const u32 d = NewDefinition();
  ParticleEmitterDef& def = ParticleEmitterDef::At(d);
  // The rest of the plane stays zero, which makes it y = 0 with the normal pointing up.
  def.planeNormal[1] = 1.0f;
  const u32 e = NewEmitter(d);
  // A step of 1 in each lane makes the looked-ahead position simply position plus velocity.
  const f32 step[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  struct Case {
    const char* name;
    u32 mode;
    f32 y, vy;
    u16 age;  // after the pass
    f32 out_vy;
  };
  // In the last case the particle only drops from 1e-6 to 9e-7, still above the plane, so its
  // velocity must stay as it was.
  const Case cases[] = {
      {"mark: exactly on the plane", 1, 0.0f, 0.0f, 0x8000, 0.0f},
      {"mark: above", 1, 0.5f, 0.0f, 7, 0.0f},
      {"bounce: falling through", 2, 0.5f, -1.0f, 7, 1.0f},
      {"bounce: rising through from below", 2, -0.5f, 1.0f, 7, -1.0f},
      {"bounce: staying above however close", 2, 1e-6f, -1e-7f, 7, -1e-7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    def.collisionMode = c.mode;
    Record(0) = ParticleRecord{};
    Record(0).position[1] = c.y;
    Record(0).velocity[1] = c.vy;
    // Any value other than 0x8000 would do; it shows that bouncing leaves the age alone.
    Record(0).age = 7;
    ParticleEmitter::ApplyCollisionPlane(e, GlobalParticlePool().Record(0), 1, step);
    EXPECT_EQ(u16{Record(0).age}, c.age);
    EXPECT_EQ(f32{Record(0).velocity[1]}, c.out_vy);
  }
  // The definition is still in bounce mode from the last case.
  Record(0).position[1] = 0.5f;
  Record(0).velocity[1] = -1.0f;
  ParticleEmitter::ApplyCollisionPlane(e, GlobalParticlePool().Record(0), 1, step);
  // To the plane along the old path, the rest of the way along the new one.
  EXPECT_EQ(f32{Record(0).position[1]}, (0.5f + 0.5f * -1.0f) + 0.5f * 1.0f);
}

}  // namespace
