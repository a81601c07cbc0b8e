#pragma once

// The UI's global block as start-up and the system object reach it: the
// current layout, the frame's draw queue and the screen metrics.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct UiScreenMetrics {
  be<f32> screenWidth;   // +0
  be<f32> screenHeight;  // +4
  be<f32> layoutWidth;   // +8
  be<f32> layoutHeight;  // +12
  be<f32> depthFar;      // +16
  u8 wideScreen;         // +20
  u8 padding[3];
};
static_assert(sizeof(UiScreenMetrics) == 24);

struct UiGlobalBlock {
  be<u32> layoutRoot;     // +0
  be<u32> currentLayout;  // +4: 0 while the 2-D pass has no layout
  // The two-dimensional draw queue follows in the game's block.
};
static_assert(std::is_trivially_copyable_v<UiGlobalBlock>);

UiGlobalBlock& GetUiGlobalBlock();

// The screen metrics sit alone where the game keeps them: the same words
// as the default canvas's scales, extra value and flag.
inline constexpr u32 kUiScreenMetricsAddress = 0x83082C0C;
UiScreenMetrics& GetUiScreenMetrics();
u32 UiGlobalBlockAddress();
