/*
 * Exercises the emitter code in two ways: short tests that put a definition, an emitter record or
 * the pool into a known state and step it, and a 200-frame run compared with an independent host
 * implementation. A definition is filled in first and an emitter made from it; stepping then runs
 * one frame under a given frame number and time step. Emitters share the ring's cursor, its
 * counters and one random state, so the order of creation and the number of draws affect the
 * results. Frame numbers must follow one another wherever particles are meant to survive, because
 * a gap hands the records back.
 */
#include "port/game/render/particles/particle_emitters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kit/system/call_log.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_test_support.h"

namespace {

using orv::testing::ParticleTest;
namespace pf = particle_feature;

using EmitterRecordTest = ParticleTest;

// A bare vertex takes 8 bytes, and size, colour, rotation or motion direction alone adds 4. The
// full case has 24 bytes for five flags: size, colour and motion direction account for 12 of the
// 16 extra bytes, so tint and 0x20 together add a single word.
TEST_F(EmitterRecordTest, FeatureFlagsAndVertexSizeFollowTheDefinition) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // The tint flag comes from the material's first word, which is why the case with this material
  // expects 0x10 in its flags. The table addresses of 0x40 in the cases only have to be non-zero,
  // as these emitters are set up but not stepped.
  const u32 tinted = image_.Reserve(128, 16);
  Store<u32>(tinted, 0x40);
  const u32 plain_material = image_.Reserve(128, 16);
  struct Case {
    const char* name;
    u32 colour_table, palette, size_table;
    f32 variance;
    u32 motion;
    f32 rotation;
    u32 material, word232;
    u32 flags, size;
  };
  // The variance test is strict: a value equal to the epsilon leaves the size flag clear. A NaN
  // rotation speed has to count as rotating, so a plain greater-than-zero test would fail here.
  // Motion directions take precedence over rotation, so a speed of 2 still gives 0x3B, without the
  // 0x04 bit.
  const Case cases[] = {
      {"nothing", 0, 0, 0, 0.0f, 0, 0.0f, plain_material, 0, 0x00, 8},
      {"everything with motion directions", 0x40, 0, 0x40, 0.0f, 1, 2.0f, tinted, 1, 0x3B, 24},
      {"a NaN rotation speed rotates", 0, 0, 0, 0.0f, 0, nan, 0, 0, 0x04, 12},
      {"motion directions never rotate", 0, 0, 0, 0.0f, 7, nan, 0, 0, 0x08, 12},
      {"a palette gives colour", 0, 1, 0, 0.0f, 0, 0.0f, 0, 0, 0x02, 12},
      {"size variance just above the threshold", 0, 0, 0, 2e-4f, 0, 0.0f, 0, 0, 0x01, 12},
      {"size variance at the threshold", 0, 0, 0, particle_constants::kParticleEpsilon, 0, 0.0f, 0, 0, 0x00, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 d = NewDefinition();
    ParticleEmitterDef& def = ParticleEmitterDef::At(d);
    def.colourTable = c.colour_table;
    def.palette = c.palette;
    def.sizeTableB = c.size_table;
    def.sizeVariance = c.variance;
    def.motionDirectionMode = c.motion;
    def.rotationSpeed = c.rotation;
    def.material = c.material;
    def.drawFlag20 = c.word232;
    const u32 e = NewEmitter(d);
    EXPECT_EQ(u32{ParticleEmitter::At(e).featureFlags}, c.flags);
    const u32 format = ParticleEmitter::At(e).vertexFormat;
    // Asserted rather than expected, because the next lines translate this address and read
    // through it.
    ASSERT_NE(format, 0u);
    EXPECT_EQ(u32{Translate<ParticleVertexFormat>(format)->emitter}, e);
    EXPECT_EQ(u32{Translate<ParticleVertexFormat>(format)->vertexSize}, c.size);
  }
}

// Creation takes one random draw per emitter and uses it as the starting accumulator. From state 0
// the first draw is 1013904223, which divided by 2^32 gives about 0.236 of a particle already
// owed.
TEST_F(EmitterRecordTest, InitFillsTheRecordAndTakesOneDrawEach) {
  const u32 d = NewDefinition();
  ParticleEmitterDef::At(d).nodeIndex = 2;
  ParticleEmitterDef::At(d).drawParameters[1] = 7.5f;
  SetNodeMatrix(instance_, 2, Identity(3.0f, 4.0f, 5.0f));
  // A cursor away from 0 shows that a new emitter's start is taken from the pool and is not just a
  // cleared field.
  GlobalParticlePool().cursor = 321;
  const u32 a = NewEmitter(d);
  EXPECT_EQ(u32{ParticleRandomState()}, 1013904223u);
  const u32 b = NewEmitter(d);
  EXPECT_EQ(u32{ParticleRandomState()}, 1196435762u);
  const ParticleEmitter& e = ParticleEmitter::At(a);
  EXPECT_NE(f32{e.accumulator}, f32{ParticleEmitter::At(b).accumulator}) << "emitters made together emit apart";
  EXPECT_FLOAT_EQ(e.accumulator, static_cast<f32>(1013904223.0 / 4294967296.0));
  EXPECT_EQ(u32{e.particleStart}, 321u);
  EXPECT_EQ(e.emitting, 1);
  EXPECT_EQ(s32{e.updateStamp}, -1);
  EXPECT_EQ(u32{e.tintColour}, 0xFFFFFFFFu);
  EXPECT_EQ(f32{e.drawParameters[1]}, 7.5f);
  EXPECT_EQ(f32{e.previousNodePosition[0]}, 3.0f);
  EXPECT_EQ(f32{e.previousNodePosition[2]}, 5.0f);
  EXPECT_EQ(f32{e.nodeMatrix[0]}, 1.0f);
  EXPECT_EQ(f32{e.nodeMatrix[12]}, 0.0f) << "the identity until the first update";
  EXPECT_EQ(f32{e.initVector[3]}, 1.0f);
  EXPECT_EQ(u32{e.path}, 0u);
}

// From state 0 the first draw is the generator's increment alone. The second and third also depend
// on the multiplier and on wrapping at 32 bits.
TEST_F(EmitterRecordTest, TheGeneratorStartsWithThePublishedValues) {
  ParticleRandomState() = 0;
  EXPECT_EQ(NextParticleRandom(), 1013904223u);
  EXPECT_EQ(NextParticleRandom(), 1196435762u);
  EXPECT_EQ(NextParticleRandom(), 3519870697u);
}

// The level is scaled by 255, truncated and cut to its low byte, then repeated in the three colour
// bytes under an alpha of 0xFF. So 0.5 gives 127.5, then 127, which is 0x7F, while 300/255 gives
// 300, which wraps to 0x2C instead of saturating at 0xFF.
TEST_F(EmitterRecordTest, TheTintChangesOncePerRenderFrameAndWrapsTheGreyLevel) {
  const u32 e = NewEmitter(NewDefinition());
  ParticleEmitter& r = ParticleEmitter::At(e);
  GlobalParticleSettings().globalTintLevel = 300.0f / 255.0f;
  RenderFrameCounter().get() = 9;
  ParticleEmitter::UpdateTint(e);
  EXPECT_EQ(u32{r.tintColour}, 0xFF2C2C2Cu) << "300 modulo 256 is 44";
  GlobalParticleSettings().globalTintLevel = 0.5f;
  ParticleEmitter::UpdateTint(e);
  EXPECT_EQ(u32{r.tintColour}, 0xFF2C2C2Cu) << "the second call of the frame changes nothing";
  RenderFrameCounter().get() = 10;
  ParticleEmitter::UpdateTint(e);
  EXPECT_EQ(u32{r.tintColour}, 0xFF7F7F7Fu);
  // The frame number moves on to 11 as well, so an unchanged tint can only be due to the stamp and
  // not to the once-per-frame check.
  r.tintStamp = -1;
  RenderFrameCounter().get() = 11;
  GlobalParticleSettings().globalTintLevel = 0.0f;
  ParticleEmitter::UpdateTint(e);
  EXPECT_EQ(u32{r.tintColour}, 0xFF7F7F7Fu) << "stamp -1 turns the refresh off";
}

TEST_F(EmitterRecordTest, DefinitionsNamingWhatTheInstanceLacksGiveInertEmitters) {
  struct Case {
    const char* name;
    u32 node;
    s32 reference;
    u32 rate_source, rate;
    u32 palette;
    bool usable;
  };
  // The limits lie just past the valid values: nodes 0 to 3 exist and 4 does not, and parameter 1
  // exists while 2 does not. For the reference node, -1 is the identity and still valid, so -2 is
  // the first bad value below it.
  const Case cases[] = {
      {"valid", 3, 3, 1, 1, 3, true},
      {"node past the count", 4, -1, 0, 0, 0, false},
      {"reference node past the count", 0, 4, 0, 0, 0, false},
      {"reference node below -1", 0, -2, 0, 0, 0, false},
      {"rate parameter past the count", 0, -1, 1, 2, 0, false},
      {"palette past the table", 0, -1, 0, 0, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 d = NewDefinition();
    ParticleEmitterDef& def = ParticleEmitterDef::At(d);
    def.nodeIndex = c.node;
    def.referenceNode = c.reference;
    def.rateSource = c.rate_source;
    def.rate = c.rate;
    def.palette = c.palette;
    // The rate word has two readings. With source 0 it holds the bits of a float, here 100 per
    // second; otherwise it is an index into the instance's parameters. Index 1 is the float at
    // byte offset 4, set to 4.0 on the next line.
    def.rate = c.rate_source == 0 ? std::bit_cast<u32>(100.0f) : c.rate;
    Store<f32>(RenderInstance::At(instance_).parameterValues + 4, 4.0f);
    orv::testing::ScopedLogCapture log;
    const u32 e = NewEmitter(d);
    // A second emitter of the same definition must not add a second message, which is what the
    // count of 1 below verifies.
    NewEmitter(d);
    EXPECT_EQ(ParticleEmitter::IsUsable(e), c.usable);
    EXPECT_EQ(log.Messages().size(), c.usable ? 0u : 1u) << "logged once per definition";
    // A usable emitter at rate 4 makes two particles per half-second step. The failing cases with
    // a direct rate of 100 would make dozens, so a count of 0 shows that the update really stays
    // out.
    Step(e, 0, 0.5f);
    Step(e, 1, 0.5f);
    EXPECT_EQ(u32{ParticleEmitter::At(e).particleCount} != 0, c.usable);
  }
}

TEST_F(EmitterRecordTest, CreateEmitterAnswersZeroPastTheEmitterCount) {
  const u32 resource = RenderInstance::At(instance_).definition;
  EXPECT_EQ(RenderResource::CreateEmitter(resource, 0, instance_), 0u) << "the resource has no emitters";
}

// The counts are made up, so only the bookkeeping is tested. Release adds the count to the pool's
// returned total and clears count and start. Destroy adds the count too but leaves both fields
// standing, so the total runs 12, then 17, then 22 after the second call. A caller that keeps
// using the record must not take its count for cleared.
TEST_F(EmitterRecordTest, StopReleaseAndDestroyGiveTheRecordsBack) {
  const u32 e = NewEmitter(NewDefinition());
  ParticleEmitter& r = ParticleEmitter::At(e);
  r.secondByte = 1;
  ParticleEmitter::StopEmitting(e);
  EXPECT_EQ(r.emitting | r.secondByte, 0);
  ParticlePool& pool = GlobalParticlePool();
  r.particleCount = 12;
  r.particleStart = 40;
  ParticleEmitter::ReleaseParticles(e);
  EXPECT_EQ(s32{pool.returnedCount}, 12);
  EXPECT_EQ(u32{r.particleCount} | u32{r.particleStart}, 0u);
  r.particleCount = 5;
  r.particleStart = 7;
  ParticleEmitter::Destroy(e);
  EXPECT_EQ(s32{pool.returnedCount}, 17);
  EXPECT_EQ(u32{r.particleStart}, 7u) << "count and start stay";
  EXPECT_EQ(u32{r.vertexFormat}, 0u);
  ParticleEmitter::Destroy(e);
  EXPECT_EQ(s32{pool.returnedCount}, 22) << "without a format only the count goes back";
  // Clears the made-up count so that no later release can hand it back again.
  r.particleCount = 0;
}

using ParticlePoolTest = ParticleTest;

// The size in bytes is 9000 records of 80 bytes, or 720000. The base must be 16-byte aligned
// because the records are declared with that alignment.
TEST_F(ParticlePoolTest, CreationSetsTheRingUp) {
  const ParticlePool& pool = GlobalParticlePool();
  EXPECT_EQ(s32{pool.cursor}, 0);
  EXPECT_EQ(s32{pool.freeCount}, 9000);
  EXPECT_EQ(s32{pool.capacity}, 9000);
  EXPECT_EQ(u32{pool.end} - u32{pool.base}, 720000u);
  EXPECT_EQ(u32{pool.base} % 16, 0u);
  EXPECT_EQ(f32{pool.largestStep[3]}, 1.0f);
}

// With a as the sole member, head and tail both name it, so removing it has to clear both.
// Removing b, which was never appended, must not touch either.
TEST_F(ParticlePoolTest, RemovingFromTheEmitterListIsSafeAnyNumberOfTimes) {
  const u32 a = MakeInstance(1, 0);
  const u32 b = MakeInstance(1, 0);
  EmitterInstanceList::Append(a);
  EmitterInstanceList::Remove(b);
  EXPECT_EQ(u32{ActiveInstances().head}, a) << "an instance not in the list changes nothing";
  EXPECT_EQ(u32{ActiveInstances().tail}, a);
  EmitterInstanceList::Remove(a);
  EXPECT_EQ(u32{ActiveInstances().head} | u32{ActiveInstances().tail}, 0u);
  EmitterInstanceList::Remove(a);
  EXPECT_EQ(u32{ActiveInstances().head} | u32{ActiveInstances().tail}, 0u);
}

using EmitterUpdateTest = ParticleTest;

// The emitter's velocity is node movement divided by the step, so a step of 0 has to leave before
// that division. Comparing whole records byte by byte also covers the update stamp: a zero step
// does not mark its frame as done.
TEST_F(EmitterUpdateTest, AZeroStepChangesNothing) {
  const u32 e = NewEmitter(NewDefinition());
  Step(e, 0, 0.5f);
  const ParticleEmitter before = ParticleEmitter::At(e);
  const ParticlePool pool_before = GlobalParticlePool();
  Step(e, 1, 0.0f);
  EXPECT_EQ(std::memcmp(&before, &ParticleEmitter::At(e), sizeof before), 0);
  EXPECT_EQ(std::memcmp(&pool_before, &GlobalParticlePool(), sizeof pool_before), 0);
}

// Lifetimes of 100 keep age from removing anything, so only the gap between frames 5 and 7 can. At
// rate 4 a half-second step makes two particles: two after frame 4, four after frame 5. Frame 7
// gives up those four and makes two, leaving 8998 records free.
TEST_F(EmitterUpdateTest, AMissedFrameGivesTheRecordsBack) {
  const u32 d = NewDefinition();
  ParticleEmitterDef::At(d).rate = std::bit_cast<u32>(4.0f);
  ParticleEmitterDef::At(d).lifetimeMax = 100.0f;
  ParticleEmitterDef::At(d).lifetimeMin = 100.0f;
  const u32 e = NewEmitter(d);
  // Removes the random fraction that creation put here, so that the counts come out exact.
  ParticleEmitter::At(e).accumulator = 0.0f;
  Step(e, 4, 0.5f);
  Step(e, 5, 0.5f);
  EXPECT_EQ(u32{ParticleEmitter::At(e).particleCount}, 4u);
  Step(e, 7, 0.5f);
  EXPECT_EQ(u32{ParticleEmitter::At(e).particleCount}, 2u) << "only frame 7's particles";
  EXPECT_EQ(s32{GlobalParticlePool().freeCount}, 9000 - 2);
}

TEST_F(EmitterUpdateTest, TheAccumulatorCarriesFractionsAndTheCapDropsThem) {
  struct Case {
    const char* name;
    f32 rate, accumulator, dt;
    u32 survivors;
    u32 made;
    f32 left;
  };
  // The step adds rate times time to the accumulator and turns the whole part into particles: 0.5
  // + 2.5 gives 3 and nothing left, 0.4 + 2.5 gives 2 and leaves 0.9. In the last case 7.4 are due
  // but only 5 fit beside 95 survivors, and both the surplus 2 and the fraction 0.4 are dropped.
  const Case cases[] = {
      {"rate 10, dt 0.25, 0.5 carried", 10.0f, 0.5f, 0.25f, 0, 3, 0.0f},
      {"a fraction carries", 10.0f, 0.4f, 0.25f, 0, 2, 0.9f},
      {"95 survivors under a cap of 100", 29.6f, 0.0f, 0.25f, 95, 5, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 d = NewDefinition();
    ParticleEmitterDef::At(d).rate = std::bit_cast<u32>(c.rate);
    ParticleEmitterDef::At(d).lifetimeMin = 100.0f;
    ParticleEmitterDef::At(d).lifetimeMax = 100.0f;
    const u32 e = NewEmitter(d);
    ParticleEmitter& r = ParticleEmitter::At(e);
    Step(e, 0, 0.0f);
    // Builds the survivors by loading the accumulator with 95 and running one step. The rate is
    // tiny but not 0: it must stay positive for an emitter without particles to do any work, and
    // 0.000025 more does not add a particle.
    if (c.survivors != 0) {
      r.accumulator = static_cast<f32>(c.survivors);
      ParticleEmitterDef::At(d).rate = std::bit_cast<u32>(1e-4f);
      Step(e, 1, 0.25f);
      ASSERT_EQ(u32{r.particleCount}, c.survivors);
      ParticleEmitterDef::At(d).rate = std::bit_cast<u32>(c.rate);
    }
    r.accumulator = c.accumulator;
    // Uses the frame right after the last stamp; skipping one would give the survivors back before
    // the cap is tested.
    Step(e, r.updateStamp + 1, c.dt);
    EXPECT_EQ(u32{r.particleCount}, c.survivors + c.made);
    EXPECT_NEAR(f32{r.accumulator}, c.left, 1e-6f);
    r.particleCount = 0;
  }
}

// A particle dies only when its remaining life falls below 0. Record 0 lands on exactly 0 and
// lives on with the highest age, (1 - 0/1) * 32767. Record 1 starts one float step lower, goes
// negative and is dropped.
TEST_F(EmitterUpdateTest, LifeAtExactlyZeroSurvivesAndAgesFully) {
  const u32 d = NewDefinition();
  const u32 e = NewEmitter(d);
  ParticleEmitter& r = ParticleEmitter::At(e);
  Step(e, 0, 0.25f);
  r.particleCount = 2;
  r.particleStart = 0;
  // Survivors are copied to the cursor and not updated in place, so with the cursor at 2 the
  // remaining particle is found in record 2.
  GlobalParticlePool().cursor = 2;
  Record(0).remainingLife = 0.25f;
  Record(0).lifetime = 1.0f;
  Record(1).remainingLife = std::nextafter(0.25f, 0.0f);
  Record(1).lifetime = 1.0f;
  Step(e, 1, 0.25f);
  ASSERT_EQ(u32{r.particleCount}, 1u);
  EXPECT_EQ(f32{Record(2).remainingLife}, 0.0f);
  EXPECT_EQ(u16{Record(2).age}, 32767u);
}

TEST_F(EmitterUpdateTest, LongStepsAreIntegratedInSubSteps) {
  const u32 step = image_.Reserve(16, 16);
  struct Case {
    const char* name;
    f32 largest;
    f32 position;
    f32 velocity;
  };
  // Velocity 1 halved each sub-step: 0.02, 0.02 and the rest of 0.05.
  const f32 rest = (0.05f - 0.02f) - 0.02f;
  // Within a sub-step the position moves by the old velocity before the velocity is damped: 0.02 *
  // 1 + 0.02 * 0.5 + 0.01 * 0.25 is about 0.0325. The expected value repeats the same float
  // operations in the same order because it is compared exactly. Largest steps of 0 and NaN must
  // fall back to a single step, as cutting the time into pieces of 0 would never finish.
  const Case cases[] = {
      {"three sub-steps", 0.02f, ((0.0f + 0.02f * 1.0f) + 0.02f * 0.5f) + rest * 0.25f, 0.125f},
      {"a largest step of 0 takes the step at once", 0.0f, 0.05f, 0.5f},
      {"a NaN largest step takes the step at once", std::numeric_limits<f32>::quiet_NaN(), 0.05f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 4; ++i) Store<f32>(step + 4 * i, c.largest);
    ASSERT_EQ(ParticlePool::Create(step), 1u);
    const u32 d = NewDefinition();
    ParticleEmitterDef::At(d).velocityFactor = 0.5f;
    const u32 e = NewEmitter(d);
    ParticleEmitter& r = ParticleEmitter::At(e);
    Step(e, 0, 0.05f);
    r.particleCount = 1;
    r.particleStart = 0;
    GlobalParticlePool().cursor = 1;
    // Clears whatever the earlier case left in the slot, so that the position starts from 0.
    Record(0) = ParticleRecord{};
    Record(0).remainingLife = 1.0f;
    Record(0).lifetime = 1.0f;
    Record(0).velocity[0] = 1.0f;
    Step(e, 1, 0.05f);
    EXPECT_EQ(f32{Record(1).position[0]}, c.position);
    EXPECT_EQ(f32{Record(1).velocity[0]}, c.velocity);
    r.particleCount = 0;
  }
}

// Rate 16 over half a second makes 8 particles. From cursor 8997 they fill 8997 to 8999 and then 0
// to 4, leaving the cursor at 5. The colouring has to reach both pieces, including particles made
// in this same update.
TEST_F(EmitterUpdateTest, ARangeAcrossTheRingsEndRunsInTwoPieces) {
  const u32 d = NewDefinition();
  ParticleEmitterDef::At(d).lifetimeMin = 100.0f;
  ParticleEmitterDef::At(d).lifetimeMax = 100.0f;
  ParticleEmitterDef::At(d).rate = std::bit_cast<u32>(16.0f);
  ParticleEmitterDef::At(d).collisionMode = 1;
  ParticleEmitterDef::At(d).planeDistance = -10.0f;
  ParticleEmitterDef::At(d).planeNormal[1] = 1.0f;
  // A colour table of one entry that every age reads (shift 63).
  const u32 table = AllocateMemory(8);
  blocks_.push_back(table);
  Store<u32>(table, 63);
  Store<u32>(table + 4, 0xFF223344u);
  ParticleEmitterDef::At(d).colourTable = table;
  const u32 e = NewEmitter(d);
  ParticleEmitter::At(e).accumulator = 0.0f;
  Step(e, 0, 0.0f);
  GlobalParticlePool().cursor = 8997;
  // Clears the ends of both pieces and the two neighbours just outside, 8996 and 5, so that a
  // colour found afterwards was written by this step.
  for (u32 i : {8996u, 8997u, 8999u, 0u, 4u, 5u}) Record(i).colour = 0;
  Step(e, 1, 0.5f);
  const ParticleEmitter& r = ParticleEmitter::At(e);
  EXPECT_EQ(u32{r.particleStart}, 8997u);
  EXPECT_EQ(u32{r.particleCount}, 8u);
  EXPECT_EQ(s32{GlobalParticlePool().cursor}, 5);
  for (u32 i : {8997u, 8999u, 0u, 4u}) {
    EXPECT_EQ(u32{Record(i).colour} & 0xFFFFFFu, 0x223344u) << "record " << i << " in one of the two runs";
  }
  for (u32 i : {8996u, 5u}) EXPECT_EQ(u32{Record(i).colour}, 0u) << "record " << i << " outside the runs";
  for (u32 i : {8997u, 8999u, 0u, 4u}) {
    // An ordinary age goes no higher than 32767, so 0x8000 cannot be mistaken for one. The plane
    // lies ten units below the particles.
    EXPECT_NE(u16{Record(i).age}, 0x8000u) << "record " << i << " above the plane, unmarked";
  }
}

// The game's steps of one unit, where they end.
f32 SteppedPhase(f32 phase) {
  while (phase < 0.0f) phase = phase + 1.0f;
  while (phase > 1.0f) phase = phase - 1.0f;
  // Both comparisons are strict, so 0 and 1 are left alone: 3.0 steps down to 1.0, not 0.0, and
  // -3.0 steps up to 0.0. Each step rounds separately, which is why a remainder function may
  // differ in the last bits. An infinite phase would loop forever, so call this with moderate
  // finite values only.
  return phase;
}

TEST_F(EmitterUpdateTest, PhasesWrapIntoTheUnitInterval) {
  struct Case {
    const char* name;
    f32 rate, start, want;
  };
  const f32 inf = std::numeric_limits<f32>::infinity();
  // The time step is 1, so the start plus the rate is the phase before wrapping: 0.5 - 1.25 is
  // -0.75, which one step brings to 0.25. Infinities are expected to come out unchanged.
  const Case cases[] = {
      {"onto the unit", 0.5f, 0.5f, 1.0f},
      {"one unit over", 0.75f, 0.5f, 0.25f},
      {"below zero", -1.25f, 0.5f, 0.25f},
      {"many units over", 1000.25f, 0.5f, 0.75f},
      {"a whole number of units over", 2.5f, 0.5f, 1.0f},
      {"a whole number of units below", -3.5f, 0.5f, 0.0f},
      // A unit no longer moves these: the steps would never end.
      {"a rate of 1e20", 1e20f, 0.5f, 1.0f},
      {"a rate of -1e20", -1e20f, 0.5f, 0.0f},
      {"just past 2^24", 16777218.0f, 0.0f, 1.0f},
      {"an infinite rate", inf, 0.5f, inf},
      {"a rate of minus infinity", -inf, 0.5f, -inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 d = NewDefinition();
    ParticleEmitterDef::At(d).phaseRateA = c.rate;
    ParticleEmitterDef::At(d).rate = std::bit_cast<u32>(1.0f);
    const u32 e = NewEmitter(d);
    ParticleEmitter::At(e).phaseA = c.start;
    Step(e, 0, 1.0f);
    EXPECT_EQ(f32{ParticleEmitter::At(e).phaseA}, c.want);
    ParticleEmitter::At(e).particleCount = 0;
  }

  // Wherever the steps end, the phase is where they end, bit for bit.
  const u32 seed = 202;
  // The fixed seed makes a failure repeatable, and it is printed with the failing rate.
  std::mt19937 random(seed);
  std::uniform_real_distribution<f32> rates(-5000.0f, 5000.0f);
  const u32 d = NewDefinition();
  ParticleEmitterDef::At(d).rate = std::bit_cast<u32>(1.0f);
  for (int i = 0; i < 200; ++i) {
    // Odd rounds shrink the rate by 2^20, to less than 0.005 either way. The phase then stays near
    // 0.5 and no wrap may disturb it, while even rounds take up to about 5000 steps.
    const f32 rate = i % 2 == 0 ? rates(random) : std::ldexp(rates(random), -20);
    ParticleEmitterDef::At(d).phaseRateA = rate;
    const u32 e = NewEmitter(d);
    ParticleEmitter::At(e).phaseA = 0.5f;
    Step(e, 0, 1.0f);
    ASSERT_EQ(std::bit_cast<u32>(f32{ParticleEmitter::At(e).phaseA}), std::bit_cast<u32>(SteppedPhase(0.5f + rate)))
        << "rate " << rate << ", seed " << seed;
    ParticleEmitter::At(e).particleCount = 0;
  }
}

// Comparisons with NaN are false, so stepping loops would end at once. A closed-form wrap has to
// give the same outcome: the update returns and the phase stays NaN.
TEST_F(EmitterUpdateTest, ANaNPhaseRateLeavesTheUpdateWithANaNPhase) {
  const u32 d = NewDefinition();
  ParticleEmitterDef::At(d).phaseRateA = std::numeric_limits<f32>::quiet_NaN();
  ParticleEmitterDef::At(d).rate = std::bit_cast<u32>(1.0f);
  const u32 e = NewEmitter(d);
  Step(e, 0, 1.0f);
  EXPECT_TRUE(std::isnan(f32{ParticleEmitter::At(e).phaseA}));
}

// With emission stopped and no particles there is nothing to simulate, yet the node must still be
// followed. Otherwise the first working frame would see the whole movement since the last one as a
// single jump. Moving by (1, 2) in 0.5 seconds gives a velocity of (2, 4).
TEST_F(EmitterUpdateTest, AnIdleEmitterOnlyFollowsItsNode) {
  const u32 d = NewDefinition();
  const u32 e = NewEmitter(d);
  ParticleEmitter::StopEmitting(e);
  // The first update only records the node's position; a velocity needs an earlier position to
  // compare with.
  Step(e, 0, 0.5f);
  SetNodeMatrix(instance_, 0, Identity(1.0f, 2.0f, 0.0f));
  ParticleEmitter& r = ParticleEmitter::At(e);
  const f32 accumulator = r.accumulator;
  Step(e, 1, 0.5f);
  EXPECT_EQ(f32{r.velocity[0]}, 2.0f);
  EXPECT_EQ(f32{r.velocity[1]}, 4.0f);
  EXPECT_EQ(f32{r.previousNodePosition[1]}, 2.0f);
  EXPECT_EQ(f32{r.accumulator}, accumulator) << "no accumulation without work";
  EXPECT_EQ(f32{r.nodeMatrix[12]}, 0.0f) << "the node copy is not taken";
}

TEST_F(EmitterUpdateTest, RotatingParticlesTurnByTheRateEachFrame) {
  const u32 d = NewDefinition();
  ParticleEmitterDef::At(d).rotationSpeed = 2.0f;
  ParticleEmitterDef::At(d).rate = std::bit_cast<u32>(2.0f);
  ParticleEmitterDef::At(d).lifetimeMin = 10.0f;
  ParticleEmitterDef::At(d).lifetimeMax = 10.0f;
  const u32 e = NewEmitter(d);
  ParticleEmitter::At(e).accumulator = 0.0f;
  Step(e, 0, 0.5f);
  ASSERT_EQ(u32{ParticleEmitter::At(e).particleCount}, 1u);
  const f32 born = Record(0).angle;
  Step(e, 1, 0.5f);
  // The second step copies the old particle to the cursor and puts the new one after it, so the
  // first record of the run is the one whose angle was saved.
  const u32 at = ParticleEmitter::At(e).particleStart;
  // The turn is 2.0 * 0.5 = 1 radian. The sum is rounded to float before the remainder is taken in
  // double precision, and that order decides the last bits.
  const f32 want = static_cast<f32>(std::fmod(static_cast<f64>(born + 1.0f), 6.283185307179586));
  EXPECT_EQ(f32{Record(at).angle}, want);
}

}  // namespace

namespace {

// A plain host model of the ring and the update for emitters of kinds 0
// and 1 in world space: what the guest records must equal bit for bit.
struct HostParticle {
  f32 p[4], v[4], life, lifetime, sizeA, sizeB, sizeFactor;
  u32 colour;
  u16 age;
};
// The fields without defaults come first, in the order used by the braced lists in the test below;
// reordering them would silently give values to the wrong fields. The marker is false until the
// first update, which therefore sees a velocity of 0.
struct HostEmitter {
  u32 kind;
  f32 rate, speedMin, speedMax, lifeMin, lifeMax, variance, inherit;
  s32 cap;
  u32 count = 0, start = 0;
  f32 acc = 0.0f;
  f32 vel[4] = {}, prev[4] = {};
  bool marker = false;
};
struct HostWorld {
  std::vector<HostParticle> ring = std::vector<HostParticle>(9000);
  u32 cursor = 0;
  s32 free = 9000, returned = 0;
  u32 state = 0;
  // Unsigned arithmetic wraps at 32 bits, and the new state is itself the result.
  u32 Next() { return state = state * 1664525u + 1013904223u; }
  // The product is formed in double and rounded once to float, so the very largest draws can round
  // up to exactly 1.
  f32 Unit() { return static_cast<f32>(static_cast<f64>(Next()) * (1.0 / 4294967296.0)); }

  // Follows the node, ages and compacts the survivors, then spawns behind them. It has no check
  // for missed frames, so it matches the guest only while frame numbers run without a gap.
  void Update(HostEmitter& e, const f32 node[4], f32 dt) {
    const f32 r = 1.0f * e.rate;
    const bool work = r > 0.0f || e.count != 0;
    for (u32 i = 0; i < 4; ++i) {
      e.vel[i] = e.marker ? (node[i] - e.prev[i]) / dt : 0.0f;
      e.prev[i] = node[i];
    }
    e.marker = true;
    if (!work) return;
    // The fused form rounds once; a separate multiply and add rounds twice and could change the
    // last bit, and with it the comparison.
    f32 a = std::fmaf(dt, r, e.acc);
    if (a < 0.0f) a = 0.0f;
    const f32 w = static_cast<f32>(std::floor(static_cast<f64>(a)));
    const u32 c0 = cursor, n = e.count;
    u32 in = e.start, out = c0, s = 0;
    // Reads the old run and writes survivors from the cursor on, both wrapping at 9000. A dead
    // particle does not advance the output index, so the new run has no holes and keeps its order.
    for (u32 i = 0; i < n; ++i, in = (in + 1) % 9000) {
      HostParticle q = ring[in];
      const f32 life = q.life - dt;
      if (life < 0.0f) continue;
      q.life = life;
      // Maps the used share of the life to 0..32767: half the life gives 16383.5, truncated to
      // 16383. A NaN fails the first comparison and becomes 0 before the integer conversion.
      f32 g = (1.0f - life / q.lifetime) * 32767.0f;
      g = g > 0.0f ? g : 0.0f;
      g = g < 32767.0f ? g : 32767.0f;
      q.age = static_cast<u16>(static_cast<s32>(g));
      for (u32 l = 0; l < 4; ++l) {
        q.p[l] = q.p[l] + dt * q.v[l];
        q.v[l] = q.v[l] * 1.0f;
      }
      ring[out] = q;
      out = (out + 1) % 9000;
      ++s;
    }
    s32 k = static_cast<s32>(a);
    // The old n records come back and the s survivors are taken again. With 8000 free, 100 old and
    // 95 surviving, 8005 are available; making 5 returns the total to 8000.
    const s32 available = free - static_cast<s32>(s) + static_cast<s32>(n);
    // Reaching past the cap also sets the accumulator to its whole part, so nothing is carried
    // over. A shortage in the pool, handled next, reduces the number made but keeps the fraction.
    if (static_cast<u32>(k) + s > static_cast<u32>(e.cap)) {
      a = w;
      k = e.cap - static_cast<s32>(s);
    }
    if (k > available) k = available;
    free = available - k;
    for (s32 i = 0; i < k; ++i, out = (out + 1) % 9000) Spawn(e, ring[out], node, dt);
    e.count = s + static_cast<u32>(k);
    e.start = c0;
    e.acc = a - w;
    if (e.count != 0) cursor = (c0 + e.count) % 9000;
  }
  // The order of draws is part of the contract, because all emitters share one state: size, speed,
  // three for the direction of kind 1, birth moment, lifetime. That makes 4 draws for kind 0 and 7
  // for kind 1. The size draw is taken even when the variance is 0.
  void Spawn(const HostEmitter& e, HostParticle& q, const f32 node[4], f32 dt) {
    const f32 u = Unit();
    // Spreads the factor evenly around 1: with a variance of 0.5 the draws 0, 0.5 and 1 give 0.5,
    // 1 and 1.5.
    const f32 s = 1.0f * (std::fmaf(u * e.variance, 2.0f, 1.0f) - e.variance);
    q.sizeFactor = s;
    q.sizeA = 1.0f * s;
    q.sizeB = 2.0f * s;
    const f32 speed = std::fmaf(e.speedMax - e.speedMin, Unit(), e.speedMin);
    f32 v[4] = {0.0f, speed * 1.0f, 0.0f, 0.0f};
    if (e.kind == 1) {
      f32 c[4];
      for (u32 i = 0; i < 3; ++i) c[i] = Unit() - 0.5f;
      c[3] = 0.0f;
      f32 dot = c[0] * c[0];
      dot = dot + c[1] * c[1];
      dot = dot + c[2] * c[2];
      dot = dot + c[3] * c[3];
      // The reciprocal root gets one Newton refinement. It barely changes the value but does
      // affect the last bits, so a plain division by the length would not match.
      const f32 root = 1.0f / std::sqrt(dot);
      const f32 rr = root * (1.5f - ((0.5f * dot) * root) * root);
      for (u32 i = 0; i < 4; ++i) v[i] = (c[i] * rr) * speed;
    }
    v[3] = 0.0f;
    const f32 f = Unit();
    const f32 draw = Unit();
    const f32 life = (e.lifeMin + (e.lifeMax - e.lifeMin) * draw) * 1.0f;
    q.life = life;
    q.lifetime = life;
    q.colour = 0xFFFFFFFFu;
    // Places the birth at a random moment inside the frame. The particle has flown for t already,
    // and the node's own movement over t is taken back, which spreads births along the node's
    // path. At a node speed of 3, half of a 1/30 step moves the birth back by 0.05.
    const f32 t = f * dt;
    for (u32 i = 0; i < 4; ++i) {
      q.p[i] = node[i] + v[i] * t;
      q.p[i] = q.p[i] - e.vel[i] * t;
      q.v[i] = v[i] + e.vel[i] * e.inherit;
    }
    q.age = static_cast<u16>(static_cast<s32>((life * (1.0f * dt)) * f));
  }
};

// The emitters run interleaved and compete for the same cursor, free records and random state, so
// one wrong draw or count in any of them soon shows up in the others.
TEST_F(EmitterUpdateTest, TwoHundredFramesOfThreeEmittersMatchAPlainHostModel) {
  HostEmitter host[3] = {
      {0, 90.0f, 1.0f, 3.0f, 0.5f, 2.0f, 0.5f, 0.25f, 100},
      {1, 2000.0f, 0.5f, 1.0f, 1.0f, 4.0f, 0.0f, 1.0f, 4000},
      {1, 1500.0f, 2.0f, 2.5f, 3.0f, 5.0f, 0.25f, 0.0f, 0},  // a cap of 0 stands for 100
  };
  std::vector<u32> emitters;
  for (const HostEmitter& h : host) {
    const u32 d = NewDefinition();
    ParticleEmitterDef& def = ParticleEmitterDef::At(d);
    def.spawnKind = h.kind;
    def.rate = std::bit_cast<u32>(h.rate);
    def.speedMin = h.speedMin;
    def.speedMax = h.speedMax;
    def.lifetimeMin = h.lifeMin;
    def.lifetimeMax = h.lifeMax;
    def.sizeVariance = h.variance;
    def.sizeBaseA = 1.0f;
    def.sizeBaseB = 2.0f;
    def.inheritShare = h.inherit;
    def.maxCount = h.cap;
    emitters.push_back(NewEmitter(d));
  }
  HostWorld world;
  for (u32 i = 0; i < 3; ++i) {
    // The model starts with an accumulator of 0, so the random fraction from creation has to go.
    ParticleEmitter::At(emitters[i]).accumulator = 0.0f;
    if (host[i].cap == 0) host[i].cap = 100;
  }
  // Seeded only after the emitters exist, since making each one takes a draw.
  ParticleRandomState() = 12345;
  world.state = 12345;
  const f32 dt = 1.0f / 30.0f;
  u32 wraps = 0;
  for (u32 frame = 0; frame < 200; ++frame) {
    const u32 cursor = world.cursor;
    SCOPED_TRACE(frame);
    // Moves the node evenly in x and along a sine in y, so the emitter velocity is non-zero and
    // keeps changing.
    const f32 node[4] = {0.01f * frame, std::sin(0.05f * frame), 0.0f, 1.0f};
    SetNodeMatrix(instance_, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, node[0], node[1], node[2], node[3]});
    GetFrameCounters().frameCounter = frame;
    for (u32 i = 0; i < 3; ++i) {
      ParticleEmitter::Update(emitters[i], GuestVector4{dt, dt, dt, dt});
      world.Update(host[i], node, dt);
    }
    ParticlePool& pool = GlobalParticlePool();
    // The guest pool keeps returned records in a count of their own, while the model adds them to
    // its free total at once. Folding them in here makes the two totals comparable.
    pool.freeCount = pool.freeCount + pool.returnedCount;
    pool.returnedCount = 0;
    for (u32 i = 0; i < 3; ++i) {
      ASSERT_EQ(u32{ParticleEmitter::At(emitters[i]).particleCount}, host[i].count) << "emitter " << i;
      ASSERT_EQ(u32{ParticleEmitter::At(emitters[i]).particleStart}, host[i].start) << "emitter " << i;
    }
    ASSERT_EQ(s32{pool.freeCount}, world.free);
    ASSERT_EQ(u32{ParticleRandomState()}, world.state);
    // The caps add up to 4200 records, less than the ring's 9000, so one frame cannot go all the
    // way round and a lower cursor means one wrap.
    wraps += world.cursor < cursor ? 1 : 0;
  }
  EXPECT_GT(wraps, 10u) << "the ring wrapped often";
  EXPECT_EQ(host[0].count, 100u) << "held at its cap";
  EXPECT_GT(host[1].count, 1000u);
  for (u32 i = 0; i < 3; ++i) {
    for (u32 j = 0; j < host[i].count; ++j) {
      const u32 at = (host[i].start + j) % 9000;
      const ParticleRecord& g = Record(at);
      const HostParticle& h = world.ring[at];
      for (u32 l = 0; l < 4; ++l) {
        // Compares bits, not values, so even 0 and -0 count as different. Only the records in the
        // final runs are compared, while counts, starts and the random state were compared after
        // each frame.
        ASSERT_EQ(std::bit_cast<u32>(f32{g.position[l]}), std::bit_cast<u32>(h.p[l])) << "record " << at;
        ASSERT_EQ(std::bit_cast<u32>(f32{g.velocity[l]}), std::bit_cast<u32>(h.v[l])) << "record " << at;
      }
      ASSERT_EQ(std::bit_cast<u32>(f32{g.remainingLife}), std::bit_cast<u32>(h.life)) << "record " << at;
      ASSERT_EQ(std::bit_cast<u32>(f32{g.sizeB}), std::bit_cast<u32>(h.sizeB)) << "record " << at;
      ASSERT_EQ(u16{g.age}, h.age) << "record " << at;
      ASSERT_EQ(u32{g.colour}, h.colour) << "record " << at;
    }
  }
}

}  // namespace
