#pragma once

// The frame renderer: its resources and surfaces, its passes around the
// scene, the render-target sets of the view slots and its per-frame flag
// byte. Least forms: the passes are not built yet; each records its name
// in the kit's call log and keeps the state the frame reads.

#include <array>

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
// The object the pre-scene pass reads; cleared by the debug viewer on exit.
be<u32>& PreScenePassObject();
}  // namespace FrameRenderer

// The four floats the final pass reads.
GuestGlobal<std::array<be<f32>, 4>>& FinalPassFactors();
// The material parameters' global scale and its switch.
be<f32>& MaterialScale();
u8& MaterialScaleEnabled();

// The frame loop's chain of render contexts: the head, each context's
// second word linking the next. Least form: nothing pushes contexts yet.
be<u32>& RenderContextChain();
// The flush operation (fifth slot) of every context of the chain, first
// to last.
void FlushRenderContexts();
inline constexpr u32 kRenderContextFlushSlot = 16;
