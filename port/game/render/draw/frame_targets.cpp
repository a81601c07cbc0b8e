/*
 * Chooses the target set drawn into before the scene and prepares what the scene's materials and
 * render items need. BeginMainTarget clears the capture target and marks its picture as valid;
 * PreScenePass then switches to a view's set, draws that picture if the mark is set, chains the
 * two item buckets and works out the shading vector. The two share state through the renderer's
 * guest globals, so the device must exist before either runs.
 */
#include "port/game/render/draw/frame_targets.h"

#include <cmath>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/full_screen_draw.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"

namespace {

GuestGlobal<be<u32>> g_main_set(0x8267CAA4);
GuestGlobal<ShadingInputs> g_shading_inputs(0x8267D0BC);
GuestGlobal<std::array<be<f32>, 4>> g_shading_vector(0x8267D0AC);
GuestGlobal<std::array<be<u32>, 2>> g_buckets(0x8267CB48);

// guest 0x820E3A40: the depth the main set's clear passes.
constexpr u32 kClearDepth = 0x820E3A40;

u32 Device() { return DeviceInstance()->value(); }

std::array<f32, 4> Plain(const be<f32> (&v)[4]) { return {v[0], v[1], v[2], v[3]}; }

}  // namespace

be<u32>& FrameRenderer::CaptureTarget() { return g_main_set.get(); }
ShadingInputs& ViewShadingInputs() { return g_shading_inputs.get(); }
GuestGlobal<std::array<be<f32>, 4>>& ViewShadingVector() { return g_shading_vector; }

be<u32>& RenderItemBucket(u32 index) {
  static be<u32> none;
  if (!GuestCheck(index < 2)) {
    // Zeroed each time because the caller may write through the reference.
    none = 0;
    return none;
  }
  return g_buckets.get()[index];
}

void FrameRenderer::BeginMainTarget() {
  // The switch comes first, since the clear acts on the set that is current.
  SwitchRenderTargetSet(CaptureTarget());
  GpuClear(Device(), 0, 0, kGpuClearColor, 0, Load<f32>(kClearDepth), 0);
  CaptureValid() = 1;
}
GUEST_FUNCTION(0x824D2358, FrameRenderer::BeginMainTarget);

void FrameRenderer::SwitchToViewTarget(u32 view) { SwitchRenderTargetSet(ViewRenderTargetSet(view)); }
GUEST_FUNCTION(0x824D22F0, FrameRenderer::SwitchToViewTarget);

// The divisor is never zero: past both tests t1 < v < t2 holds, so equal or reversed thresholds
// return a or b. With t1 = 0.25, t2 = 0.75 and v = 0.5, t is 0.25 / 0.5 = 0.5, and a component
// going from 0 to 2 becomes 1.
std::array<f32, 4> FrameRenderer::ShadingVectorFor(f32 v, f32 t1, f32 t2, const std::array<f32, 4>& a,
                                                   const std::array<f32, 4>& b) {
  // Written as the negated comparisons so that NaN takes the first branch.
  if (!(v > t1)) {
    return a;
  }
  if (!(v < t2)) {
    return b;
  }
  const f32 d = v - t1;
  const f32 w = t2 - t1;
  const f32 t = d / w;
  std::array<f32, 4> s{};
  for (u32 k = 0; k < 4; ++k) {
    const f32 span = b[k] - a[k];
    s[k] = std::fmaf(span, t, a[k]);
  }
  return s;
}

void FrameRenderer::PreScenePass(u32 view) {
  const u32 set = ViewRenderTargetSet(view);
  // The clear colour goes in before the previous set is ended.
  if (set != 0) {
    Translate<RenderTargetSet>(set)->clearColour = ClearColour().value();
  }
  SwitchRenderTargetSet(set);
  // The flag is raised for the whole preparation and lowered again at the end, so an early return
  // added between would leave it set.
  GpuSetDeviceFlagBit0(Device(), 1);
  if (CaptureValid() != 0) {
    DrawTextureFullScreen(view);
  }
  const u32 first = RenderItemBucket(0);
  const u32 second = RenderItemBucket(1);
  if (first != 0) {
    // Both links are rewritten on every pass, giving first, second, 0. This also cuts off contexts
    // that were pushed on the chain earlier.
    Store<u32>(first + kRenderItemBucketNext, second);
  }
  if (second != 0) {
    Store<u32>(second + kRenderItemBucketNext, 0);
  }
  RenderContextChain() = first;

  const ShadingInputs& in = ViewShadingInputs();
  // A view past the four blends with 0.0 instead of reading beyond the array.
  const f32 blend = view < kViewSetCount ? f32{FinalPassFactors().get()[view]} : 0.0f;
  const std::array<f32, 4> s = ShadingVectorFor(blend, in.lower, in.upper, Plain(in.keyA), Plain(in.keyB));
  auto& out = ViewShadingVector().get();
  for (u32 k = 0; k < 4; ++k) {
    out[k] = s[k];
  }
  UpdateSceneParameterVector();
  GpuSetDeviceFlagBit0(Device(), 0);
}
GUEST_FUNCTION(0x824D2BA0, FrameRenderer::PreScenePass);
