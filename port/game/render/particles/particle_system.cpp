/*
 * Copies the four floats at +16 of a path, or zeros when the word at +8 is 0; the parameter is
 * only logged.
 */
#include "port/game/render/particles/particle_system.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"

void ParticlePath::Evaluate(f32 out[4], u32 path, f32 parameter, u32 /*instance*/) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("ParticlePath::Evaluate {:08X} {}", path, parameter));
  }
  const bool has_point = Load<u32>(path + 8) != 0;
  for (u32 i = 0; i < 4; ++i) {
    out[i] = has_point ? Load<f32>(path + 16 + 4 * i) : 0.0f;
  }
}
