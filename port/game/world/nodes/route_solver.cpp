// The resumable route solve over a route field, and the trial solve with
// cells sealed off that the placement test waits for.
#include <array>

#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/route_field.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

namespace state {
// The flags use the low five bits of the state byte and the direction the top three. A direction
// counts only while kLeadsOn is set, because 0 is itself a valid direction.
inline constexpr u8 kLeadsOn = 0x02;
inline constexpr u8 kGoal = 0x04;
inline constexpr u8 kUnsolved = 0x08;
inline constexpr u8 kQueued = 0x10;
inline constexpr u32 kDirectionShift = 5;
}  // namespace state

namespace phase {
// The phases run in this order. The solver's count word is the ring's fill in kRelax and the index
// of the next goal in the two goal phases, so it is reset to 0 at each change.
inline constexpr s32 kRelax = 0;
inline constexpr s32 kCountGoals = 1;
inline constexpr s32 kOrientGoals = 2;
inline constexpr s32 kDone = 3;
}  // namespace phase

// Each reached cell points back at the cell it was reached from, and stays
// marked queued until it is expanded.
constexpr std::array<u8, 6> MakeRouteCodes() {
  std::array<u8, 6> codes{};
  for (u32 k = 0; k < 6; ++k) {
    // For k = 0 the direction is 3, giving 0x60 | 0x10 | 0x02 = 0x72; for k = 4 it is 1, giving
    // 0x32.
    codes[k] = static_cast<u8>(state::kQueued | state::kLeadsOn | (((k + 3) % 6) << state::kDirectionShift));
  }
  return codes;
}
// Each seal removes the exit back towards the sealed cell.
constexpr std::array<u8, 6> MakeSealMasks() {
  std::array<u8, 6> masks{};
  for (u32 d = 0; d < 6; ++d) {
    // For d = 1 the bit removed is 4, so the mask is 0xEF.
    masks[d] = static_cast<u8>(~(1u << ((d + 3) % 6)));
  }
  return masks;
}

const GuestGlobal<std::array<u8, 6>> g_route_codes("RouteCodeTable", MakeRouteCodes());
const GuestGlobal<std::array<u8, 6>> g_seal_masks("SealMaskTable", MakeSealMasks());

RouteSolver& Solver(u32 solver) { return *Translate<RouteSolver>(solver); }

// Host views of the field's arrays for one call.
struct FieldView {
  be<f32>* distance;
  u8* state;
  const u8* entry;
  s32 cells;
  std::array<s32, 6> offsets;
  // An offset added to a cell near either end of the arrays can give an index outside them, so
  // each sum is tested before use.
  bool Inside(s32 cell) const { return cell >= 0 && cell < cells; }
};

}  // namespace

std::array<u8, 6>& RouteCodeTable() { return g_route_codes.get(); }
std::array<u8, 6>& SealMaskTable() { return g_seal_masks.get(); }

void RouteSolver::Start(u32 solver, u32 field, u32 goals, s32 goal_count, u32 extra_cells, s32 extra_count) {
  RouteSolver& r = Solver(solver);
  r.field = field;
  const RouteField& f = *Translate<RouteField>(field);
  const s32 n = f.cellCount;
  r.capacity = n;
  if (f.routeState != 0 && n > 0) {
    // Marking the cells unsolved spares clearing the distances: Step accepts a first distance for
    // such a cell whatever the array still holds.
    tol::memory::Fill(f.routeState, state::kUnsolved, static_cast<u32>(n));
  }
  r.head = 0;
  r.count = 0;
  r.phase = phase::kRelax;
  r.goals = goals;
  r.goalCount = goal_count;
  r.extraCells = extra_cells;
  r.extraCount = extra_count;
  r.reserved = 0;
  // Nothing is queued without both arrays; Step finds the same gap and ends the solve on its first
  // call.
  if (f.routeState == 0 || f.distance == 0) {
    return;
  }
  for (s32 i = 0; i < goal_count; ++i) {
    const s32 g = Load<s32>(goals + static_cast<u32>(i) * 4);
    // The loader checks goal cells; one outside the arrays is no goal.
    if (g < 0 || g >= n) {
      continue;
    }
    Store<f32>(f.distance + static_cast<u32>(g) * 4, PoolFloatA);
    Store<u8>(f.routeState + static_cast<u32>(g), state::kQueued | state::kGoal);
    // The solver's address serves as the ring's, because capacity, queue, head and count sit at
    // the offsets IndexQueue uses.
    IndexQueue::Push(solver, static_cast<u32>(g));
  }
}

// Resumes where the last call stopped. Between calls the progress lives in the phase, head and
// count words and in the arrays, so many small budgets reach the same result as one large one. The
// field's links must stay as they are until the solve ends if its result is to agree with them.
bool RouteSolver::Step(u32 solver, u32 budget) {
  RouteSolver& r = Solver(solver);
  if (r.field == 0) {
    return true;
  }
  const RouteField& f = *Translate<RouteField>(r.field);
  // A field without a map, arrays or queue has nothing to solve.
  if (f.owner == 0 || f.distance == 0 || f.routeState == 0 || f.entryMask == 0 || r.queue == 0) {
    r.phase = phase::kDone;
    return true;
  }
  FieldView v{Translate<be<f32>>(f.distance), Translate<u8>(f.routeState), Translate<u8>(f.entryMask), f.cellCount, {}};
  const TypeNodeSet& map = NodeSet(f.owner);
  for (u32 d = 0; d < 6; ++d) {
    v.offsets[d] = map.grid.neighbourOffsets[d];
  }
  be<s32>* queue = Translate<be<s32>>(r.queue);
  const std::array<u8, 6> codes = RouteCodeTable();
  const s32 capacity = r.capacity;
  s32 b = Load<s32>(budget);

  // One unit of work; false when none was left (the counter still drops).
  auto take = [&b]() {
    const bool had = b > 0;
    b = b - 1;
    return had;
  };

  bool finished = false;
  for (;;) {
    if (r.phase == phase::kRelax) {
      if (!take()) {
        break;
      }
      if (r.count <= 0) {
        r.phase = phase::kCountGoals;
        r.count = 0;
        // With one unit left and an empty ring, take lowers b to 0 and this restores 1, so the
        // goal phases can still use it.
        b = b + 1;  // the test for an empty queue is free
        if (b <= 0) {
          break;
        }
        continue;
      }
      const s32 head = r.head;
      if (head < 0 || head >= capacity) {
        // A damaged ring: nothing more can be taken from it.
        r.count = 0;
        continue;
      }
      const s32 c = queue[head];
      // With a capacity of 10, head 9 moves on to 0.
      r.head = head + 1 >= capacity ? head + 1 - capacity : head + 1;
      r.count = r.count - 1;
      if (!v.Inside(c)) {
        continue;
      }
      // The mark goes before the neighbours are visited, so that a shorter way to this cell found
      // later can queue it again.
      v.state[c] = static_cast<u8>(v.state[c] & ~state::kQueued);
      const f32 next = v.distance[c] + PoolFloatB;
      const u8 entry = v.entry[c];
      // The search runs backwards from the goals: entry bit k says that the neighbour in direction
      // k can step into c. For k = 0 that neighbour receives 0x72 and so points in direction 3,
      // back to c.
      for (u32 k = 0; k < 6; ++k) {
        if (((entry >> k) & 1) == 0) {
          continue;
        }
        const s32 n = c + v.offsets[k];
        if (!v.Inside(n)) {
          continue;
        }
        const u8 st = v.state[n];
        // Unordered distances are skipped too.
        if ((st & state::kUnsolved) == 0 && !(v.distance[n] > next)) {
          continue;
        }
        v.distance[n] = next;
        v.state[n] = codes[k];
        // `st` was read before the new code set kQueued, so it tells whether the cell already
        // waits in the ring. One that does takes the better distance without a second slot.
        if ((st & state::kQueued) == 0) {
          IndexQueue::Push(solver, static_cast<u32>(n));
        }
      }
    } else if (r.phase == phase::kCountGoals) {
      if (r.count >= r.goalCount) {
        r.count = 0;
        r.phase = phase::kOrientGoals;
        continue;
      }
      if (!take()) {
        break;
      }
      const s32 s = Load<s32>(r.goals + static_cast<u32>(s32{r.count}) * 4);
      r.count = r.count + 1;
      if (!v.Inside(s)) {
        continue;
      }
      // The ring is drained by now, so its words are reused as one score per cell: 1 for the goal
      // itself plus 1 for each neighbouring goal. Neighbours that are no goals get 0, so the next
      // phase does not read old ring entries as scores. All goals must be scored before the first
      // is turned.
      s32 k = 1;
      for (u32 d = 0; d < 6; ++d) {
        const s32 n = s + v.offsets[d];
        if (!v.Inside(n)) {
          continue;
        }
        if ((v.state[n] & state::kGoal) != 0) {
          k = k + 1;
        } else {
          queue[n] = 0;
        }
      }
      queue[s] = k;
    } else if (r.phase == phase::kOrientGoals) {
      if (r.count >= r.goalCount) {
        r.count = 0;
        r.phase = phase::kDone;
        finished = true;
        break;
      }
      if (!take()) {
        break;
      }
      const s32 s = Load<s32>(r.goals + static_cast<u32>(s32{r.count}) * 4);
      r.count = r.count + 1;
      if (!v.Inside(s)) {
        continue;
      }
      // Starting from the goal's own score rules out neighbours with fewer goals around them. Two
      // adjacent goals score 2 each: the first turns to the second, and the second then skips the
      // first because it points back.
      s32 best = queue[s];
      u32 first = 0;
      u32 candidates = 0;
      for (u32 d = 0; d < 6; ++d) {
        const s32 n = s + v.offsets[d];
        if (!v.Inside(n)) {
          continue;
        }
        const s32 count = queue[n];
        if (count < best) {
          continue;
        }
        const u8 st = v.state[n];
        const u32 towards = st >> state::kDirectionShift;
        // A neighbour that already points here is no way on.
        if ((st & state::kLeadsOn) != 0 && towards < 6 && n + v.offsets[towards] == s) {
          continue;
        }
        // A higher score discards the candidates so far, and among equal scores the lowest
        // direction is kept.
        if (count > best) {
          best = count;
          candidates = 0;
        }
        if (candidates == 0) {
          first = d;
        }
        candidates = candidates + 1;
      }
      if (candidates > 0) {
        // The direction is merged with OR, which relies on the goal's direction bits still being
        // 0, as Start left them.
        v.state[s] = static_cast<u8>(v.state[s] | (first << state::kDirectionShift) | state::kLeadsOn);
      }
    } else {
      finished = true;
      break;
    }
  }
  // A count below zero tells the caller that the budget ran out: a call given 0 units in the relax
  // phase writes back -1.
  Store<s32>(budget, b);
  return finished;
}

// Prepares a trial solve on the work field, leaving the active field's arrays alone. The order
// matters: the active links are copied, the held nodes' cells are opened and relinked, their flags
// are restored, and only then are the given cells sealed, since a later relink could put back the
// links a seal removed.
void TypeNodeSet::PrepareProbe(u32 set, u32 cells, s32 count) {
  TypeNodeSet& s = NodeSet(set);
  const RouteField& active = s.routeField;
  const RouteField& work = s.workField;
  const s32 n = work.cellCount;
  // Without masks on both fields the copying, relinking and sealing are skipped, but the solve is
  // still started.
  const bool linked = active.entryMask != 0 && work.entryMask != 0 && n > 0;
  if (linked) {
    tol::memory::Copy(work.entryMask, active.entryMask, static_cast<u32>(n));
    tol::memory::Copy(work.exitMask, active.exitMask, static_cast<u32>(n));
  }
  const u32 work_field = set + offsetof(TypeNodeSet, workField);

  // The held nodes' own cells are opened while the cells around them are
  // relinked, so that their neighbours may lead through them in the trial.
  auto held = [&](s32 i) -> u32 {
    const u32 node = s.heldNodes != 0 ? RefPtr::Get(s.heldNodes + static_cast<u32>(i) * 4) : 0u;
    if (node == 0) {
      return 0;
    }
    const s32 cell = NodeRoot(node).cellIndex;
    return cell >= 0 && cell < s.grid.cellCount && s.cellFlags != 0 ? node : 0u;
  };
  for (s32 i = 0; i < s.heldCount; ++i) {
    const u32 node = held(i);
    if (node == 0) {
      continue;
    }
    TypeNodeBase& b = NodeAs<TypeNodeBase>(node);
    // Cleared before the tests below, so that a mark left from earlier cannot make the second loop
    // shut a cell that was not opened here.
    b.probeOpened = 0;
    const s32 cell = b.mid.root.cellIndex;
    const u32 flag_address = s.cellFlags + static_cast<u32>(cell);
    const u8 f = Load<u8>(flag_address);
    // Only an unlocked cell with both mode bits set is opened: 0x03 becomes 0x00, while 0x01 and
    // 0x13 stay. Since both bits were set, the later OR with 0x03 restores the flag exactly.
    if ((f & cell_flag::kLocked) != 0 || (f & cell_flag::kModeMask) != cell_flag::kModeMask) {
      continue;
    }
    Store<u8>(flag_address, static_cast<u8>(f & ~cell_flag::kModeMask));
    b.probeOpened = 1;
    if (!linked) {
      continue;
    }
    RouteField::RecomputeLinks(work_field, s.cellFlags, cell, cell + 1);
    const GridCell here{b.mid.root.cellColumn, b.mid.root.cellRow};
    // Relinking the cell itself gives it exits, but its entry bits come from its neighbours, so
    // each of them is relinked as well.
    for (s32 d = 0; d < 6; ++d) {
      const s32 neighbour = NeighbourIndex(s.grid, here, d);
      if (neighbour >= 0 && neighbour < n) {
        RouteField::RecomputeLinks(work_field, s.cellFlags, neighbour, neighbour + 1);
      }
    }
  }
  // The cells are shut in a second pass so that adjacent held cells are all open before this ends,
  // and the last one relinked can link to the others. The work masks keep these links, as nothing
  // relinks them afterwards.
  for (s32 i = 0; i < s.heldCount; ++i) {
    const u32 node = held(i);
    if (node == 0) {
      continue;
    }
    TypeNodeBase& b = NodeAs<TypeNodeBase>(node);
    if (b.probeOpened != 0) {
      const u32 flag_address = s.cellFlags + static_cast<u32>(s32{b.mid.root.cellIndex});
      Store<u8>(flag_address, static_cast<u8>(Load<u8>(flag_address) | cell_flag::kModeMask));
      b.probeOpened = 0;
    }
  }

  const std::array<u8, 6> seals = SealMaskTable();
  for (s32 k = 0; k < count; ++k) {
    const s32 c = Load<s32>(cells + static_cast<u32>(k) * 4);
    if (!linked || c < 0 || c >= n) {
      continue;
    }
    // With no entry bits the solve cannot spread through this cell, though the cell may still get
    // a distance of its own through its exits.
    Store<u8>(work.entryMask + static_cast<u32>(c), 0);
    const GridCell here = ColumnRowOfCell(s.grid, c);
    for (s32 d = 0; d < 6; ++d) {
      const s32 neighbour = NeighbourIndex(s.grid, here, d);
      if (neighbour < 0 || neighbour >= n) {
        continue;
      }
      const u32 address = work.exitMask + static_cast<u32>(neighbour);
      // For the neighbour in direction 1 the mask 0xEF removes exit bit 4, the one leading back
      // here, and keeps its other exits.
      Store<u8>(address, static_cast<u8>(Load<u8>(address) & seals[static_cast<u32>(d)]));
    }
  }
  RouteSolver::Start(set + offsetof(TypeNodeSet, routeSearch), work_field, s.routeListA, s.routeListACount,
                     s.routeListB, s.routeListBCount);
  s.altRouteBusy = 1;
  s.altRouteValid = 0;
}
