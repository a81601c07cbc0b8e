#pragma once

// The particle emitters' per-step update. Least form: the emitters are not
// built yet; the call is recorded in the kit's call log.

#include "port/generated/default/orvendrake_pch.h"

namespace ParticleEmitters {
void UpdateAll();
}  // namespace ParticleEmitters
