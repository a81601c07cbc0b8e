// The system object's frame presentation: drawing into the current output
// target, the frame's default states, the two-dimensional pass, viewports,
// and the end of frame that presents the target and switches to the other.
#include "platform/gpu/gpu_frame_calls.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/shaders/dynamic_cube_maps.h"
#include "port/game/system/services/system_constants.h"
#include "port/game/system/services/system_operations.h"

namespace {

constexpr u32 kFrameSamplers = 8;
constexpr u32 kUnboundSamplers = 16;
constexpr u32 kStreamsUnbound = 2;

u32 Device() { return *DeviceInstance(); }

// Resolves currentTarget to the address of a target set. An index other than 0 or 1 fails the
// check and gives 0 instead of reading past the two entries.
u32 CurrentSet(const SystemServices& self) {
  u32 index = self.currentTarget;
  if (!GuestCheck(index < 2)) {
    return 0;
  }
  return self.targets[index];
}

// Edits a field of sampler `sampler`'s fetch constant in the device's
// shadow and marks the constant dirty.
void WriteFetchField(u32 device, u32 sampler, u32 word, u32 shift, u32 bits, u32 value) {
  auto* d = Translate<GpuDevice>(device);
  be<u32>& w = d->fetchConstants[sampler].words[word];
  // With bits 2 and shift 23 the mask is 0x01800000, and value 1 stores 0x00800000. Value bits
  // wider than the field are cut off, so neighbouring fields keep their contents.
  u32 mask = ((1u << bits) - 1) << shift;
  w = (w & ~mask) | ((value << shift) & mask);
  d->fetchConstantDirty = d->fetchConstantDirty | GpuFetchSlotDirtyBit(sampler);
}

}  // namespace

void GpuWaitIdle(u32 device) { GpuSubmitAndWaitIdle(device, 0); }

u32 GetCurrentTarget() { return CurrentSet(*Translate<SystemServices>(SystemServicesInstance())); }

// Begin and End each look the set up through currentTarget, so both have to run before EndFrame
// flips the index if they are to act on the same set.
void SystemServices::BeginOutputTarget() { RenderTargetSet::Begin(CurrentSet(*this)); }

void SystemServices::EndOutputTarget() { RenderTargetSet::End(CurrentSet(*this)); }

void SystemServices::ResetFrameStates() {
  // This follows currentTarget, so it has to be set again once EndFrame has switched targets.
  RenderContext().outputTexture = Translate<RenderTargetSet>(CurrentSet(*this))->colourTexture;
  u32 device = Device();
  GpuSetShaderRegisterSplit(device, 0, 64, 64);
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  GpuSetCullMode(device, 6);
  GpuSetDepthFunc(device, 6);
  GpuSetDeviceModeFlag(device, 1);
  GpuSetAlphaTestEnable(device, 1);
  GpuSetAlphaFunc(device, 6);
  GpuSetAlphaRef(device, 0);
  // Draw code remembers its own alpha reference, set through DrawDevice. A non-zero one is reset
  // along with its cache, so the two stay in step; at 0 the extra call is skipped.
  if (AlphaRefCache() != 0u) {
    GpuSetAlphaRef(DrawDevice(), 0);
    AlphaRefCache() = 0;
  }
  GpuSetRenderFlagsHigh(device, 2);
  GpuSetRenderFlagsLow(device, 2);
  for (u32 s = 0; s < kFrameSamplers; ++s) {
    GpuSetSamplerMinFilter(device, s, 4);
    GpuSetSamplerMaxAnisotropy(device, s, 4);
    GpuSetSamplerMagFilter(device, s, 1);
    // The mip filter and the two clamp fields are edited directly in the shadow, unlike the
    // sampler settings above, which go through calls.
    WriteFetchField(device, s, 3, gpu_fetch::kMipFilterShift, 2, 1);
    WriteFetchField(device, s, 0, gpu_fetch::kClampXShift, 3, 0);
    WriteFetchField(device, s, 0, gpu_fetch::kClampYShift, 3, 0);
  }
}

void SystemServices::BeginDraw2D() {
  u32 width = GuestVirtualCall<u32>(address(), system_slot::kGetScreenWidth);
  u32 height = GuestVirtualCall<u32>(address(), system_slot::kGetScreenHeight);
  // The viewport is built in guest stack memory, which is released when the function returns.
  GuestStackFrame frame(sizeof(GpuViewport));
  auto* viewport = frame.as<GpuViewport>();
  *viewport = {0, 0, width, height, *ViewportMinDepthConstant(), *ClearDepthConstant()};
  GpuSetViewport(Device(), viewport);
  GetUiGlobalBlock().currentLayout = 0;
  DrawQueue::BeginFrameReset();
  RenderStates::SetOverlay2D(0);
}

void SystemServices::ApplyFullViewport() { GpuSetViewport(Device(), &fullViewport); }

void SystemServices::SetViewport(u32 x, u32 y, u32 width, u32 height) {
  GuestStackFrame frame(sizeof(GpuViewport));
  auto* viewport = frame.as<GpuViewport>();
  *viewport = {x, y, width, height, *ViewportMinDepthConstant(), *ClearDepthConstant()};
  GpuSetViewport(Device(), viewport);
}

void SystemServices::FlushDrawQueue() {
  // The flush comes first so that queued items are drawn before the opaque states replace those of
  // the two-dimensional pass.
  DrawQueue::Flush();
  RenderStates::SetOpaque3D();
}

void SystemServices::EndFrame() {
  u32 device = Device();
  for (u32 stream = 0; stream < kStreamsUnbound; ++stream) {
    GpuSetStreamSource(device, stream, 0, 0, 0, GpuStreamDirtyBit(stream));
  }
  GpuSetIndexBuffer(device, 0);
  // Zeros go through the cached setter so its remembered values are cleared too. Otherwise binding
  // the same shaders next frame could be filtered out as unchanged.
  SetShaderStateCached(0, 0, 0);
  for (u32 s = 0; s < kUnboundSamplers; ++s) {
    // The last argument is the sampler's dirty bit: 0x80000000 for sampler 0, down to 0x00010000
    // for sampler 15.
    GpuSetTexture(device, s, 0, 0x8000000000000000ull >> (s + 32));
  }
  GpuPrepareFrameEnd(device);
  // The GPU has finished the frame's work before its picture is presented.
  GpuWaitIdle(device);
  // The set is taken before currentTarget flips below; taken later, it would be the other target.
  const auto* set = Translate<RenderTargetSet>(CurrentSet(*this));
  GuestStackFrame frame(sizeof(GpuPresentRect));
  auto* rect = frame.as<GpuPresentRect>();
  *rect = {0, 0, set->width, set->height, VideoModeCopy()->display_width, VideoModeCopy()->display_height, 0};
  GpuPresent(*PresentDevice(), TextureRecord::Header(set->colourTexture), rect);
  // The platform's requests finish on the game thread, once per presented frame.
  PlatformAdvanceRequests();
  currentTarget = 1 - currentTarget;
  // Cube maps are painted after the unbind loop, which would otherwise clear the texture they
  // leave bound.
  RenderDynamicCubeMaps();
  // Views removed during the frame were still named by its queued items.
  RenderViewList::FreeRemoved();
}
