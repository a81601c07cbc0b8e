/*
 * Draws the icons of the node set's row 1, after rebuilding the slot record and emitting the
 * marker sprites and discs. Each icon's last background look is cached on its own node. A call
 * with a non-zero pass writes that cache; a call with pass 0 only compares against it and may ask
 * for a background redraw.
 */
#include <cmath>

#include "port/game/core/maths/packed_colour.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_draw_constants.h"
#include "port/game/world/match/match_draw_items.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/nodes/type_node_set.h"

using match_item::B;
using match_item::F;

namespace {

constexpr u32 kGreen = 0xFF40FF40;
constexpr u32 kYellow = 0xFFFFFF00;
constexpr u32 kRed = 0xFFC80000;
constexpr u8 kEntryIcon = 0;
constexpr u8 kFillIcon = 1;
constexpr u32 kFillSprite = 30;
constexpr u32 kEntrySprite = 31;
constexpr u32 kHighlightedEntrySprite = 32;

// The set's own capacity, before any default: settings word 3.
f32 OwnCapacity(u32 set) { return Load<f32>(set + static_cast<u32>(offsetof(TypeNodeSet, settings)) + 12); }

void Queue(const MatchMode& m, u32 index, const SpriteRecord& r) {
  if (const u32 sprite = m.sprites[index]; sprite != 0) {
    Sprite::QueueRecord(sprite, r, 0);
  }
}

}  // namespace

void MatchMode::DrawNodeIcons(u32 mode, u8 pass) {
  MatchMode& m = At(mode);
  const MatchDrawTuning& k = GetMatchDrawTuning();
  const f32 centre = GetSideTuning().centreFactor;
  const u32 set = m.nodeSet;

  // Cell -1 selects no marker: it stays when there is no second side or its aim has no target
  // mark.
  s32 cell = -1;
  u32 alternate = 0;
  if (m.secondSlot >= 0 && m.secondAim.targetMark != 0) {
    cell = m.secondAim.hoveredCell;
    alternate = m.secondAim.targetMark == 1 ? 1 : 0;
  }
  m.slotRecord.dirty = 1;
  SlotRecord::Rebuild(&m.slotRecord);
  if (m.spriteBank != 0u) {
    SpriteBank::Flush(m.spriteBank);
  }
  EmitMarkerSprites(mode, cell, alternate);
  DrawDiscs(mode);

  bool changed = false;
  // Row 1 is walked by its own count.
  const s32 count = set != 0 ? TypeNodeSet::GetKindCount(set, 1) : 0;
  for (s32 i = 0; i < count; ++i) {
    const u32 node = TypeNodeSet::GetChild(set, 1, i);
    if (node == 0) {
      continue;
    }
    const u8 kind = B(node, match_item::kShape);
    if (kind != kEntryIcon && kind != kFillIcon) {
      continue;
    }
    f32 angle = F(node, match_item::kAngle);
    const u32 link = Load<u32>(node + match_item::kLink);
    // With a stored angle of 0 and a turn of 0.5, a linked entry icon is drawn at 0.5 or -0.5; an
    // unlinked one keeps its stored angle.
    if (kind == kEntryIcon && link != 0) {
      angle = TypeNodeSet::MarkerFacing(link, set) != 0 ? angle + f32{k.iconTurn} : angle - f32{k.iconTurn};
    }
    SpriteRecord r{};
    r.x = F(node, match_item::kX);
    r.y = F(node, match_item::kY);
    r.sin = std::sin(angle);
    r.cos = std::cos(angle);
    r.colour = 0xFFFFFFFF;
    r.scale = MatchOne();
    r.vertexParam = MatchZero();
    be<f32>& cached = *Translate<be<f32>>(node + match_item::kCachedValue);
    if (kind == kFillIcon) {
      f32 cap = OwnCapacity(set);
      // A zero capacity takes the default. If that is zero as well, fill stays 0 and the division
      // is never reached.
      if (cap == MatchZero()) {
        cap = k.iconCapDefault;
      }
      f32 fill = MatchZero();
      if (cap > MatchZero()) {
        fill = match_set::StoredAmount(set) / cap;
        if (fill > MatchOne()) {
          fill = MatchOne();
        }
      }
      if (pass != 0) {
        cached = fill;
      } else if (f32{cached} != fill) {
        changed = true;
      }
      // With centre 0.5 and ramp scale 2, fill 0.25 lies halfway from green to yellow and 0.55 a
      // tenth of the way from yellow to red. A fill equal to the centre takes the upper ramp at
      // its start, plain yellow.
      r.colour = !(fill < centre) ? LerpPackedColour(kYellow, kRed, (fill - centre) * f32{k.iconRampScale})
                                  : LerpPackedColour(kGreen, kYellow, fill * f32{k.iconRampScale});
      Queue(m, kFillSprite, r);
      continue;
    }
    const u32 entry = TypeNodeSet::PickMarker(set, m.firstSelection);
    const u8 highlighted = entry == link ? 1 : 0;
    u8& cached_highlight = *Translate<u8>(node + match_item::kCachedHighlight);
    if (pass != 0) {
      // The same cached float holds the fill for a fill icon and the turned angle for an entry
      // icon.
      cached = angle;
      cached_highlight = highlighted;
    } else if (!(f32{cached} == angle) || cached_highlight != highlighted) {
      changed = true;
    }
    Queue(m, highlighted != 0 ? kHighlightedEntrySprite : kEntrySprite, r);
  }
  // Pass 0 leaves the cache alone, so a change held back by the countdown is found again on later
  // frames until a background pass records it.
  if (changed && !(f32{m.countdown} > MatchZero())) {
    m.backgroundDirty = 1;
    m.countdown = centre;
  }
}
