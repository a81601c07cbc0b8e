// Whether something may be put on a cell without cutting the roaming nodes'
// routes: the answer waits for the alternative route the set computes for
// exactly that cell over the following frames.
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr s32 kPending = 0;
constexpr s32 kRefused = 1;
constexpr s32 kAllowed = 2;

constexpr u8 kPlaceable = 0x04;

// Of the route state bits 0x02, 0x08 and 0x10, only 0x02: the cell is
// reached and leads on.
bool GoodState(u8 state) { return (state & 0x1A) == 0x02; }

u8 AltState(const TypeNodeSet& s, s32 cell) {
  return s.altRouteField.routeState != 0 ? Load<u8>(s.altRouteField.routeState + static_cast<u32>(cell)) : 0;
}

}  // namespace

s32 TypeNodeSet::TestPlacement(u32 set, s32 column, s32 row, s32 cell) {
  TypeNodeSet& s = NodeSet(set);
  const s32 cells = s.grid.cellCount;
  if (cell < 0 || cell >= cells || !ContainsCell(set, column, row) || s.cellFlags == 0) {
    return kRefused;
  }
  if (Load<u8>(s.cellFlags + static_cast<u32>(cell)) != kPlaceable) {
    return kRefused;
  }
  if (s.routeField.entryMask == 0 || Load<u8>(s.routeField.entryMask + static_cast<u32>(cell)) == 0) {
    return kRefused;
  }
  if (s.altRouteCell != cell) {
    s.altRouteCell = cell;
    s.altRouteValid = 0;
  }
  const bool pending = s.routeRequested != 0 || s.routeBusy != 0 || s.altRouteValid == 0;
  const s32 roamers = s.kindCount[3];
  for (s32 i = 0; i < roamers; ++i) {
    const u32 node = Load<u32>(s.kindNodes[3] + static_cast<u32>(i) * 4);
    const s32 at = NodeRoot(node).cellIndex;
    if (at == cell) {
      return kRefused;
    }
    if (!pending && at >= 0 && at < cells && !GoodState(AltState(s, at))) {
      return kRefused;
    }
  }
  if (pending) {
    return kPending;
  }
  for (s32 i = 0; i < s.routeListBCount; ++i) {
    // Each entry is a cell times eight plus three bits.
    const s32 c = Load<s32>(s.routeListB + static_cast<u32>(i) * 4) >> 3;
    if (c >= 0 && c < cells && !GoodState(AltState(s, c))) {
      return kRefused;
    }
  }
  return kAllowed;
}
