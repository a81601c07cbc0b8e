#pragma once

// The render item pools drawn from the active camera, and the shadow-map
// pass. Least forms: the passes' draws are not built yet; the records keep
// the fields the frame reads and the calls record their names in the kit's
// call log, so call orders can be checked. The cameras themselves are the
// render instances' (port/game/render/instance/camera.h).

#include <type_traits>

#include "port/game/render/instance/camera.h"
#include "port/generated/default/orvendrake_pch.h"

// A pool of render items drawn from the active camera.
struct RenderItemPool {
  be<u32> head;      // +0
  be<u32> tail;      // +4
  be<u32> third;     // +8
  be<u32> used;      // +12
  be<u32> capacity;  // +16
  be<u32> items;     // +20

  static void Sort(u32 pool, const f32 eye[4]);
  // Room for `capacity` 128-byte items from allocator A; capacity 0 gives
  // an empty pool that never takes an item.
  static void Init(u32 pool, u32 capacity);
};
inline constexpr u32 kRenderItemSize = 128;
// The matrix an item takes when it is given none: the identity.
u32 DefaultItemMatrix();
static_assert(sizeof(RenderItemPool) == 24);

void RenderCameraViewPass(u32 pool);
void RenderShadowMapPass(u32 camera, u32 view);
// Binds the shadow map's texture; answers the shadow-map block.
u32 BindShadowMapTexture();

namespace ShadowMap {
void CreateResources();
}
namespace RenderViews {
void Init();
}
