#include "port/game/render/particles/particle_emitters.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"

namespace {
GuestGlobal<ParticleBufferCounters> g_particle_counters("ParticleBufferCounters");
}  // namespace

ParticleBufferCounters& ParticleCounters() { return *g_particle_counters; }

void ParticleEmitter::Init(u32, u32, u32, u32) { tol::system::CallLog::Record("ParticleEmitter::Init"); }

void ParticleEmitter::Update(u32, const GuestVector4&) { tol::system::CallLog::Record("ParticleEmitter::Update"); }

void DrawParticleEmitter(u32 emitter) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record(fmt::format("DrawParticleEmitter {:08X}", emitter));
  }
}
