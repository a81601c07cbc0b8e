/*
 * Renders one frame of the match into its own target. The background target is redrawn only when
 * marked dirty; the frame target is cleared and drawn each time, between the frame renderer's
 * scene steps. Both go through DrawPass, which draws the node icons, for the frame also units,
 * effects and cursors, and finishes with the fade and the letterbox. Effects are drawn outside the
 * sprite batch, so the batch is ended before them and begun again after. The current render target
 * set and the cached blend key are shared state that each step must leave consistent.
 */
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/render_context.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/world/match/game_mode_services.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_draw_constants.h"
#include "port/game/world/match/match_mode.h"

namespace {

// One bit for each of the four colour targets; with depth added the clear flags are 31.
constexpr u32 kClearColourTargets = 15;
constexpr u32 kClearDepth = 16;

// Ends the pending set and begins `set` (none for 0), then clears it: the
// four colour targets, and depth when the set has a depth surface.
void BeginAndClear(u32 set) {
  be<u32>& pending = CurrentRenderTargetSet();
  // The set begun last is still open, so it must be ended before another takes its place. The new
  // one stays pending until the next call or the end of RenderLayers.
  if (pending != 0u) {
    RenderTargetSet::End(pending);
  }
  pending = set;
  u32 flags = kClearColourTargets;
  if (set != 0) {
    RenderTargetSet::Begin(set);
    if (Translate<RenderTargetSet>(set)->depthSurface != 0u) {
      flags |= kClearDepth;
    }
  }
  GpuClear(DrawDevice(), 0, 0, flags, 0, MatchZero(), 0);
}

void FlushBank(const MatchMode& m) {
  if (m.spriteBank != 0u) {
    SpriteBank::Flush(m.spriteBank);
  }
}

struct BlendWords {
  u32 w[4];
};
BlendWords Cached() {
  const SpriteBatchState& b = GetSpriteBatch();
  return {{b.blendKey[0], b.blendKey[1], b.blendKey[2], b.blendKey[3]}};
}

// The pass's own blend, written out: alpha blending of colour, the larger
// alpha kept.
void SelectPassBlend() {
  SpriteBatchState& b = GetSpriteBatch();
  // SetBlendMode sends the same six values for this key, so either route may fill the cache.
  const u32 key[4] = {0, 3, 0, 1};
  if (b.blendKey[0] == key[0] && b.blendKey[1] == key[1] && b.blendKey[2] == key[2] && b.blendKey[3] == key[3]) {
    return;
  }
  for (u32 i = 0; i < 4; ++i) {
    b.blendKey[i] = key[i];
  }
  const u32 d = SpriteBatch::Device();
  GpuSetSrcBlend(d, 6);
  GpuSetDestBlend(d, 7);
  GpuSetSrcBlendAlpha(d, 1);
  GpuSetDestBlendAlpha(d, 1);
  GpuSetBlendOp(d, 0);
  GpuSetBlendOpAlpha(d, 3);
}

}  // namespace

void MatchMode::Render(u32 mode) {
  const MatchMode& m = At(mode);
  // RenderLayers relies on both being present and does not test them again.
  if (m.frameTarget != 0u && m.nodeSet != 0u) {
    RenderLayers(mode);
  }
}

void MatchMode::RenderLayers(u32 mode) {
  MatchMode& m = At(mode);
  ClearRenderContextChain();
  MaterialFlagByte() = 0;
  // The background comes first: clearing the frame target afterwards ends the background's set.
  if (m.backgroundDirty != 0) {
    BeginAndClear(m.backgroundTarget);
    m.backgroundDirty = 0;
    DrawPass(mode, 1);
  }
  BeginAndClear(m.frameTarget);
  ClearRenderContextChain();
  // The override must hold from PrepareTargets through FinalPass and then go back to 0, or later
  // frame renderer work would still be pointed at the match's target.
  FrameRenderer::TargetOverride() = m.frameTarget.value();
  FrameRenderer::PrepareTargets();
  FrameRenderer::TargetCleared() = 0;
  FrameRenderer::PreScenePass(0);
  DrawPass(mode, 0);
  FrameRenderer::PostScenePass(0);
  FrameRenderer::FinalPass();
  FrameRenderer::TargetOverride() = 0;
  be<u32>& pending = CurrentRenderTargetSet();
  if (pending != 0u) {
    RenderTargetSet::End(pending);
  }
  pending = 0;
}

// A nonzero pass draws the background, which is icons only; pass 0 draws the whole frame.
void MatchMode::DrawPass(u32 mode, u8 pass) {
  MatchMode& m = At(mode);
  const u32 target = pass != 0 ? m.backgroundTarget.value() : m.frameTarget.value();
  const u32 transform = mode + static_cast<u32>(offsetof(MatchMode, transform));

  // The canvas: the target's size (the frame-buffer records of the system
  // object stand in through the target), the pixel viewport, the flags.
  GuestStackFrame canvas_frame(sizeof(SpriteCanvas));
  // The canvas is used by both Begin calls, so its stack frame has to live for the whole function.
  const u32 canvas = canvas_frame.address();
  SpriteCanvas& c = *Translate<SpriteCanvas>(canvas);
  c.target = target;
  c.width = target != 0 ? Translate<RenderTargetSet>(target)->width.value() : 0u;
  c.height = target != 0 ? Translate<RenderTargetSet>(target)->height.value() : 0u;
  for (u32 i = 0; i < 4; ++i) {
    c.rect[i] = m.viewportInts[i].value();
  }
  c.scissorToRect = 0;
  c.fullViewport = 1;
  c.unread = 1;
  SpriteBatch::Begin(0, canvas);
  SelectPassBlend();
  SpriteBatch::SetStencilMode(0);
  SpriteBatch::SetAlphaTest(0);
  SpriteBatch::SetTransform(transform);

  DrawNodeIcons(mode, pass);
  if (pass != 0) {
    FlushBank(m);
  } else {
    // Halos are flushed before any unit sprite is emitted, which keeps them underneath.
    EmitUnitHalos(mode);
    FlushBank(m);
    EmitUnitSprites(mode);
    EmitCategory3Sprites(mode);
    EmitCategory4Sprites(mode);
    FlushBank(m);
    // Saved before the effects draw, because the batch resumes with this blend afterwards.
    const BlendWords saved = Cached();
    GuestStackFrame matrix_frame(64 + 16);
    // Rounds up to a 16-byte boundary. The extra 16 bytes cover the loss: an address ending in 4
    // moves up by 12, and 68 bytes remain for the 64 of the matrix.
    const u32 screen = (matrix_frame.address() + 15) & ~15u;
    // Combines the design transform with the sprite projection, so the effects land in the same
    // space as the sprites.
    Matrix4x4Multiply(screen, transform, SpriteProjectionMatrix());
    SpriteBatch::End();
    MakeTwoDimensionalContextCurrent();
    TransformCache::LoadMatrixA(screen);
    TransformCache::LoadMatrixB(SpriteIdentityMatrix());
    RendererDrawFlag() = 0;
    DrawEffects(mode);
    // Turns the flag back on and, with the next two calls, leaves the effects' context before the
    // batch starts again.
    RendererDrawFlag() = 1;
    ClearRenderContextChain();
    SelectActiveCamera(0);
    // This time Begin receives the design transform itself. The cursors come after the effects and
    // so lie over them.
    SpriteBatch::Begin(transform, canvas);
    SpriteBatch::SetBlendMode(saved.w[0], saved.w[1], saved.w[2], saved.w[3]);
    SpriteBatch::SetStencilMode(0);
    const u32 sprites = mode + static_cast<u32>(offsetof(MatchMode, sprites));
    SideAimBlock::DrawMarker(&m.firstAim, sprites);
    SideAimBlock::DrawMarker(&m.secondAim, sprites);
    FlushBank(m);
  }

  SpriteBatch::SetStencilMode(0);
  SpriteBatch::SetAlphaTest(0);
  // What follows is given in pixels, so the design transform is taken off.
  SpriteBatch::SetTransform(0);
  SpriteBatch::UploadParameters();
  SpriteBatch::SetBlendMode(0, 0, 0, 0);

  const MatchDrawTuning& k = GetMatchDrawTuning();
  const BlendWords key = Cached();
  if (k.whiteOverlay != 0) {
    SpriteBatch::SetBlendMode(12, 5, key.w[2], key.w[3]);
    SpriteBatch::DrawRectangle(m.viewport[0], m.viewport[1], m.viewport[2], m.viewport[3], 0xFFFFFFFF);
    SpriteBatch::SetBlendMode(0, 0, key.w[2], key.w[3]);
  }
  const f32 grey = pass == 0 ? k.fadeA[0] : k.fadeB[0];
  const f32 alpha = pass == 0 ? k.fadeA[1] : k.fadeB[1];
  // Multiplying by one changes nothing, so the rectangle is skipped unless grey or alpha is below
  // one.
  if (grey < MatchOne() || alpha < MatchOne()) {
    SpriteBatch::SetBlendMode(2, 2, key.w[2], key.w[3]);
    const u32 a = static_cast<u32>(TruncateToS32(f32{k.alphaScale} * alpha));
    const u32 g = static_cast<u32>(TruncateToS32(f32{k.alphaScale} * grey));
    // Packs alpha, then the same grey three times. With a scale of 255, alpha 1 and grey 0.5
    // truncate to 255 and 127, giving 0xFF7F7F7F.
    const u32 colour = ((((a << 8) | g) << 8 | g) << 8) | g;
    SpriteBatch::DrawRectangle(m.viewport[0], m.viewport[1], m.viewport[2], m.viewport[3], colour);
  }
  // Comes last, so that the border also covers the fade, and before End, since it draws through
  // the open batch.
  DrawLetterbox(mode);
  SpriteBatch::End();
}
