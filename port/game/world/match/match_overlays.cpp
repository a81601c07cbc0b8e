/*
 * Draws the match's overlays straight through the sprite batch: the letterbox round the content, a
 * viewport fill weighted by stored alpha, and the hexagon markers. Both fills send the queued
 * sprites first, remember the cached blend key, select a fixed one, draw, and put the remembered
 * key back. The marker passes walk the lists in slotRecord and draw under whatever blend and
 * transform are current.
 */
#include <cmath>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_draw_constants.h"
#include "port/game/world/match/match_mode.h"

namespace {

void Flush(const MatchMode& m) {
  if (m.spriteBank != 0u) {
    SpriteBank::Flush(m.spriteBank);
  }
}

// A copy by value, since SelectFixedKey overwrites the cache that it was read from.
struct BlendKey {
  u32 words[4];
};

BlendKey CurrentKey() {
  const SpriteBatchState& b = GetSpriteBatch();
  return {{b.blendKey[0], b.blendKey[1], b.blendKey[2], b.blendKey[3]}};
}

// The batch's blend selection written out for one fixed key: nothing is
// sent when the cache holds it already.
void SelectFixedKey(const BlendKey& key, const u32 (&values)[6]) {
  SpriteBatchState& b = GetSpriteBatch();
  // The cache is shared with SpriteBatch::SetBlendMode, so a key must stand for the same six
  // values in both places, or a skipped send would leave the wrong blend on the device.
  if (b.blendKey[0] == key.words[0] && b.blendKey[1] == key.words[1] && b.blendKey[2] == key.words[2] &&
      b.blendKey[3] == key.words[3]) {
    return;
  }
  // The cache has to follow the device. With the old key left in place, Restore would find nothing
  // to change and the fixed blend would stay on.
  for (u32 i = 0; i < 4; ++i) {
    b.blendKey[i] = key.words[i];
  }
  const u32 d = SpriteBatch::Device();
  GpuSetSrcBlend(d, values[0]);
  GpuSetDestBlend(d, values[1]);
  GpuSetSrcBlendAlpha(d, values[2]);
  GpuSetDestBlendAlpha(d, values[3]);
  GpuSetBlendOp(d, values[4]);
  GpuSetBlendOpAlpha(d, values[5]);
}

void Restore(const BlendKey& key) { SpriteBatch::SetBlendMode(key.words[0], key.words[1], key.words[2], key.words[3]); }

struct Vertex {
  be<f32> x;
  be<f32> y;
  be<u32> colour;
};
// Vertices are written directly into guest memory, so the stride must stay at 12 bytes: x, y, then
// colour.
static_assert(sizeof(Vertex) == 12);

// The six strip points of a flat-topped hexagon.
void DrawHexagonAt(f32 x, f32 y, f32 size, u32 colour) {
  const MatchDrawTuning& k = GetMatchDrawTuning();
  const f32 w1 = size * f32{k.hexTopHalfWidth};
  const f32 h = size * f32{GetSideTuning().centreFactor};
  const f32 w2 = size * f32{k.hexMidHalfWidth};
  GuestStackFrame frame(48);
  // Top pair, middle pair, bottom pair, each left then right, which is strip order. Size 2 at (10,
  // 20) with factors 0.5, 0.5 and 1 gives (9, 19) (11, 19) (8, 20) (12, 20) (9, 21) (11, 21).
  const f32 points[12] = {x - w1, y - h, x + w1, y - h, x - w2, y, x + w2, y, x - w1, y + h, x + w1, y + h};
  for (u32 i = 0; i < 12; ++i) {
    Store<f32>(frame.address() + 4 * i, points[i]);
  }
  SpriteBatch::DrawQuad(frame.address(), colour);
}

u32 MarkerList(const MatchMode& m, u32 group) {
  // Group 0 starts at the buffer itself; groups 1 to 3 take listStarts[0] to listStarts[2].
  return group == 0 ? m.slotRecord.buffer.value() : m.slotRecord.listStarts[group - 1].value();
}

// Every marker entry {cell, x, y} of the four groups, group by group.
template <typename Draw>
void ForEachMarker(const MatchMode& m, Draw draw) {
  for (u32 g = 0; g < 4; ++g) {
    const s32 count = static_cast<s32>(m.slotRecord.counts[g].value());
    const u32 list = MarkerList(m, g);
    // The count is compared as signed, so zero or a negative count draws nothing, and so does a
    // list address of 0.
    for (s32 i = 0; i < count && list != 0; ++i) {
      const u32 entry = list + 12u * static_cast<u32>(i);
      draw(g, Load<s32>(entry), Load<f32>(entry + 4), Load<f32>(entry + 8));
    }
  }
}

}  // namespace

void MatchMode::DrawLetterbox(u32 mode) {
  MatchMode& m = At(mode);
  Flush(m);
  const BlendKey saved = CurrentKey();
  // Destination x source colour, destination alpha x source alpha.
  SelectFixedKey({{2, 2, 0, 0}}, {0, 4, 0, 6, 0, 0});
  const f32 cx = m.content[0];
  const f32 cy = m.content[1];
  const f32 cw = m.content[2];
  const f32 ch = m.content[3];
  const f32 bx = m.borderX;
  const f32 by = m.borderY;
  GuestStackFrame frame(10 * sizeof(Vertex));
  auto* v = Translate<Vertex>(frame.address());
  const f32 inner[5][2] = {{cx, cy}, {cx + cw, cy}, {cx + cw, cy + ch}, {cx, cy + ch}, {cx, cy}};
  const f32 outer[5][2] = {{cx - bx, cy - by},
                           {cx + cw + bx, cy - by},
                           {cx + cw + bx, cy + ch + by},
                           {cx - bx, cy + ch + by},
                           {cx - bx, cy - by}};
  // Under the multiplying blend white keeps the picture and 0 blackens it, so the band darkens
  // from the content's edge outward. The fifth pair repeats the first to close the ring.
  for (u32 i = 0; i < 5; ++i) {
    v[2 * i] = {inner[i][0], inner[i][1], 0xFFFFFFFF};
    v[2 * i + 1] = {outer[i][0], outer[i][1], 0};
  }
  SpriteBatch::DrawStrip10(frame.address());
  const f32 l = m.screenRect[0];
  const f32 t = m.screenRect[1];
  const f32 r = m.screenRect[2];
  const f32 b = m.screenRect[3];
  const f32 edge[5][2] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
  // Only the even vertices are replaced. The odd ones still hold the outer ring with colour 0, so
  // this strip is black from the screen edge to where the fading band ends.
  for (u32 i = 0; i < 5; ++i) {
    v[2 * i] = {edge[i][0], edge[i][1], 0};
  }
  SpriteBatch::DrawStrip10(frame.address());
  Restore(saved);
}

void MatchMode::FillViewportByAlpha(u32 mode) {
  MatchMode& m = At(mode);
  Flush(m);
  // The viewport rectangle is in pixels, so the design transform is dropped here and must be set
  // again before returning.
  SpriteBatch::SetTransform(0);
  const BlendKey saved = CurrentKey();
  // Source x (1 - destination alpha) + destination x destination alpha.
  SelectFixedKey({{8, 5, 0, 0}}, {11, 10, 0, 1, 0, 0});
  // With source colour 0 only the destination term is left: a pixel whose stored alpha is 0.25
  // keeps a quarter of its colour.
  SpriteBatch::DrawRectangle(m.viewport[0], m.viewport[1], m.viewport[2], m.viewport[3], 0);
  Restore(saved);
  SpriteBatch::SetTransform(mode + static_cast<u32>(offsetof(MatchMode, transform)));
}

void MatchMode::DrawHexagon(u32 /*mode*/, u32 /*unused_a*/, u32 /*unused_b*/, u32 colour, f32 x, f32 y, f32 size) {
  DrawHexagonAt(x, y, size, colour);
}

void MatchMode::DrawMarkersInner(u32 mode, s32 selected, u8 alternate) {
  const MatchMode& m = At(mode);
  const MatchDrawTuning& k = GetMatchDrawTuning();
  // One minus pulse times centre factor: 0.4 and 0.5 give 0.8, against 1.2 in the outer pass.
  const f32 size = std::fmaf(-f32{k.markerPulse}, GetSideTuning().centreFactor, MatchOne());
  const u32 set = m.nodeSet;
  ForEachMarker(m, [&](u32 g, s32 cell, f32 x, f32 y) {
    u32 colour = 0x80121F2C;
    // Group 0 keeps its fixed colour even when its cell is the selected one.
    if (g != 0) {
      colour = cell == selected ? (alternate != 0 ? 0xFFFF4040u : 0xFF40FF40u)
                                : k.markerColoursInner[ItemCategory(set, cell)].value();
    }
    DrawHexagonAt(x, y, size, colour);
  });
}

void MatchMode::DrawMarkersOuter(u32 mode, u8 flag) {
  const MatchMode& m = At(mode);
  const MatchDrawTuning& k = GetMatchDrawTuning();
  f32 size = std::fmaf(k.markerPulse, GetSideTuning().centreFactor, MatchOne());
  if (flag != 0) {
    // Written as a negated comparison, so zero, positive and NaN pulses all leave without drawing.
    // Past this point the addition can only shrink the hexagon, for example 1.2 - 0.2 = 1.
    if (!(f32{k.markerPulseB} < MatchZero())) {
      return;
    }
    size = size + f32{k.markerPulseB};
  }
  const auto& table = flag != 0 ? k.markerColoursOuterB : k.markerColoursOuterA;
  const u32 set = m.nodeSet;
  ForEachMarker(m, [&](u32 g, s32 cell, f32 x, f32 y) {
    DrawHexagonAt(x, y, size, g == 0 ? 0x80000000u : table[ItemCategory(set, cell)].value());
  });
}
