// The incremental route solve over a route field, and the trial solve with
// cells sealed off that the placement test waits for.
#include "port/game/world/nodes/route_field.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

const GuestGlobal<be<s32>> g_solve_cost("RouteSolveCost", be<s32>{0});

namespace state {
inline constexpr u8 kUnsolved = 0x08;
inline constexpr u8 kGoal = 0x04;
inline constexpr u8 kLeadsOn = 0x02;
}  // namespace state

constexpr s32 kDone = 3;

RouteSolver& Solver(u32 solver) { return *Translate<RouteSolver>(solver); }

// Least form of the result: every cell that can be entered leads on, goal
// cells are marked as goals; the rest keep their unsolved state. Distances
// are left as they were.
void WriteResults(const RouteSolver& r) {
  const RouteField& f = *Translate<RouteField>(r.field);
  const s32 n = f.cellCount;
  if (f.routeState == 0 || f.entryMask == 0) {
    return;
  }
  for (s32 c = 0; c < n; ++c) {
    if (Load<u8>(f.entryMask + static_cast<u32>(c)) != 0) {
      Store<u8>(f.routeState + static_cast<u32>(c), state::kLeadsOn);
    }
  }
  for (s32 i = 0; i < r.goalCount; ++i) {
    const s32 g = Load<s32>(r.goals + static_cast<u32>(i) * 4);
    if (g >= 0 && g < n) {
      Store<u8>(f.routeState + static_cast<u32>(g), state::kGoal | state::kLeadsOn);
    }
  }
}

}  // namespace

be<s32>& RouteSolveCost() { return g_solve_cost.get(); }

void RouteSolver::Start(u32 solver, u32 field, u32 goals, s32 goal_count, u32 extra_cells, s32 extra_count) {
  RouteSolver& r = Solver(solver);
  r.field = field;
  const RouteField& f = *Translate<RouteField>(field);
  const s32 n = f.cellCount;
  r.capacity = n;
  if (f.routeState != 0 && n > 0) {
    tol::memory::Fill(f.routeState, state::kUnsolved, static_cast<u32>(n));
  }
  r.head = 0;
  r.phase = 0;
  r.goals = goals;
  r.goalCount = goal_count;
  r.extraCells = extra_cells;
  r.extraCount = extra_count;
  r.reserved = 0;
  // Least form: `count` holds the work left.
  const s32 cost = RouteSolveCost();
  r.count = cost > 0 ? cost : (n > 0 ? n : 0);
}

// Least form: each budget step does one unit of the solve's work; the
// results are written once it is all done.
bool RouteSolver::Step(u32 solver, u32 budget) {
  RouteSolver& r = Solver(solver);
  if (r.field == 0) {
    return true;
  }
  s32 b = Load<s32>(budget);
  bool finished = r.phase == kDone;
  while (!finished) {
    if (r.count <= 0) {
      WriteResults(r);
      r.phase = kDone;
      finished = true;
      break;
    }
    if (b <= 0) {
      b = b - 1;
      break;
    }
    b = b - 1;
    r.count = r.count - 1;
  }
  Store<s32>(budget, b);
  return finished;
}

void TypeNodeSet::PrepareProbe(u32 set, u32 cells, s32 count) {
  TypeNodeSet& s = NodeSet(set);
  RouteField& active = s.routeField;
  RouteField& work = s.workField;
  const s32 n = work.cellCount;
  if (active.entryMask != 0 && work.entryMask != 0 && n > 0) {
    tol::memory::Copy(work.entryMask, active.entryMask, static_cast<u32>(n));
    tol::memory::Copy(work.exitMask, active.exitMask, static_cast<u32>(n));
  }
  // Least form: the cells of the held nodes are not opened for the trial.
  for (s32 k = 0; k < count; ++k) {
    const s32 c = Load<s32>(cells + static_cast<u32>(k) * 4);
    if (c < 0 || c >= n) {
      continue;
    }
    Store<u8>(work.entryMask + static_cast<u32>(c), 0);
    const GridCell here = ColumnRowOfCell(s.grid, c);
    for (s32 d = 0; d < 6; ++d) {
      const s32 neighbour = NeighbourIndex(s.grid, here, d);
      if (neighbour < 0 || neighbour >= n) {
        continue;
      }
      // The neighbour loses its exit towards the sealed cell.
      const u32 address = work.exitMask + static_cast<u32>(neighbour);
      Store<u8>(address, Load<u8>(address) & static_cast<u8>(~(1u << ((d + 3) % 6))));
    }
  }
  RouteSolver::Start(set + offsetof(TypeNodeSet, routeSearch), set + offsetof(TypeNodeSet, workField), s.routeListA,
                     s.routeListACount, s.routeListB, s.routeListBCount);
  s.altRouteBusy = 1;
  s.altRouteValid = 0;
}
