// Reading the set's per-kind rows, and telling the nodes at or near a cell
// that something happened there.
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

void CallOnCellEvent(u32 node) { GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kRetire), 0u); }

}  // namespace

u32 TypeNodeSet::GetChild(u32 set, u32 kind, s32 index) {
  if (index < 0) {
    return 0;
  }
  const TypeNodeSet& s = NodeSet(set);
  if (kind >= kNodeKindCount || index >= s.kindCount[kind]) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Node set {:08X}: there is no node {} of kind {}", set, index, kind);
    return 0;
  }
  return Load<u32>(s.kindNodes[kind] + static_cast<u32>(index) * 4);
}

// The loops below read the count again at every step: a node told may take
// others out of the row, and the row's end must never be read past.
void TypeNodeSet::NotifyCellOccupants(u32 set, s32 cell, u8 include_agents) {
  const TypeNodeSet& s = NodeSet(set);
  for (u32 kind : {TypeNodeBase::kKind, TypeNodeVariant::kKind}) {
    if (kind == TypeNodeVariant::kKind && include_agents == 0) {
      break;
    }
    for (s32 index = 0; index < s.kindCount[kind]; ++index) {
      const u32 node = GetChild(set, kind, index);
      if (NodeRoot(node).cellIndex == cell) {
        CallOnCellEvent(node);
      }
    }
  }
}

void TypeNodeSet::NotifyNodesNearCell(u32 set, s32 column, s32 row, f32 query_radius, u8 include_leaves,
                                      u8 area_effect) {
  const TypeNodeSet& s = NodeSet(set);
  const GridPoint centre = CellCentreOf(column, row);
  for (u32 kind : {TypeNodeBase::kKind, TypeNodeVariant::kKind}) {
    if (kind == TypeNodeBase::kKind && include_leaves == 0) {
      continue;
    }
    for (s32 index = 0; index < s.kindCount[kind]; ++index) {
      const u32 node = GetChild(set, kind, index);
      const TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
      const f32 dx = n.root.posX - centre.x;
      const f32 dy = n.root.posY - centre.y;
      const f32 dy2 = dy * dy;
      const f32 dx2 = dx * dx;
      const f32 d2 = dy2 + dx2;
      const f32 r = n.root.radius + query_radius;
      // Touching circles count as overlapping.
      if (d2 > r * r) {
        continue;
      }
      if (area_effect == 0) {
        CallOnCellEvent(node);
        continue;
      }
      if (n.record == 0) {
        continue;
      }
      const f32 value = NodeDefaultRadius() * Load<f32>(n.record + 4);
      GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kOnAreaValue), value);
    }
  }
}
