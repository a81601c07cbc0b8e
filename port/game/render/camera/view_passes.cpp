/*
 * Draws the render items queued in a pool, in three variants. The camera and overlay passes walk
 * from the tail and make each item's view current before drawing it; the simple pass walks from
 * the head and leaves view, context and depth test alone. An item is drawn through its mesh batch,
 * its particle node or a guest callback, which learn about the item from shared globals, so those
 * are set before the dispatch and cleared after the walk. The camera and overlay passes also
 * remember the view and effect they found and put them back.
 */
#include <array>

#include "kit/host/logging.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/bone_palette.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {

constexpr u32 kDepthGreaterEqual = 6;
constexpr u32 kCullCounterClockwise = 2;
// Render target 0 draws source one, destination zero: no blending.
constexpr u32 kBlendOneZero = 0x00010001;
constexpr u32 kOverlayAlphaReference = 16;
constexpr std::array<u32, 3> kMaterialPassValues = {3, 5, 0xFFFFFFFF};
// The slot of a render context's class table that applies an item's value.
constexpr u32 kApplyValueSlot = 12;
// The bone count of a bone set: its seventh word.
constexpr u32 kBoneCountOffset = 24;
// Of a particle render node (as AddVariant3 reads it): its vertex format
// and the instance it publishes as the draw object.
constexpr u32 kParticleNodeFormat = ParticleRenderNode::kFormatOffset;
constexpr u32 kParticleNodeDrawObject = ParticleRenderNode::kDrawObjectOffset;

RenderItem& Item(u32 item) { return *Translate<RenderItem>(item); }

void ResetMaterialPassWords() {
  be<u32>* words = MaterialPassWords();
  for (u32 i = 0; i < kMaterialPassValues.size(); ++i) {
    words[i] = kMaterialPassValues[i];
  }
}

// A guest function named by an item: unknown targets are logged and skipped.
void CallItemFunction(u32 target, u32 argument) {
  PPCFunc* function = tol::runtime::LookupFunction(target);
  // A failed lookup costs only this item; the walk carries on with its neighbour.
  if (function == nullptr) {
    TOL_LOG_WARN(RenderLog(), "render item callback {:08X} not found; not called", target);
    return;
  }
  tol::abi::GuestCallResolved<void>(function, target, argument);
}

void SetItemWorld(const RenderItem& item) {
  TransformCache& cache = GlobalTransformCache();
  // Both words are or-ed so that changes still pending survive: after a context switch wrote 3 the
  // change flags stay 3, while from 0 they become 2.
  cache.dirty = cache.dirty | 0x51u;
  MatrixChangeFlags() = MatrixChangeFlags() | 2u;
  for (u32 i = 0; i < 16; ++i) {
    cache.world.m[i] = item.matrix[i];
  }
}

// Items queued while no instance was current have no matrices to skin with.
void SetItemBones(const RenderItem& item) {
  const u32 owner = item.drawnInstance;
  const u32 node = item.boneSet;
  // The bone count is read through the node, so the zero test on the node has to come first. When
  // any test fails, the palette constants of an earlier item stay as they were.
  if (owner != 0 && node != 0 && Load<u32>(node + kBoneCountOffset) != 0) {
    SetBonePaletteConstants(node, RenderInstance::At(owner).worldMatrices);
  }
}

void PrepareItem(u32 device, const RenderItem& item) {
  const u32 owner = item.drawnInstance;
  // A mesh batch is drawn from its address alone and a callback gets only its argument, so the
  // owner, node index and bone set are published here, ahead of DispatchItem.
  CurrentDrawObject() = owner;
  CurrentNodeIndex() = u32{item.nodeIndex};
  CurrentDrawNode() = item.boneSet;
  // Without an owner the item draws depth-tested.
  const bool depth_test = owner == 0 || RenderInstance::At(owner).mark != 0;
  GpuSetDepthTestEnable(device, depth_test ? 1u : 0u);
  SetItemWorld(item);
  SetItemBones(item);
}

void DispatchItem(u32 device, const RenderItem& item) {
  // The order decides for items with several fields set: a mesh batch wins over a particle node,
  // and a particle node over the callback.
  if (item.meshBatch != 0u) {
    MeshBatch::Draw(item.meshBatch);
  } else if (const u32 node = item.source; node != 0) {
    RenderStates::SetBlendedFiltered();
    CurrentParticleNode() = node;
    // Replaces the owner that PrepareItem published with the instance named by the particle node.
    CurrentDrawObject() = Load<u32>(node + kParticleNodeDrawObject);
    DrawParticleEmitter(Load<u32>(node + kParticleNodeFormat));
    CurrentParticleNode() = 0;
    CurrentDrawObject() = 0;
    // PrepareItem sets no device state but the depth test, so without these three calls the next
    // item would inherit the particle's states.
    GpuSetDepthWriteEnable(device, 1);
    GpuSetDeviceModeFlag(device, 0);
    GpuSetCullMode(device, kCullCounterClockwise);
  } else {
    CallItemFunction(item.callback, item.callbackArgument);
  }
}

void SwitchView(u32 view) {
  Store<u32>(kCurrentRenderView, view);
  RenderView::UpdateCameraData(view);
  CameraDataView() = view;
  // Or-ed, so a world change that is still pending (2) is kept and the word becomes 3.
  MatrixChangeFlags() = MatrixChangeFlags() | 1u;
}

void ClearDrawGlobals() {
  CurrentDrawNode() = 0;
  CurrentDrawObject() = 0;
  CurrentNodeIndex() = kNoHierarchyNode;
}

void RestoreEffect(u32 effect) {
  // When the effect is already current the change flags are left alone, so a pass that switched no
  // context forces no full update.
  if (SharedEffect() != effect) {
    SharedEffect() = effect;
    MatrixChangeFlags() = 3;
  }
}

// The items from the tail to the head; the list holds at most the records
// taken, so a longer walk is a broken list.
template <typename Visit>
void WalkBackwards(u32 pool, Visit visit) {
  const RenderItemPool& p = *Translate<RenderItemPool>(pool);
  u32 walked = 0;
  for (u32 item = p.tail; item != 0 && walked < p.used; ++walked) {
    // Read before the visit, because a callback run by the visit may change the item's links.
    const u32 previous = Item(item).previous;
    visit(Item(item));
    item = previous;
  }
}

}  // namespace

void RenderCameraViewPass(u32 pool) {
  const u32 device = DrawDevice();
  const u32 view = CurrentRenderView();
  const u32 effect = SharedEffect();
  GpuSetDepthFunc(device, kDepthGreaterEqual);
  ResetMaterialPassWords();
  WalkBackwards(pool, [device](const RenderItem& item) {
    // Compared with the live view, so neighbours sharing a view cost one switch: views A, A, B
    // switch twice, A, B, A three times.
    if (item.view != CurrentRenderView()) {
      SwitchView(item.view);
    }
    const u32 context = item.context;
    if (context != SharedEffect()) {
      SharedEffect() = context;
      MatrixChangeFlags() = 3;
    }
    // Applied even when the context did not change, as items sharing a context can carry different
    // values. Context 0 has no class table to call through.
    if (context != 0) {
      GuestVirtualCall<void>(context, kApplyValueSlot, u32{item.sortValue});
    }
    PrepareItem(device, item);
    DispatchItem(device, item);
  });
  // Set again because the items' draws and callbacks ran in between and may have changed it.
  GpuSetDepthFunc(device, kDepthGreaterEqual);
  GpuSetBlendControl(device, 0, kBlendOneZero);
  ClearDrawGlobals();
  RestoreEffect(effect);
  if (CurrentRenderView() != view) {
    SwitchView(view);
  }
}

void RenderOverlayViewPass(u32 pool) {
  const u32 device = DrawDevice();
  const u32 view = CurrentRenderView();
  const u32 effect = SharedEffect();
  GpuSetBlendControl(device, 0, kBlendOneZero);
  GpuSetAlphaTestEnable(device, 0);
  // The cache mirrors the device's reference and must be written along with it, or a later
  // comparison would skip a call that is needed.
  if (AlphaRefCache() != 0u) {
    GpuSetAlphaRef(device, 0);
    AlphaRefCache() = 0;
  }
  ResetMaterialPassWords();
  WalkBackwards(pool, [device](const RenderItem& item) {
    if (item.view != CurrentRenderView()) {
      SwitchView(item.view);
    }
    // The item's context and value are not used in this pass; only its view is switched.
    PrepareItem(device, item);
    DispatchItem(device, item);
  });
  GpuSetDepthTestEnable(device, 1);
  GpuSetAlphaTestEnable(device, 1);
  if (AlphaRefCache() != kOverlayAlphaReference) {
    GpuSetAlphaRef(device, kOverlayAlphaReference);
    AlphaRefCache() = kOverlayAlphaReference;
  }
  GpuSetBlendControl(device, 0, kBlendOneZero);
  ClearDrawGlobals();
  RestoreEffect(effect);
  if (CurrentRenderView() != view) {
    RenderView::MakeCurrent(view);
  }
}

void RenderSimpleItemPass(u32 pool) {
  ResetMaterialPassWords();
  const RenderItemPool& p = *Translate<RenderItemPool>(pool);
  u32 walked = 0;
  for (u32 item = p.head; item != 0 && walked < p.used; ++walked) {
    const RenderItem& i = Item(item);
    const u32 next = i.next;
    if (i.meshBatch != 0u) {
      SetItemWorld(i);
      CurrentDrawNode() = i.boneSet;
      CurrentNodeIndex() = u32{i.nodeIndex};
      CurrentDrawObject() = i.drawnInstance;
      SetItemBones(i);
      MeshBatch::DrawPostScene(i.meshBatch);
    } else if (i.callback != 0u) {
      CallItemFunction(i.callback, i.callbackArgument);
    }
    item = next;
  }
  ClearDrawGlobals();
}
