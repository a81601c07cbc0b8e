// Spawning: where a new particle starts, how it moves, how long it lives,
// its size, rotation, colour and tint.

#include <cmath>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_math.h"
#include "port/game/render/particles/particle_system.h"
#include "port/game/render/particles/spline_curve.h"
#include "port/game/render/renderer/transform_cache.h"

namespace pc = particle_constants;
namespace pm = particle_math;
using pm::Vec4;

namespace {

// Takes a draw even when both ends are equal, so the random sequence does not depend on the
// range's width.
f32 RangeDraw(f32 low, f32 high) { return std::fmaf(high - low, ParticleUnitDraw(), low); }

Vec4 CentredVector() {
  const f32 centre = GlobalParticleSettings().randomCentre;
  Vec4 c;
  for (u32 i = 0; i < 3; ++i) c[i] = ParticleUnitDraw() - centre;
  c[3] = pc::kFloatZero;
  return c;
}

// Truncates and wraps instead of clamping: 127.5 gives 127, but 256 would give 0.
u8 AlphaOf(f32 scaled) { return static_cast<u8>(static_cast<u64>(pm::TruncateToS64(scaled)) & 0xFFu); }

}  // namespace

void ParticleEmitter::RandomConeDirection(f32 out[4], u32 emitter) {
  // Tilted slightly off +y so that the cross product with an exact +y direction is not zero, which
  // could not be normalised.
  static constexpr Vec4 kUp = {pc::kParticleEpsilon, pc::kParticleUnit, pc::kParticleEpsilon, 0.0f};
  const ParticleEmitterDef& d = ParticleEmitterDef::At(At(emitter).definition);
  const f32 a = ParticleCentredDraw();
  const f32 b = ParticleCentredDraw();
  const Vec4 dir = pm::FromBe(d.direction);
  const Vec4 e1 = pm::Normalise4(pm::Cross(dir, kUp));
  const Vec4 e2 = pm::Normalise4(pm::Cross(e1, dir));
  const Vec4 o = pm::Scale(pm::Add(pm::Scale(e1, a), pm::Scale(e2, b)), d.spread);
  f32 m = pm::Dot4(o, o);
  m = m < 1.0f ? m : 1.0f;
  Vec4 result = pm::Normalise4(pm::Add(o, pm::Scale(dir, 1.0f - m)));
  result[3] = 0.0f;
  for (u32 i = 0; i < 4; ++i) out[i] = result[i];
}

// Reads the record's opacity, so that must be set first. Takes a draw only when there is a
// palette; without one the colour is white with the opacity as alpha.
void ParticleEmitter::PickParticleColour(u32 emitter, u32 record) {
  const ParticleEmitterDef& d = ParticleEmitterDef::At(At(emitter).definition);
  ParticleRecord& r = *Translate<ParticleRecord>(record);
  const f32 opacity = r.opacity;
  if (d.palette == 0u) {
    r.colour = static_cast<u32>(AlphaOf(pc::kAlphaScale * opacity)) * 0x1000000u + 0xFFFFFFu;
    return;
  }
  // Init has checked that the palette has entries.
  const u32 j = NextParticleRandom() % ParticlePaletteCount(d.palette);
  const u32 entry = ParticlePaletteEntry(d.palette, j);
  const f32 top = static_cast<f32>(entry >> 24);
  // Opacity fades just the entry's alpha; the low 24 bits pass through unchanged.
  r.colour = static_cast<u32>(AlphaOf(top * opacity)) * 0x1000000u + (entry & 0xFFFFFFu);
}

// Fills one record from the emitter, its definition and the node's matrix. All draws come from one
// shared generator, so adding, removing or moving one changes the values of everything drawn after
// it. `index` and `count` matter only for even births, where `count` must not be 0.
void ParticleEmitter::SpawnParticle(u32 emitter, u32 record, u32 index, u32 count, f32 dt) {
  const ParticleEmitter& e = At(emitter);
  const ParticleEmitterDef& d = ParticleEmitterDef::At(e.definition);
  ParticleRecord& r = *Translate<ParticleRecord>(record);
  const u32 instance = e.renderInstance;
  const RenderInstance& ri = RenderInstance::At(instance);
  const pm::Mat4 n = pm::LoadMat(ri.worldMatrices + 64 * d.nodeIndex);
  const bool reference_space = (d.options & particle_option::kReferenceSpace) != 0u;

  const f32 u = ParticleUnitDraw();
  const f32 variance = d.sizeVariance;
  const f32 spread = std::fmaf(u * variance, GlobalParticleSettings().randomRangeScale, pc::kParticleUnit);
  // With no variance the factor is exactly 1 and the size is the emitter's scale, though the draw
  // has still been taken.
  const f32 s = e.sizeScale * (spread - variance);
  r.sizeFactor = s;
  r.sizeA = d.sizeBaseA * s;
  r.sizeB = d.sizeBaseB * s;
  r.opacity = f32{e.opacityScale};

  pm::Mat4 reference{};
  if (reference_space) {
    // Maps world space into the reference node's frame; -1 names no node and keeps world space.
    reference = d.referenceNode == -1
                    ? pm::LoadMat(IdentityMatrix())
                    : pm::AffineInverse(pm::LoadMat(ri.worldMatrices + 64 * u32(s32{d.referenceNode})));
  }

  const Vec4 origin = n[3];
  const Vec4 direction = pm::FromBe(d.direction);
  Vec4 position = origin;
  Vec4 velocity = {0.0f, 0.0f, 0.0f, 0.0f};
  bool placed = false;
  switch (u32{d.spawnKind}) {
    case 0: {
      const f32 speed = RangeDraw(d.speedMin, d.speedMax);
      Vec4 dir = direction;
      // A spread exactly at the threshold takes the cone, which costs two more draws.
      if (!(f32{d.spread} < pc::kParticleEpsilon)) {
        RandomConeDirection(dir.data(), emitter);
      }
      velocity = pm::Scale(dir, speed);
      placed = true;
      break;
    }
    case 1: {
      const f32 speed = RangeDraw(d.speedMin, d.speedMax);
      velocity = pm::Scale(pm::Normalise4(CentredVector()), speed);
      placed = true;
      break;
    }
    case 3:
      // Without a path nothing is drawn here and the particle counts as not placed.
      if (d.path != 0u) {
        const f32 speed = RangeDraw(d.speedMin, d.speedMax);
        const f32 t = ParticleUnitDraw();
        SplineCurve::Evaluate(position.data(), d.path, instance, t);
        if (d.pathTangentSwitch > pc::kParticleEpsilon) {
          // The second sample lies back from a parameter above the centre and forward from one at
          // or below it, so it is taken towards the middle of the path.
          const f32 t2 =
              t > GlobalParticleSettings().randomCentre ? t - pc::kPathTangentStep : t + pc::kPathTangentStep;
          Vec4 q;
          SplineCurve::Evaluate(q.data(), d.path, instance, t2);
          // Subtracts the lower parameter's point from the higher one's, so the tangent points
          // along the path whichever way the step went.
          const Vec4 tangent = t2 > t ? pm::Sub(q, position) : pm::Sub(position, q);
          velocity = pm::Scale(pm::Normalise4(tangent), speed);
        } else {
          velocity = pm::Scale(direction, speed);
        }
        placed = true;
      }
      break;
    case 4: {
      // Drawn before the volume kind is looked at, so a kind that places nothing still uses three
      // draws.
      const Vec4 c = CentredVector();
      Vec4 o{};
      bool offset = true;
      switch (u32{d.volumeKind}) {
        case 0:
          o = c;
          break;
        case 1: {
          const f32 radius = ParticleUnitDraw();
          // A unit direction times a drawn radius fills the ball, more densely near its centre.
          o = pm::Scale(pm::Normalise4(c), radius);
          break;
        }
        case 2: {
          // Dropping y before normalising puts the offset on the unit circle in xz; the drawn
          // height then makes it a cylinder's wall.
          o = pm::Normalise4({c[0], pc::kFloatZero, c[2], c[3]});
          o[1] = ParticleCentredDraw();
          break;
        }
        default:
          offset = false;
          break;
      }
      if (!offset) break;
      // The volume's own scaling: the offset stretched by the size
      // (+104..+112) and the scale (+48) around the node, the velocity
      // along the definition's direction pushed out along the offset
      // (+52).
      const f32 speed = RangeDraw(d.speedMin, d.speedMax);
      const Vec4 size = {d.volumeSize[0], d.volumeSize[1], d.volumeSize[2], 0.0f};
      position = pm::Add(origin, pm::Scale(pm::Mul(o, size), d.volumeScale));
      velocity = pm::Add(pm::Scale(direction, speed), pm::Scale(o, d.volumePush));
      placed = true;
      break;
    }
    default:
      break;
  }
  // Kinds that place nothing start at the node with no velocity, not with
  // what an earlier particle left in the record.
  if (placed) {
    velocity = pm::Scale(velocity, d.velocityScale);
    // Divides out each row's length because the rows below multiply it back in: speed 3 along a
    // row of length 2 becomes 1.5 and then 3 again. The rows must not be zero.
    for (u32 i = 0; i < 3; ++i) {
      const f32 length = std::sqrt(pm::Dot3(n[i], n[i]));
      velocity[i] = velocity[i] / length;
    }
    velocity = pm::Scale(velocity, e.speedScale);
    velocity[3] = 0.0f;
    velocity =
        pm::Add(pm::Add(pm::Scale(n[0], velocity[0]), pm::Scale(n[1], velocity[1])), pm::Scale(n[2], velocity[2]));
    if (reference_space) {
      position = pm::Transform(position, reference);
      velocity = pm::Transform(velocity, reference);
    }
  }

  // The share of this frame the particle has already lived: with four even births 0, 0.25, 0.5 and
  // 0.75.
  const f32 birth = (d.options & particle_option::kEvenBirth) != 0u ? static_cast<f32>(index) / static_cast<f32>(count)
                                                                    : ParticleUnitDraw();
  // An emitter that does not rotate leaves the record's old angle in place and takes no draw.
  if (!(f32{d.rotationSpeed} == pc::kFloatZero)) {
    r.angle = ParticleUnitDraw() * pc::kInitialRotationRange;
  }
  const f32 draw = ParticleUnitDraw();
  const f32 lifetime = (f32{d.lifetimeMin} + (d.lifetimeMax - d.lifetimeMin) * draw) * e.lifetimeScale;
  r.remainingLife = lifetime;
  r.lifetime = lifetime;
  r.age = 0;
  PickParticleColour(emitter, record);

  const f32 t = birth * dt;
  r.tint = u32{e.tintColour};
  // Carries the particle along its own velocity for the part of the frame already lived.
  position = pm::Add(position, pm::Scale(velocity, t));
  const f32 age = (lifetime * (GlobalParticleSettings().initialAgeRate * dt)) * birth;
  r.age = static_cast<u16>(static_cast<u32>(TruncateToS32(age)));
  // In world space the start is moved back to where the emitter was at the birth. The inherited
  // velocity is added after the position is settled, so it has no effect on this start. A
  // reference-space particle gets neither.
  if (!reference_space) {
    const Vec4 ev = pm::FromBe(e.velocity);
    position = pm::Sub(position, pm::Scale(ev, t));
    velocity = pm::Add(velocity, pm::Scale(ev, d.inheritShare));
  }
  pm::ToBe(r.position, position);
  pm::ToBe(r.velocity, velocity);
}
