#pragma once

// The two-dimensional render context the match's effects are drawn under,
// and what the frame renderer's passes read about the target they draw
// into. Least form: the context's class, which no text gives, is the
// port's: a render context whose three offers let the caller draw the
// item itself and whose flush does nothing.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A render context of the render-context chain: its class, then its link
// to the next context of the chain.
struct RenderContext2D {
  be<u32> classTable;  // +0
  be<u32> next;        // +4
  be<u32> words[2];    // +8
};
static_assert(sizeof(RenderContext2D) == 16 && offsetof(RenderContext2D, next) == 4);
static_assert(std::is_trivially_copyable_v<RenderContext2D>);

RenderContext2D& TwoDimensionalRenderContext();
u32 TwoDimensionalRenderContextAddress();
// The two-dimensional context becomes the render-context chain's first.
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
