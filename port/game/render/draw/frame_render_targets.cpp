/*
 * Keeps a family of render-target sets for each view in step with the number of views and their
 * share of the screen. PrepareTargets runs first: it fills the memory plan if its base word is 0,
 * waits for a screen size, makes the capture target, and then compares the view count and layouts
 * with the record of the last build. On a change it releases the sets of all four slots, and
 * BuildView makes new ones at addresses taken from the plan. The downsamplers outlive the sets, so
 * they are bound again after each build.
 */
#include "port/game/render/draw/frame_render_targets.h"
#include "port/game/core/maths/float_to_int.h"

#include <algorithm>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/depth_restore_pass.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/target_memory.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/generated/default/port_addresses.h"

namespace {

using Slots = std::array<be<u32>, kTargetSlotCount>;
// Each table holds four words, 16 bytes, so one ends where the next begins: 0x8267CAB8 + 16 is
// 0x8267CAC8.
GuestGlobal<Slots> g_half_a(0x8267CAB8);
GuestGlobal<Slots> g_half_b(0x8267CAC8);
GuestGlobal<Slots> g_quarter(0x8267CAD8);
GuestGlobal<Slots> g_eighth(0x8267CAE8);
GuestGlobal<FrameTargetRecord> g_state("FrameTargetState");

// The plans follow the block's base word: one, then two, then four.
constexpr u32 kPlanWordsOne = 1;
// A view's plan takes seven words, so the plan for one view fills words 1 to 7, that for two views
// 8 to 21 and that for four views 22 to 49.
constexpr u32 kPlanWordsTwo = kPlanWordsOne + 7;
constexpr u32 kPlanWordsFour = kPlanWordsTwo + 14;

// A failed index check hands out a shared dummy word. It is set to 0 again on each such call, so a
// value written through an earlier reference is not read back.
be<u32>& Slot(GuestGlobal<Slots>& table, u32 view) {
  static be<u32> none;
  if (!GuestCheck(view < kTargetSlotCount)) {
    none = 0;
    return none;
  }
  return table.get()[view];
}

// Without a system object the result is 0, which PrepareTargets takes as a reason to wait.
u32 ScreenWidth() {
  const u32 system = GetSystemServices();
  return system != 0 ? GuestVirtualCall<u32>(system, system_slot::kGetScreenWidth) : 0u;
}
u32 ScreenHeight() {
  const u32 system = GetSystemServices();
  return system != 0 ? GuestVirtualCall<u32>(system, system_slot::kGetScreenHeight) : 0u;
}

// Single precision, truncated toward zero, saturating; NaN gives the most
// negative value, as the processor's conversion does.
u32 PixelSize(u32 screen, f32 fraction) { return static_cast<u32>(TruncateToS32(static_cast<f32>(screen) * fraction)); }

// Read straight from guest memory, so field order and size must stay as they are: four big-endian
// floats at offsets 0, 4, 8 and 12. Width and height are fractions of the screen.
struct Layout {
  be<f32> left, top, width, height;
};

// A set from the global allocator, made with the arguments given; 0 when
// there is no memory (nothing retries it).
u32 NewSet(u32 width, u32 height, u32 samples, u8 create_depth, u8 bind_depth, u8 clear_depth, u8 resolve_depth,
           u32 colour_memory, u32 depth_memory) {
  const u32 set = AllocateMemory(kRenderTargetSetSize);
  if (set == 0) {
    TOL_LOG_WARN(RenderLog(), "No memory for a render-target set of {} x {}", width, height);
    return 0;
  }
  RenderTargetSet::Create(set, width, height, samples, create_depth, bind_depth, clear_depth, resolve_depth, 0,
                          colour_memory, depth_memory, kDefaultTargetFormat, kDefaultTargetFormat);
  return set;
}

// Surfaces go before the record that names them. Clearing the slot lets this run on slots that
// were never built or were already released.
void ReleaseSet(be<u32>& slot) {
  if (slot != 0) {
    RenderTargetSet::ReleaseSurfaces(slot);
    FreeMemory(slot);
    slot = 0;
  }
}

// Overwrites the view's set slots without releasing them, so the caller must have emptied them. A
// refused allocation leaves its own slot at 0 and the rest are still built.
void BuildView(u32 view, const ViewTargetMemory& plan, const Layout& layout) {
  using namespace FrameRenderer;
  FrameTargetRecord& st = FrameTargetState();
  const u32 w = PixelSize(ScreenWidth(), layout.width);
  const u32 h = PixelSize(ScreenHeight(), layout.height);
  ViewRenderTargetSet(view) = NewSet(w, h, 2, 1, 1, 1, 1, plan.sceneColour, plan.sceneDepth);
  // The fractions are recorded, not the pixels, because the next call compares them with the
  // layout.
  st.builtSize[view][0] = layout.width;
  st.builtSize[view][1] = layout.height;
  FullSizeTarget(view) = NewSet(w, h, 1, 0, 0, 0, 0, plan.fullSize, 0);
  // Each level halves the one above and drops the remainder: a width of 85 gives 42, 21 and 10.
  const u32 w2 = w >> 1;
  const u32 h2 = h >> 1;
  HalfTargetA(view) = NewSet(w2, h2, 0, 1, 1, 0, 0, plan.halfA, 0);
  HalfTargetB(view) = NewSet(w2, h2, 0, 1, 1, 0, 0, plan.halfB, 0);
  // NewSet may have returned 0, and then there is no record to write the colour to.
  if (HalfTargetB(view) != 0) {
    Translate<RenderTargetSet>(HalfTargetB(view))->clearColour = kHalfTargetBClear;
  }
  QuarterTarget(view) = NewSet(w2 >> 1, h2 >> 1, 0, 0, 1, 0, 0, plan.quarter, 0);
  EighthTarget(view) = NewSet((w2 >> 1) >> 1, (h2 >> 1) >> 1, 0, 0, 1, 0, 0, plan.eighth, 0);
  // Begun and ended once so that its texture holds defined contents before
  // the first frame adds it back.
  SwitchRenderTargetSet(EighthTarget(view));
  // Selecting 0 ends the set, so none stays selected after the build.
  SwitchRenderTargetSet(0);
  for (be<u32>* downsampler : {&st.downsamplerA[view], &st.downsamplerB[view]}) {
    const u32 half = downsampler == &st.downsamplerA[view] ? HalfTargetA(view) : HalfTargetB(view);
    // An object from an earlier build is kept; only Bind below ties it to the new sets.
    if (*downsampler == 0) {
      const u32 object = AllocateMemory(sizeof(DepthDownsampler));
      if (object == 0) {
        TOL_LOG_WARN(RenderLog(), "No memory for a depth downsampler of view {}", view);
        continue;
      }
      DepthDownsampler::Construct(object, ViewRenderTargetSet(view), half);
      *downsampler = object;
    }
    DepthDownsampler::Bind(*downsampler, ViewRenderTargetSet(view), half);
  }
}

}  // namespace

FrameTargetRecord& FrameTargetState() { return g_state.get(); }
be<u32>& FrameRenderer::HalfTargetA(u32 view) { return Slot(g_half_a, view); }
be<u32>& FrameRenderer::HalfTargetB(u32 view) { return Slot(g_half_b, view); }
be<u32>& FrameRenderer::QuarterTarget(u32 view) { return Slot(g_quarter, view); }
be<u32>& FrameRenderer::EighthTarget(u32 view) { return Slot(g_eighth, view); }
be<u32>& FrameRenderer::FullSizeTarget(u32 view) {
  static be<u32> none;
  if (!GuestCheck(view < kTargetSlotCount)) {
    none = 0;
    return none;
  }
  return FrameTargetState().fullSize[view];
}

// The view is clamped to the last one of its plan. For two views, view 1 starts at word 8 + 7 =
// 15; a count other than 2 or 4 uses the plan for one view.
ViewTargetMemory& FrameRenderer::TargetMemoryPlan(u32 view_count, u32 view) {
  const u32 first = view_count == 4 ? kPlanWordsFour : view_count == 2 ? kPlanWordsTwo : kPlanWordsOne;
  const u32 slot = std::min(view, view_count == 4 ? 3u : view_count == 2 ? 1u : 0u);
  return *reinterpret_cast<ViewTargetMemory*>(&TargetPlacements().get()[first + 7 * slot]);
}

void FrameRenderer::PrepareTargets() {
  tol::system::CallLog::Record("FrameRenderer::PrepareTargets");
  // BuildView reads its addresses from this block, so it has to be laid out before any set is
  // built.
  if (TargetPlacements().get()[0] == 0) {
    LayoutTargetMemory();
  }
  // Without a screen yet (no system object to ask) there is nothing to size
  // the targets by: a set of no pixels has no textures. Tried again on the
  // next call.
  const u32 width = ScreenWidth();
  const u32 height = ScreenHeight();
  if (width == 0 || height == 0) {
    static bool logged = false;
    if (!logged) {
      logged = true;
      TOL_LOG_DEBUG(RenderLog(), "No screen size yet; the frame targets wait for one");
    }
    return;
  }
  // Retried on the next call when there is no memory.
  if (CaptureTarget() == 0) {
    CaptureTarget() = NewSet(width, height, 2, 1, 1, 1, 0, 0, 0);
    if (CaptureTarget() != 0) {
      Translate<RenderTargetSet>(CaptureTarget())->clearColour = 0;
    }
  }
  FrameTargetRecord& st = FrameTargetState();
  const u32 n = ViewCount();
  // This comes before the size check, so a new layout under the same count does not cause a
  // rebuild.
  if (n == st.builtViewCount.value()) {
    return;
  }
  // Only four slots exist, whatever the count says.
  const u32 active = std::min(n, kTargetSlotCount);
  // Going from one view to two finds view 1 recorded as 0 by 0, which differs from a real layout
  // and forces a rebuild. With a count of 0 the loop does not run and the sets stay.
  bool same = true;
  for (u32 i = 0; i < active && same; ++i) {
    const u32 layout = ViewRect(i);
    if (layout == 0) {
      same = false;
      break;
    }
    const Layout& l = *Translate<Layout>(layout);
    // Exact comparison: NaN counts as changed.
    same = f32{l.width} == f32{st.builtSize[i][0]} && f32{l.height} == f32{st.builtSize[i][1]};
  }
  if (same) {
    st.builtViewCount = n;
    return;
  }
  // All slots are emptied, not just the active ones, so a rebuild for fewer views leaves no sets
  // behind in the others.
  for (u32 slot = 0; slot < kTargetSlotCount; ++slot) {
    ReleaseSet(ViewRenderTargetSet(slot));
    ReleaseSet(HalfTargetA(slot));
    ReleaseSet(FullSizeTarget(slot));
    ReleaseSet(HalfTargetB(slot));
    ReleaseSet(QuarterTarget(slot));
    ReleaseSet(EighthTarget(slot));
  }
  if (n != 1 && n != 2 && n != 4) {
    // Tried again on the next call.
    static bool logged = false;
    if (!logged) {
      logged = true;
      TOL_LOG_INFO(RenderLog(), "A view count of {} has no target plans; the views get no targets", n);
    }
    return;
  }
  for (u32 i = 0; i < n; ++i) {
    const u32 layout = ViewRect(i);
    if (layout == 0) {
      static bool logged = false;
      if (!logged) {
        logged = true;
        TOL_LOG_INFO(RenderLog(), "View {} has no layout; it gets no targets", i);
      }
      continue;
    }
    BuildView(i, TargetMemoryPlan(n, i), *Translate<Layout>(layout));
  }
  // Zero marks these slots as not built, so a later, higher count sees a difference there.
  for (u32 j = n; j < kTargetSlotCount; ++j) {
    st.builtSize[j][0] = 0.0f;
    st.builtSize[j][1] = 0.0f;
  }
  st.builtViewCount = n;
}

void FrameRenderer::RefreshTargets() {
  PrepareTargets();
  // Cleared even when PrepareTargets returned early.
  CaptureValid() = 0;
}
GUEST_FUNCTION(orv::addr::kFrameRendererRefreshTargets, FrameRenderer::RefreshTargets);

// Leaves the flag at 0 whatever it was before, although BuildView creates the scene set with it at
// 1.
void FrameRenderer::ResolveViewDepth(u32 view) {
  const u32 set = ViewRenderTargetSet(view);
  if (set == 0) {
    static bool logged = false;
    if (!logged) {
      logged = true;
      TOL_LOG_DEBUG(RenderLog(), "View {} has no scene target; its depth is not resolved", view);
    }
    return;
  }
  auto& s = *Translate<RenderTargetSet>(set);
  s.resolveDepth = 1;
  RenderTargetSet::ResolveDepth(set);
  s.resolveDepth = 0;
}
GUEST_FUNCTION(orv::addr::kFrameRendererResolveViewDepth, FrameRenderer::ResolveViewDepth);
