/*
 * Turns the rows of the node set and the slot record's markers into sprite records, queued by
 * layer in the sprite bank, and draws the discs at once as blended rectangles. Halos are flushed
 * before and after, and markers after each group. Units and the items of rows 3 and 4 stay queued,
 * so the caller has to see to a later flush. Nothing is written back to the items.
 */
#include <cmath>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/options/options_record.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_draw_constants.h"
#include "port/game/world/match/match_draw_items.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/nodes/type_node_set.h"

using match_item::B;
using match_item::F;

namespace {

constexpr u32 kWhite = 0xFFFFFFFF;
constexpr u32 kHaloColour = 0xD2FFFFFF;

// Only the low byte of the truncated product survives the shift: 127.5 gives alpha 0x7F, while 256
// wraps to 0. Products meant as opacities must therefore stay within 0 to 255.
u32 AlphaColour(f32 product) { return (static_cast<u32>(TruncateToS32(product)) << 24) | 0x00FFFFFFu; }

// The entry of the sprite table, 0 for an index past it.
u32 SpriteAt(const MatchMode& m, u32 index) { return index < kSpriteCount ? m.sprites[index].value() : 0u; }

// An index past the table or an empty entry is dropped silently, so callers need no check of their
// own for a missing sprite.
void Queue(const MatchMode& m, u32 index, const SpriteRecord& r, u32 layer) {
  if (const u32 sprite = SpriteAt(m, index); sprite != 0) {
    Sprite::QueueRecord(sprite, r, layer);
  }
}

void Flush(const MatchMode& m) {
  if (m.spriteBank != 0u) {
    SpriteBank::Flush(m.spriteBank);
  }
}

// Fills in the position alone; each caller sets direction, colour, scale and vertexParam before
// queuing.
SpriteRecord RecordAt(u32 item) {
  SpriteRecord r{};
  r.x = F(item, match_item::kX);
  r.y = F(item, match_item::kY);
  return r;
}

// (sin, cos) of the layout: upright, or a quarter turn in the rotated one.
void LayoutDirection(u32 set, SpriteRecord& r) {
  if (match_set::RotatedLayout(set) != 0) {
    r.sin = match_draw::kMinusOne;
    r.cos = MatchZero();
  } else {
    r.sin = MatchZero();
    r.cos = MatchOne();
  }
}

s32 CountOf(u32 set, u32 row) { return TypeNodeSet::GetKindCount(set, row); }
u32 ItemOf(u32 set, u32 row, s32 i) { return TypeNodeSet::GetChild(set, row, i); }

// The marker group's entries {cell, x, y} in the slot record.
u32 MarkerList(const MatchMode& m, u32 group) {
  // Group 0 starts at the buffer itself, and groups 1 to 3 at listStarts 0 to 2.
  return group == 0 ? m.slotRecord.buffer.value() : m.slotRecord.listStarts[group - 1].value();
}

}  // namespace

u8 MatchMode::ItemCategory(u32 set, s32 cell) {
  const TypeNodeSet& s = NodeSet(set);
  // Only the set's cells have a category byte; others count as category 0.
  if (cell < 0 || cell >= s.grid.cellCount || s.cellFlags == 0u) {
    return 0;
  }
  // The upper bits of the byte are not part of the category: 0x0D gives 1.
  return Load<u8>(s.cellFlags + static_cast<u32>(cell)) & 3;
}

void MatchMode::EmitUnitHalos(u32 mode) {
  MatchMode& m = At(mode);
  const MatchDrawTuning& k = GetMatchDrawTuning();
  const SideTuning& t = GetSideTuning();
  const u32 set = m.nodeSet;
  // Draws what was queued earlier first, so that layer order cannot mix it with the halos.
  Flush(m);
  const s32 n = CountOf(set, 2);
  for (s32 i = 0; i < n; ++i) {
    const u32 unit = ItemOf(set, 2, i);
    if (unit == 0) {
      continue;
    }
    const u8 kind = B(unit, match_item::kKind);
    const u32 definition = Load<u32>(unit + match_item::kDefinition);
    if ((kind != 1 && kind != 2) || definition == 0) {
      continue;
    }
    f32 base = Load<f32>(definition) * f32{t.diameterFactor};
    if (kind == 2) {
      const f32 h = F(unit, match_item::kHalo);
      // With smoothStepA 3 and diameterFactor 2 this is the smooth step h x h x (3 - 2h), so h =
      // 0.5 halves the base. The diameter factor serves here as the curve's 2 as well, so changing
      // it bends the curve besides resizing the halo.
      const f32 inner = f32{t.smoothStepA} - f32{t.diameterFactor} * h;
      base = base * (h * (h * inner));
    }
    // A halo appears only once growth x rate passes the offset. With rate 2 and offset 0.5, growth
    // 0.25 or less gives scale 0, and the sprite is still queued; without the clamp a negative
    // scale would turn it round.
    f32 g = std::fmaf(F(unit, match_item::kGrowth), k.haloGrowthRate, -f32{k.haloGrowthOffset});
    if (g < MatchZero()) {
      g = MatchZero();
    }
    SpriteRecord r = RecordAt(unit);
    r.sin = F(unit, match_item::kDirX);
    r.cos = F(unit, match_item::kDirY);
    r.colour = kHaloColour;
    r.scale = base * g;
    r.vertexParam = F(unit, match_item::kVertexSource) * f32{k.unitVertexScale};
    Queue(m, kind == 1 ? 33 : 34, r, 2);
  }
  Flush(m);
}

void MatchMode::EmitUnitSprites(u32 mode) {
  MatchMode& m = At(mode);
  const MatchDrawTuning& k = GetMatchDrawTuning();
  const u32 set = m.nodeSet;
  const bool rotated = match_set::RotatedLayout(set) != 0;
  const s32 n = CountOf(set, 2);
  for (s32 i = 0; i < n; ++i) {
    const u32 unit = ItemOf(set, 2, i);
    if (unit == 0) {
      continue;
    }
    const u8 kind = B(unit, match_item::kKind);
    // Two entries per kind, one for each side: kind 3, side 1 is entry 7, the last.
    const u32 index = 2u * kind + B(unit, match_item::kSide);
    // A kind or side past the eight-entry tables draws nothing.
    if (index >= 8) {
      continue;
    }
    SpriteRecord r = RecordAt(unit);
    r.vertexParam = F(unit, match_item::kVertexSource) * f32{k.unitVertexScale};
    r.colour = kWhite;
    f32 s = MatchZero();
    f32 c = MatchOne();
    if (kind == 0) {
      s = F(unit, match_item::kDirX);
      c = F(unit, match_item::kDirY);
    }
    if (rotated) {
      // A quarter turn of the direction: upright (0, 1) becomes (-1, 0), the same direction
      // LayoutDirection gives.
      r.sin = -c;
      r.cos = s;
    } else {
      r.sin = s;
      r.cos = c;
    }
    f32 t = F(unit, match_item::kGrowth);
    if (t < MatchOne()) {
      if (kind == 1 || kind == 2) {
        t = t * f32{k.appearRate};
        if (t > MatchOne()) {
          t = MatchOne();
        }
      }
      // The scale is t x ((A x t - B) x t + C). With A, B, C = 2, 3, 2 and t = 0.25, a is -2.5, b
      // is 1.375 and the scale about 0.34. At t = 1 the curve gives 1, so it meets the grown
      // unit's scale without a jump; other constants have to keep A - B + C at 1 for that.
      const f32 a = t * f32{k.appearA} - f32{k.appearB};
      const f32 b = a * t + f32{k.appearC};
      r.scale = t * b;
    } else {
      r.scale = MatchOne();
    }
    const f32 highlight = F(unit, match_item::kHighlight);
    if (highlight > MatchZero()) {
      // The sine takes the shared play time, so highlighted units pulse in step, both above and
      // below their grown scale.
      const f32 wave = highlight * std::sin(f32{m.playTime} * f32{k.pulseRate});
      r.scale = std::fmaf(wave, k.pulseAmplitude, r.scale);
    }
    u32 main = k.unitSpriteA[index];
    u32 over = k.unitSpriteB[index];
    // From 1 up the highlight sprite takes the unit's place in layer 0, in plain white, and no
    // overlay follows. Written as a negation, the test also sends a NaN highlight this way.
    if (!(highlight < MatchOne())) {
      main = k.unitSpriteB[index];
      over = match_draw::kSpriteNone;
    }
    if (main == match_draw::kSpriteNone) {
      continue;
    }
    Queue(m, main, r, 0);
    // The overlay keeps the position, direction and pulsed scale of the main sprite, so the two
    // stay aligned; only the alpha differs.
    if (over != match_draw::kSpriteNone && highlight > MatchZero()) {
      r.colour = AlphaColour(highlight * f32{k.alphaScale});
      Queue(m, over, r, 1);
    }
  }
}

void MatchMode::EmitCategory3Sprites(u32 mode) {
  MatchMode& m = At(mode);
  const MatchDrawTuning& k = GetMatchDrawTuning();
  const f32 centre = GetSideTuning().centreFactor;
  const u32 set = m.nodeSet;
  const bool upright = UprightSpritesFlag() != 0;
  const s32 n = CountOf(set, 3);
  for (s32 i = 0; i < n; ++i) {
    const u32 item = ItemOf(set, 3, i);
    if (item == 0) {
      continue;
    }
    const u8 kind = B(item, match_item::kKind);
    if (kind > 3) {
      continue;
    }
    SpriteRecord r = RecordAt(item);
    r.vertexParam = F(item, match_item::kVertexSource);
    const f32 faded = MatchOne() - F(item, match_item::kFade);
    const f32 opacity_a = F(item, match_item::kOpacityA);
    const f32 opacity_b = F(item, match_item::kOpacityB);
    if (kind == 2) {
      const f32 w = F(item, match_item::kWave);
      const f32 vertex = (MatchOne() - w) * f32{k.waveVertexScale};
      // The wave can only raise the item's own value, by most at w = 0 and not at all at w = 1.
      if (vertex > f32{r.vertexParam}) {
        r.vertexParam = vertex;
      }
      const f32 c = std::cos(w * f32{k.waveRate});
      // With a centre factor of 0.5 the scale runs from 1, where the cosine is 1, to 1 +
      // waveScale, where it is -1. The alpha below likewise goes from half at w = 0 to full at w =
      // 1, before fade and opacities.
      r.scale = std::fmaf(centre * (MatchOne() - c), k.waveScale, MatchOne());
      const f32 alpha = (w + MatchOne()) * centre * faded * opacity_a * opacity_b * f32{k.alphaScale};
      r.colour = AlphaColour(alpha);
    } else {
      r.colour = AlphaColour(faded * opacity_a * opacity_b * f32{k.alphaScale});
      r.scale = MatchOne();
    }
    // Sprites 0 to 11: three per kind, by side, or the upright one.
    const u32 first = 3u * kind;
    u32 sprite = first + 2;
    if (upright) {
      LayoutDirection(set, r);
    } else {
      // Kind 2 has sprites 6, 7 and 8, of which 8 is the upright one; a side other than 0 takes 7.
      // Kind 2 also faces along its stored vector, while the others turn by an angle.
      sprite = B(item, match_item::kSide) == 0 ? first : first + 1;
      if (kind == 2) {
        r.sin = F(item, match_item::kDirX);
        r.cos = F(item, match_item::kDirY);
      } else {
        const f32 angle = F(item, match_item::kAngle);
        r.sin = std::sin(angle);
        r.cos = std::cos(angle);
      }
    }
    Queue(m, sprite, r, 2);
  }
}

void MatchMode::EmitCategory4Sprites(u32 mode) {
  MatchMode& m = At(mode);
  const MatchDrawTuning& k = GetMatchDrawTuning();
  const u32 set = m.nodeSet;
  const s32 n = CountOf(set, 4);
  for (s32 i = 0; i < n; ++i) {
    const u32 item = ItemOf(set, 4, i);
    if (item == 0) {
      continue;
    }
    SpriteRecord r = RecordAt(item);
    r.colour = AlphaColour(F(item, match_item::kAlphaB) * F(item, match_item::kAlphaA) * f32{k.alphaScale});
    LayoutDirection(set, r);
    r.scale = MatchOne();
    r.vertexParam = MatchZero();
    Queue(m, B(item, match_item::kSide) == 0 ? 12 : 13, r, 2);
  }
}

void MatchMode::EmitMarkerSprites(u32 mode, s32 selected, u32 alternate) {
  MatchMode& m = At(mode);
  const u32 set = m.nodeSet;
  // One record serves all markers. Its quarter turn is fixed and does not follow the layout flag;
  // only position and colour change from marker to marker.
  SpriteRecord r{};
  r.sin = match_draw::kMinusOne;
  r.cos = MatchZero();
  r.scale = MatchOne();
  r.vertexParam = MatchZero();
  for (u32 g = 0; g < 4; ++g) {
    const s32 count = static_cast<s32>(m.slotRecord.counts[g].value());
    const u32 list = MarkerList(m, g);
    // A group with a count but no list is passed over. Entries are 12 bytes apart, so the third
    // starts at list + 24.
    for (s32 i = 0; i < count && list != 0; ++i) {
      const u32 entry = list + 12u * static_cast<u32>(i);
      const s32 cell = Load<s32>(entry);
      // The writer keeps x at +4 and y at +8.
      r.x = Load<f32>(entry + 4);
      r.y = Load<f32>(entry + 8);
      if (g == 0) {
        r.colour = 0x80FFFFFF;
        Queue(m, 29, r, 1);
        continue;
      }
      // Group 0 has left the loop body by now, so selection never recolours it. A selected value
      // that matches no cell, such as -1, leaves the markers white.
      r.colour = cell == selected ? (alternate == 0 ? 0xFF40FF40u : 0xFFFF4040u) : kWhite;
      switch (ItemCategory(set, cell)) {
        case 1:
          Queue(m, 28, r, 1);
          break;
        case 2:
          Queue(m, 29, r, 1);
          break;
        default:
          Queue(m, 27, r, 0);
          break;
      }
    }
    // Flushing per group puts a later group's layer 0 over an earlier group's layer 1; a single
    // flush at the end would sort the groups together.
    Flush(m);
  }
}

void MatchMode::DrawDiscs(u32 mode) {
  MatchMode& m = At(mode);
  const u32 set = m.nodeSet;
  if (match_set::DiscsEnabled(set) == 0) {
    return;
  }
  Flush(m);
  SpriteBatchState& batch = GetSpriteBatch();
  // The blend in force is kept here and set again at the end, so the darkening does not reach
  // later drawing.
  const u32 saved[4] = {batch.blendKey[0], batch.blendKey[1], batch.blendKey[2], batch.blendKey[3]};
  // Darkening: destination x (1 - source colour); alpha kept.
  SpriteBatch::SetBlendMode(6, 5, saved[2], saved[3]);
  // The full texture range stays in use when sprite 26 is missing and texture 0 is set.
  f32 rect[4] = {MatchZero(), MatchZero(), MatchOne(), MatchOne()};
  if (const u32 sprite = SpriteAt(m, 26); sprite != 0) {
    const Sprite& s = *Translate<Sprite>(sprite);
    SpriteBatch::SetTexture(Translate<SpritePage>(s.page)->texture, batch.parameter);
    rect[0] = s.uMin;
    rect[1] = s.vMin;
    rect[2] = s.uMax;
    rect[3] = s.vMax;
  } else {
    SpriteBatch::SetTexture(0, batch.parameter);
  }
  const f32 alpha_scale = GetMatchDrawTuning().alphaScale;
  const f32 diameter = GetSideTuning().diameterFactor;
  const s32 n = CountOf(set, 1);
  for (s32 i = 0; i < n; ++i) {
    const u32 item = ItemOf(set, 1, i);
    if (item == 0) {
      continue;
    }
    if (B(item, match_item::kShape) != match_item::kDiscShape) {
      continue;
    }
    // Intensity becomes a grey level: 0.5 x 255 gives 0x7F in each colour byte, which the blend
    // turns into about half the destination. The level has to fit in one byte.
    const u32 a = static_cast<u32>(TruncateToS32(F(item, match_item::kIntensity) * alpha_scale));
    const u32 colour = 0xFF000000u | ((a & 0xFF) << 16) | (a << 8) | a;
    const f32 radius = F(item, match_item::kRadius);
    // The corner is one radius from the centre, so the disc is centred only with a diameter factor
    // of 2: radius 5 at (50, 60) starts at (45, 55) and is 10 wide.
    const f32 d = radius * diameter;
    SpriteBatch::DrawTexturedRectangle(F(item, match_item::kX) - radius, F(item, match_item::kY) - radius, d, d, colour,
                                       rect[0], rect[1], rect[2], rect[3]);
  }
  Flush(m);
  SpriteBatch::SetBlendMode(saved[0], saved[1], saved[2], saved[3]);
}
