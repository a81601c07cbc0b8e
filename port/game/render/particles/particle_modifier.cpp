/*
 * Steps the velocities of a run of particle records in place by one modifier. Apply reads the
 * modifier's kind and hands the run to one of three force steps; other kinds fall through and
 * leave the records as they were. The point force is the one step that needs the instance, which
 * supplies its centre, and the one that uses the shared random state, read once before its loop
 * and written back after it. Validate works on the modifier's own parameter, which none of the
 * three steps reads.
 */
#include "port/game/render/particles/particle_modifier.h"

#include <atomic>
#include <cmath>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/generated/default/port_addresses.h"

namespace pc = particle_constants;

namespace {

// One latch for all modifiers and instances: after the first failure is logged, later ones are
// skipped silently until the reset below clears it.
std::atomic<bool> g_told_no_matrix{false};
const tol::StateResetRegistrar kResetTold("ParticleModifierReports", [] { g_told_no_matrix = false; });

void LoadVelocity(u32 record, f32 v[4]) {
  for (u32 lane = 0; lane < 4; ++lane) v[lane] = Load<f32>(record + kParticleVelocityOffset + 4 * lane);
}
void StoreVelocity(u32 record, const f32 v[4]) {
  for (u32 lane = 0; lane < 4; ++lane) Store<f32>(record + kParticleVelocityOffset + 4 * lane, v[lane]);
}

// The matrix's translation row, or false when the instance or its matrix
// array does not hold the selected matrix. The world matrices, where the
// particles it pushes live.
bool PointForceCentre(u32 modifier, u32 instance, f32 centre[4]) {
  const u32 index = Translate<ParticleModifier>(modifier)->transformIndex & ParticleModifier::kTransformIndexMask;
  HoldingAllocation block;
  const u32 matrices = instance != 0 ? u32{RenderInstance::At(instance).worldMatrices} : 0u;
  // Summed in 64 bits because the largest index times 64 is 0xFFFFFFC0, so a 32-bit sum could wrap
  // round to a low address.
  const u64 matrix = u64{matrices} + 64 * u64{index};
  // The order matters: `block` is filled by FindHoldingAllocation before Holds asks it, and the
  // range test comes before the narrowing cast.
  if (instance == 0 || matrices == 0 || !FindHoldingAllocation(matrices, &block) || matrix > 0xFFFFFFFFu ||
      !block.Holds(static_cast<u32>(matrix), 64)) {
    if (!g_told_no_matrix.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Particle point force {:08X}: instance {:08X} has no matrix {}; skipped",
                   modifier, instance, index);
    }
    return false;
  }
  // Rows are 16 bytes, so +48 is the fourth row; for index 1 the centre starts 112 bytes into the
  // array.
  for (u32 lane = 0; lane < 4; ++lane) centre[lane] = Load<f32>(static_cast<u32>(matrix) + 48 + 4 * lane);
  return true;
}

}  // namespace

void ParticleModifier::Apply(u32 modifier, u32 particles, u32 count, u32 instance, f32 dt) {
  switch (u32{Translate<ParticleModifier>(modifier)->kind}) {
    case kKindConstantForce:
      ApplyConstantForce(modifier, particles, count, dt);
      break;
    case kKindDrag:
      ApplyDrag(modifier, particles, count, dt);
      break;
    case kKindPointForce:
      ApplyPointForce(modifier, particles, count, instance, dt);
      break;
    default:
      break;
  }
}

void ParticleModifier::ApplyConstantForce(u32 modifier, u32 particles, u32 count, f32 dt) {
  const ParticleModifier& m = *Translate<ParticleModifier>(modifier);
  const f32 s = m.strength * dt;
  f32 force[4];
  for (u32 lane = 0; lane < 4; ++lane) force[lane] = m.vector[lane];
  for (u32 i = 0; i < count; ++i) {
    const u32 record = particles + i * kParticleRecordSize;
    f32 v[4];
    LoadVelocity(record, v);
    for (u32 lane = 0; lane < 4; ++lane) v[lane] = v[lane] + force[lane] * s;
    StoreVelocity(record, v);
  }
}

void ParticleModifier::ApplyDrag(u32 modifier, u32 particles, u32 count, f32 dt) {
  const f32 k = Translate<ParticleModifier>(modifier)->strength * dt;
  for (u32 i = 0; i < count; ++i) {
    const u32 velocity = particles + i * kParticleRecordSize + kParticleVelocityOffset;
    for (u32 lane = 0; lane < 4; ++lane) {
      const f32 v = Load<f32>(velocity + 4 * lane);
      // The product first, then the sum: not v * (1 - k).
      const f32 product = -v * k;
      Store<f32>(velocity + 4 * lane, v + product);
    }
  }
}

void ParticleModifier::ApplyPointForce(u32 modifier, u32 particles, u32 count, u32 instance, f32 dt) {
  f32 centre[4];
  // Returning here, before the generator is read, leaves its state unchanged; with a count of 0
  // the matrix is not looked up, so nothing is logged either.
  if (count == 0 || !PointForceCentre(modifier, instance, centre)) return;
  const f32 s = Translate<ParticleModifier>(modifier)->strength * dt;
  u32 state = ParticleRandomState();
  const auto draw = [&state] {
    // The u32 wrap is the generator's modulus of 2^32. The scaling is done in f64, which holds a
    // 32-bit state exactly where f32 would round it first.
    state = state * 1664525u + 1013904223u;
    return static_cast<f32>(static_cast<f64>(state) * pc::kModifierRandomScale) - pc::kModifierRandomOffset;
  };
  for (u32 i = 0; i < count; ++i) {
    const u32 record = particles + i * kParticleRecordSize;
    f32 d[4];
    for (u32 lane = 0; lane < 4; ++lane) d[lane] = Load<f32>(record + 4 * lane) - centre[lane];
    const f32 q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3];
    f32 v[4];
    LoadVelocity(record, v);
    // The constant is compared with the squared distance. The negated test also sends a NaN
    // distance here, and a particle exactly on the centre never reaches the division by length.
    if (!(q >= pc::kModifierNearDistance[2])) {
      // The first draw goes to the third lane.
      const f32 u1 = draw();
      const f32 u2 = draw();
      const f32 u3 = draw();
      const f32 r[4] = {u3, u2, u1, pc::kFloatZero};
      for (u32 lane = 0; lane < 4; ++lane) v[lane] = v[lane] + pc::kModifierRandomVector[lane] * r[lane];
    } else {
      const f32 length = std::sqrt(q);
      // The push has the same size at any distance: with d = (3, 0, 0, 0) and s = 0.5 the x lane
      // gains 3 / 3 * 0.5 = 0.5.
      for (u32 lane = 0; lane < 4; ++lane) v[lane] = v[lane] + (d[lane] / length) * s;
    }
    StoreVelocity(record, v);
  }
  ParticleRandomState() = state;
}

void ParticleModifier::Validate(u32 modifier) {
  ParticleModifier& m = *Translate<ParticleModifier>(modifier);
  const f32 p = m.parameter;
  // Both comparisons are strict, so a parameter equal to either bound stays, as does a NaN.
  if (m.kind == kKindPointForce && pc::kModifierParameterLower < p && p < pc::kModifierParameterUpper) {
    m.parameter = pc::kModifierParameterUpper;
  }
}

u32 ParticleModifier::ValidateIfPresent(u32 modifier) {
  if (modifier == 0) return 0;
  Validate(modifier);
  return 1;
}

GUEST_FUNCTION(0x824C62D8, ParticleModifier::ApplyDrag);
GUEST_FUNCTION(orv::addr::kParticleModifierApplyConstantForce, ParticleModifier::ApplyConstantForce);
GUEST_FUNCTION(orv::addr::kParticleModifierValidate, ParticleModifier::Validate);
GUEST_FUNCTION(orv::addr::kParticleModifierValidateIfPresent, ParticleModifier::ValidateIfPresent);
