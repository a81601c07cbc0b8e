#pragma once

// The view slots the frame draws: activating a slot for drawing, the slots'
// per-frame update and vector broadcast, a slot's aspect and the frame
// render's mode word. Least forms over the frame loop's view globals: the
// cameras are not built yet, so the calls record their names in the kit's
// call log.

#include "port/generated/default/orvendrake_pch.h"

// Makes the slot current for drawing; 1 when it has a camera.
u32 ActivateViewSlot(u32 slot);
// The per-frame update of the slots' cameras.
void UpdateViewSlots();
namespace ViewSlots {
// The slot cameras' vector call with the 16-byte vector at `vector`.
void BroadcastVector(u32 vector);
}  // namespace ViewSlots
// The aspect of the slot: here the first float of the slot's record of the
// view layout table, 0 without a table.
f32 ComputeViewAspect(u32 slot);
be<u32>& RenderModeWord();
