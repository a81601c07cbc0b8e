/*
 * Filters shader and vertex-layout binds through three remembered words and sets bundles of render
 * state on the graphics device. A bind filter compares its value with the shared record in guest
 * memory, calls the runtime only on a difference and then stores the new value. The two shader
 * filters forward to the inline ones in draw_fast, which use the same record, so both routes stay
 * in step. A bind that goes round the filters leaves the record behind the device. The presets
 * compare nothing and send their state on each call.
 */
#include "port/game/render/draw/draw_state.h"

#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_setter_state.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state_fast.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/renderer/render_settings.h"

namespace draw_state {

const GuestGlobal<be<u32>> g_draw_device("DrawDevice");
const GuestGlobal<be<u32>> g_alpha_ref_cache("AlphaRefCache");
// The last values handed to the device; 0 stands for nothing bound, which is also what the layout
// unbind stores.
const GuestGlobal<BoundShaders> g_bound_shaders("BoundShaderState");

}  // namespace draw_state

using draw_state::BoundShaders;
using draw_state::g_bound_shaders;

be<u32>& DrawDevice() { return draw_fast::DrawDevice(); }
be<u32>& AlphaRefCache() { return draw_fast::AlphaRefCache(); }
be<u32>& OverlayStateWord() { return GetOverlayState().settings; }

void SetVertexLayoutCached(u32 vertex_layout) {
  BoundShaders& bound = g_bound_shaders.get();
  if (bound.layout != vertex_layout) {
    GpuSetVertexLayout(DrawDevice(), vertex_layout);
    bound.layout = vertex_layout;
  }
}

void SetVertexShaderCached(u32 vertex_shader) { draw_fast::SetVertexShaderCached(vertex_shader); }

void SetPixelShaderCached(u32 pixel_shader) { draw_fast::SetPixelShaderCached(pixel_shader); }

void SetShaderStateCached(u32 vertex_layout, u32 vertex_shader, u32 pixel_shader) {
  SetVertexLayoutCached(vertex_layout);
  SetVertexShaderCached(vertex_shader);
  SetPixelShaderCached(pixel_shader);
}

void UnbindCachedVertexLayout() {
  BoundShaders& bound = g_bound_shaders.get();
  if (bound.layout != 0u) {
    GpuSetVertexLayout(DrawDevice(), 0);
    bound.layout = 0;
  }
}

namespace {

constexpr u32 kCullCounterClockwise = 2;
constexpr u32 kCullNone = 0;
constexpr u32 kWriteColourOnly = 7;
constexpr u32 kWriteAllChannels = 15;
constexpr u32 kFilterLinear = 1;
constexpr u32 kAddressWrap = 0;
constexpr u32 kAddressClamp = 2;
constexpr u32 kBlendSourceAlpha = 6;
constexpr u32 kBlendInverseSourceAlpha = 7;
constexpr u32 kBlendOpAdd = 0;
// Each half holds source factor one and destination factor zero, the low half for colour and the
// high half for alpha, so the output replaces the target.
constexpr u32 kBlendOneZero = 0x00010001;

// Sampler 0's address and mip fields have no setter of their own: they are
// written into the shadow fetch constant and marked dirty, as the runtime's
// sampler setters do.
void WriteSamplerZeroField(u32 device, u32 word, u32 shift, u32 bits, u32 value) {
  // The field is written through a translated address, so without a device there is nothing to
  // write to.
  if (device == 0) {
    return;
  }
  GpuDevice& d = *Translate<GpuDevice>(device);
  be<u32>& w = d.fetchConstants[0].words[word];
  const u32 mask = ((1u << bits) - 1u) << shift;
  // Clears the field, then inserts the value masked to its width, so neighbouring fields survive.
  // With shift 10, width 3 and value 2 the mask is 0x1C00 and the inserted bits are 0x800.
  w = (u32{w} & ~mask) | ((value << shift) & mask);
  d.fetchConstantDirty = d.fetchConstantDirty | GpuFetchSlotDirtyBit(0);
}

// Goes through a signed integer so that a negative fraction keeps its meaning: -0.1 of 1280 is
// -128, stored as 0xFFFFFF80.
u32 ViewportPixels(f32 fraction, f32 screen) {
  return static_cast<u32>(TruncateToS32(static_cast<f64>(fraction * screen)));
}

}  // namespace

// guest 0x8242F0B8
void RenderStates::SetOpaque3D() {
  const u32 device = RenderContext().device;
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  GpuSetDeviceModeFlag(device, 0);
  GpuSetCullMode(device, kCullCounterClockwise);
  GpuSetColorWriteMask(device, kWriteColourOnly);
  WriteSamplerZeroField(device, 0, gpu_fetch::kClampXShift, 3, kAddressWrap);
  WriteSamplerZeroField(device, 0, gpu_fetch::kClampYShift, 3, kAddressWrap);
}
GUEST_FUNCTION(0x8242F0B8, RenderStates::SetOpaque3D);

// guest 0x8242F150
// A flag of 0 draws the overlay blended (device mode flag 1); the blend
// factors are each queue item's own.
void RenderStates::SetOverlay2D(u8 flag) {
  const u32 device = DrawDevice();
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetDeviceModeFlag(device, flag == 0 ? 1u : 0u);
  GpuSetCullMode(device, kCullNone);
  GpuSetColorWriteMask(device, kWriteAllChannels);
  WriteSamplerZeroField(device, 0, gpu_fetch::kClampXShift, 3, kAddressClamp);
  WriteSamplerZeroField(device, 0, gpu_fetch::kClampYShift, 3, kAddressClamp);
  OverlayStateWord() = 0xFFFFFFFF;
}
GUEST_FUNCTION(0x8242F150, RenderStates::SetOverlay2D);

// The minifying and magnifying filters have runtime setters; the mip filter is the two-bit field
// in word 3, written directly.
void SetSamplerZeroLinear(u32 device) {
  GpuSetSamplerMinFilter(device, 0, kFilterLinear);
  GpuSetSamplerMagFilter(device, 0, kFilterLinear);
  WriteSamplerZeroField(device, 3, gpu_fetch::kMipFilterShift, 2, kFilterLinear);
}

// Leaves the depth test, the cull mode and the colour mask as the previous user set them.
void RenderStates::SetBlendedFiltered() {
  const u32 device = DrawDevice();
  SetSamplerZeroLinear(device);
  GpuSetDeviceModeFlag(device, 1);
  GpuSetSrcBlend(device, kBlendSourceAlpha);
  GpuSetDestBlend(device, kBlendInverseSourceAlpha);
  GpuSetBlendOp(device, kBlendOpAdd);
  GpuSetAlphaTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
}

void RenderStates::SetDepthTestWrite(u8 depth_test, u8 depth_write) {
  const u32 device = DrawDevice();
  GpuSetDepthTestEnable(device, depth_test != 0 ? 1u : 0u);
  GpuSetDepthWriteEnable(device, depth_write != 0 ? 1u : 0u);
}

// Leaves the depth test alone, so a pass that needs it must switch it on itself.
void RenderStates::SetOpaqueCulled() {
  const u32 device = DrawDevice();
  GpuSetDepthWriteEnable(device, 1);
  GpuSetDeviceModeFlag(device, 0);
  GpuSetCullMode(device, kCullCounterClockwise);
}

// With function 7, reference 0 and replace on pass, a drawn pixel that also passes the depth test
// sets its stencil value to 0; a depth failure keeps the old value.
void RenderStates::SetStencilDefault() {
  const u32 device = DrawDevice();
  GpuSetTwoSidedStencilEnable(device, 0);
  GpuSetStencilEnable(device, 1);
  GpuSetStencilReadMask(device, 0xFFFFFFFF);
  GpuSetStencilWriteMask(device, 0xFFFFFFFF);
  GpuSetStencilRef(device, 0);
  GpuSetStencilFunc(device, 7);
  GpuSetStencilPassOp(device, 2);
  GpuSetStencilFailOp(device, 0);
  GpuSetStencilDepthFailOp(device, 0);
  RenderSettingsValues().stencilWord = 0;
}

void RenderStates::SetOpaqueNoAlphaTest() {
  const u32 device = DrawDevice();
  GpuSetBlendControl(device, 0, kBlendOneZero);
  GpuSetAlphaTestEnable(device, 0);
}

void RenderStates::EmptyPresetA() {}
void RenderStates::EmptyPresetB() {}

void SetFullScreenViewport(f32 x, f32 y, f32 width, f32 height) {
  const f32 w = static_cast<f32>(u32{RenderWidth().get()});
  const f32 h = static_cast<f32>(u32{RenderHeight().get()});
  // The runtime takes a viewport in guest memory, so the record is built in a temporary guest
  // stack frame.
  GuestStackFrame frame(sizeof(GpuViewport));
  auto* viewport = frame.as<GpuViewport>();
  *viewport = {
      ViewportPixels(x, w), ViewportPixels(y, h), ViewportPixels(width, w), ViewportPixels(height, h), 1.0f, 0.0f};
  GpuSetViewport(DrawDevice(), viewport);
}
