/*
 * Turns a widget's element into four transformed, tinted vertices and queues them as a quad. Draw
 * writes the tint and opacity into the shared overlay state, lays the corners out around the
 * pivot, transforms them by the element's matrix and any parent's, then fills the overlay quad
 * whose address goes to the draw queue. Colours and quad are shared scratch, so a later Draw
 * overwrites them. QueueHookItem skips the geometry and queues the widget itself with its layout.
 */
#include "port/game/world/ui/element_draw.h"

#include <algorithm>
#include <cmath>

#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/ui_widget_math.h"

namespace {
// Read afresh by each Draw that has a frame, so a change through ElementFrameInset shows from the
// next quad on.
GuestGlobal<be<f32>> g_frame_inset("ElementFrameInset", be<f32>(0.5f));

u32 Definition(u32 widget) { return RenderParamsOf(widget); }
}  // namespace

be<f32>& ElementFrameInset() { return g_frame_inset.get(); }

u32 PackOverlayColour(const be<f32> (&channels)[4], f32 to_byte) {
  u32 bytes[4];
  for (u32 c = 0; c < 4; ++c) {
    // The game kept the low 8 bits, so 256 came out as 0.
    const f32 v = f32{channels[c]} * to_byte;
    // Compares before casting, since converting a negative or too large float to u32 is undefined;
    // NaN fails both tests and gives 0. Fractions are cut off: 0.5 * 255 = 127.5 packs as 127.
    bytes[c] = v >= 255.0f ? 255u : v > 0.0f ? static_cast<u32>(v) : 0u;
  }
  return bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
}

void ElementDraw::Draw(u32 element, u32 parent, u32 widget) {
  if (widget == 0) return;
  const u32 definition = Definition(widget);
  const u32 region = Translate<UiWidget>(widget)->layout;
  // Without either there is nothing to place (the game read through null).
  if (definition == 0 || region == 0) return;
  OverlayState& overlay = GetOverlayState();
  const f32 b = UiColourScaleConstant().get();
  const f32 z = UiZeroConstant().get();
  const f32 one = UiOneConstant().get();
  const UiKey40& e = *Translate<UiKey40>(element);
  const u8 bytes[4] = {e.tint[0], e.tint[1], e.tint[2], e.opacity};
  for (u32 c = 0; c < 4; ++c) overlay.colour[c] = static_cast<f32>(bytes[c]) * b;

  GuestStackFrame frame(64 + 64);
  const u32 matrix = frame.address();
  const u32 corners = matrix + 64;
  const UiElementDefinition& d = *Translate<UiElementDefinition>(definition);
  const f32 px = d.pivotX;
  const f32 py = d.pivotY;
  const u32 size = d.sizeRecord;
  const f32 w = size != 0 ? f32{Translate<UiBaseSize>(size)->width} : z;
  const f32 h = size != 0 ? f32{Translate<UiBaseSize>(size)->height} : z;
  const f32 sx = Load<f32>(region + kRegionElementScaleX);
  const f32 sy = Load<f32>(region + kRegionElementScaleY);
  const f32 ex = e.scaleX;
  const f32 ey = e.scaleY;
  // Offsets from the pivot, which becomes the origin the quad turns about. With w = 64, px = 32
  // and both scales 1, left is -32 and right 32; doubling ex gives -64 and 64.
  const f32 left = -(ex * px * sx);
  const f32 right = ex * sx * (w - px);
  const f32 top = -(ey * py * sy);
  const f32 bottom = ey * sy * (h - py);
  // Same corner order as the frame's corners, as index i pairs a position with its texture
  // coordinates below.
  const f32 xy[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(corners + 16 * i, xy[i][0]);
    Store<f32>(corners + 16 * i + 4, xy[i][1]);
    Store<f32>(corners + 16 * i + 8, one);
    Store<f32>(corners + 16 * i + 12, one);
  }
  UiWidget::BuildTransform(matrix, element, px, py, region);
  if (parent != 0) {
    Matrix4x4MultiplyCopy(matrix, matrix, parent + kGroupMatrix);
    Definition(parent);  // called for its effects only, as the game did
    for (u32 c = 0; c < 4; ++c) {
      // The parent's factors are on a byte scale, hence the second b: 255 leaves a channel
      // unchanged and 510 doubles it, which may pass 1 until PackOverlayColour clamps it.
      overlay.colour[c] = f32{overlay.colour[c]} * Load<f32>(parent + kGroupFactors + 4 * c) * b;
    }
  }
  TransformVec4Strided(corners, 16, corners, 16, matrix, 4);
  const u32 primary = d.primaryFrame;
  if (primary == 0) return;
  const SpriteFrame& p = *Translate<SpriteFrame>(primary);
  const f32 inset = g_frame_inset.get();
  const f32 du = inset / static_cast<f32>(s32{p.width});
  const f32 dv = inset / static_cast<f32>(s32{p.height});
  // Searches all four corners because a turned frame need not start at its minimum.
  f32 u_min = p.corners[0], u_max = p.corners[0], v_min = p.corners[1], v_max = p.corners[1];
  for (u32 i = 1; i < 4; ++i) {
    u_min = std::min<f32>(u_min, p.corners[2 * i]);
    u_max = std::max<f32>(u_max, p.corners[2 * i]);
    v_min = std::min<f32>(v_min, p.corners[2 * i + 1]);
    v_max = std::max<f32>(v_max, p.corners[2 * i + 1]);
  }
  const u32 secondary = d.secondaryFrame;
  u32 texture2 = 0;
  // Kind 3 has one texture, 4 a second frame on the same texture, 5 a second frame on another.
  s32 kind = 3;
  if (secondary != 0) {
    texture2 = Translate<SpriteFrame>(secondary)->texture;
    kind = texture2 == p.texture ? 4 : 5;
  }
  const u32 colour = PackOverlayColour(overlay.colour, UiChannelFactorConstant().get());
  for (u32 i = 0; i < 4; ++i) {
    QueueVertex& v = overlay.quad[i];
    v.x = Load<f32>(corners + 16 * i);
    v.y = Load<f32>(corners + 16 * i + 4);
    v.z = one;
    v.u = p.corners[2 * i];
    v.v = p.corners[2 * i + 1];
    v.colour = colour;
    v.uMin = u_min + du;
    v.uMax = u_max - du;
    v.vMin = v_min + dv;
    v.vMax = v_max - dv;
    v.u2 = secondary != 0 ? f32{Translate<SpriteFrame>(secondary)->corners[2 * i]} : z;
    v.v2 = secondary != 0 ? f32{Translate<SpriteFrame>(secondary)->corners[2 * i + 1]} : z;
  }
  DrawQueue::AddQuad(tol::memory::HostToGuest(&GetOverlayState().quad), p.texture, texture2, kind, d.blendMode, d.mask,
                     region);
}

void ElementDraw::QueueHookItem(u32 widget) {
  const u32 definition = Definition(widget);
  if (definition == 0) return;
  const UiRenderParams& d = *Translate<UiRenderParams>(definition);
  DrawQueue::AddItem(d.blendMode, d.mask, Translate<UiWidget>(widget)->layout, widget);
}
