#pragma once

// The object overlay: one beam drawn along a world-space segment, the way
// game objects show links and paths. Least form: each line is recorded in
// the call log as "ObjectOverlay::Draw <colour> (<a.x> <a.y> <a.z>)
// (<b.x> <b.y> <b.z>)"; nothing is drawn.

#include "port/game/system/engine/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

namespace ObjectOverlay {
void Draw(u32 colour, const GuestVector4* a, const GuestVector4* b, const GuestVector4* radius_a,
          const GuestVector4* radius_b, const GuestVector4* params);
}  // namespace ObjectOverlay
