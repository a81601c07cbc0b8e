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
  // Least forms: each takes the next free record while the pool has room
  // (AddVariant3's callers check that first) and counts it; the record's
  // fields and the list links are not written yet.
  // A mesh part or callback record, with its matrix (0: the identity).
  static void Add(u32 pool, u32 item, u32 matrix);
  // A mesh record, with the caller's second argument.
  static void AddVariant2(u32 pool, u32 record, u32 argument);
  // An indirect record whose matrix and fields come from its owner.
  static void AddVariant3(u32 pool, u32 record);
  // Room for `capacity` 128-byte items from allocator A; capacity 0 gives
  // an empty pool that never takes an item.
  static void Init(u32 pool, u32 capacity);
};
inline constexpr u32 kRenderItemSize = 128;
// The matrix an item takes when it is given none: the identity.
u32 DefaultItemMatrix();
static_assert(sizeof(RenderItemPool) == 24);

// guest 0x82408F28, least form: whether a material is drawn in the shared
// pass. 0 for a material whose word +28 is 0; the test of its first layer
// record's limits is not built, and any other material answers 1.
namespace Material {
u8 TestBinPass(u32 material);
}

void RenderCameraViewPass(u32 pool);
void RenderShadowMapPass(u32 camera, u32 view);
// The overlay view's pass and the view's own draw (records its call).
void RenderOverlayViewPass(u32 view);
// Binds the shadow map's texture; answers the shadow-map block.
u32 BindShadowMapTexture();

namespace ShadowMap {
void CreateResources();
}
namespace RenderViews {
void Init();
}
