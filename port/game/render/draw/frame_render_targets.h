#pragma once

// The frame's render-target sets: per view slot a family of six sets of
// decreasing size and two depth downsamplers, rebuilt when the number of
// views changes, and one full-screen capture target made once.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Where a view's resolve textures lie in the target memory block, in the
// order the sets take them.
struct ViewTargetMemory {
  be<u32> sceneColour;
  be<u32> sceneDepth;
  be<u32> halfA;
  be<u32> halfB;
  be<u32> fullSize;
  be<u32> quarter;
  be<u32> eighth;
};
static_assert(sizeof(ViewTargetMemory) == 28);

inline constexpr u32 kTargetSlotCount = 4;
inline constexpr u32 kHalfTargetBClear = 0x00808000;
inline constexpr u32 kDefaultTargetFormat = 0xFFFFFFFF;

// What the last rebuild left besides the sets the passes read by address.
struct FrameTargetRecord {
  be<u32> builtViewCount;
  be<u32> fullSize[kTargetSlotCount];
  be<u32> downsamplerA[kTargetSlotCount];
  be<u32> downsamplerB[kTargetSlotCount];
  be<f32> builtSize[kTargetSlotCount][2];
};
static_assert(std::is_trivially_copyable_v<FrameTargetRecord>);
FrameTargetRecord& FrameTargetState();

namespace FrameRenderer {
// The per-view sets; an index past
// the four slots reads 0.
be<u32>& HalfTargetA(u32 view);
be<u32>& HalfTargetB(u32 view);
be<u32>& QuarterTarget(u32 view);
be<u32>& EighthTarget(u32 view);
be<u32>& FullSizeTarget(u32 view);

// The plans for one, two and four views in the target memory block: the
// words after its base.
ViewTargetMemory& TargetMemoryPlan(u32 view_count, u32 view);

// Called at start-up and first in every frame; rebuilds only when the view
// count and some active view's size changed together.
void PrepareTargets();
// The targets, then the capture picture no longer valid.
void RefreshTargets();
// The scene target's depth texture brought up to date while the set stays
// begun.
void ResolveViewDepth(u32 view);
}  // namespace FrameRenderer
