/*
 * Makes the frame renderer's long-lived resources at start-up and gives access to them by view
 * slot. CreateResources drives the rest: it clears the per-view target slots, resets the effect
 * records, makes the two item collectors and the shader objects, and only then has the targets
 * prepared. ClearItemLists later empties the collectors for reuse without giving up their storage.
 * A failed allocation leaves a 0 in its slot, so users of a slot have to test for it.
 */
#include "port/game/render/draw/frame_resources.h"

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/draw/frame_render_targets.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/frame_extras/post_process_params.h"
#include "port/game/render/instance/block_holder.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/generated/default/port_addresses.h"

namespace {

GuestGlobal<std::array<ViewEffectParams, kTargetSlotCount>> g_effects(kViewEffectRecords);
GuestGlobal<u8> g_view_effects("ViewEffectsEnabled");
// Placeholders: neutral combine vectors and a composite of 1.0.
ViewEffectImageValues PortEffectValues() {
  ViewEffectImageValues v{};
  for (u32 k = 0; k < 4; ++k) {
    v.rows[0][k] = 1.0f;
    v.rows[1][k] = 0.0f;
    v.rows[2][k] = 1.0f;
    v.e3[k] = 1.0f;
  }
  return v;
}
GuestGlobal<ViewEffectImageValues> g_effect_constants("ViewEffectImageConstants", PortEffectValues());
GuestGlobal<std::array<be<u32>, kTargetSlotCount>> g_small_textures("ViewSmallTextures");

// The collectors' operations; the chain's flush slot (+16) is the one that
// does nothing.
using CollectorSlots = std::array<be<u32>, 6>;
// Slots are four bytes each, so index 4 lies at byte 16, the offset FlushRenderContexts calls
// through, and index 5, the reset, at byte 20. The order is therefore fixed by the callers'
// offsets. Both collectors get the same operations but separate tables, which lets code tell them
// apart by class table.
CollectorSlots MakeCollectorTable() {
  CollectorSlots t{};
  t[0] = orv::addr::kBlockHolderDeletingDestructor;
  t[1] = orv::addr::kBlockHolderAddItem;
  t[2] = orv::addr::kBlockHolderAddItemVariant2;
  t[3] = orv::addr::kBlockHolderAddItemVariant3;
  t[4] = kBlockHolderEmptyOperation;
  t[5] = orv::addr::kBlockHolderReset;
  return t;
}
const GuestGlobal<CollectorSlots> g_collector_a("ItemCollectorA class table", MakeCollectorTable());
const GuestGlobal<CollectorSlots> g_collector_b("ItemCollectorB class table", MakeCollectorTable());

constexpr u32 kSmallTextureFormat = 0x18280186;
constexpr u32 kTextureResourceKind = 3;

void Copy(be<f32> (&to)[4], const be<f32> (&from)[4]) {
  for (u32 k = 0; k < 4; ++k) {
    to[k] = from[k];
  }
}

void Fill(be<f32> (&to)[4], f32 value) {
  for (u32 k = 0; k < 4; ++k) {
    to[k] = value;
  }
}

u32 NewCollector(u32 table) {
  const u32 holder = AllocateMemory(sizeof(BlockHolder));
  if (holder == 0) {
    TOL_LOG_WARN(RenderLog(), "No memory for an item collector");
    return 0;
  }
  BlockHolder::Construct(holder, kCollectorCapacity);
  // Written after Construct, so that this table is the one that stays in the holder.
  Translate<BlockHolder>(holder)->classTable = table;
  return holder;
}

}  // namespace

u8& ViewEffectsEnabled() { return g_view_effects.get(); }

ViewEffectParams& ViewEffects(u32 view) {
  if (!GuestCheck(view < kTargetSlotCount)) {
    // A bad view is given slot 0's record, so writes through the result then change the first
    // view's effects.
    view = 0;
  }
  return g_effects.get()[view];
}
ViewEffectImageValues& ViewEffectConstants() { return g_effect_constants.get(); }
u32 ItemCollectorTableA() { return g_collector_a.address(); }
u32 ItemCollectorTableB() { return g_collector_b.address(); }

be<u32>& ViewSmallTexture(u32 view) {
  static be<u32> none;
  if (!GuestCheck(view < kTargetSlotCount)) {
    // Unlike ViewEffects, a bad view gets a dummy word here, zeroed again each time because
    // callers can write to it.
    none = 0;
    return none;
  }
  return g_small_textures.get()[view];
}

// Rows 1 and 2 cross over: E1 goes to combine2 and E2 to combine1, following the record's layout
// rather than the numbers in the names. Composite parameters 0 to 2 all start as E3, while 3 and 4
// are fixed at ones and zeros. A filter strength of 0.0 keeps the camera filter off.
void FrameRenderer::InitViewEffectParams() {
  const ViewEffectImageValues& e = ViewEffectConstants();
  for (ViewEffectParams& p : g_effects.get()) {
    Copy(p.combine0, e.rows[0]);
    Copy(p.combine2, e.rows[1]);
    Copy(p.combine1, e.rows[2]);
    for (u32 k = 0; k < 3; ++k) {
      Copy(p.composite[k], e.e3);
    }
    Fill(p.composite[3], 1.0f);
    Fill(p.composite[4], 0.0f);
    p.compositeScalar2 = 1.0f;
    p.filterStrength = 0.0f;
    p.filterParameter = 0.0f;
    p.compositeScalar1 = 1.0f;
    p.filterPresetIndex = 0;
    p.combineEnable = 0;
  }
}

void FrameRenderer::CreateShaderHolders() {
  const u32 set = AllocateMemory(sizeof(QuadShaderSet));
  // The slot is written even when memory runs out, so it holds either a constructed object or 0
  // and never an old address.
  FrameQuadShaderSet() = set != 0 ? QuadShaderSet::Construct(set) : 0u;
  for (u32 i = 0; i < kFrameHolderCount; ++i) {
    const u32 holder = AllocateMemory(sizeof(PixelShaderHolder));
    FrameShaderHolder(i) = holder != 0 ? PixelShaderHolder::Construct(holder, kFrameHolderMicrocode[i]) : 0u;
  }
}

void FrameRenderer::CreateResources() {
  tol::system::CallLog::Record("FrameRenderer::CreateResources");
  PostProcessParams::Load();
  FrameTargetRecord& st = FrameTargetState();
  // Runs over all slots and not just the views in use, so that unused slots read 0.
  for (u32 view = 0; view < kTargetSlotCount; ++view) {
    ViewSmallTexture(view) =
        GpuCreateTexture(kSmallTextureEdge, kSmallTextureEdge, 1, 1, 0, kSmallTextureFormat, 0, kTextureResourceKind);
    ViewRenderTargetSet(view) = 0;
    HalfTargetA(view) = 0;
    HalfTargetB(view) = 0;
    QuarterTarget(view) = 0;
    EighthTarget(view) = 0;
    FullSizeTarget(view) = 0;
    st.downsamplerA[view] = 0;
    st.downsamplerB[view] = 0;
  }
  InitViewEffectParams();
  RenderItemBucket(0) = NewCollector(ItemCollectorTableA());
  RenderItemBucket(1) = NewCollector(ItemCollectorTableB());
  CreateShaderHolders();
  // Has to follow the loop above, which would otherwise zero the sets made here.
  PrepareTargets();
}

void FrameRenderer::ClearItemLists() {
  for (u32 i = 0; i < 2; ++i) {
    if (const u32 collector = RenderItemBucket(i); collector != 0) {
      BlockHolder::Reset(collector);
    } else {
      // One flag serves both collectors and every later call, so a missing collector is logged
      // once and not each time the lists are cleared.
      static bool logged = false;
      if (!logged) {
        logged = true;
        TOL_LOG_INFO(RenderLog(), "Item collector {} was never made; nothing to clear", i);
      }
    }
  }
}
