#pragma once

// How the animated pieces reach their model's animator (model +48) through
// its class table, and the player object whose pads vibrate. A piece
// without a model counts as having no animator.

#include "port/game/world/objects/model_object.h"
#include "port/generated/default/orvendrake_pch.h"

namespace piece_animator {

// The animator of the piece's model, or 0.
u32 Of(u32 piece);
// Play (+16) with the animation, the repeat count and the three floats.
u32 Play(u32 animator, u32 animation, s32 repeat, f32 first, f32 second, f32 third);
// The busy test (+44): a byte.
bool Busy(u32 animator);
// The current time (+60) and the length of the current animation (+64).
f32 Time(u32 animator);
f32 Length(u32 animator);

// The player object: the game-state object's attached controller, 0 when
// there is none.
u32 PlayerObject();
// The game-state object's byte that lets switches hold in place.
bool HoldInPlaceAllowed();

}  // namespace piece_animator
