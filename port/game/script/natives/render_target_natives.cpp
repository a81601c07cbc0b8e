/*
 * Lets scripts make off-screen render-target sets, draw a registered object's layers into one and
 * destroy them, beside a few natives that answer single values or do nothing. The live list ties
 * the first three together: creation adds a set, destruction removes it, and drawing refuses a
 * nonzero set that is not in it. Drawing leaves its set begun as the current one, so that set must
 * be ended before another is begun or before its surfaces are released.
 */
#include "port/game/script/natives/render_target_natives.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/natives/live_objects.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/world/ui/ui_canvas.h"

namespace {

// The alpha channel blends as source x (1 - destination alpha) + destination.
constexpr u32 kBlendOpAdd = 0;
constexpr u32 kBlendOne = 1;
// A source alpha of 0.5 over a destination alpha of 0.5 gives 0.5 x 0.5 + 0.5 = 0.75.
constexpr u32 kBlendInverseDestAlpha = 11;

constexpr u32 kClearAllColourTargets = 0x0F;
constexpr u32 kClearDepth = 0x10;
constexpr u32 kClearColour = 0x00000000;

constexpr u32 kNoFormat = 0xFFFFFFFF;

u32 Device() { return DeviceInstance().get(); }

// One pass of a registered object's layer into the current target.
void DrawLayerPass(u32 group, u8 overlay_flag, u8 draw_lower, u8 draw_upper) {
  // The key is left on the group afterwards. The queue is flushed before the switch back to the
  // opaque 3D state.
  CurrentCanvasKey().get() = group;
  DrawQueue::BeginFrameReset();
  RenderStates::SetOverlay2D(overlay_flag);
  DrawCanvasByKey(group, draw_lower, draw_upper);
  DrawQueue::Flush();
  RenderStates::SetOpaque3D();
}

}  // namespace

// guest 0x82440BD8
void NativeRenderLayoutGroupToTarget(ScriptVm*, NativeCallRecord* record) {
  // Nil is stored first so that the early return for a refused set answers it too.
  record->SetResultCopy(&NilScriptValue());
  const u32 set = record->ArgumentPayload(0);
  const u32 group = record->ArgumentPayload(1);
  // A set no script made (or one destroyed since) is not begun on the device.
  if (set != 0 && !LiveRenderTargetSets().Contains(set)) {
    return;
  }
  GpuSetSeparateAlphaBlendEnable(Device(), 1);
  GpuSetBlendOpAlpha(Device(), kBlendOpAdd);
  GpuSetSrcBlendAlpha(Device(), kBlendInverseDestAlpha);
  GpuSetDestBlendAlpha(Device(), kBlendOne);
  Store<u32>(kLastRenderTargetSetArgument, set);
  // A set that is already current is ended and begun again. Set 0 ends the current one and begins
  // none.
  if (CurrentRenderTargetSet() != 0u) {
    RenderTargetSet::End(CurrentRenderTargetSet());
  }
  CurrentRenderTargetSet() = set;
  if (set != 0) {
    RenderTargetSet::Begin(set);
  }
  u32 flags = kClearAllColourTargets;
  // Without a set, or with one that has no depth surface, only colour is cleared (0x0F); a depth
  // surface makes it 0x1F.
  if (set != 0 && Translate<RenderTargetSet>(set)->depthSurface != 0u) {
    flags |= kClearDepth;
  }
  GpuClear(Device(), 0, 0, flags, kClearColour, Load<f32>(kRenderTargetClearDepth), 0);
  DrawLayerPass(group, 1, 0, 1);
  DrawLayerPass(group, 0, 1, 0);
}
GUEST_FUNCTION(0x82440BD8, NativeRenderLayoutGroupToTarget);

// guest 0x82440DD8
void NativeCreateRenderTargetSet(ScriptVm*, NativeCallRecord* record) {
  const u32 width = record->ArgumentPayload(0);
  const u32 height = record->ArgumentPayload(1);
  u32 set = 0;
  // Sides are unsigned here, so a script's -1 becomes 0xFFFFFFFF and fails the upper limit; the
  // log casts it back to show -1.
  if (width == 0 || height == 0 || width > kMaxRenderTargetSide || height > kMaxRenderTargetSide) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Render-target set of {} by {}: sides run from 1 to {}; none is made",
                  static_cast<s32>(width), static_cast<s32>(height), kMaxRenderTargetSide);
  } else {
    set = AllocatorA().Allocate(kRenderTargetSetSize, 0);
  }
  if (set != 0) {
    RenderTargetSet::Create(set, width, height, 0, 0, 1, 1, 1, 0, 0, 0, kNoFormat, kNoFormat);
    // With the list full the set is taken apart again, surfaces before the memory that names them,
    // and the script gets 0.
    if (!LiveRenderTargetSets().Add(set)) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Render-target set: {} sets are live already; no new one is made",
                    LiveObjectList::kCapacity);
      RenderTargetSet::ReleaseSurfaces(set);
      FreeMemory(set);
      set = 0;
    }
  }
  SetResultObjectAddress(record, set);
}
GUEST_FUNCTION(0x82440DD8, NativeCreateRenderTargetSet);

// guest 0x82441FA8
void NativeDestroyRenderTargetSet(ScriptVm*, NativeCallRecord* record) {
  const u32 set = record->ArgumentPayload(0);
  // Removal doubles as the check: 0, a stale address or a second destroy is not in the list and
  // changes nothing.
  if (!LiveRenderTargetSets().Remove(set)) {
    return;
  }
  // The hook would otherwise end a set whose memory is gone.
  if (CurrentRenderTargetSet() == set) {
    RenderTargetSet::End(set);
    CurrentRenderTargetSet() = 0;
  }
  RenderTargetSet::ReleaseSurfaces(set);
  FreeMemory(set);
}
GUEST_FUNCTION(0x82441FA8, NativeDestroyRenderTargetSet);

// guest 0x82440F80
void NativeGetObjectText12(ScriptVm*, NativeCallRecord* record) {
  const u32 object = record->ArgumentPayload(0);
  // No object: nil, rather than a read at address 12.
  if (object == 0) {
    return;
  }
  record->result.SetStaticString(Load<u32>(object + 12));
}
GUEST_FUNCTION(0x82440F80, NativeGetObjectText12);

// guest 0x82440FD0
void NativeGetRegisteredTypeCode(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(Translate<ScriptTypeDescriptor>(kAnsweredTypeDescriptor)->code);
}
GUEST_FUNCTION(0x82440FD0, NativeGetRegisteredTypeCode);

// guest 0x824415F0
void NativeGetGameFloat30(ScriptVm*, NativeCallRecord* record) {
  const u32 game = Load<u32>(kGameObjectPointer);
  // Outside the frame loop there is no game object to read.
  if (game == 0) {
    return;
  }
  // The word is passed on as raw bits, so the float is not converted on the way.
  record->SetResultFloatBits(Load<u32>(game + kGameFloatOffset));
}
GUEST_FUNCTION(0x824415F0, NativeGetGameFloat30);

// guest 0x82442690
void NativeNoOperationA(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(0x82442690, NativeNoOperationA);
// guest 0x82442698
void NativeNoOperationB(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(0x82442698, NativeNoOperationB);
// guest 0x824426A0
void NativeNoOperationC(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(0x824426A0, NativeNoOperationC);
// guest 0x824426A8
void NativeNoOperationD(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(0x824426A8, NativeNoOperationD);
// guest 0x82442890
void NativeNoOperationE(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(0x82442890, NativeNoOperationE);
