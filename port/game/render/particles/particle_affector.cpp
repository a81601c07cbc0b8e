/*
 * Applies one drag step in place to the velocities of a run of particle records.
 */
#include "port/game/render/particles/particle_affector.h"

// With strength 2 and dt 0.25, k is 0.5 and a lane of 4 becomes 4 + (-2) = 2.
void ParticleAffector::ApplyDrag(u32 affector, u32 particles, u32 count, f32 dt) {
  const f32 k = Translate<ParticleAffector>(affector)->strength * dt;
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
GUEST_FUNCTION(0x824C62D8, ParticleAffector::ApplyDrag);
