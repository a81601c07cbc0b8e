// The widget drawers that feed the two-dimensional draw queue: the image
// element, the animated kind's coloured rectangle, the text element and
// the scissor rectangle of a clipping widget.

#include <algorithm>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/element_draw.h"
#include "port/game/world/ui/text_draw.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/ui_widget_kinds.h"
#include "port/game/world/ui/ui_widget_math.h"

namespace {

// The four points (x, y, 1, 1), 16 bytes apart.
void StorePoints(u32 points, const f32 (&xy)[4][2]) {
  // Both z and w take the one constant. With w at one, the translation held in a 4 by 4 matrix
  // acts on the points in full. The points live in guest memory, so they are written through Store
  // and not as a host array.
  const f32 one = UiOneConstant().get();
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(points + 16 * i, xy[i][0]);
    Store<f32>(points + 16 * i + 4, xy[i][1]);
    Store<f32>(points + 16 * i + 8, one);
    Store<f32>(points + 16 * i + 12, one);
  }
}

// The base size of a render-parameters record; none is 0 by 0.
std::pair<f32, f32> BaseSizeOf(const UiRenderParams& r) {
  if (r.baseSize == 0) return {UiZeroConstant().get(), UiZeroConstant().get()};
  const UiBaseSize& b = *Translate<UiBaseSize>(r.baseSize);
  return {b.width, b.height};
}

// Clamps before the cast, since casting a float outside the byte range is undefined in C++. The
// fraction is dropped, so 254.9 gives 254; negative values and NaN fail both comparisons and give
// 0.
u8 ToByte(f32 v) { return v >= 255.0f ? 255 : v > 0.0f ? static_cast<u8>(v) : 0; }

// The last text told to be cut: a text drawn every frame is told once.
GuestGlobal<be<u32>> g_cut_text_told("UiCutTextTold");

// The UTF-8 text in 16-bit code units, cut (and logged) where the
// converted run's buffer ends, drawn as one run.
void DrawConverted(u32 text_record, u32 utf8, const f32 (&transform)[16], u32 widget) {
  // Two bytes for each 16-bit unit. The frame holds the converted run until this function returns.
  GuestStackFrame converted(2 * kTextRunCharacters);
  // The conversion stands first in the condition, so it runs on every draw and only the logging
  // depends on the remembered value. What is remembered is the guest address of the last cut text,
  // not its content.
  if (!Utf8ToUtf16Within(converted.address(), utf8, kTextRunCharacters) && g_cut_text_told.get() != utf8) {
    g_cut_text_told.get() = utf8;
    TOL_LOG_WARN(GetCoreLogCategory(), "A text longer than {} characters is cut there", kTextRunCharacters - 1);
  }
  UiWidget::DrawTextRun(text_record, converted.address(), transform, widget);
}

}  // namespace

void UiWidget::DrawElement(u32 element, u32 parent, u32 widget) { ElementDraw::Draw(element, parent, widget); }

// guest 0x8242DE78
void UiWidget::DrawAnimated(u32 element, u32 animating, u32 widget) {
  // The rectangle is laid out around its pivot, moved by the element's transform and, when given,
  // by the animating group's matrix, then queued as one quad with a colour at each corner.
  if (widget == 0) return;
  const u32 params = RenderParamsOf(widget);
  const u32 owner = Translate<UiWidget>(widget)->layout;
  // Without either there is nothing to place (the game read through null).
  if (params == 0 || owner == 0) return;
  const UiRenderParams& r = *Translate<UiRenderParams>(params);
  const UiKey56& e = *Translate<UiKey56>(element);
  const f32 b = UiColourScaleConstant().get();
  const f32 q = UiChannelFactorConstant().get();
  const u8 bytes[4] = {e.head.tint[0], e.head.tint[1], e.head.tint[2], e.head.opacity};
  f32 colour[4];
  for (u32 c = 0; c < 4; ++c) colour[c] = static_cast<f32>(bytes[c]) * b;
  const UiGroupWidget* a = animating != 0 ? Translate<UiGroupWidget>(animating) : nullptr;
  if (a != nullptr) {
    RenderParamsOf(animating);  // called for its effects only, as the game did
    // The group's colour is scaled by the same factor as the element's bytes, then multiplied in
    // channel by channel, opacity included.
    for (u32 c = 0; c < 4; ++c) colour[c] = colour[c] * f32{a->colour[c]} * b;
  }
  DrawQueue::SetColour(colour[0], colour[1], colour[2], colour[3]);

  const UiLayout& o = *Translate<UiLayout>(owner);
  const f32 wr = o.designWidth;
  const f32 hr = o.designHeight;
  const f32 px = r.pivotX;
  const f32 py = r.pivotY;
  const auto [bw, bh] = BaseSizeOf(r);
  const f32 sx = e.head.scaleX;
  const f32 sy = e.head.scaleY;
  // Pivot and base size are fractions of the layout's design size, and the pivot becomes the
  // origin. With a design width of 1000, base width 0.5, pivot 0.25 and scale 2, left is -500 and
  // right is 2 * (500 - 250) = 500. Without a base size both sides land on the same value and the
  // quad has no width.
  const f32 left = -(sx * px * wr);
  const f32 right = sx * (bw * wr - px * wr);
  const f32 top = -(sy * py * hr);
  const f32 bottom = sy * (bh * hr - py * hr);

  // The first 64 bytes hold the matrix of sixteen floats, the other 64 the four points.
  GuestStackFrame frame(64 + 64);
  const u32 matrix = frame.address();
  const u32 points = matrix + 64;
  // The points go round the rectangle from the top left; the corner table below relies on this
  // order.
  StorePoints(points, {{left, top}, {right, top}, {right, bottom}, {left, bottom}});
  BuildTransform(matrix, element, px, py, owner);
  if (a != nullptr) Matrix4x4MultiplyCopy(matrix, matrix, animating + offsetof(UiGroupWidget, matrix));
  // Transforms the four points in place, so the loop below reads the final positions from the same
  // addresses.
  TransformVec4Strided(points, 16, points, 16, matrix, 4);

  // Corner colours are kept top-left, bottom-left, top-right,
  // bottom-right; the quad goes round.
  constexpr u32 kCornerOf[4] = {0, 2, 3, 1};
  // The quad is shared state that each call overwrites, and the queue is handed its guest address.
  OverlayState& overlay = GetOverlayState();
  for (u32 i = 0; i < 4; ++i) {
    QueueVertex& v = overlay.quad[i];
    // Clears the vertex first, so that fields not set here keep nothing from the previous quad.
    v = QueueVertex{};
    v.x = Load<f32>(points + 16 * i);
    v.y = Load<f32>(points + 16 * i + 4);
    v.z = UiOneConstant().get();
    u8 c[4];
    for (u32 k = 0; k < 4; ++k) {
      // Point 1 is the top right, whose table entry is 2, so its colour is bytes 8 to 11 of the
      // corners. Without a group the bytes pass through unchanged; with one, the scaled product is
      // brought back to a byte by q and ToByte.
      c[k] = e.corners[4 * kCornerOf[i] + k];
      if (a != nullptr) c[k] = ToByte(static_cast<f32>(c[k]) * b * f32{a->colour[k]} * b * q);
    }
    // Packs opacity into the top byte, then the three tint channels: 0x10, 0x20, 0x30 with opacity
    // 0xFF gives 0xFF102030.
    v.colour = u32{c[3]} << 24 | u32{c[0]} << 16 | u32{c[1]} << 8 | c[2];
  }
  DrawQueue::AddQuad(tol::memory::HostToGuest(&overlay.quad[0]), 0, 0, 1, r.blendMode, r.mask, owner);
}
GUEST_FUNCTION(0x8242DE78, UiWidget::DrawAnimated);

// guest 0x8242EEC8
void UiWidget::DrawText(u32 element, u32 animating, u32 text_record, u32 source, u32 widget) {
  if (widget == 0 || text_record == 0) return;
  const u32 owner = Translate<UiWidget>(widget)->layout;
  if (owner == 0) return;
  const UiKey40& e = *Translate<UiKey40>(element);
  GuestStackFrame frame(64 + 64);
  const u32 matrix = frame.address();
  // The pivot comes from the text record here, not from the widget's render parameters.
  BuildTransform(matrix, element, Load<f32>(text_record + kTextStylePivotX), Load<f32>(text_record + kTextStylePivotY),
                 owner);
  // Scales the x and y parts of the matrix's first two rows, since a text has no corner points to
  // scale beforehand. The translation row is left as built.
  for (u32 i = 0; i < 2; ++i) {
    Store<f32>(matrix + 4 * i, Load<f32>(matrix + 4 * i) * f32{e.scaleX});
    Store<f32>(matrix + 16 + 4 * i, Load<f32>(matrix + 16 + 4 * i) * f32{e.scaleY});
  }
  const f32 b = UiColourScaleConstant().get();
  const u8 bytes[4] = {e.tint[0], e.tint[1], e.tint[2], e.opacity};
  f32 colour[4];
  for (u32 c = 0; c < 4; ++c) colour[c] = static_cast<f32>(bytes[c]) * b;
  if (animating != 0) {
    Matrix4x4MultiplyCopy(matrix, matrix, animating + offsetof(UiGroupWidget, matrix));
    const UiGroupWidget& a = *Translate<UiGroupWidget>(animating);
    for (u32 c = 0; c < 4; ++c) colour[c] = colour[c] * f32{a.colour[c]} * b;
  }
  // A zero in either opacity makes the product exactly 0, so the exact comparison is enough.
  // Leaving here also means the source is not called for an invisible text.
  if (colour[3] == 0.0f) return;
  DrawQueue::SetColour(colour[0], colour[1], colour[2], colour[3]);

  f32 t[16];
  // The matrix is copied out of guest memory because the text run takes a host array.
  for (u32 i = 0; i < 16; ++i) t[i] = Load<f32>(matrix + 4 * i);
  if (source == 0) {
    const u32 utf8 = Load<u32>(text_record + kTextStyleText);
    if (Load<u32>(text_record + kTextStyleFont) == 0 || utf8 == 0) return;
    DrawConverted(text_record, utf8, t, widget);
    return;
  }
  // The source is told the buffer's size; its last byte ends the text
  // whatever the source wrote.
  GuestStackFrame buffer(kTextSourceBufferBytes);
  const u32 utf8 = buffer.address();
  // Starts as an empty text, so a source that writes nothing leaves a terminated string to
  // convert.
  Store<u8>(utf8, 0);
  GuestVirtualCall<void>(source, 0, utf8, kTextSourceBufferBytes);
  Store<u8>(utf8 + kTextSourceBufferBytes - 1, 0);
  DrawConverted(text_record, utf8, t, widget);
}
GUEST_FUNCTION(0x8242EEC8, UiWidget::DrawText);

void UiWidget::DrawTextRun(u32 text_record, u32 text, const f32 (&transform)[16], u32 widget) {
  DrawQueue::AddText(text_record, text, transform, widget);
}

void UiWidget::QueueCustomDraw(u32 widget) { ElementDraw::QueueHookItem(widget); }

// Writes left, top, right and bottom to out as four 32-bit integers, in the owner's design units
// before any matrix is applied.
void UiWidget::ComputeScissorRect(u32 out, u32 scissor_widget, u32 owner) {
  const UiLayout& o = *Translate<UiLayout>(owner);
  const f32 wr = o.designWidth;
  const f32 hr = o.designHeight;
  const u32 params = scissor_widget != 0 ? RenderParamsOf(scissor_widget) : 0u;
  // A scissor widget without render parameters clips to the whole owner,
  // as no widget does (the game read through null).
  if (params == 0) {
    Store<s32>(out, 0);
    Store<s32>(out + 4, 0);
    Store<s32>(out + 8, TruncateToS32(wr));
    Store<s32>(out + 12, TruncateToS32(hr));
    return;
  }
  const UiRenderParams& r = *Translate<UiRenderParams>(params);
  const u32 element = scissor_widget + offsetof(UiWidget, state);
  const UiKey40& e = *Translate<UiKey40>(element);
  const auto [bw, bh] = BaseSizeOf(r);
  const f32 px = r.pivotX;
  const f32 py = r.pivotY;
  // Dividing by the base size makes the scale a fraction of the design size, not a multiplier.
  // With design width 1000, scale 0.5, base width 0.25 and pivot 0.125, kx is 500 / 250 = 2, left
  // is -250 and right is 250: a width of 500, half the design width.
  const f32 kx = (f32{e.scaleX} * wr) / (bw * wr);
  const f32 ky = (f32{e.scaleY} * hr) / (bh * hr);
  const f32 left = -(kx * px * wr);
  const f32 right = kx * (bw * wr - px * wr);
  const f32 top = -(ky * py * hr);
  const f32 bottom = ky * (bh * hr - py * hr);
  GuestStackFrame frame(64 + 64);
  const u32 matrix = frame.address();
  const u32 points = matrix + 64;
  // Row by row here, unlike the order used for a quad, which puts the bottom-right corner last, at
  // offset 48, where it is read below.
  StorePoints(points, {{left, top}, {right, top}, {left, bottom}, {right, bottom}});
  BuildTransform(matrix, element, px, py, owner);
  // The group's matrix comes from the widget's own parent, where the drawers above are passed
  // theirs.
  if (const u32 parent = Translate<UiWidget>(scissor_widget)->parent; parent != 0) {
    Matrix4x4MultiplyCopy(matrix, matrix, parent + offsetof(UiGroupWidget, matrix));
  }
  TransformVec4Strided(points, 16, points, 16, matrix, 4);
  // Only the top-left and bottom-right corners count.
  const f32 x0 = Load<f32>(points), y0 = Load<f32>(points + 4);
  const f32 x3 = Load<f32>(points + 48), y3 = Load<f32>(points + 52);
  // A negative scale or a turn can swap the corners, so each axis is sorted: (300, 50) and (100,
  // 200) give 100, 50, 300, 200.
  Store<s32>(out, TruncateToS32(std::min(x0, x3)));
  Store<s32>(out + 4, TruncateToS32(std::min(y0, y3)));
  Store<s32>(out + 8, TruncateToS32(std::max(x0, x3)));
  Store<s32>(out + 12, TruncateToS32(std::max(y0, y3)));
}
