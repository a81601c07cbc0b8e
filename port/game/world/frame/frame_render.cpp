// The frame's two render paths, the pre-render view update, the active
// camera's render items and the shadow casters.

#include <bit>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/components/debug_report.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/system/engine/main_render_bin.h"
#include "port/game/world/frame/frame_globals.h"
#include "port/game/world/frame/movie_player.h"
#include "port/game/world/ui/ui_canvas.h"

namespace {

u32 Device() { return *DeviceInstance(); }

// Takes an array of exactly four floats by reference, so passing a table of another length fails
// to compile and the loop needs no count.
void FillRenderSettings(const f32 (&values)[4]) {
  RenderSettingsBlock& block = RenderSettingsValues();
  for (u32 i = 0; i < 4; ++i) {
    block.values[i] = values[i];
  }
  // Stores the float's bit pattern, not its converted value: a step scale of 0.5 goes in as
  // 0x3F000000, where a plain conversion to u32 would give 0.
  block.timeScale = std::bit_cast<u32>(f32{GetFrameStep().stepTimeScale});
}

void BindShadowTexture() { RenderSettingsValues().shadowBlock = BindShadowMapTexture(); }

void EmptyDebugBuffer() {
  DebugDraw::Render();
  DebugDraw::ResetSlot(0);
}

// Steps 12 to 17 of the full path, shared by the reduced one.
void FrameTail(u32 system) {
  GuestVirtualCall<void>(system, system_slot::kEndSceneRender);
  FrameRenderer::FinalPass();
  GuestVirtualCall<void>(system, system_slot::kBeginOverlayRender);
  DrawDefaultCanvasLowerList();
  GuestVirtualCall<void>(system, system_slot::kEndOverlayRender);
  GuestVirtualCall<void>(system, system_slot::kEndFrameRender);
  // The lookup reads a word of the game object without a null test, so the instance must be set by
  // now. It gives 0 when the selected target slot is empty, and then there is nothing to end.
  const u32 back_buffer = GameApp::CurrentRenderTargetSet(GameAppInstance());
  if (back_buffer != 0) {
    RenderTargetSet::End(back_buffer);
  }
}

// Expects a view below kViewSlotCount and a non-zero camera; RenderFrame tests both before
// calling.
void DrawView(u32 app_address, u32 view, u32 camera) {
  GameApp& app = *Translate<GameApp>(app_address);
  if (ShadowsEnabled() != 0) {
    // Comes before the slot is activated and the main target begun; the scene binds this map's
    // texture further down, so it has to be drawn first.
    RenderShadowMapPass(camera, view);
  }
  ActivateViewSlot(view);
  FrameRenderer::BeginMainTarget();
  GetUiGlobalBlock().currentLayout = 0;
  DrawQueue::BeginFrameReset();
  RenderStates::SetOverlay2D(0);
  DrawDefaultCanvasUpperList();
  // Flushed between the two state changes, so that the queued canvas draws go out under the 2D
  // overlay state and not the opaque 3D one.
  DrawQueue::Flush();
  RenderStates::SetOpaque3D();
  MoviePlayer::UpdateFrame();
  // The old set is ended before the word is overwritten, as its address is not kept elsewhere
  // here. Either set may be 0, so each call has its own test.
  if (CurrentRenderTargetSet() != 0u) {
    RenderTargetSet::End(CurrentRenderTargetSet());
  }
  CurrentRenderTargetSet() = FrameRenderer::ViewRenderTargetSet(view);
  if (CurrentRenderTargetSet() != 0u) {
    RenderTargetSet::Begin(CurrentRenderTargetSet());
  }
  FrameRenderer::PreScenePass(view);
  PushRenderList();
  BindShadowTexture();
  if (app.gameState != 0u) {
    GameStateObject::ForwardControllerSlot116(app.gameState);
  }
  ScriptInstancePool::RunSceneHook();
  NodeLayers::DrawAll(static_cast<s32>(view));
  ClearRenderContextChain();
  FrameRenderer::ResolveViewDepth(view);
  GpuSetStencilEnable(Device(), 0);
  SelectActiveCamera(1);
  EmptyDebugBuffer();
  FrameRenderer::PostScenePass(view);
}

}  // namespace

void GameApp::RenderFrame() {
  FillRenderSettings(kFullRenderSettings);
  PrepareViews();
  RenderSettings::BeginFrame();
  ViewLayoutTable() = DefaultViewLayoutTable();
  // RenderReduced writes 0 here, which lets readers of the marker tell which path drew the frame.
  FullRenderMarker() = 1;
  if (gameState != 0u) {
    GameStateObject::ForwardControllerSlot128(gameState);
  }
  ScriptInstancePool::RunRenderTargetHook();
  FrameRenderer::PrepareTargets();
  FrameRenderer::CaptureValid() = 0;
  GuestVirtualCall<void>(system, system_slot::kBeginFrameRender);
  GuestVirtualCall<void>(system, system_slot::kBeginSceneRender);
  const u32 device = Device();
  GpuSetRenderFlagsHigh(device, 2);
  GpuSetRenderFlagsLow(device, 2);
  GpuSetShaderRegisterSplit(device, 0, 48, 80);
  RenderStates::SetStencilDefault();
  // Modes 0 and 1 clear the flag; 2 and above set it.
  MultiViewFlag() = RenderModeWord() >= 2u ? 1 : 0;
  // The second bound caps the count at the four slots: a ViewCount of 6 still draws views 0 to 3.
  // A slot without a camera is skipped without renumbering, so cameras in slots 0 and 2 draw as
  // views 0 and 2.
  for (u32 view = 0; view < ViewCount() && view < kViewSlotCount; ++view) {
    const u32 camera = ViewCamera(view);
    if (camera != 0) {
      DrawView(address(), view, camera);
    }
  }
  FrameTail(system);
}

// Draws view 0 alone, with no loop over the slots. Without a camera there the scene is left out,
// but FrameTail still runs, so the begin calls made on the system object get their matching ends.
void GameApp::RenderReduced() {
  FillRenderSettings(kReducedRenderSettings);
  RenderSettings::BeginFrame();
  FullRenderMarker() = 0;
  FrameRenderer::PrepareTargets();
  FrameRenderer::CaptureValid() = 0;
  GuestVirtualCall<void>(system, system_slot::kBeginFrameRender);
  PrepareViews();
  GuestVirtualCall<void>(system, system_slot::kBeginSceneRender);
  ScriptInstancePool::RunRenderTargetHook();
  GpuSetShaderRegisterSplit(Device(), 0, 48, 80);
  const u32 camera = ViewCamera(0);
  if (camera != 0) {
    if (ShadowsEnabled() != 0) {
      RenderShadowMapPass(camera, 0);
    }
    ActivateViewSlot(0);
    FrameRenderer::PreScenePass(0);
    PushRenderList();
    BindShadowTexture();
    ScriptInstancePool::RunSceneHook();
    // Layer 1 is drawn before the mid-scene pass and layer 0 after it; a layer whose view is bound
    // is left out.
    if (NodeLayers::View(1).bound == 0) {
      ObjectLists::DrawAll(&NodeLayers::Lists(1));
    }
    SelectActiveCamera(1);
    FrameRenderer::MidScenePass();
    if (NodeLayers::View(0).bound == 0) {
      ObjectLists::DrawAll(&NodeLayers::Lists(0));
    }
    FrameRenderer::ResolveViewDepth(0);
    SelectActiveCamera(1);
    EmptyDebugBuffer();
    ClearRenderContextChain();
    FrameRenderer::PostScenePass(0);
  }
  FrameTail(system);
}

void GameApp::PrepareViews() {
  Camera::Update(GetActiveCamera());
  // The receivers get the guest address of the field inside this object, not a copy of its four
  // floats.
  const u32 vector = address() + offsetof(GameApp, updateVector);
  ViewSlots::BroadcastVector(vector);
  NodeLayers::BroadcastVector(vector);
  if (gameState != 0u) {
    GameStateObject::ForwardControllerSlot108(gameState, vector);
  }
  ScriptInstancePool::RunFrameStartHook();
}

namespace {

// Nothing refers to this object by name; its constructor does the work during static
// initialisation, so removing it as unused would drop the hook.
const LayerHookInstaller<void(u32)> g_shadow_parts(ShadowPassGameStateHook(), &GameStateObject::UpdateParts);

}  // namespace

void RenderViewShadowPass(u32 view) {
  // The range test precedes the camera lookup, so a view of 4 or more never indexes the slots.
  if (ShadowsEnabled() != 0 && view < kViewSlotCount && ViewCamera(view) != 0u) {
    RenderShadowMapPass(ViewCamera(view), view);
  }
}

void BindShadowTextureStep() { BindShadowTexture(); }
void DrawDebugGeometryStep() { EmptyDebugBuffer(); }

void DrawGameShadowCasters(u32 layer) {
  const u32 app = GameAppInstance();
  if (app != 0) {
    DrawShadowCasters(app, layer);
  }
}

void DumpDebugReportStep() {
  // Eight bytes hold the record's two words, the class table at +0 and the game object at +4. The
  // record lives on the guest stack and is gone once this function returns.
  GuestStackFrame frame(8);
  auto* record = frame.as<be<u32>>();
  // The game data's constant record is the report writer's class.
  record[0] = ReportWriter::ClassTable();
  record[1] = GameAppInstance();
  DebugReportDump(frame.address());
}
