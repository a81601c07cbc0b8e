// The walkers' move planning: the wanted direction from the heading, a
// remembered exit or the longest run, the two planned steps, and the run
// goal's step at a cell.
#include <cmath>
#include <cstring>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/world/nodes/direction_choice.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

// Plans a walker's next two steps on a hex-sided grid. PlanNextMoves settles a wanted direction
// and hands it to QueueMoves, which has ChooseStep fill firstStep and then secondStep, the second
// starting where the first ends. State carried between calls lies in the node: turnCell and
// plannedDir hold the last plan, sideCell a side exit to try once, route the goal. StepGoal works
// on whichever goal record it is given, so it can run on a copy without moving the walker's own
// goal.
constexpr u8 kNoDirection = 0xFF;
constexpr u8 kAllSides = 0x3F;

// Relative directions a run goes on through: 0, +1, +2 for a right hand,
// 0, -1, -2 for a left one.
constexpr u32 kRightRunSides = 0x07;
// Six directions wrap, so -1 and -2 are bits 5 and 4: 0x20 + 0x10 + 0x01 = 0x31.
constexpr u32 kLeftRunSides = 0x31;

namespace flag {
inline constexpr u8 kExit = 0x08;
inline constexpr u8 kRaised = 0x20;
}  // namespace flag

bool Inside(const TypeNodeSet& s, s32 cell) { return cell >= 0 && cell < s.grid.cellCount; }

// A cell outside the map has no exits and no flags.
u8 ExitsOf(const TypeNodeSet& s, s32 cell) {
  return Inside(s, cell) && s.routeField.exitMask != 0 ? Load<u8>(s.routeField.exitMask + static_cast<u32>(cell)) : 0;
}
u8 FlagsOf(const TypeNodeSet& s, s32 cell) {
  return Inside(s, cell) && s.cellFlags != 0 ? Load<u8>(s.cellFlags + static_cast<u32>(cell)) : 0;
}

// The range test keeps a direction of 0xFF from becoming an undefined shift; it reads as a closed
// side.
bool Bit(u32 value, u32 bit) { return bit < 32 && ((value >> bit) & 1) != 0; }

// The hand is right when the two hand bytes differ.
bool RightHand(const TypeNodeVariant& n) { return (n.preferredSense ^ n.currentSense) != 0; }

// Three relative turns in guest memory for the run search.
u8 RunDirection(u32 node, s32 cell, u8 base, u8 a, u8 b, u8 c) {
  GuestStackFrame turns(4);
  Store<u8>(turns.address(), a);
  Store<u8>(turns.address() + 1, b);
  Store<u8>(turns.address() + 2, c);
  return TypeNodeVariant::PickHeading(node, cell, base, turns.address(), 3);
}

void StayStep(StepRecord& step, s32 cell, u8 direction) {
  step.toCell = cell;
  step.stepDirection = direction;
  step.turn = 0;
  step.turnSize = 0;
  step.allowSideTurn = 0;
}

}  // namespace

u8 TypeNodeVariant::DirectionOfHeading(f32 heading) {
  // Floor, not plain truncation, keeps the sectors equally wide below zero: -0.5 becomes -1, where
  // truncation would give 0.
  const f32 sixths = DirectionsPerAngle * (heading + ConeLimit) + f32{NodeDefaultRadius()};
  return Mod6(TruncateToS32(std::floor(sixths)));
}

void TypeNodeVariant::PlanNextMoves(u32 node) {
  TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);
  const u32 set = n.mid.root.owner;
  if (set == 0) {
    n.plannedCount = 0;
    return;
  }
  const TypeNodeSet& s = NodeSet(set);
  const s32 cell = n.mid.root.cellIndex;
  u8 d = DirectionOfHeading(n.mid.root.angle);
  s32 choice = -1;

  // The side exit counts only in the cell it was noted for, and only while that side is still
  // open.
  if (n.sideCell == cell && cell >= 0 && Bit(ExitsOf(s, cell), n.sideDirection)) {
    choice = n.sideDirection;
  }
  n.sideCell = -1;

  // The last plan was made from this same cell, so planning again keeps its direction instead of
  // falling back to the heading.
  if (choice < 0 && n.turnCell == cell && cell >= 0) {
    d = n.plannedDir;
    if (n.sideTurnEnabled != 0) {
      const u8 t = Mod6(RightHand(n) ? s32{d} + 1 : s32{d} - 1);
      if (Bit(ExitsOf(s, cell), t)) {
        choice = t;
      }
    }
  }

  if (choice >= 0) {
    // Takes back the hand's turn before the search: a right hand that turned from 1 to 2 searches
    // around 1, a left hand that chose 2 around 3.
    d = Mod6(RightHand(n) ? choice - 1 : choice + 1);
    d = RunDirection(node, cell, d, 5, 0, 4);
    n.plannedDir = d;
  } else if (cell >= 0 && n.route.routeMark == kNoDirection && n.fixedSpin == 0 && n.sheltered == 0 &&
             (ExitsOf(s, cell) & kAllSides) == kAllSides) {
    d = RunDirection(node, cell, d, 5, 4, 3);
    n.plannedDir = d;
  }

  if (QueueMoves(node, d) == 1 && n.route.cellA >= 0) {
    // The plan leads straight back: go on with the goal as if its run cell
    // were reached, then plan again.
    n.route.cellB = -1;
    // The cell and cellChanged are lent to AdvanceGoal and must be put back before planning again,
    // because QueueMoves starts from cellIndex.
    const s32 saved_cell = n.mid.root.cellIndex;
    const u8 saved_need = n.cellChanged;
    n.mid.root.cellIndex = n.route.cellA;
    n.cellChanged = 0;
    AdvanceGoal(node);
    n.cellChanged = saved_need;
    n.mid.root.cellIndex = saved_cell;
    // The answer is ignored: a second plan that also leads back stands, so this cannot loop.
    QueueMoves(node, d);
  }

  // plannedCount stays 0, which tells this stay apart from a chosen step.
  if (n.plannedCount == 0) {
    StayStep(n.firstStep, n.mid.root.cellIndex, d);
  }
  if (n.plannedCount == 1) {
    StayStep(n.secondStep, n.firstStep.toCell, n.firstStep.stepDirection);
  }
}

// Answers 1 only when there is a goal and the second step returns to the starting cell. A 0 also
// covers failure and a single step, so plannedCount tells how far the plan got.
u8 TypeNodeVariant::QueueMoves(u32 node, u8 direction) {
  TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);
  n.plannedCount = 0;
  const s32 cell = n.mid.root.cellIndex;
  if (cell < 0 || n.mid.root.owner == 0) {
    return 0;
  }
  const TypeNodeSet& s = NodeSet(n.mid.root.owner);
  if (n.senseCheckPending != 0 || n.currentSense != 0) {
    ChooseSense(node, direction);
  }
  // The choosing works on a copy of the goal that is never written back.
  GuestStackFrame scratch(sizeof(RouteRecord));
  // Both steps share this copy, so the second sees whatever the first changed in the goal.
  std::memcpy(Translate<RouteRecord>(scratch.address()), &n.route, sizeof(RouteRecord));

  const bool no_goal = n.route.routeMark == kNoDirection;
  // A goal drops nextCell; without one, the cell and its exits are noted only if nothing is noted
  // yet.
  if (!no_goal) {
    n.nextCell = -1;
  } else if (n.nextCell == -1) {
    n.nextCell = cell;
    n.pendingDirection = ExitsOf(s, cell);
  }

  const u32 first = node + offsetof(TypeNodeVariant, firstStep);
  if (!ChooseStep(node, first, cell, direction, scratch.address())) {
    // With no turnCell the next planning goes by the heading, not by a stale plannedDir.
    n.turnCell = -1;
    if (no_goal) {
      n.route.cellB = -1;
    }
    return 0;
  }
  n.turnCell = cell;
  n.plannedDir = n.firstStep.stepDirection;
  n.sideTurnEnabled = n.firstStep.allowSideTurn;
  if (no_goal) {
    n.route.cellB = n.firstStep.toCell;
  }

  n.plannedCount = 1;
  const u32 second = node + offsetof(TypeNodeVariant, secondStep);
  if (!ChooseStep(node, second, n.firstStep.toCell, n.firstStep.stepDirection, scratch.address())) {
    return 0;
  }
  n.plannedCount = 2;
  return n.route.routeMark != kNoDirection && n.secondStep.toCell == cell ? 1 : 0;
}

// Answers the direction to take from the cell, or kNoDirection once the goal has ended, which is
// marked in routeMark while the cells stay as they are. A cellB of 0 or more is a waypoint headed
// for before cellA.
u8 TypeNodeVariant::StepGoal(u32 node, u32 goal, s32 cell) {
  RouteRecord& g = *Translate<RouteRecord>(goal);
  if (g.routeMark == kNoDirection) {
    return kNoDirection;
  }
  auto stop = [&g]() {
    g.routeMark = kNoDirection;
    return kNoDirection;
  };
  const TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);
  if (n.mid.root.owner == 0) {
    return stop();
  }
  const TypeNodeSet& s = NodeSet(n.mid.root.owner);
  const u8 exits = ExitsOf(s, cell);
  if ((FlagsOf(s, cell) & (flag::kExit | flag::kRaised)) != 0 && (exits & kAllSides) != 0) {
    return stop();
  }
  if (g.routeWord == cell || cell == -1) {
    return stop();
  }
  s32 target = g.cellB >= 0 ? s32{g.cellB} : s32{g.cellA};
  if (target < 0) {
    return stop();
  }
  if (target == cell) {
    // Turns the exits so that bit 0 is the run's direction. For a left hand and direction 0, exits
    // 0x31 let the run go on, while 0x21 lacks bit 4 and ends it.
    const u32 rotated = RotateSides(exits, g.routeMark);
    const u32 need = RightHand(n) ? kRightRunSides : kLeftRunSides;
    if ((rotated & need) != need && g.cellB < 0) {
      return stop();
    }
    if (g.cellB < 0) {
      // The run goes on by one cell.
      g.cellA = g.cellA + s.grid.neighbourOffsets[g.routeMark % 6];
      return g.routeMark;
    }
    // The waypoint is used up, and the same call steers on towards cellA.
    g.cellB = -1;
    target = g.cellA;
  }

  // The neighbour nearest the target, whatever the exits.
  const GridCell here = ColumnRowOfCell(s.grid, cell);
  const GridPoint t = CellCentreOf(ColumnRowOfCell(s.grid, target).column, ColumnRowOfCell(s.grid, target).row);
  u8 best = kNoDirection;
  f32 best_d2 = PoolFloatA;
  for (u8 d = 0; d < 6; ++d) {
    GridCell neighbour;
    if (!NeighbourOf(s.grid, here, d, &neighbour)) {
      continue;
    }
    const GridPoint p = CellCentreOf(neighbour.column, neighbour.row);
    const f32 dx = p.x - t.x;
    const f32 dy = p.y - t.y;
    const f32 d2 = dx * dx + dy * dy;
    // The strict comparison leaves a tie with the lower direction, and the second test accepts the
    // first neighbour whatever the starting distance.
    if (best_d2 > d2 || best == kNoDirection) {
      best = d;
      best_d2 = d2;
    }
  }
  if (best == kNoDirection) {
    g.routeMark = kNoDirection;
  }
  return best;
}
