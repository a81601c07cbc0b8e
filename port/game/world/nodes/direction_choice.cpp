// Where a roaming node goes on the grid: the hand it follows along the walls,
// its next step out of a cell, and the heading it picks by looking ahead
// along straight lines. None of these move the node.
#include "port/game/world/nodes/direction_choice.h"

#include "port/game/world/nodes/turn_tables.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr u8 kNoDirection = 0xFF;
constexpr u8 kOtherSense = 0x40;

namespace exit_info {
inline constexpr u8 kLeadsOut = 0x02;
inline constexpr u8 kRefusesForced = 0x04;
inline constexpr u32 kDirectionShift = 5;
}  // namespace exit_info

namespace flag {
inline constexpr u8 kExit = 0x08;
inline constexpr u8 kShelter = 0x20;
}  // namespace flag

TypeNodeVariant& Roamer(u32 node) { return NodeAs<TypeNodeVariant>(node); }

bool InGrid(const TypeNodeSet& s, s32 cell) { return cell >= 0 && cell < s.grid.cellCount; }

// The side mask of a cell, 0 (all walls) for a cell outside the grid.
u8 ExitMask(const TypeNodeSet& s, s32 cell) {
  if (!InGrid(s, cell) || s.routeField.exitMask == 0) {
    return 0;
  }
  return Load<u8>(s.routeField.exitMask + static_cast<u32>(cell));
}

u8 ExitInfo(const TypeNodeSet& s, s32 cell) {
  if (!InGrid(s, cell) || s.routeField.routeState == 0) {
    return 0;
  }
  return Load<u8>(s.routeField.routeState + static_cast<u32>(cell));
}

u8 Flags(const TypeNodeSet& s, s32 cell) {
  if (!InGrid(s, cell) || s.cellFlags == 0) {
    return 0;
  }
  return Load<u8>(s.cellFlags + static_cast<u32>(cell));
}

u8 TurnChoice(u32 index) { return TurnChoiceTable()[index & (kTurnChoiceTableSize - 1)]; }

s32 Neighbour(const TypeNodeSet& s, u32 direction, s32 cell) {
  return static_cast<s32>(static_cast<u32>(s32{s.grid.neighbourOffsets[direction % 6]}) + static_cast<u32>(cell));
}

bool Bit(u32 value, u32 bit) { return bit < 32 && ((value >> bit) & 1) != 0; }

void WriteStep(u32 step, s32 to_cell, u8 direction, s8 turn, u8 allow_side_turn) {
  StepRecord& r = *Translate<StepRecord>(step);
  r.toCell = to_cell;
  r.stepDirection = direction;
  r.turn = turn;
  r.turnSize = static_cast<u8>(turn < 0 ? -turn : turn);
  r.allowSideTurn = allow_side_turn;
}

// +1 when the node follows the other hand than its own, -1 when its own.
s32 SenseStep(const TypeNodeVariant& n) { return n.preferredSense != n.currentSense ? 1 : -1; }

}  // namespace

u8 Mod6(s32 value) {
  // The game's add wraps; a value below the table's bias or wrapped past it
  // lands outside the table either way.
  const u32 index = static_cast<u32>(value) + static_cast<u32>(kMod6TableBias);
  if (index < kMod6TableSize) {
    return Mod6Table()[index];
  }
  // Beyond the table the same reduction is computed.
  const s32 m = value % 6;
  return static_cast<u8>(m < 0 ? m + 6 : m);
}

u32 RotateSides(u32 mask, u32 direction) {
  if (direction >= 32) {
    return 0;
  }
  return (((mask << 6) | mask) >> direction) & 0x3F;
}

void TypeNodeVariant::ChooseSense(u32 node, u8 direction) {
  TypeNodeVariant& n = Roamer(node);
  if ((n.senseCheckPending == 0 && n.currentSense == 0) || n.mid.root.cellIndex < 0 || n.mid.root.owner == 0) {
    return;
  }
  const TypeNodeSet& s = NodeSet(n.mid.root.owner);
  const u32 r = RotateSides(ExitMask(s, n.mid.root.cellIndex), direction);
  if (r == 0) {
    return;
  }
  const u32 hands = static_cast<u32>(n.preferredSense ^ n.currentSense);
  const u8 a = TurnChoice(r | hands);
  const u8 b = TurnChoice(r | (hands ^ kOtherSense));
  if (a == kNoTurn || b == kNoTurn) {
    return;
  }
  n.senseCheckPending = 0;
  if (TurnCostTable[b % 6] < TurnCostTable[a % 6]) {
    n.currentSense = n.currentSense ^ kOtherSense;
  }
}

bool TypeNodeVariant::ChooseStep(u32 node, u32 step, s32 cell, u8 direction, u32 route_copy) {
  TypeNodeVariant& n = Roamer(node);
  if (n.mid.root.owner == 0) {
    return false;
  }
  const TypeNodeSet& s = NodeSet(n.mid.root.owner);
  // A cell outside the grid has no sides to leave by.
  if (!InGrid(s, cell)) {
    return false;
  }
  const u8 flags = Flags(s, cell);
  const u8 sides = ExitMask(s, cell);

  if (n.fixedSpin != 0 || (flags & flag::kExit) != 0) {
    const u8 e = ExitInfo(s, cell);
    if ((e & exit_info::kLeadsOut) == 0) {
      if ((e & exit_info::kRefusesForced) != 0) {
        return false;
      }
    } else {
      if (n.sheltered != 0) {
        if (Bit(sides, direction)) {
          WriteStep(step, Neighbour(s, direction, cell), direction, 0, 0);
          return true;
        }
        n.sheltered = 0;
      }
      const u32 d = static_cast<u32>(e >> exit_info::kDirectionShift);
      // Directions 6 and 7 lead nowhere: the step is chosen as if the cell
      // were no exit.
      if (d < 6) {
        const s8 t = TurnAngleTable[Mod6(static_cast<s32>(d) - direction)];
        WriteStep(step, Neighbour(s, d, cell), static_cast<u8>(d), t, 0);
        return true;
      }
    }
  }

  const RouteRecord& route = *Translate<RouteRecord>(route_copy);
  if (route.routeMark != kNoDirection) {
    const u8 d = StepGoal(node, route_copy, cell);
    if (d < 6) {
      const s8 t = TurnAngleTable[Mod6(s32{d} - direction)];
      WriteStep(step, Neighbour(s, d, cell), d, t, 0);
      return true;
    }
  }

  u32 m = sides;
  if (n.nextCell == cell && (m & n.pendingDirection) != 0) {
    m &= n.pendingDirection;
  }
  const u32 r = RotateSides(m, direction);
  u8 k = TurnChoice(r | static_cast<u32>(n.preferredSense ^ n.currentSense));
  if (k == kNoTurn) {
    return false;
  }
  k = k % 6;
  u8 allow = 1;
  if ((flags & flag::kShelter) != 0 && Bit(r, 0)) {
    k = 0;
    allow = 0;
  }
  if (Bit(r, Mod6(s32{k} + SenseStep(n)))) {
    allow = 0;
  }
  const s8 t = TurnAngleTable[k];
  const u8 d = Mod6(s32{k} + direction);
  WriteStep(step, Neighbour(s, d, cell), d, t, allow);
  return true;
}

u8 TypeNodeVariant::PickHeading(u32 node, s32 cell, u8 base, u32 candidates, s32 count) {
  TypeNodeVariant& n = Roamer(node);
  RouteRecord& route = n.route;
  const s32 sense = SenseStep(n);
  const u32 side_set = sense == -1 ? 0x31 : 0x07;
  route.routeMark = kNoDirection;
  route.routeWord = -1;
  if (n.mid.root.owner == 0) {
    return Mod6(s32{kNoDirection} - sense);
  }
  const TypeNodeSet& s = NodeSet(n.mid.root.owner);
  const s32 cells = s.grid.cellCount;
  s32 best = -1;
  for (s32 i = 0; i < count; ++i) {
    const s32 c = Load<u8>(candidates + static_cast<u32>(i));
    const u8 d = Mod6(sense == -1 ? base + c : base - c);
    s32 x = cell;
    s32 steps = 0;
    // Cells outside the grid are walls, and no straight line on the grid
    // is longer than its cell count.
    while (steps < cells) {
      const u32 r = RotateSides(ExitMask(s, x), d);
      const u32 test = steps == 0 ? 1u : side_set;
      if ((~r & test) != 0) {
        break;
      }
      ++steps;
      x = Neighbour(s, d, x);
    }
    if (best == -1 || steps < best) {
      best = steps;
      route.routeMark = d;
      route.routeWord = x;
    }
  }

  u8 answer = Mod6(s32{route.routeMark} - sense);
  if (best >= 1) {
    n.sideTurnEnabled = 0;
    answer = route.routeMark;
    route.cellA = Neighbour(s, route.routeMark, n.mid.root.cellIndex);
  } else {
    s32 side_cell = -1;
    s32 d = route.routeMark;
    const u8 sides = ExitMask(s, cell);
    for (s32 i = 0; i < 6; ++i) {
      d = Mod6(d - sense);
      if (Bit(sides, static_cast<u32>(d))) {
        side_cell = Neighbour(s, static_cast<u32>(d), cell);
        break;
      }
    }
    if (route.cellB == n.mid.root.cellIndex) {
      route.cellB = -1;
    }
    if (route.cellB != -1 && route.cellB != side_cell) {
      route.cellA = side_cell >= 0 ? side_cell : s32{n.mid.root.cellIndex};
      // The end-of-route check below still applies.
    } else if (side_cell < 0) {
      route.routeMark = kNoDirection;
      n.sideTurnEnabled = 1;
    } else {
      route.cellA = side_cell;
      route.cellB = -1;
    }
  }
  if (route.routeMark != kNoDirection && (route.cellB == n.mid.root.cellIndex || route.cellB == route.cellA)) {
    route.cellB = -1;
  }
  return answer;
}
