#include "port/game/render/particles/particle_emitters.h"

#include "kit/system/call_log.h"

void ParticleEmitters::UpdateAll() { tol::system::CallLog::Record("ParticleEmitters::UpdateAll"); }
