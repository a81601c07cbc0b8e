// Occupying and freeing cells of the map: the cell's mode, its links in the
// published route field and the nodes and sink that hear of the change.
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr u32 kCellFreedEvent = 28;

u32 RouteFieldOf(u32 set) { return set + offsetof(TypeNodeSet, routeField); }

void Relink(u32 set, s32 cell) {
  RouteField::RecomputeLinks(RouteFieldOf(set), NodeSet(set).cellFlags, cell, cell + 1);
}

}  // namespace

void TypeNodeSet::UpdateCellMode(u32 set, s32 column, s32 row, u8 occupy, u8 include_neighbours, u8 query_nodes,
                                 u8 release, u8 area_effect) {
  TypeNodeSet& s = NodeSet(set);
  const GridCell here{column, row};
  if (!GridContains(s.grid, here)) {
    return;
  }
  const s32 cell = CellIndex(set, column, row);
  // The last column of an odd column count has no place in the cell
  // arrays; it is as far outside the map as any other.
  if (cell >= s.grid.cellCount) {
    return;
  }
  if (!GuestCheck(s.cellFlags != 0)) {
    return;
  }
  const u32 flag_address = s.cellFlags + static_cast<u32>(cell);
  const u8 old = Load<u8>(flag_address);
  const u8 mode = old & cell_flag::kModeMask;
  u8 changed = old;
  if ((old & cell_flag::kLocked) == 0 && mode != 2) {
    const u8 base = old & static_cast<u8>(~cell_flag::kModeMask);
    if (occupy != 0) {
      if (mode == 0) {
        changed = base | 3;
      }
    } else if (mode == 1 || (mode == 3 && release != 0)) {
      changed = base;
    }
  }
  if (changed != old) {
    Store<u8>(flag_address, changed);
    Relink(set, cell);
    for (s32 d = 0; d < 6; ++d) {
      const s32 neighbour = NeighbourIndex(s.grid, here, d);
      if (neighbour >= 0) {
        Relink(set, neighbour);
      }
    }
    s.routeRequested = 1;
    // A map without a sink has no one to tell.
    if (occupy == 0 && mode == 1 && s.eventSink != 0) {
      GuestStackFrame point(8);
      GridCellCentre(column, row, point.address(), point.address() + 4);
      NodeEventSink::Notify(s.eventSink, kCellFreedEvent, point.address());
    }
    if (mode == 3 && release != 0) {
      NotifyCellOccupants(set, cell, 0);
    }
  }
  if (query_nodes != 0) {
    NotifyNodesNearCell(set, column, row, NodeDefaultRadius(), area_effect, area_effect);
  }
  if (include_neighbours != 0) {
    for (s32 d = 0; d < 6; ++d) {
      GridCell next;
      if (NeighbourOf(s.grid, here, d, &next)) {
        UpdateCellMode(set, next.column, next.row, occupy, 0, 1, release, 0);
      }
    }
  }
}
