/*
 * Fits the node set's design rectangle into a viewport with one scale for both axes and centres
 * what is left over. The result is kept on the mode as the scale, the content box and a pair of
 * matrices, one from design to screen and one back. Points are row vectors, so each matrix column
 * holds the terms of one output coordinate and row 3 holds the offsets. Without a node set only
 * the borders are updated.
 */
#include <cmath>

#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_draw_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"

namespace {

GuestGlobal<MatchDrawTuning> g_draw_tuning(kMatchDrawTuningAddress);

// Column `c` of a row-major matrix gets the four values, top row first.
void WriteColumn(be<f32> (&m)[16], u32 c, f32 r0, f32 r1, f32 r2, f32 r3) {
  m[0 + c] = r0;
  m[4 + c] = r1;
  m[8 + c] = r2;
  m[12 + c] = r3;
}

// Rewritten on each fit, so nothing of the matrices' earlier contents remains.
void WriteFixedColumns(be<f32> (&m)[16]) {
  using match_draw::kColumn3;
  using match_draw::kColumn4;
  WriteColumn(m, 2, kColumn3[0], kColumn3[1], kColumn3[2], kColumn3[3]);
  WriteColumn(m, 3, kColumn4[0], kColumn4[1], kColumn4[2], kColumn4[3]);
}

}  // namespace

MatchDrawTuning& GetMatchDrawTuning() { return g_draw_tuning.get(); }

void MatchMode::FitToViewport(u32 mode, f32 x, f32 y, f32 width, f32 height) {
  MatchMode& m = At(mode);
  const MatchDrawTuning& k = GetMatchDrawTuning();
  const f32 border = k.borderWidth;
  const f32 centre = GetSideTuning().centreFactor;
  const f32 zero = MatchZero();
  // Set before the early return, so the borders are valid even when there is no node set.
  m.borderX = border;
  m.borderY = border;

  const u32 set = m.nodeSet;
  if (set == 0) {
    return;  // no design rectangle to fit
  }
  const u32 rect = match_set::DesignRect(set);
  const f32 left = Load<f32>(rect);
  const f32 top = Load<f32>(rect + 4);
  const f32 right = Load<f32>(rect + 8);
  const f32 bottom = Load<f32>(rect + 12);
  const bool rotated = match_set::RotatedLayout(set) != 0;
  // Extents as seen on screen: a quarter turn swaps them, so 900 by 600 is fitted as 600 by 900.
  const f32 ew = rotated ? bottom - top : right - left;
  const f32 eh = rotated ? right - left : bottom - top;

  m.viewport[0] = x;
  m.viewport[1] = y;
  m.viewport[2] = width;
  m.viewport[3] = height;

  const f32 aw = width - f32{k.borderTotal};
  const f32 ah = height - f32{k.borderTotal};
  // A zero extent under a positive available size gives infinity, which loses the comparison below
  // to a finite scale.
  const f32 sx = aw / ew;
  const f32 sy = ah / eh;
  // Equal or unordered candidates take the vertical one.
  const f32 s = sx < sy ? sx : sy;
  m.scale = s;
  const f32 cw = s * ew;
  const f32 ch = s * eh;
  m.content[2] = cw;
  m.content[3] = ch;
  // Half the spare space goes in front when the factor is 0.5: with 1180 available, 900 used and a
  // border of 10, the content starts at 150.
  const f32 cx = std::fmaf(aw - cw, centre, x + border);
  const f32 cy = std::fmaf(ah - ch, centre, y + border);
  m.content[0] = cx;
  m.content[1] = cy;

  const f32 q = MatchOne() / s;
  if (!rotated) {
    // Screen x is cx + s * (x - left), so the design's left edge lands on the content's left edge.
    WriteColumn(m.transform, 0, s, zero, zero, -std::fmaf(s, left, -cx));
    WriteColumn(m.transform, 1, zero, s, zero, -std::fmaf(s, top, -cy));
    WriteColumn(m.inverseTransform, 0, q, zero, zero, left - q * cx);
    WriteColumn(m.inverseTransform, 1, zero, q, zero, top - q * cy);
  } else {
    // Screen x is cx + s * (bottom - y) and screen y is cy + s * (x - left): the design's
    // bottom-left corner becomes the content's top-left.
    WriteColumn(m.transform, 0, zero, -s, zero, std::fmaf(s, bottom, cx));
    WriteColumn(m.transform, 1, s, zero, zero, cy - s * left);
    // Undoes the turn: x is left + q * (screen y - cy) and y is bottom - q * (screen x - cx). A
    // change to the forward columns needs the matching change here.
    WriteColumn(m.inverseTransform, 0, zero, q, zero, left - q * cy);
    WriteColumn(m.inverseTransform, 1, match_draw::kMinusOne * q, zero, zero, bottom + q * cx);
  }
  WriteFixedColumns(m.transform);
  WriteFixedColumns(m.inverseTransform);
}
