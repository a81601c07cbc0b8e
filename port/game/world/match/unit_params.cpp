/*
 * Finds the guest address of a unit's parameter record and decides whether a side may place that
 * unit now. GetRecord refuses a kind or variant out of range, then steps from the base that PairOf
 * picks for the side. CanPlaceUnit tests the match state, cooldown and mask first, then reads the
 * cost from that record and weighs it, scaled, against the side's meter. It neither takes the cost
 * nor starts a cooldown.
 */
#include "port/game/world/match/unit_params.h"

#include <array>

#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/nodes/node_family.h"

namespace {

// Holds both variants back to back, so the step by record size works here as in the node tables.
GuestGlobal<std::array<u8, 2 * TypeParamTable::kSecondSideKind3RecordSize>> g_second_kind3("SecondSideKind3Records");

struct RecordPair {
  u32 first;
  u32 size;
};

// The last branch also catches kinds above 3, so callers must bound kind first, as GetRecord does.
RecordPair PairOf(u8 side, u32 kind) {
  NodeRecordTables& t = RecordTables();
  if (side != 0) {
    switch (kind) {
      case 0:
        return {RecordTableAddress(t.variantObjectKind0), 68};
      case 1:
        return {RecordTableAddress(t.variantObjectKind1), 44};
      case 2:
        return {RecordTableAddress(t.variantObjectKind2), 48};
      default:
        return {RecordTableAddress(t.variantObjectKind3), 44};
    }
  }
  switch (kind) {
    case 0:
      return {RecordTableAddress(t.paramObjectKind0), 72};
    case 1:
      return {RecordTableAddress(t.paramObjectKind1), 36};
    case 2:
      return {RecordTableAddress(t.paramObjectKind2), 44};
    default:
      return {TypeParamTable::SecondSideKind3Records(), TypeParamTable::kSecondSideKind3RecordSize};
  }
}

f32 Cost(u32 record) { return Load<f32>(record + unit_record::kCost); }

bool HasBit(u8 mask, s32 kind) { return kind >= 0 && kind < 32 && ((mask >> kind) & 1) != 0; }

}  // namespace

u32 TypeParamTable::SecondSideKind3Records() { return tol::memory::HostToGuest(g_second_kind3.get().data()); }

u32 TypeParamTable::GetRecord(u8 side, s32 kind, s32 variant) {
  // Casting to unsigned folds the lower bound into the upper: -1 becomes 4294967295 and fails the
  // same test.
  if (static_cast<u32>(variant) > 1 || static_cast<u32>(kind) > 3) {
    return 0;
  }
  const RecordPair pair = PairOf(side, static_cast<u32>(kind));
  return pair.first + static_cast<u32>(variant) * pair.size;
}

bool MatchMode::CanPlaceUnit(u32 mode, u8 side, s32 kind, s32 variant) {
  const MatchMode& m = At(mode);
  const u32 set = m.nodeSet;
  // The cooldowns hold four kinds; the lanes never ask for others.
  if (set == 0u || variant < 0 || variant >= 2 || static_cast<u32>(kind) > 3 || match_set::MatchState(set) != 1) {
    return false;
  }
  const f32 scale = m.unitCostScale;
  if (side != 0) {
    if (match_set::SelectionCount(set) <= 0 || m.firstCooldown[kind] > MatchZero() ||
        !HasBit(match_set::FirstVariantMask(set, static_cast<u32>(variant)), kind)) {
      return false;
    }
    const u32 record = TypeParamTable::GetRecord(side, kind, variant);
    // Equality passes: cost 5 at scale 2 against a meter of 10 may be placed.
    return record != 0u && !(Cost(record) * scale > m.firstMeter.value);
  }
  if (m.secondCooldown[kind] > MatchZero() || match_set::SecondBlocked(set) != 0 ||
      !HasBit(match_set::SecondVariantMask(set, static_cast<u32>(variant)), kind)) {
    return false;
  }
  const u32 record = TypeParamTable::GetRecord(0, kind, variant);
  if (record == 0u || Cost(record) * scale > m.secondMeter.value) {
    return false;
  }
  if (kind != 3) {
    return true;
  }
  // The second side's kind 3 also needs one child in list 2 of kind 3 with occupancy below
  // capacity; an empty list refuses it.
  const s32 count = TypeNodeSet::GetKindCount(set, 2);
  for (s32 j = 0; j < count; ++j) {
    const u32 node = TypeNodeSet::GetChild(set, 2, j);
    if (node != 0u && Load<u8>(node + match_unit::kKind) == 3 &&
        Load<s32>(node + match_unit::kOccupancy) < Load<s32>(node + match_unit::kCapacity)) {
      return true;
    }
  }
  return false;
}
