#pragma once

// The frame renderer: its resources and surfaces, its passes around the
// scene, the render-target sets of the view slots and its per-frame flag
// byte. Least forms: the passes are not built yet; each records its name
// in the kit's call log and keeps the state the frame reads.

#include "port/generated/default/orvendrake_pch.h"

namespace FrameRenderer {
void CreateResources();
void CreateSurfaces();
void PrepareTargets();
// Ends the current render-target set, makes the main set current and sets
// the per-frame flag byte.
void BeginMainTarget();
void PreScenePass(u32 view);
void MidScenePass();
void PostScenePass(u32 view);
void FinalPass();

inline constexpr u32 kViewSlotCount = 4;
// The render-target set of a view slot (a slot past the four reads 0).
be<u32>& ViewRenderTargetSet(u32 view);
u8& Flag();
}  // namespace FrameRenderer
