#pragma once

// The main render bin: two render item pools drawn from the active camera,
// linked into the render list while the scene lists draw. The frame loop
// allocates it at start-up and keeps it in a global.

#include <type_traits>

#include "port/game/render/camera/camera.h"
#include "port/generated/default/orvendrake_pch.h"

struct MainRenderBin {
  be<u32> classTable;     // +0
  be<u32> next;           // +4: link in the render list while the scene lists draw
  RenderItemPool first;   // +8: drawn last
  RenderItemPool second;  // +32: drawn first, when asked

  // Least form: the bin's class and its pools' item arrays are not built
  // yet; construction leaves both pools empty.
  static void Construct(u32 memory);
};
static_assert(offsetof(MainRenderBin, first) == 8 && offsetof(MainRenderBin, second) == 32);
static_assert(sizeof(MainRenderBin) == 56);
static_assert(std::is_trivially_copyable_v<MainRenderBin>);
