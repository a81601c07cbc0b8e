// The two passes over an emitter's run after forces, tables and rotation:
// motion directions as the drawing camera sees them, and the collision
// plane.

#include <bit>
#include <cmath>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_math.h"

namespace pc = particle_constants;
namespace pm = particle_math;
using pm::Vec4;

namespace {

// Normalised over the first three lanes: the camera's axis accessors
// repeat the first lane in the fourth.
Vec4 CameraAxis(void (*axis)(u32, u32), u32 camera) {
  GuestStackFrame frame(16);
  axis(frame.address(), camera);
  Vec4 v = pm::LoadVec(frame.address());
  v[3] = 0.0f;
  return pm::Normalise4(v);
}

// Truncates toward zero and keeps the low sixteen bits without clamping, so the input must be a
// unit vector's component: 1.0 packs to 32767 and -1.0 to -32767.
s16 PackComponent(f32 v) {
  return static_cast<s16>(static_cast<u16>(static_cast<u32>(TruncateToS32(v * pc::kAgeScale))));
}

// Works on the bits: an all-ones mask passes the value through, a zero mask gives +0.0.
f32 Masked(f32 value, u32 mask) { return std::bit_cast<f32>(std::bit_cast<u32>(value) & mask); }

}  // namespace

void ParticleEmitter::PackScreenDirections(u32 first, u32 count) {
  const u32 camera = GetDrawingCamera();
  const Vec4 a = CameraAxis(&Camera::GetRightAxis, camera);
  const Vec4 b = CameraAxis(&Camera::GetUpAxis, camera);
  for (u32 i = 0; i < count; ++i) {
    ParticleRecord& r = *Translate<ParticleRecord>(first + ParticlePool::kRecordSize * i);
    const Vec4 v = pm::FromBe(r.velocity);
    // Normalised after the projection, so neither speed nor motion along the view changes the
    // result: with right +x and up +y, (1, 0, 1) projects to (1, 0).
    const Vec4 xy = pm::Normalise4({pm::Dot3(v, a), pm::Dot3(v, b), 0.0f, 0.0f});
    r.direction[0] = PackComponent(xy[0]);
    r.direction[1] = PackComponent(xy[1]);
  }
}

void ParticleEmitter::ApplyCollisionPlane(u32 emitter, u32 first, u32 count, const f32 step[4]) {
  const ParticleEmitterDef& d = ParticleEmitterDef::At(At(emitter).definition);
  const u32 mode = d.collisionMode;
  if (mode == 0 || count == 0) {
    return;
  }
  const f32 h = d.planeDistance;
  const Vec4 n = pm::FromBe(d.planeNormal);
  for (u32 i = 0; i < count; ++i) {
    ParticleRecord& r = *Translate<ParticleRecord>(first + ParticlePool::kRecordSize * i);
    const Vec4 p = pm::FromBe(r.position);
    if (mode == 1) {
      const f32 distance = pm::Dot3(n, p) - h;
      bool above = true;
      // A particle must clear every threshold to stay unmarked; a NaN distance fails the
      // comparison and is marked too.
      for (const f32 t : pc::kPlaneMarkThreshold) above = above && t < distance;
      if (!above) r.age = 0x8000;
    } else if (mode == 2) {
      const Vec4 v = pm::FromBe(r.velocity);
      const f32 d0 = pm::Dot3(n, p) - h;
      const Vec4 ahead = pm::Add(p, pm::Mul(v, {step[0], step[1], step[2], step[3]}));
      const f32 d1 = pm::Dot3(n, ahead) - h;
      // Zero counts as the upper side. Crossings bounce in both directions, so a particle rising
      // from below is turned back as well.
      if ((d0 >= 0.0f) == (d1 >= 0.0f)) {
        continue;
      }
      // Relies on a unit normal to keep the speed: v (0, -1, 0) against n (0, 1, 0) gives twice =
      // -2 and a reflected (0, 1, 0).
      const f32 twice = pm::Dot3(v, n) * 2.0f;
      Vec4 reflected = pm::Sub(v, pm::Scale(n, twice));
      reflected[3] = 0.0f;
      const f32 v_length = std::sqrt(pm::Dot4(v, v));
      const f32 r_length = std::sqrt(pm::Dot4(reflected, reflected));
      Vec4 moved;
      for (u32 lane = 0; lane < 4; ++lane) {
        // Moves by d0 along the old unit direction, then by d1 along the reflected one. Falling
        // from 0.5 at speed 1 over a step of 1, d0 is 0.5 and d1 -0.5, and the particle ends at
        // 0.5 again.
        const f32 before = Masked(d0, pc::kPlaneBounceMask[lane]) * (v[lane] / v_length);
        const f32 after = Masked(d1, pc::kPlaneBounceMask[lane]) * (reflected[lane] / r_length);
        moved[lane] = (p[lane] + before) + after;
      }
      pm::ToBe(r.velocity, reflected);
      pm::ToBe(r.position, moved);
    }
  }
}
