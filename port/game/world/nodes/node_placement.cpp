// Placing nodes: on a cell of their set's grid with a direction, and on a
// spawn marker.
#include <cmath>

#include "port/game/world/nodes/type_node.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

// direction + 9 brought into 0..11, in the steps the game takes.
s32 TwelfthsFrom(s32 direction) {
  s64 d = s64{direction} + 9;
  if (d >= 12) {
    d -= 12;
  }
  if (d < 0) {
    d += 12 * ((-d + 11) / 12);  // may give 12
  }
  if (d >= 12) {
    d %= 12;
  }
  return static_cast<s32>(d);
}

void SetAngle(TypeNodeRoot& node, f32 angle) {
  node.angle = angle;
  node.angleSin = std::sin(angle);
  node.angleCos = std::cos(angle);
}

void CallOnPlaced(u32 node) { GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kOnPlaced)); }

}  // namespace

void TypeNode::PlaceOnCell(u32 node, s32 column, s32 row, s32 direction) {
  TypeNodeRoot& n = NodeRoot(node);
  // The cell is numbered by the owner's grid; without one there is no cell
  // to stand on.
  if (!GuestCheck(n.owner != 0)) {
    n.cellIndex = -1;
    n.cellColumn = -1;
    n.cellRow = -1;
    return;
  }
  GuestStackFrame centre(8);
  GridCellCentre(column, row, centre.address(), centre.address() + 4);
  n.posX = Load<f32>(centre.address());
  n.posY = Load<f32>(centre.address() + 4);
  n.posZ = FamilyZero;
  n.cellIndex = TypeNodeSet::CellIndex(n.owner, column, row);
  n.cellColumn = column;
  n.cellRow = row;
  SetAngle(n, static_cast<f32>(TwelfthsFrom(direction)) * DirectionAngleStep);
  CallOnPlaced(node);
}

void TypeNode::PlaceAtMarker(u32 node, u32 marker) {
  TypeNodeRoot& n = NodeRoot(node);
  const TypeNodeRoot& m = NodeRoot(marker);
  n.posX = m.posX;
  n.posY = m.posY;
  n.posZ = FamilyZero;
  SetAngle(n, m.angle);
  n.cellIndex = m.cellIndex;
  n.cellColumn = m.cellColumn;
  n.cellRow = m.cellRow;
  CallOnPlaced(node);
}
