// The per-frame emitter update over the shared ring of particle records.

#include <cmath>
#include <cstring>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_math.h"
#include "port/game/render/particles/particle_modifier.h"
#include "port/game/render/particles/particle_system.h"
#include "port/game/render/resources/render_resource.h"

namespace pc = particle_constants;
namespace pm = particle_math;

namespace {

using Lanes = pm::Vec4;

bool AllAbove(const Lanes& a, const Lanes& b) { return a[0] > b[0] && a[1] > b[1] && a[2] > b[2] && a[3] > b[3]; }

// The age as the fraction of life spent, in AgeScale steps.
u16 AgeOf(f32 remaining, f32 lifetime) {
  f32 v = (pc::kParticleUnit - remaining / lifetime) * pc::kAgeScale;
  v = v > pc::kFloatZero ? v : pc::kFloatZero;  // NaN too
  v = v < pc::kAgeScale ? v : pc::kAgeScale;
  return static_cast<u16>(static_cast<u32>(TruncateToS32(v)));
}

// How a frame's step is integrated: not at all (a lane not above 0), in
// one sub-step, or in sub-steps no longer than the pool's largest step.
enum class Integration { kNone, kOne, kSubSteps };
Integration IntegrationOf(const Lanes& step, const Lanes& largest) {
  if (!AllAbove(step, {0.0f, 0.0f, 0.0f, 0.0f})) return Integration::kNone;
  // A largest step that is not above 0 in every lane would never end the
  // loop: the whole step is taken at once.
  const bool bounded = AllAbove(largest, {0.0f, 0.0f, 0.0f, 0.0f});
  return bounded && AllAbove(step, largest) ? Integration::kSubSteps : Integration::kOne;
}

void IntegrateOnce(ParticleRecord& r, const Lanes& step, f32 factor) {
  for (u32 i = 0; i < 4; ++i) {
    const f32 v = r.velocity[i];
    r.position[i] = r.position[i] + step[i] * v;
    r.velocity[i] = v * factor;
  }
}

void Integrate(ParticleRecord& r, const Lanes& step, const Lanes& largest, f32 factor) {
  Lanes position = pm::FromBe(r.position);
  Lanes velocity = pm::FromBe(r.velocity);
  Lanes remaining = step;
  const bool bounded = AllAbove(largest, {0.0f, 0.0f, 0.0f, 0.0f});
  while (AllAbove(remaining, {0.0f, 0.0f, 0.0f, 0.0f})) {
    const Lanes sub = bounded && AllAbove(remaining, largest) ? largest : remaining;
    remaining = pm::Sub(remaining, sub);
    position = pm::Add(position, pm::Mul(sub, velocity));
    velocity = pm::Scale(velocity, factor);
  }
  pm::ToBe(r.position, position);
  pm::ToBe(r.velocity, velocity);
}

// The phase is stepped by whole units into [0, 1]. A rate from the
// definition can leave it so far out (1e20) that a unit no longer moves it
// and the steps never end, so it is reduced with the remainder instead:
// every step of one unit is exact from there on, so the remainder lands
// where the steps land (a whole number above the unit at the unit, below
// zero at zero, as the steps end) for every phase they reach, and for every
// phase beyond them. An infinite phase has no remainder and is left as it
// was; a NaN passes through as the steps let it.
f32 WrapPhase(f32 phase) {
  static_assert(pc::kParticleUnit == 1.0f && pc::kFloatZero == 0.0f, "unit steps are exact only for a unit of one");
  if (std::isinf(phase)) {
    return phase;
  }
  if (phase > pc::kParticleUnit) {
    const f32 rest = std::fmod(phase, pc::kParticleUnit);
    return rest == pc::kFloatZero ? pc::kParticleUnit : rest;
  }
  if (phase < pc::kFloatZero) {
    const f32 rest = std::fmod(phase, pc::kParticleUnit);
    return rest == pc::kFloatZero ? pc::kFloatZero : rest + pc::kParticleUnit;
  }
  return phase;
}

}  // namespace

// The counter the world update advances once a frame.
static u32 UpdateFrameCounterValue() { return GetFrameCounters().frameCounter; }

void ParticleEmitter::Update(u32 emitter, const GuestVector4& step_vector) {
  const Lanes step = {step_vector.x, step_vector.y, step_vector.z, step_vector.w};
  if (step[0] == 0.0f && step[1] == 0.0f && step[2] == 0.0f && step[3] == 0.0f) {
    return;
  }
  ParticleEmitter& e = At(emitter);
  ParticlePool& pool = GlobalParticlePool();
  const u32 frame = UpdateFrameCounterValue();
  if (static_cast<u32>(s32{e.updateStamp}) + 1u != frame) {
    pool.returnedCount = static_cast<s32>(static_cast<u32>(s32{pool.returnedCount}) + e.particleCount);
    e.particleCount = 0;
    e.particleStart = 0;
  }
  e.updateStamp = static_cast<s32>(frame);
  if (!IsUsable(emitter)) {
    return;
  }
  if ((e.featureFlags & particle_feature::kTint) != 0u) {
    UpdateTint(emitter);
  }
  const ParticleEmitterDef& d = ParticleEmitterDef::At(e.definition);
  const u32 instance = e.renderInstance;
  const RenderInstance& ri = RenderInstance::At(instance);
  const f32 dt = step[0];

  f32 rate = pc::kFloatZero;
  if (e.emitting != 0) {
    const f32 raw = d.rateSource == 0u ? d.RateValue() : Load<f32>(ri.parameterValues + 4 * d.rate);
    rate = e.rateScale * raw;
  }
  const u32 old_count = e.particleCount;
  const bool work = (e.emitting != 0 && rate > pc::kFloatZero) || old_count != 0;

  const u32 node_matrix = ri.worldMatrices + 64 * d.nodeIndex;
  const Lanes p = pm::LoadVec(node_matrix + 48);
  if (e.firstUpdateMarker == 0) {
    for (u32 i = 0; i < 4; ++i) e.velocity[i] = 0.0f;
    e.firstUpdateMarker = 1;
  } else {
    const Lanes previous = pm::FromBe(e.previousNodePosition);
    for (u32 i = 0; i < 4; ++i) e.velocity[i] = (p[i] - previous[i]) / step[i];
  }
  pm::ToBe(e.previousNodePosition, p);
  if (!work) {
    return;
  }

  f32 a = std::fmaf(dt, rate, e.accumulator);
  if (a < pc::kFloatZero) a = pc::kFloatZero;
  const f32 whole = static_cast<f32>(std::floor(static_cast<f64>(a)));
  e.phaseA = WrapPhase(std::fmaf(d.phaseRateA, dt, e.phaseA));
  e.phaseB = WrapPhase(std::fmaf(d.phaseRateB, dt, e.phaseB));

  // Survivors move to the cursor, so that every emitter's records stay
  // together in ring order.
  const u32 capacity = static_cast<u32>(s32{pool.capacity});
  const u32 c0 = static_cast<u32>(s32{pool.cursor});
  const Lanes largest = pm::FromBe(pool.largestStep);
  const f32 factor = d.velocityFactor;
  u32 in = e.particleStart;
  u32 out = c0;
  u32 survivors = 0;
  const Integration integration = IntegrationOf(step, largest);
  for (u32 i = 0; i < old_count; ++i) {
    const u32 from = pool.Record(in);
    in = in + 1 >= capacity ? 0 : in + 1;
    const f32 life = Load<f32>(from + offsetof(ParticleRecord, remainingLife)) - dt;
    if (life < pc::kFloatZero) {
      continue;
    }
    const u32 to = pool.Record(out);
    if (to != from) {
      std::memmove(Translate<u8>(to), Translate<u8>(from), sizeof(ParticleRecord));
    }
    ParticleRecord& r = *Translate<ParticleRecord>(to);
    r.remainingLife = life;
    r.age = AgeOf(life, r.lifetime);
    if (integration == Integration::kOne) {
      IntegrateOnce(r, step, factor);
    } else if (integration == Integration::kSubSteps) {
      Integrate(r, step, largest, factor);
    }
    out = out + 1 >= capacity ? 0 : out + 1;
    ++survivors;
  }
  e.particleCount = survivors;
  e.particleStart = c0;

  s32 k = TruncateToS32(a);
  const s32 available = static_cast<s32>(static_cast<u32>(s32{pool.freeCount}) - survivors + old_count);
  s32 cap = TruncateToS32(static_cast<f32>(static_cast<f32>(s32{d.maxCount}) * pc::kMaxCountScale));
  if (cap <= 0) cap = 100;
  const f32 w = whole;
  f32 carried = a;
  if (static_cast<u32>(k) + survivors > static_cast<u32>(cap)) {
    carried = w;
    k = static_cast<s32>(static_cast<u32>(cap) - survivors);
  }
  if (k > available) k = available;
  pool.freeCount = static_cast<s32>(static_cast<u32>(available) - static_cast<u32>(k));
  for (s32 i = 0; i < k; ++i) {
    SpawnParticle(emitter, pool.Record(out), static_cast<u32>(i), static_cast<u32>(k), dt);
    out = out + 1 >= capacity ? 0 : out + 1;
  }
  const u32 count = survivors + static_cast<u32>(k);
  e.particleCount = count;
  e.accumulator = carried - w;
  if (count != 0) {
    pool.cursor = static_cast<s32>((c0 + count) % capacity);
  }

  // The range split where it crosses the ring's end.
  struct Run {
    u32 first;
    u32 length;
  };
  Run runs[2] = {{c0, count}, {0, 0}};
  if (c0 + count > capacity) {
    runs[0].length = capacity - c0;
    runs[1].length = count - runs[0].length;
  }
  const f32 v = d.rotationSpeed;
  const bool rotates = d.motionDirectionMode == 0u && (v > pc::kParticleEpsilon || v < pc::kRotationEpsilonNeg);
  f32 turn = 0.0f;
  if (rotates) {
    const f32 scaled = pc::kRotationRateFactor * v;
    turn = (scaled * dt) * pc::kRotationStepFactor;
  }
  for (const Run& run : runs) {
    if (run.length == 0) continue;
    const u32 first = pool.Record(run.first);
    for (u32 f = 0; f < d.forceCount; ++f) {
      ParticleModifier::Apply(d.forces + sizeof(ParticleModifier) * f, first, run.length, instance, dt);
    }
    ParticleSystem::ApplyLifetimeTables(first, static_cast<s32>(run.length), d.colourTable, d.sizeTableA, d.sizeTableB,
                                        d.sizeBaseA, d.sizeBaseB, d.sizeVariance, e.sizeScale, e.opacityScale);
    if (rotates) {
      for (u32 i = 0; i < run.length; ++i) {
        ParticleRecord& r = *Translate<ParticleRecord>(first + ParticlePool::kRecordSize * i);
        const f32 angle = r.angle + turn;
        r.angle = static_cast<f32>(std::fmod(static_cast<f64>(angle), pc::kRotationPeriod));
      }
    } else if (d.motionDirectionMode != 0u) {
      PackScreenDirections(first, run.length);
    }
    ApplyCollisionPlane(emitter, first, run.length, step.data());
  }
  for (u32 i = 0; i < 16; ++i) e.nodeMatrix[i] = Load<f32>(node_matrix + 4 * i);
}
