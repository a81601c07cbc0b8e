// The roaming nodes' movement over the grid.
#include <cmath>
#include <cstring>

#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

const GuestGlobal<be<f32>> g_step_time("WalkerStepTime", be<f32>{0.25f});

constexpr u8 kBlocked = 0x13;

// Direction 0 faces up the grid (towards row - 1); each direction is a sixth
// of a turn clockwise from the one before. Angles count twelfths, 9 facing
// up.
f32 AngleOfDirection(u8 direction) {
  const u32 twelfths = (9u + 2u * (direction % 6u)) % 12u;
  return static_cast<f32>(twelfths) * DirectionAngleStep;
}

}  // namespace

be<f32>& WalkerStepTime() { return g_step_time.get(); }

// Least form: the node waits WalkerStepTime on a cell, scaled by its speed,
// then moves straight to the centre of the cell ChooseStep picks, when that
// cell lies in the grid and may be entered. It faces the step's direction.
void TypeNodeVariant::StepMovement(u32 node, f32 dt) {
  TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);
  TypeNodeRoot& root = n.mid.root;
  if (root.cellIndex < 0 || root.owner == 0) {
    return;
  }
  const f32 step_time = WalkerStepTime();
  const f32 clock = n.ownValue160 + dt * n.mid.speedScale;
  if (clock < step_time || !(step_time > PoolFloatA)) {
    n.ownValue160 = clock;
    return;
  }
  // One cell a step at most, however long the frame.
  n.ownValue160 = clock - step_time < step_time ? clock - step_time : PoolFloatA;

  ChooseSense(node, n.plannedDir);
  GuestStackFrame scratch(sizeof(RouteRecord));
  std::memcpy(Translate<RouteRecord>(scratch.address()), &n.route, sizeof(RouteRecord));
  const u32 step = node + offsetof(TypeNodeVariant, firstStep);
  if (!ChooseStep(node, step, root.cellIndex, n.plannedDir, scratch.address())) {
    return;
  }
  const TypeNodeSet& s = NodeSet(root.owner);
  const s32 to = n.firstStep.toCell;
  if (to < 0 || to >= s.grid.cellCount || (Load<u8>(s.cellFlags + static_cast<u32>(to)) & kBlocked) != 0) {
    return;
  }
  const GridCell cr = ColumnRowOfCell(s.grid, to);
  const GridPoint centre = CellCentreOf(cr.column, cr.row);
  root.posX = centre.x;
  root.posY = centre.y;
  root.cellIndex = to;
  root.cellColumn = cr.column;
  root.cellRow = cr.row;
  const f32 angle = AngleOfDirection(n.firstStep.stepDirection);
  root.angle = angle;
  root.angleSin = std::sin(angle);
  root.angleCos = std::cos(angle);
  n.plannedDir = n.firstStep.stepDirection;
  // The move to the new cell has started.
  n.cellChanged = 0;
}
