// The playfield mode's draw step: the optional capture pass into its render
// target, the scene pass, the drawing camera and the late draws.

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/texture_binding.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/objects/game_object.h"

namespace {

using P = PlayfieldMode;

// The frame's words the draw step saves and sets: the overlay-draw byte,
// the capture byte, the view word and the game's source for it, and the
// current overlay view.
GuestGlobal<u8> g_overlay_draw("PlayfieldOverlayDrawByte");
GuestGlobal<u8> g_capture("PlayfieldCaptureByte");
GuestGlobal<be<u32>> g_view_word("PlayfieldViewWord");
GuestGlobal<be<u32>> g_view_source("PlayfieldViewSourceWord");
GuestGlobal<be<u32>> g_overlay_view("PlayfieldOverlayView");

void DrawSlotPairs(u32 mode) {
  for (const u32 slot : {0u, 2u, 1u, 3u, 5u, 4u}) {
    ModelSlot::Draw(mode + P::kSlots + slot * P::kSlotSize);
  }
}

void DrawBoardAndField(u32 mode) {
  Board::Draw(mode + P::kBoard);
  BoardField::Draw(BoardField::At(mode + P::kSceneGroup));
}

void CapturePass(u32 mode, u32 target) {
  g_capture.get() = 1;
  const u32 saved_view = g_view_word.get();
  g_view_word.get() = g_view_source.get().value();
  be<u32>& pending = CurrentRenderTargetSet();
  const u32 former = pending;
  if (former != 0) {
    RenderTargetSet::End(former);
  }
  pending = target;
  RenderTargetSet::Begin(target);
  GpuSetColorWriteMask(DrawDevice(), 15);
  DrawSlotPairs(mode);
  GameObject::ChainComponentSlot16(mode);
  DrawBoardAndField(mode);
  if (const u32 view = g_overlay_view.get(); view != 0) {
    RenderOverlayViewPass(view);
  }
  g_view_word.get() = saved_view;
  RenderTargetSet::End(target);
  pending = former;
  if (former != 0) {
    RenderTargetSet::Begin(former);
  }
  FrameRenderer::DrawTextureFullScreen(0);
  g_capture.get() = 0;
}

}  // namespace

void PlayfieldMode::Draw(u32 mode) {
  const u8 overlay = g_overlay_draw.get();
  g_overlay_draw.get() = 0;
  const u32 target = Load<u32>(mode + kRenderTarget);
  if (target != 0) {
    CapturePass(mode, target);
  }
  DrawSlotPairs(mode);
  StateMachineComponent::ForwardEvent1(GameObject::ComponentOf(mode));
  if (const u32 parent = GameObject::At(mode).parent; parent != 0) {
    GuestVirtualCall<void>(parent, playfield_slot::kDraw);
  }
  DrawBoardAndField(mode);
  ObjectLists::DrawAll(Translate<ObjectLists>(mode + kExtraModels));
  g_view_word.get() = 0;
  SelectActiveCamera(1);
  if (target != 0) {
    const RenderTargetSet& set = *Translate<RenderTargetSet>(target);
    SetTextureCached(set.colourTexture, 0);
    SetTextureCached(set.depthTexture, 1);
  }
  Board::ForEachPieceCallSlot28(mode + kBoard);
  BoardField::DrawLink(BoardField::At(mode + kSceneGroup));
  g_overlay_draw.get() = overlay;
}

u8& PlayfieldMode::OverlayDrawByte() { return g_overlay_draw.get(); }
u8& PlayfieldMode::CaptureByte() { return g_capture.get(); }
be<u32>& PlayfieldMode::OverlayView() { return g_overlay_view.get(); }
