/*
 * Checks the modifier steps by building modifiers, particle records and owning instances in guest
 * memory, running a step and reading the records back. Most tests go through Apply, while the two
 * drag tests at the end call ApplyDrag directly on raw records. The random push is compared with a
 * standard library generator started from the same state, so the number and order of draws are
 * checked as well as the velocities. Results are compared exactly, not within a tolerance, because
 * the order of the single-precision steps is part of what is tested.
 */
#include "port/game/render/particles/particle_modifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_test_blocks.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/particle_data_builder.h"

namespace {

namespace pc = particle_constants;
using orv::testing::ParticleFields;

class ParticleModifierTest : public particle_test::BlocksTest {
 protected:
  // The defaults leave the fields a kind does not use at zero, so a case names just what matters
  // to it.
  u32 Modifier(u32 kind, f32 strength, std::array<f32, 4> vector = {}, u32 transform = 0, f32 parameter = 0) {
    const u32 m = Block(sizeof(ParticleModifier));
    ParticleModifier& r = *Translate<ParticleModifier>(m);
    r.transformIndex = transform;
    r.kind = kind;
    r.strength = strength;
    r.parameter = parameter;
    for (u32 i = 0; i < 4; ++i) r.vector[i] = vector[i];
    return m;
  }
  u32 Ring(const std::vector<ParticleFields>& ps) {
    const std::vector<u8> bytes = orv::testing::ParticleRingBytes(ps);
    const u32 ring = Block(static_cast<u32>(bytes.size()));
    std::memcpy(Translate<u8>(ring), bytes.data(), bytes.size());
    return ring;
  }
  // The ring must hold at least n records, as the span is laid over guest memory with no check of
  // its size.
  static std::vector<ParticleFields> Read(u32 ring, size_t n) {
    return orv::testing::ReadParticleRing(std::span<const u8>(Translate<u8>(ring), 80 * n));
  }
  // An owner whose world matrices have the given translations; its local
  // matrices, the word before, sit 1000 away: the force pulls in the
  // particles' own space, the world.
  u32 Owner(const std::vector<std::array<f32, 4>>& translations) {
    const u32 instance = Block(kRenderInstanceSize);
    // Each array is sized for exactly the matrices given, so index 1 of a one-matrix owner asks
    // for bytes 64 to 127 of a 64-byte block. The skip test depends on this.
    const u32 bytes = 64 * static_cast<u32>(translations.size());
    const u32 matrices = Block(bytes);
    const u32 local = Block(bytes);
    for (size_t i = 0; i < translations.size(); ++i) {
      for (u32 lane = 0; lane < 4; ++lane) {
        // Only the translation row is written, which is the one part of a matrix the point force
        // reads.
        Store<f32>(matrices + 64 * static_cast<u32>(i) + 48 + 4 * lane, translations[i][lane]);
        Store<f32>(local + 64 * static_cast<u32>(i) + 48 + 4 * lane, translations[i][lane] + 1000.0f);
      }
    }
    RenderInstance::At(instance).worldMatrices = matrices;
    RenderInstance::At(instance).localMatrices = local;
    return instance;
  }
  // Guest memory for the two drag tests, which reserve from it instead of using Block.
  orv::testing::ImageBuilder image_;
};

ParticleFields At(std::array<f32, 4> position, std::array<f32, 4> velocity) {
  ParticleFields p;
  p.position = position;
  p.velocity = velocity;
  return p;
}

TEST_F(ParticleModifierTest, KindsChangeVelocitiesOnly) {
  // Matrix 1, at x = 10, is the centre the point force cases select; matrix 0 lies elsewhere, so
  // picking the wrong one changes the result.
  const u32 owner = Owner({{9, 9, 9, 1}, {10.0f, 0.0f, 0.0f, 1.0f}});
  struct Case {
    const char* name;
    u32 kind;
    f32 strength, dt;
    std::array<f32, 4> vector;
    u32 transform;
    std::array<f32, 4> position, velocity, want;
  };
  // The pull case, traced: the particle at x = 7 has d = -3 and length 3, so its direction is -1;
  // s = -2 * 0.5 = -1, and x gains (-1) * (-1), going from 1 to 2.
  const Case cases[] = {
      {"constant force", 1, 2.0f, 0.5f, {0, -9.8f, 0, 0}, 0, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, -9.8f, 0, 0}},
      {"drag to a stop", 3, 4.0f, 0.25f, {}, 0, {0, 0, 0, 0}, {2, 2, 0, 0}, {0, 0, 0, 0}},
      {"point force pushes away", 5, 1.0f, 0.5f, {}, 1, {13, 0, 0, 1}, {0, 0, 0, 0}, {0.5f, 0, 0, 0}},
      {"negative strength pulls", 5, -2.0f, 0.5f, {}, 1, {7, 0, 0, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}},
      {"index bits above 25 ignored", 5, 1.0f, 0.5f, {}, 0xFC000001u, {13, 0, 0, 1}, {0, 0, 0, 0}, {0.5f, 0, 0, 0}},
      {"kind 2 does nothing", 2, 5.0f, 1.0f, {1, 1, 1, 1}, 0, {0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"kind 4 does nothing", 4, 5.0f, 1.0f, {1, 1, 1, 1}, 0, {0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const u32 m = Modifier(c.kind, c.strength, c.vector, c.transform);
    // Two equal records but a count of 1, so a loop running one record too far would show in the
    // second.
    const u32 ring = Ring({At(c.position, c.velocity), At(c.position, c.velocity)});
    ParticleModifier::Apply(m, ring, 1, owner, c.dt);
    const std::vector<ParticleFields> got = Read(ring, 2);
    EXPECT_EQ(got[0].velocity, c.want) << c.name;
    EXPECT_EQ(got[0].position, c.position) << c.name;
    EXPECT_EQ(got[1].velocity, c.velocity) << c.name << ": the record past the run";
  }
  // Count 0 changes nothing and draws nothing.
  ParticleRandomState() = 5;
  // The particle sits on the centre, where a count of 1 would take three draws and alter both the
  // velocity and the state.
  const u32 ring = Ring({At({10, 0, 0, 1}, {1, 1, 1, 1})});
  ParticleModifier::Apply(Modifier(5, 1.0f, {}, 1), ring, 0, owner, 1.0f);
  EXPECT_EQ(Read(ring, 1)[0].velocity, (std::array<f32, 4>{1, 1, 1, 1}));
  EXPECT_EQ(u32{ParticleRandomState()}, 5u);
}

TEST_F(ParticleModifierTest, NearParticlesTakeThreeDrawsEachInLaneOrder) {
  const u32 owner = Owner({{10.0f, 0.0f, 0.0f, 1.0f}});
  // Two particles at the centre, one far away between them.
  const u32 ring =
      Ring({At({10, 0, 0, 1}, {1, 1, 1, 1}), At({20, 0, 0, 1}, {0, 0, 0, 0}), At({10, 0, 0, 1}, {0, 0, 0, 0})});
  const u32 start = 0xDEADBEEFu;
  // Strength and time step do not enter the random branch.
  for (f32 strength : {1.0f, 1000.0f}) {
    ParticleRandomState() = start;
    const u32 r = Ring({At({10, 0, 0, 1}, {1, 1, 1, 1})});
    // The loop value serves as both strength and time step, so their product goes from 1 to
    // 1000000 while the expected velocity stays the same.
    ParticleModifier::Apply(Modifier(5, strength, {}, 0), r, 1, owner, strength);
    // A modulus of 0 makes the engine wrap at the full range of its 32-bit type, as the u32
    // arithmetic in the modifier does. Both advance the state before using it, so the first value
    // here matches the first draw.
    std::linear_congruential_engine<std::uint32_t, 1664525, 1013904223, 0> g(start);
    f32 u[3];
    for (f32& x : u) x = static_cast<f32>(static_cast<f64>(g()) * pc::kModifierRandomScale) - pc::kModifierRandomOffset;
    // The draws are used in reverse: the third goes to lane 0 and the first to lane 2. The fourth
    // lane takes none.
    const std::array<f32, 4> want = {1 + pc::kModifierRandomVector[0] * u[2], 1 + pc::kModifierRandomVector[1] * u[1],
                                     1 + pc::kModifierRandomVector[2] * u[0], 1 + pc::kModifierRandomVector[3] * 0.0f};
    EXPECT_EQ(Read(r, 1)[0].velocity, want) << "strength " << strength;
  }
  ParticleRandomState() = start;
  ParticleModifier::Apply(Modifier(5, 1.0f, {}, 0), ring, 3, owner, 0.5f);
  std::linear_congruential_engine<std::uint32_t, 1664525, 1013904223, 0> h(start);
  // Two near particles take 3 + 3 = 6 draws and the far one takes none. Skipping five makes the
  // next call return the sixth state, which is the one that must have been stored.
  h.discard(5);
  EXPECT_EQ(u32{ParticleRandomState()}, h()) << "three draws per near particle, stored back";
  // d = 10 over length 10 gives 1, times 1.0 * 0.5.
  EXPECT_EQ(Read(ring, 3)[1].velocity, (std::array<f32, 4>{0.5f, 0, 0, 0})) << "the far particle";
}

TEST_F(ParticleModifierTest, APointForceWithoutItsMatrixIsSkipped) {
  orv::testing::ScopedLogCapture log;
  const u32 owner = Owner({{10.0f, 0.0f, 0.0f, 1.0f}});
  ParticleRandomState() = 9;
  // Two ways to have no centre: index 1 of an owner with a single matrix, and no instance at all.
  // The first particle would draw and the second would be pushed if the step ran.
  for (u32 instance : {owner, 0u}) {
    const u32 ring = Ring({At({10, 0, 0, 1}, {1, 1, 1, 1}), At({20, 0, 0, 1}, {1, 1, 1, 1})});
    ParticleModifier::Apply(Modifier(5, 1.0f, {}, 1), ring, 2, instance, 1.0f);
    EXPECT_EQ(Read(ring, 2)[0].velocity, (std::array<f32, 4>{1, 1, 1, 1}));
    EXPECT_EQ(Read(ring, 2)[1].velocity, (std::array<f32, 4>{1, 1, 1, 1}));
  }
  EXPECT_EQ(u32{ParticleRandomState()}, 9u);
  int told = 0;
  for (const std::string& m : log.Messages()) told += m.find("Particle point force") != std::string::npos;
  // Two failing calls give one message because of the latch, which outlives a single call; the
  // count holds only if the latch is clear when the test starts.
  EXPECT_EQ(told, 1);
}

TEST_F(ParticleModifierTest, ValidateKeepsThePointForceParameterOutOfTheInterval) {
  struct Case {
    u32 kind;
    f32 parameter, want;
  };
  const f32 lo = pc::kModifierParameterLower, hi = pc::kModifierParameterUpper;
  // Zero lies strictly between the bounds, so nextafter towards 0 gives the closest float inside
  // the interval from either end. The bounds themselves must stay, and the last two rows show that
  // other kinds keep a parameter from inside it.
  const Case cases[] = {{5, 0.0f, hi},
                        {5, lo, lo},
                        {5, hi, hi},
                        {5, std::nextafter(lo, 0.0f), hi},
                        {5, std::nextafter(hi, 0.0f), hi},
                        {5, 2.0f, 2.0f},
                        {5, -2.0f, -2.0f},
                        {1, 0.0f, 0.0f},
                        {3, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    const u32 m = Modifier(c.kind, 1.0f, {}, 0, c.parameter);
    ParticleModifier::Validate(m);
    EXPECT_EQ(f32{Translate<ParticleModifier>(m)->parameter}, c.want) << "kind " << c.kind << " " << c.parameter;
  }
  EXPECT_EQ(ParticleModifier::ValidateIfPresent(0), 0u);
  const u32 m = Modifier(5, 1.0f, {}, 0, 0.0f);
  ParticleModifier::ValidateIfPresent(m);
  EXPECT_EQ(f32{Translate<ParticleModifier>(m)->parameter}, hi);
}

TEST_F(ParticleModifierTest, DragScalesEachVelocityByOneLessTheFactor) {
  struct Case {
    f32 strength, dt;
    u32 count;
    f32 want[4];  // the first particle's velocity after the step
  };
  const Case cases[] = {
      {2.0f, 0.25f, 2, {2.0f, -4.0f, 0.5f, 8.0f}},     // k = 0.5 halves
      {4.0f, 0.25f, 2, {0.0f, 0.0f, 0.0f, 0.0f}},      // k = 1 stops
      {3.0f, 1.0f, 2, {-8.0f, 16.0f, -2.0f, -32.0f}},  // k = 3 turns round, doubled
      {5.0f, 1.0f, 0, {4.0f, -8.0f, 1.0f, 16.0f}},     // no particles: untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "strength " << c.strength << " dt " << c.dt << " count " << c.count);
    const u32 affector = image_.Reserve(sizeof(ParticleModifier), 16);
    Translate<ParticleModifier>(affector)->kind = ParticleModifier::kKindDrag;
    Translate<ParticleModifier>(affector)->strength = c.strength;
    const u32 particles = image_.Reserve(3 * kParticleRecordSize, 16);
    // Small powers of two, so the expected products and sums are exact in single precision: with k
    // = 3, 4 + (-4 * 3) = -8.
    const f32 start[4] = {4.0f, -8.0f, 1.0f, 16.0f};
    for (u32 p = 0; p < 3; ++p) {
      // The whole record is filled with a pattern before the velocity is set, so a stray write to
      // another field shows up below.
      for (u32 w = 0; w < kParticleRecordSize; w += 4) Store<u32>(particles + p * kParticleRecordSize + w, 0x5A5A5A5A);
      for (u32 lane = 0; lane < 4; ++lane) {
        Store<f32>(particles + p * kParticleRecordSize + kParticleVelocityOffset + 4 * lane, start[lane]);
      }
    }
    ParticleModifier::ApplyDrag(affector, particles, c.count, c.dt);
    for (u32 p = 0; p < 3; ++p) {
      for (u32 w = 0; w < kParticleRecordSize; w += 4) {
        const u32 at = particles + p * kParticleRecordSize + w;
        // Three outcomes for each word: stepped velocity inside the run, the starting velocity in
        // records past the count, and the fill pattern elsewhere. With a count of 2 the third
        // record guards the end of the run.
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

TEST_F(ParticleModifierTest, TheProductIsFormedBeforeTheSum) {
  // v + (-v * k) and v * (1 - k) round apart for these values.
  const f32 v = 1.1f, k = 0.7f;
  const f32 want = v + (-v * k);
  // If the two forms rounded alike for these values, the final check would pass for either and
  // prove nothing.
  ASSERT_NE(want, v * (1.0f - k)) << "the case must tell the two forms apart";
  const u32 affector = image_.Reserve(sizeof(ParticleModifier), 16);
  // The kind is left unset because ApplyDrag does not read it; with a time step of 1 the factor is
  // exactly k.
  Translate<ParticleModifier>(affector)->strength = k;
  const u32 particles = image_.Reserve(kParticleRecordSize, 16);
  for (u32 lane = 0; lane < 4; ++lane) Store<f32>(particles + kParticleVelocityOffset + 4 * lane, v);
  ParticleModifier::ApplyDrag(affector, particles, 1, 1.0f);
  EXPECT_EQ(Load<f32>(particles + kParticleVelocityOffset), want);
}

}  // namespace
