// The mode's render sequence: its two layer draws around the scene, cast
// and panel drawn into the mode's own render-target set.

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;
namespace sm = scene_mode;

namespace {

// Is 0 from the moment DrawActors begins and 1 once it has run to its end; a mode without a scene
// leaves it at 0.
GuestGlobal<u8> g_actor_draw_done("ActorDrawDone");

constexpr u32 kPlayViewId = 0x1836F45B;
constexpr u32 kPanelRootId = 0x5A519C43;
// The third word of the draw request the deferred participants get.
constexpr u32 kDrawRequestValue = 180;
// A render view's list walk is bounded: views are few.
constexpr u32 kMaxRenderViews = 256;

// Clear flags: colour, and with a depth surface depth and stencil too.
constexpr u32 kClearColourFlags = 15;
constexpr u32 kClearWithDepthFlags = 31;
// The alpha blend the sequence draws with: separate alpha, add, factors 11
// and 1.
constexpr u32 kAlphaBlendOp = 0;
constexpr u32 kSrcBlendAlpha = 11;
constexpr u32 kDestBlendAlpha = 1;

// The view with the identifier becomes current when it exists; otherwise
// the current view stays.
void MakeViewCurrentIfPresent(u32 identifier) {
  // A view's first word is its identifier. The walk ends after kMaxRenderViews entries, so a list
  // that links back to itself cannot hang the frame.
  u32 view = Load<u32>(kRenderViewListHead);
  for (u32 n = 0; view != 0 && n < kMaxRenderViews; ++n, view = Load<u32>(view + kRenderViewNextOffset)) {
    if (Load<u32>(view) == identifier) {
      SetCurrentViewById(identifier);
      return;
    }
  }
}

// A layer through the camera, or the frame's default camera without one.
void DrawLayer(u32 camera) {
  // While the default camera is forced, nothing is changed here: the view's camera, its aspect and
  // the active slot stay as they were.
  if (ForceDefaultCamera() != 0) {
    return;
  }
  if (camera == 0) {
    camera = DefaultCamera().address();
  }
  // Slot 0 is filled below, so at least one view must count; a larger count is kept.
  if (ViewCount() == 0u) {
    ViewCount() = 1;
  }
  ViewCamera(0) = camera;
  ViewSlots::RebuildCameraView(camera);
  if (ViewLayoutTable() == 0u) {
    ViewLayoutTable() = DefaultViewLayoutTable();
  }
  CameraBase& base = *Translate<CameraBase>(camera);
  // The dirty mark and the new aspect are both set before the slot is activated, so a camera
  // prepared by the activation rebuilds its projection with this aspect. A view three wide and two
  // high at unit scales gives 1.5.
  base.projectionDirty = 1;
  base.aspectRatio = ComputeViewAspect(0);
  ActivateViewSlot(0);
}

u32 NextParticipant(u32 entry) { return Load<u32>(entry + DeferredDraw::kLinkOffset); }

}  // namespace

u8& ActorDrawDone() { return g_actor_draw_done.get(); }

// Draws nothing unless the mode has a target set and a scene that is ready and not in mode 1. The
// play layer puts its camera in view 0 before RenderToTarget draws, and the intro layer replaces
// that camera afterwards, so the order of the three calls decides which camera the target sees.
void SceneGameMode::Render(u32 mode) {
  const SceneGameMode& m = At(mode);
  if (m.renderTargets == 0u || m.scene == 0u) {
    return;
  }
  if (Scene::At(m.scene).mode == 1 || sm::SceneReady(m.scene) == 0) {
    return;  // a frozen scene is drawn by the frame path
  }
  MakeViewCurrentIfPresent(kIdentifier);
  DrawPlayLayer(mode);
  RenderToTarget(mode);
  DrawIntroLayer(mode);
}
GUEST_FUNCTION(a::kSceneGameModeRender, SceneGameMode::Render);

void SceneGameMode::DrawPlayLayer(u32 mode) {
  const SceneGameMode& m = At(mode);
  // The scene's camera wins while its choice byte is set. If the chosen handle is 0, DrawLayer
  // falls back to the default camera.
  u32 camera = m.playCamera;
  if (m.scene != 0u && sm::SceneCameraChoice(m.scene) != 0) {
    camera = Scene::At(m.scene).camera;
  }
  DrawLayer(camera);
}

void SceneGameMode::DrawIntroLayer(u32 mode) { DrawLayer(At(mode).introCamera); }

// Saves the four alpha blend states, draws the scene, the deferred participants and an open panel,
// then puts the states back. A set that was pending on entry is ended and not resumed: on return
// no set is pending.
void SceneGameMode::RenderToTarget(u32 mode) {
  const SceneGameMode& m = At(mode);
  const u32 device = DrawDevice();
  const u32 separate = GpuGetSeparateAlphaBlendEnable(device);
  const u32 op = GpuGetBlendOpAlpha(device);
  const u32 src = GpuGetSrcBlendAlpha(device);
  const u32 dest = GpuGetDestBlendAlpha(device);
  GpuSetSeparateAlphaBlendEnable(device, 1);
  GpuSetBlendOpAlpha(device, kAlphaBlendOp);
  GpuSetSrcBlendAlpha(device, kSrcBlendAlpha);
  GpuSetDestBlendAlpha(device, kDestBlendAlpha);
  FrameRenderer::MaterialPassFlag() = 0;

  // A reference to the global, not a copy. Passes called below may switch the current set, and the
  // test at the end then sees the set that is current at that time.
  be<u32>& pending = CurrentRenderTargetSet();
  if (pending != 0u) {
    RenderTargetSet::End(pending);
  }
  const u32 set = m.renderTargets;
  pending = set;
  bool has_depth = false;
  if (set != 0) {
    RenderTargetSet::Begin(set);
    has_depth = Translate<RenderTargetSet>(set)->depthSurface != 0u;
  }
  // The flags must match the set: 31 and an all-ones last argument with a depth surface, 15 and 0
  // without one.
  GpuClear(device, 0, 0, has_depth ? kClearWithDepthFlags : kClearColourFlags, 0, sm::kZero,
           has_depth ? 0xFFFFFFFFu : 0u);
  FrameRenderer::PassTargetSet() = set;
  FrameRenderer::PrepareTargets();
  FrameRenderer::PrePassFlag() = 0;
  FrameRenderer::PreScenePass(0);

  {
    // The request is three words: the function to call back, the mode to call it with, and the
    // constant. It lives in this stack frame, so its address is valid for the participants only
    // until the block ends.
    GuestStackFrame frame(16);
    const u32 request = frame.address();
    Store<u32>(request, a::kSceneGameModeDrawSceneAltAndDebug);
    Store<u32>(request + 4, mode);
    Store<u32>(request + 8, kDrawRequestValue);
    for (u32 entry = DeferredDraw::List(); entry != 0; entry = NextParticipant(entry)) {
      // Prepared directly before its own draw, so two participants run as prepare, draw, prepare,
      // draw.
      GuestVirtualCall<void>(entry, DeferredDraw::kPrepareSlot);
      GuestVirtualCall<void>(entry, DeferredDraw::kDrawSlot, request, 0u);
    }
  }
  if (const u32 anchor = DeferredDraw::Anchor(); anchor != 0) {
    // Puts the anchor at the head: its link takes the old first entry before the head is
    // overwritten, otherwise the rest of the list would be lost.
    Store<u32>(anchor + DeferredDraw::kLinkOffset, DeferredDraw::List());
    DeferredDraw::List() = anchor;
  }
  if (m.scene != 0u) {
    Scene::DrawObjects(m.scene);
  }
  DebugDraw::Render();
  DebugDraw::ResetSlot(0);
  // Empties the list once the scene is drawn. The walk near the end therefore prepares only
  // entries that were added after this point.
  DeferredDraw::List() = 0;
  SelectActiveCamera(1);

  if (m.panelOpen != 0) {
    GetUiGlobalBlock().currentLayout = 0;
    DrawQueue::BeginFrameReset();
    RenderStates::SetOverlay2D(0);
    // The panel root's canvas, in both of its lists.
    DrawCanvasByKey(kPanelRootId, 1, 1);
    // Flushed while the overlay states are still set; after SetOpaque3D the queued panel draws
    // would go out under the states of the 3D scene.
    DrawQueue::Flush();
    RenderStates::SetOpaque3D();
  }
  FrameRenderer::PostScenePass(0);
  FrameRenderer::FinalPass();
  FrameRenderer::PassTargetSet() = 0;
  for (u32 entry = DeferredDraw::List(); entry != 0; entry = NextParticipant(entry)) {
    GuestVirtualCall<void>(entry, DeferredDraw::kPrepareSlot);
  }
  // Restored from the values read on entry, so the caller's blending survives whatever the passes
  // set in between.
  GpuSetSeparateAlphaBlendEnable(device, separate);
  GpuSetBlendOpAlpha(device, op);
  GpuSetSrcBlendAlpha(device, src);
  GpuSetDestBlendAlpha(device, dest);
  if (pending != 0u) {
    RenderTargetSet::End(pending);
  }
  pending = 0;
}

void SceneGameMode::DrawActors(u32 mode) {
  const SceneGameMode& m = At(mode);
  ActorDrawDone() = 0;
  if (m.scene == 0u) {
    return;
  }
  const bool frozen = Scene::At(m.scene).mode == 1;
  // A frozen scene (mode 1) draws its own objects here, but not while rootState is 1 or 2. In
  // those two states a frozen scene draws nothing.
  if (m.rootState != 2 && m.rootState != 1 && frozen) {
    Scene::DrawObjects(m.scene);
  }
  MakeViewCurrentIfPresent(kPlayViewId);
  if (m.actors != 0u && !frozen) {
    const ActorSet& cast = ActorSet::At(m.actors);
    // Slots from 1 upwards are drawn in the play view and slot 0 last in the kIdentifier view,
    // which then stays current. Empty slots are skipped.
    for (u32 slot = 1; slot < kActorSlotCount; ++slot) {
      if (cast.slots[slot] != 0u) {
        DrawNodeChildren(cast.slots[slot]);
      }
    }
  }
  MakeViewCurrentIfPresent(kIdentifier);
  if (m.actors != 0u && !frozen && ActorSet::At(m.actors).slots[0] != 0u) {
    DrawNodeChildren(ActorSet::At(m.actors).slots[0]);
  }
  ActorDrawDone() = 1;
}
GUEST_FUNCTION(a::kSceneGameModeDrawActors, SceneGameMode::DrawActors);

// Draws the scene, if there is one, and then the debug shapes. Slot 0 is reset after the drawing,
// so what was queued there appears once.
void SceneGameMode::DrawSceneAndDebug(u32 mode) {
  const SceneGameMode& m = At(mode);
  if (m.scene != 0u) {
    Scene::DrawObjects(m.scene);
  }
  DebugDraw::Render();
  DebugDraw::ResetSlot(0);
}
GUEST_FUNCTION(a::kSceneGameModeDrawSceneAndDebug, SceneGameMode::DrawSceneAndDebug);

// The function whose address RenderToTarget puts in the draw request, with the mode as its
// argument. It differs from DrawSceneAndDebug in taking the scene's alternative object pass.
void SceneGameMode::DrawSceneAltAndDebug(u32 mode) {
  const SceneGameMode& m = At(mode);
  if (m.scene != 0u) {
    Scene::DrawObjectsAlt(m.scene);
  }
  DebugDraw::Render();
  DebugDraw::ResetSlot(0);
}
GUEST_FUNCTION(a::kSceneGameModeDrawSceneAltAndDebug, SceneGameMode::DrawSceneAltAndDebug);
