#pragma once

// What the renderer keeps about the current drawing context and what the
// frame renderer's passes read about the target they draw into. Least form:
// the slots and bytes only; nothing reads the context object's other words
// yet.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The two-dimensional render context: becoming current, its link takes the
// slot's previous value.
struct RenderContext2D {
  be<u32> link;      // +0
  be<u32> words[3];  // +4
};
static_assert(sizeof(RenderContext2D) == 16);

// The renderer's current-context slot, 0 for none.
be<u32>& CurrentRenderContext();
RenderContext2D& TwoDimensionalRenderContext();
u32 TwoDimensionalRenderContextAddress();
// Makes the two-dimensional context current, linked to the previous one.
void MakeTwoDimensionalContextCurrent();

// 1 while ordinary drawing runs, 0 while the match's effect models draw.
u8& RendererDrawFlag();

namespace FrameRenderer {
// The render-target set the final pass draws into instead of the screen's,
// 0 for none; the final pass then neither letterboxes nor begins the back
// buffer.
be<u32>& TargetOverride();
// Set by the passes once their target is cleared.
u8& TargetCleared();
}  // namespace FrameRenderer
