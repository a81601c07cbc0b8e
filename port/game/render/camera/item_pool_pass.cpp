/*
 * Draws a pool's items from head to tail, each from the state stored in its record. DrawPass sets
 * blending and the alpha test, then hands over to DrawAll, which loads the material pass words,
 * runs DrawItem on the linked records and afterwards resets the shared draw state. The walk
 * follows the links as they stand, so a pool that needs depth order must be sorted first.
 */
#include <array>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/bone_palette.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/system/culling/frustum_planes.h"

namespace {

// Alpha-tested and unblended: render target 0 draws source one, destination
// zero.
constexpr u32 kBlendOneZero = 0x00010001;
constexpr u32 kAlphaReference = 16;
constexpr std::array<u32, 3> kMaterialPassValues = {3, 5, 0xFFFFFFFF};
// The bone count of a bone set: its seventh word.
constexpr u32 kBoneCountOffset = 24;
// A render instance's world-matrix array.
constexpr u32 kInstanceWorldMatrices = 48;

void DrawItem(const RenderItem& item) {
  TransformCache& cache = GlobalTransformCache();
  cache.dirty = cache.dirty | 0x51u;
  for (u32 i = 0; i < 16; ++i) {
    cache.world.m[i] = item.matrix[i];
  }
  CurrentDrawNode() = item.boneSet;
  CurrentNodeIndex() = item.nodeIndex;
  CurrentDrawObject() = item.drawnInstance;
  MatrixChangeFlags() = MatrixChangeFlags() | 2u;
  const u32 bones = item.boneSet;
  // Records made by Add and AddVariant3 hold bone set 0, so the zero test must come before the
  // load of the count.
  if (bones != 0 && Load<u32>(bones + kBoneCountOffset) != 0) {
    SetBonePaletteConstants(bones, Load<u32>(u32{item.drawnInstance} + kInstanceWorldMatrices));
  }
  TransformCache::Update(13, 0);
  FrustumPlanesFromMatrix(kTransformCacheAddress + offsetof(TransformCache, worldViewProjection));
  // A mesh batch wins over a callback. A record from AddVariant3 has neither, so for it only the
  // state above is set.
  if (item.meshBatch != 0u) {
    MeshBatch::Draw(item.meshBatch);
  } else if (item.callback != 0u) {
    GuestCall(item.callback, u32{item.callbackArgument});
  }
}

}  // namespace

void RenderItemPool::DrawPass(u32 pool) {
  const u32 device = DrawDevice();
  GpuSetBlendControl(device, 0, kBlendOneZero);
  GpuSetAlphaTestEnable(device, 1);
  // The cached reference is written together with the device's, so the call is skipped when 16 is
  // already in place.
  if (AlphaRefCache() != kAlphaReference) {
    GpuSetAlphaRef(device, kAlphaReference);
    AlphaRefCache() = kAlphaReference;
  }
  DrawAll(pool);
}

void RenderItemPool::DrawAll(u32 pool) {
  const u32 view = CurrentRenderView();
  be<u32>* words = MaterialPassWords();
  for (u32 i = 0; i < kMaterialPassValues.size(); ++i) {
    words[i] = kMaterialPassValues[i];
  }
  const RenderItemPool& p = *Translate<RenderItemPool>(pool);
  // The list holds at most the records taken; a longer walk is a broken list.
  u32 walked = 0;
  for (u32 item = p.head; item != 0 && walked < p.used; ++walked) {
    const RenderItem& i = *Translate<RenderItem>(item);
    DrawItem(i);
    item = i.next;
  }
  Store<u32>(kCurrentRenderView, view);
  // Adds copy these globals into new records (AddVariant2 takes the node as its bone set), so the
  // last item's values must not stay behind.
  CurrentDrawNode() = 0;
  CurrentDrawObject() = 0;
  CurrentNodeIndex() = kNoHierarchyNode;
  RenderView::UpdateCameraData(view);
  MatrixChangeFlags() = MatrixChangeFlags() | 1u;
  CameraDataView() = view;
}
