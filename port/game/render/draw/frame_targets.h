#pragma once

// Which render-target set the frame draws into before the scene, and the
// per-view state the scene's materials read: the main set with its
// pending picture, each view's scene set, the bucket chain the render
// items go into and the view shading vector.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

namespace FrameRenderer {

inline constexpr u32 kViewSetCount = 4;

// guest 0x824D2358: makes the main set current, clears its colour and marks
// its picture pending.
void BeginMainTarget();
// guest 0x824D22F0: makes view `view`'s scene set current.
void SwitchToViewTarget(u32 view);
// guest 0x824D2BA0: before view `view`'s scene lists.
void PreScenePass(u32 view);

// guest 0x8267CAA4: the full-screen capture target (the main set).
be<u32>& CaptureTarget();

// The view shading vector for blend input v between thresholds t1 and t2:
// A at and below t1 (and for NaN), B at and above t2, else the blend.
std::array<f32, 4> ShadingVectorFor(f32 v, f32 t1, f32 t2, const std::array<f32, 4>& a, const std::array<f32, 4>& b);

}  // namespace FrameRenderer

// The words the shading vector is made from and the vector itself.
struct ShadingInputs {
  be<f32> lower;    // guest 0x8267D0BC: t1
  be<f32> upper;    // guest 0x8267D0C0: t2
  be<f32> keyA[4];  // guest 0x8267D0C4: at and below t1
  be<f32> keyB[4];  // guest 0x8267D0D4: at and above t2
};
static_assert(sizeof(ShadingInputs) == 40);
ShadingInputs& ViewShadingInputs();
// guest 0x8267D0AC: copied into float constant register 1 with a material's
// constants.
GuestGlobal<std::array<be<f32>, 4>>& ViewShadingVector();

// The frame renderer's two render-item buckets (guest 0x8267CB48 and
// 0x8267CB4C): +4 links the next bucket, +8 is its item pool.
be<u32>& RenderItemBucket(u32 index);
inline constexpr u32 kRenderItemBucketNext = 4;
