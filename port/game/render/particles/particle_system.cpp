#include "port/game/render/particles/particle_system.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/render/particles/particle_affector.h"

void ParticleForces::Apply(u32 force, u32 first, u32 count, u32 /*instance*/, f32 dt) {
  const u32 kind = Translate<ParticleAffector>(force)->kind;
  if (kind == ParticleAffector::kKindDrag) {
    ParticleAffector::ApplyDrag(force, first, count, dt);
    return;
  }
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("ParticleForces::Apply {} {:08X} {}", kind, first, count));
  }
}

void ParticlePath::Evaluate(f32 out[4], u32 path, f32 parameter, u32 /*instance*/) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("ParticlePath::Evaluate {:08X} {}", path, parameter));
  }
  const bool has_point = Load<u32>(path + 8) != 0;
  for (u32 i = 0; i < 4; ++i) {
    out[i] = has_point ? Load<f32>(path + 16 + 4 * i) : 0.0f;
  }
}
