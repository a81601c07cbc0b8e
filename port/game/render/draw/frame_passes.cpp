// The post-scene and final passes with their full-screen draws.

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/draw/depth_restore_pass.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/draw/quad_passes.h"
#include "port/game/render/draw/render_context.h"
#include "port/game/render/frame_extras/post_process_params.h"
#include "port/game/render/instance/block_holder.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"

namespace {

using Vec4 = std::array<f32, 4>;

// Guest address of four floats, x, y, width and height. When non-zero it replaces the rectangle of
// each view in the final pass.
GuestGlobal<be<u32>> g_layout_override("ViewLayoutOverride");
GuestGlobal<std::array<be<f32>, 4>> g_composite_floats(0x8252AB7C);
GuestGlobal<std::array<be<u32>, 4>> g_view_words("FinalPassViewWords");
// Share of a view's height that remains when the screen is not wide.
GuestGlobal<be<f32>> g_letterbox_height("LetterboxHeightFactor", be<f32>(0.75f));
// Share of the removed height that goes above the picture; 0.5 centres it. The value is also sent
// to the shaders, in register 1 of the camera filter and register 6 of the composite, so changing
// it affects more than the placement.
GuestGlobal<be<f32>> g_letterbox_centre("LetterboxCentreFactor", be<f32>(0.5f));
GuestGlobal<be<f32>> g_collector_depth_bias("CollectorDepthBias", be<f32>(0.0f));

// The full-screen shaders by holder number, counted from 1 in the order the
// holders are made (holder N is FrameShaderHolder(N - 1)). The final
// composite is holder 2; holder 3 is the alternative composite of
// ComposeFinalImage.
constexpr u32 kCombineShader = 1;
// The shared index counts from 0 and these numbers from 1.
constexpr u32 kCompositeShader = kFinalCompositeHolderIndex + 1;
constexpr u32 kCameraFilterShader = 5;
constexpr u32 kFillShader = 6;

// Blend control words of render target 0.
constexpr u32 kBlendKeepColourWriteAlpha = 0x00010100;
// The low half is for colour and the high half for alpha. In these words a half's low byte is the
// source factor and its high byte the destination factor: 0x0106 adds the source times its alpha
// to the target, 0x0101 adds the source unscaled, and 0x0001 replaces the target.
constexpr u32 kBlendSourceAlphaAdd = 0x01060106;
constexpr u32 kBlendAdd = 0x01010101;
constexpr u32 kBlendOpaque = 0x00010001;

constexpr u32 kStencilEqual = 2;
constexpr u32 kStencilAlways = 7;
constexpr u32 kStencilKeep = 0;
constexpr u32 kStencilReplace = 2;
constexpr u32 kAlphaGreaterEqual = 6;
constexpr u32 kAddressClamp = 2;
constexpr u32 kAddressWrap = 0;
constexpr u32 kOverrideFilter = 4;

u32 Device() { return DeviceInstance()->value(); }

// Takes a number from 1 up, since 0 would wrap in the subtraction. A holder that was not made
// gives shader 0.
u32 ShaderNumber(u32 number) {
  const u32 holder = FrameShaderHolder(number - 1);
  return holder != 0 ? u32{Translate<PixelShaderHolder>(holder)->shader} : 0u;
}

// A missing set gives texture 0, so callers can pass a set address unchecked.
u32 ColourOf(u32 set) { return set != 0 ? u32{Translate<RenderTargetSet>(set)->colourTexture} : 0u; }
u32 DepthOf(u32 set) { return set != 0 ? u32{Translate<RenderTargetSet>(set)->depthTexture} : 0u; }

// Pixel registers from `reg` on, in the pending group of four they fall in.
u64 PixelGroupBit(u32 reg) { return 0x8000000000000000ull >> (reg / 4); }
// The setter reads its values from guest memory, so the vector is first stored in a temporary
// guest stack frame.
void SetPixel(u32 reg, const Vec4& v) {
  GuestStackFrame frame(16);
  for (u32 k = 0; k < 4; ++k) {
    Store<f32>(frame.address() + 4 * k, v[k]);
  }
  GpuSetShaderFloatConstants(Device(), reg, frame.address(), 1, PixelGroupBit(reg));
}
// Collects the bit of each group the run touches. Registers 0 to 2 share one group and give
// 0x8000000000000000; a run of 3 and 4 would cross into the next and give 0xC000000000000000.
void SetPixelFrom(u32 reg, u32 address, u32 count) {
  u64 bits = 0;
  for (u32 r = reg; r < reg + count; ++r) {
    bits |= PixelGroupBit(r);
  }
  GpuSetShaderFloatConstants(Device(), reg, address, count, bits);
}

// The sampler's U and V addressing fields, straight into its fetch constant.
void SetSamplerAddressing(u32 sampler, u32 mode) {
  const u32 device = Device();
  if (device == 0) {
    return;
  }
  GpuDevice& d = *Translate<GpuDevice>(device);
  u32 word = d.fetchConstants[sampler].words[0];
  // Both three-bit fields are cleared before the mode is put in. The mode is not masked here, so
  // it must fit in three bits; the callers pass 0 or 2.
  word &= ~((7u << gpu_fetch::kClampXShift) | (7u << gpu_fetch::kClampYShift));
  word |= mode << gpu_fetch::kClampXShift | mode << gpu_fetch::kClampYShift;
  d.fetchConstants[sampler].words[0] = word;
  // Marks the slot as changed, since this write goes round the runtime's setters.
  d.fetchConstantDirty = d.fetchConstantDirty.value() | GpuFetchSlotDirtyBit(sampler);
}

void BindClamped(u32 sampler, u32 texture) {
  SetSamplerAddressing(sampler, kAddressClamp);
  GpuSetTexture(Device(), sampler, TextureRecord::Header(texture), GpuFetchSlotDirtyBit(sampler));
}

Vec4 Plain(const be<f32> (&v)[4]) { return {v[0], v[1], v[2], v[3]}; }

u32 EffectsAddress(u32 view) { return kViewEffectRecords + view * sizeof(ViewEffectParams); }

// Capped at the number of slots, because the result bounds loops that index per-slot arrays.
u32 ActiveViews() { return std::min<u32>(ViewCount(), FrameRenderer::kViewSlotCount); }

// Everything a view's passes draw with; a view missing any of it is skipped.
struct ViewSets {
  // The last two are depth downsamplers, applied before half A and half B are drawn to; the others
  // are render-target sets.
  u32 scene, halfA, halfB, quarter, eighth, fullSize, downA, downB;
};

// Fills the whole record even when it returns false. The view indexes fixed arrays, so callers
// must keep it below the slot count.
bool GatherViewSets(u32 view, ViewSets& s) {
  const FrameTargetRecord& st = FrameTargetState();
  s = {FrameRenderer::ViewRenderTargetSet(view),
       FrameRenderer::HalfTargetA(view),
       FrameRenderer::HalfTargetB(view),
       FrameRenderer::QuarterTarget(view),
       FrameRenderer::EighthTarget(view),
       FrameRenderer::FullSizeTarget(view),
       st.downsamplerA[view],
       st.downsamplerB[view]};
  if (s.scene != 0 && s.halfA != 0 && s.halfB != 0 && s.quarter != 0 && s.eighth != 0 && s.fullSize != 0 &&
      s.downA != 0 && s.downB != 0) {
    return true;
  }
  // One flag for each slot, so a view that stays incomplete is logged once and not every frame.
  static std::array<bool, FrameRenderer::kViewSlotCount> logged{};
  if (!logged[view]) {
    logged[view] = true;
    TOL_LOG_INFO(RenderLog(), "View {} lacks a render-target set or downsampler; its passes skip it", view);
  }
  return false;
}

void WarnNoCameraOnce() {
  static bool logged = false;
  if (!logged) {
    logged = true;
    TOL_LOG_INFO(RenderLog(), "No drawing camera; the post-scene pass sorts from the origin");
  }
}

u32 CollectorPool(u32 collector) { return collector + offsetof(BlockHolder, pool); }
// A collector that does not exist counts as empty, which lets callers skip sorting and drawing
// with one test.
bool HoldsItems(u32 collector) { return collector != 0 && RenderItemPool::GetUsedCount(CollectorPool(collector)) != 0; }

void StencilState(u32 device, u32 ref, u32 func, u32 pass) {
  GpuSetStencilReadMask(device, 0xFFFFFFFF);
  GpuSetStencilWriteMask(device, 0xFFFFFFFF);
  GpuSetStencilRef(device, ref);
  GpuSetStencilFunc(device, func);
  GpuSetStencilPassOp(device, pass);
  GpuSetStencilFailOp(device, kStencilKeep);
  GpuSetStencilDepthFailOp(device, kStencilKeep);
}

// Alpha 1 everywhere, then 0 where the scene marked the stencil with 1.
void StencilToAlpha(u32 device) {
  // Mask 8 leaves only alpha writable, so neither fill can touch the scene's colour.
  GpuSetColorWriteMask(device, 8);
  GpuSetStencilEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetDepthTestEnable(device, 0);
  GpuSetBlendControl(device, 0, kBlendKeepColourWriteAlpha);
  // Runs with the stencil off, so it reaches every pixel; the second fill then lowers the marked
  // ones.
  FrameRenderer::FillBlackAlpha(1.0f);
  GpuSetStencilEnable(device, 1);
  GpuSetTwoSidedStencilEnable(device, 0);
  // Passes only where the stencil equals 1, and keeps the value so that the fill does not alter
  // the marks.
  StencilState(device, 1, kStencilEqual, kStencilKeep);
  FrameRenderer::FillBlackAlpha(0.0f);
  GpuSetTwoSidedStencilEnable(device, 0);
  GpuSetStencilEnable(device, 1);
  // Leaves the stencil always passing and replacing with 0, the same values as
  // RenderStates::SetStencilDefault. Depth write stays off on return, while the depth test comes
  // back on.
  StencilState(device, 0, kStencilAlways, kStencilReplace);
  GpuSetColorWriteMask(device, 0xF);
  GpuSetDepthTestEnable(device, 1);
}

}  // namespace

be<u32>& FrameRenderer::ViewLayoutOverride() { return g_layout_override.get(); }
be<f32>& FrameRenderer::CompositeViewFloat(u32 view) {
  // A view past the last slot shares the last slot's entry.
  return g_composite_floats.get()[std::min<u32>(view, kViewSlotCount - 1)];
}
be<u32>& FrameRenderer::FinalPassViewWord(u32 view) {
  return g_view_words.get()[std::min<u32>(view, kViewSlotCount - 1)];
}
be<f32>& FrameRenderer::LetterboxHeightFactor() { return g_letterbox_height.get(); }
be<f32>& FrameRenderer::LetterboxCentreFactor() { return g_letterbox_centre.get(); }
be<f32>& FrameRenderer::CollectorDepthBias() { return g_collector_depth_bias.get(); }

void FrameRenderer::FillBlackAlpha(f32 a) {
  // The alpha travels in pixel register 0; what happens to it in the target depends on the blend
  // and colour mask the caller has set.
  SetPixel(0, {0.0f, 0.0f, 0.0f, a});
  DrawFullScreenWithShader(ShaderNumber(kFillShader), 0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
}

// Register 0 to 2 carry the caller's three vectors and register 3 the material scale. The second
// texture is bound to sampler 1, while the first goes to the draw itself.
void FrameRenderer::CombineTextures(u32 first, u32 second, const Vec4& p, const Vec4& q, const Vec4& r) {
  SetPixel(0, p);
  SetPixel(1, q);
  SetPixel(2, r);
  SetPixel(3, {MaterialScale(), 0.0f, 0.0f, 0.0f});
  BindClamped(1, second);
  DrawFullScreenWithShader(ShaderNumber(kCombineShader), first, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
}

// Draws the two collectors' items into half A and half B, then shrinks half A into the quarter and
// eighth sets for the composite. The eighth set is read before it is written, which carries the
// previous frame's image into this one.
void FrameRenderer::PostScenePass(u32 view) {
  tol::system::CallLog::Record("FrameRenderer::PostScenePass");
  ViewSets sets{};
  // The range test must come first, since gathering the sets indexes arrays by view.
  if (view >= kViewSlotCount || !GatherViewSets(view, sets)) {
    return;
  }
  const u32 device = Device();
  GpuSetColorWriteMask(device, 0xF);
  GpuSetDeviceFlagBit0(device, 1);
  const u32 camera = GetDrawingCamera();
  // Runs before the target is switched away, while the scene's stencil marks are still at hand.
  if (camera != 0 && ViewSlots::CameraKind(camera) == kSpecialCameraKind && ViewEffectsEnabled() != 0) {
    StencilToAlpha(device);
  }
  SwitchRenderTargetSet(0);

  // The items are measured from the camera's position as a point.
  f32 point[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (camera != 0) {
    // Brings the camera up to date before its eye position is read.
    Camera::UpdateMatrices(camera);
    const CameraBase& c = *Translate<CameraBase>(camera);
    for (u32 k = 0; k < 3; ++k) {
      point[k] = c.eye[k];
    }
  } else {
    WarnNoCameraOnce();
  }

  RenderStates::SetOpaqueNoAlphaTest();
  DepthDownsampler::Apply(sets.downA);
  // Cleared before the switch, so that the flag is already off when the set comes into use.
  Translate<RenderTargetSet>(sets.halfA)->clearDepth = 0;
  SwitchRenderTargetSet(sets.halfA);
  // Applies to the first collector only; it goes back to 0 before the full-screen draw.
  GpuSetDepthBias(device, CollectorDepthBias());
  const u32 first = RenderItemBucket(0);
  if (HoldsItems(first)) {
    // Sorted by the camera point before drawing because the items are blended, which makes the
    // result depend on their order.
    RenderItemPool::Sort(CollectorPool(first), point);
    GpuSetBlendControl(device, 0, kBlendSourceAlphaAdd);
    GpuSetAlphaTestEnable(device, 1);
    GpuSetAlphaFunc(device, kAlphaGreaterEqual);
    GpuSetColorWriteMask(device, 0xF);
    GpuSetDepthWriteEnable(device, 0);
    RenderItemPool::DrawAll(CollectorPool(first));
  }
  GpuSetDepthBias(device, 0.0f);
  SetSamplerAddressing(0, kAddressClamp);
  // Adds the old image on top of the items just drawn instead of replacing them.
  GpuSetBlendControl(device, 0, kBlendAdd);
  GpuSetAlphaTestEnable(device, 0);
  RenderStates::SetDepthTestWrite(0, 0);

  // Last frame's eighth-size image goes back into half A.
  const ViewEffectParams& fx = ViewEffects(view);
  // Without combining, the eighth-size image is drawn alone with the colour at combine1. With it,
  // the shader takes both the scene and the eighth-size image and all three vectors.
  if (fx.combineEnable == 0) {
    DrawTextureRectWithColour(ColourOf(sets.eighth), EffectsAddress(view) + offsetof(ViewEffectParams, combine1), 0.0f,
                              0.0f, 1.0f, 1.0f);
  } else {
    CombineTextures(ColourOf(sets.scene), ColourOf(sets.eighth), Plain(fx.combine0), Plain(fx.combine1),
                    Plain(fx.combine2));
  }
  RenderStates::SetOpaqueNoAlphaTest();
  SwitchRenderTargetSet(0);
  // Reset even when nothing was drawn, unlike the second collector, which is reset only after it
  // held items.
  if (first != 0) {
    BlockHolder::Reset(first);
  }
  auto& shading = ViewShadingVector().get();
  // Set to 1 before the second collector's items are drawn.
  for (auto& c : shading) {
    c = 1.0f;
  }

  DepthDownsampler::Apply(sets.downB);
  Translate<RenderTargetSet>(sets.halfB)->clearDepth = 0;
  SwitchRenderTargetSet(sets.halfB);
  const u32 second = RenderItemBucket(1);
  if (HoldsItems(second)) {
    RenderItemPool::Sort(CollectorPool(second), point);
    RenderItemPool::DrawAllAlphaTested(CollectorPool(second));
    BlockHolder::Reset(second);
  }
  SwitchRenderTargetSet(0);
  RenderStates::SetOpaqueNoAlphaTest();
  SetSamplerAddressing(0, kAddressClamp);

  // The order matters: the quarter set is filled from half A and then serves as the source of the
  // eighth. Half B is not part of this chain.
  SwitchRenderTargetSet(sets.quarter);
  ApplyFilter5x5(ColourOf(sets.halfA));
  SwitchRenderTargetSet(sets.eighth);
  ApplyFilter5x5(ColourOf(sets.quarter));
  SwitchRenderTargetSet(0);
  GpuSetDeviceFlagBit0(device, 0);
}

// Fills pixel registers 0 to 9 and 14, partly from the shared constant block, into which it also
// writes derived values. The preset must therefore be applied before this call.
void FrameRenderer::ApplyCameraFilter(u32 colour, u32 depth, f32 s, f32 p) {
  auto& v = PostProcessConstantBlock().c;
  const f32 h = LetterboxCentreFactor();
  SetPixel(0, {s, s, s, s});
  SetPixel(1, {h, h, 0.0f, 0.0f});
  // Stored in the block before the vector is sent, so register 2 carries the caller's parameter.
  v[0][2] = p;
  SetPixel(2, Plain(v[0]));
  for (u32 i = 1; i <= 4; ++i) {
    SetPixel(2 + i, Plain(v[i]));
  }
  // Summed one term at a time in this order, each in single precision.
  f32 sum = v[4][3];
  sum = sum + v[4][2];
  sum = sum + v[4][1];
  sum = sum + v[4][0];
  sum = sum + v[3][3];
  sum = sum + v[3][2];
  sum = sum + v[3][1];
  sum = sum + v[3][0];
  sum = sum + 1.0f;
  // The reciprocal of 1 plus the eight values of vectors 3 and 4, which normalises a weighted sum.
  // If all eight were 1, the sum would be 9 and the result 1/9.
  v[5][0] = 1.0f / sum;
  SetPixel(7, Plain(v[5]));
  const f32 t = v[7][0];
  // A pair of weights that add up to 1: 0.25 gives 0.25 and 0.75.
  v[6][0] = t;
  v[6][1] = 1.0f - t;
  SetPixel(8, Plain(v[6]));
  const PostProcessScalars& w = PostProcessScalarBlock();
  SetPixel(9, {w.e[0], w.e[1], w.e[2], w.w});
  SetPixel(14, {s, s, s, s});
  BindClamped(1, depth);
  DrawFullScreenWithShader(ShaderNumber(kCameraFilterShader), colour, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
}

// The rectangle is x, y, width and height in fractions of the target, turned into corners for the
// draw: {0, 0.125, 1, 0.75} becomes (0, 0.125) to (1, 0.875).
void FrameRenderer::DrawComposite(const Vec4& rect, u32 scene, u32 half_a, u32 quarter, u32 eighth, u32 half_b,
                                  u32 params0to2, u32 param3, u32 param4, f32 a, f32 b) {
  BindClamped(1, ColourOf(half_b));
  BindClamped(2, ColourOf(half_a));
  BindClamped(3, ColourOf(quarter));
  BindClamped(4, ColourOf(eighth));
  // Registers 0 to 2 come from one run of three vectors, while 3 and 4 have addresses of their
  // own, so a caller can replace either one separately.
  SetPixelFrom(0, params0to2, 3);
  SetPixelFrom(3, param3, 1);
  SetPixelFrom(4, param4, 1);
  SetPixel(5, {a, b, 0.0f, 0.0f});
  SetPixel(6, {LetterboxCentreFactor(), MaterialScale(), 0.0f, 0.0f});
  DrawFullScreenWithShader(ShaderNumber(kCompositeShader), ColourOf(scene), rect[0], rect[1], rect[0] + rect[2],
                           rect[1] + rect[3], 0.0f, 0.0f, 1.0f, 1.0f);
}

// Filters the scenes of special cameras first, then picks the output target and composites each
// view into its rectangle. The filter has to come first because the composite reads the scene's
// colour texture.
void FrameRenderer::FinalPass() {
  tol::system::CallLog::Record("FrameRenderer::FinalPass");
  const u32 device = Device();
  // Changes the split from 64 and 64 for the length of this pass; both pairs add up to 128. The
  // end of the function puts the even split back.
  GpuSetShaderRegisterSplit(device, 0, 16, 112);
  GpuSetDeviceFlagBit0(device, 1);
  SetSamplerAddressing(0, kAddressClamp);

  if (ViewEffectsEnabled() != 0) {
    for (u32 i = 0; i < ActiveViews(); ++i) {
      const ViewEffectParams& fx = ViewEffects(i);
      const u32 camera = ViewCamera(i);
      ViewSets sets{};
      // Written as a negated comparison so that a NaN strength is skipped along with zero and
      // negative ones.
      if (!(fx.filterStrength > 0.0f) || camera == 0 || ViewSlots::CameraKind(camera) != kSpecialCameraKind ||
          !GatherViewSets(i, sets)) {
        continue;
      }
      // Loads this view's preset before the filter reads the constant block, which the views
      // share.
      PostProcessParams::Apply(fx.filterPresetIndex);
      RenderTargetSet::Begin(sets.scene);
      ApplyCameraFilter(ColourOf(sets.scene), DepthOf(sets.scene), fx.filterStrength, fx.filterParameter);
      RenderTargetSet::End(sets.scene);
    }
  }

  const u32 override_set = TargetOverride();
  const u32 system = SystemServicesInstance();
  if (override_set == 0) {
    if (system != 0) {
      const SystemServices& sys = *Translate<SystemServices>(system);
      // The lowest bit of the current target picks one of two back buffers. A missing one is not
      // begun.
      if (const u32 back = sys.targets[sys.currentTarget & 1]; back != 0) {
        RenderTargetSet::Begin(back);
      }
    }
  } else {
    SwitchRenderTargetSet(override_set);
    GpuSetSamplerMinFilter(device, 0, kOverrideFilter);
    GpuSetSamplerMagFilter(device, 0, kOverrideFilter);
  }
  // A valid capture is drawn over the whole target before the views, which then cover it wherever
  // their rectangles lie.
  if (CaptureValid() != 0) {
    DrawTextureRectWithColour(ColourOf(CaptureTarget()), 0, 0.0f, 0.0f, 1.0f, 1.0f);
  }
  // The composites replace what is below them, so blending, alpha test and depth are all switched
  // off after the capture draw.
  GpuSetBlendControl(device, 0, kBlendOpaque);
  GpuSetAlphaTestEnable(device, 0);
  RenderStates::SetDepthTestWrite(0, 0);

  const bool wide = system != 0 && Translate<SystemServicesBase>(system)->wideScreen != 0;
  for (u32 i = 0; i < ActiveViews(); ++i) {
    ViewSets sets{};
    // The override wins over the view's own rectangle. With neither, the view is skipped, since
    // the address is read just below.
    const u32 layout = ViewLayoutOverride() != 0 ? u32{ViewLayoutOverride()} : u32{ViewRect(i)};
    if (ViewCamera(i) == 0 || layout == 0 || !GatherViewSets(i, sets)) {
      continue;
    }
    Vec4 rect = {Load<f32>(layout), Load<f32>(layout + 4), Load<f32>(layout + 8), Load<f32>(layout + 12)};
    // Squeezes the view only on the screen itself; an override target keeps the full rectangle.
    if (!wide && override_set == 0) {
      const f32 height = rect[3] * LetterboxHeightFactor();
      // Moves the top down by the centre factor's share of the removed height. A view {0, 0, 1, 1}
      // with factors 0.75 and 0.5 gets height 0.75 and top 0.125. The top must be computed before
      // the height is overwritten, and the fused operation rounds once.
      rect[1] = std::fmaf(rect[3] - height, LetterboxCentreFactor(), rect[1]);
      rect[3] = height;
    }
    const ViewEffectParams& fx = ViewEffects(i);
    const u32 params = EffectsAddress(i) + offsetof(ViewEffectParams, composite);
    if (MaterialScaleEnabled() != 0) {
      // ComposeFinalImage takes the rectangle by guest address, so the adjusted copy goes into a
      // stack frame and the view's stored rectangle stays unchanged.
      GuestStackFrame frame(16);
      for (u32 k = 0; k < 4; ++k) {
        Store<f32>(frame.address() + 4 * k, rect[k]);
      }
      ComposeFinalImage(frame.address(), sets.scene, sets.halfA, sets.quarter, sets.eighth, sets.halfB, params,
                        params + 3 * 16, params + 4 * 16, fx.compositeScalar1, fx.compositeScalar2,
                        CompositeViewFloat(i), FinalPassFactors().get()[i]);
    } else {
      DrawComposite(rect, sets.scene, sets.halfA, sets.quarter, sets.eighth, sets.halfB, params, params + 3 * 16,
                    params + 4 * 16, fx.compositeScalar1, fx.compositeScalar2);
    }
  }
  // Clears the word of every active view, including those skipped above.
  for (u32 i = 0; i < ActiveViews(); ++i) {
    FinalPassViewWord(i) = 0;
  }
  GpuSetShaderRegisterSplit(device, 0, 64, 64);
  // Sampler 0 goes back to wrapping, undoing the clamp set at the start.
  SetSamplerAddressing(0, kAddressWrap);
  GpuSetDeviceFlagBit0(device, 0);
}
