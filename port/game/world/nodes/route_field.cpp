/*
 * Creates, swaps, frees and relinks the per-cell arrays of a route field, and manages the queue
 * block of a route solver. Records and arrays are named by 32-bit guest addresses, with 0 for no
 * block, and Translate gives the host reference. Allocate must run before RecomputeLinks, which
 * needs the owner for its grid and the mask block to write into. Allocate overwrites the array
 * words without looking at them, so a field in use goes through Free first.
 */
#include "port/game/world/nodes/route_field.h"

#include <algorithm>
#include <utility>

#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

RouteField& Field(u32 field) { return *Translate<RouteField>(field); }

void SwapWords(be<u32>& a, be<u32>& b) { std::swap(a, b); }

}  // namespace

u32 RouteField::Construct(u32 field) {
  RouteField& f = Field(field);
  f.owner = 0;
  f.distance = 0;
  f.routeState = 0;
  f.exitMask = 0;
  f.entryMask = 0;
  f.cellCount = 0;
  return field;
}

// Only the address words move, so the cost does not grow with the map. With `results_only` set,
// each field keeps its own links and count and just the solve's output changes hands.
void RouteField::Swap(u32 a, u32 b, u8 results_only) {
  RouteField& x = Field(a);
  RouteField& y = Field(b);
  SwapWords(x.distance, y.distance);
  SwapWords(x.routeState, y.routeState);
  if (results_only == 0) {
    SwapWords(x.exitMask, y.exitMask);
    SwapWords(x.entryMask, y.entryMask);
    std::swap(x.cellCount, y.cellCount);
  }
}

bool RouteField::Allocate(u32 field, u32 set, u8 clear) {
  RouteField& f = Field(field);
  const s32 count = NodeSet(set).grid.cellCount;
  const u32 n = static_cast<u32>(count);
  f.cellCount = count;
  f.owner = set;
  // A count of 0x40000000 times 4 would wrap to 0 bytes; NodeArrayBytes answers 0xFFFFFFFF
  // instead, so the request fails rather than coming back too small.
  f.distance = AllocateNodeMemory(NodeArrayBytes(n, 4));
  f.routeState = AllocateNodeMemory(n);
  f.exitMask = AllocateNodeMemory(NodeArrayBytes(n, 2));
  if (clear != 0) {
    if (f.routeState != 0) {
      tol::memory::Fill(f.routeState, 0, n);
    }
    if (f.distance != 0) {
      tol::memory::Fill(f.distance, 0, n * 4);
    }
  }
  if (f.exitMask != 0) {
    f.entryMask = f.exitMask + n;
    tol::memory::Fill(f.exitMask, 0, n * 2);
  } else {
    // Without the mask block the second half would point at address n.
    f.entryMask = 0;
  }
  return f.distance != 0 && f.routeState != 0 && f.exitMask != 0;
}

void RouteField::Free(u32 field) {
  RouteField& f = Field(field);
  // entryMask is left out because it points into the middle of the exit block, which is not an
  // address the allocator handed out.
  for (be<u32>* array : {&f.distance, &f.routeState, &f.exitMask}) {
    if (*array != 0) {
      FreeNodeMemory(*array);
      *array = 0;
    }
  }
}

void RouteField::RecomputeLinks(u32 field, u32 flags, s32 first, s32 end) {
  RouteField& f = Field(field);
  const u32 map = f.owner;
  if (!GuestCheck(map != 0 && flags != 0 && f.exitMask != 0 && f.entryMask != 0)) {
    return;
  }
  const HexGrid& grid = NodeSet(map).grid;
  // The smaller count bounds the range, so neither the masks nor the map's flags are read past
  // their end.
  const s32 cells = std::min<s32>(f.cellCount, grid.cellCount);
  if (!GuestCheck(first >= 0 && first <= end && end <= cells && grid.pairStride > 0)) {
    return;
  }
  // Entry d + 3 is the opposite of entry d. A step in direction 1 is therefore seen from the
  // neighbour as direction 4, and sets bit 4 (0x10) in its entry mask.
  const s32 offsets[6] = {PairTerm::MinusOne(map), PairTerm::First(map),    PairTerm::Second(map),
                          PairTerm::One(map),      PairTerm::NegFirst(map), PairTerm::NegSecond(map)};
  for (s32 i = first; i < end; ++i) {
    const u32 cell = static_cast<u32>(i);
    const u8 own = Load<u8>(flags + cell);
    const bool blocked = (own & cell_flag::kBlocked) != 0;
    const GridCell here = ColumnRowOfCell(grid, i);
    u8 mask = 0;
    for (s32 d = 0; d < 6; ++d) {
      // The index offsets also lead from the ends of a column into the next
      // one, and off the map: only a real neighbour is linked.
      if (NeighbourIndex(grid, here, d) < 0) {
        continue;
      }
      const u32 n = static_cast<u32>(i + offsets[d]);
      const u8 entry_bit = static_cast<u8>(1u << ((d + 3) % 6));
      const u8 theirs = Load<u8>(flags + n);
      u8 entry = Load<u8>(f.entryMask + n) & static_cast<u8>(~entry_bit);
      // The raised test works one way: own 0x00 and theirs 0x20 leave 0x20 and refuse the link,
      // while own 0x20 and theirs 0x00 leave 0 and allow it.
      if (!blocked && (~own & theirs & cell_flag::kRaised) == 0 && (theirs & cell_flag::kBlocked) == 0) {
        mask |= static_cast<u8>(1u << d);
        entry |= entry_bit;
      }
      // Always stored, so that a lost link is removed on the neighbour too;
      // also from a cell that can no longer be entered, which the game left
      // standing in its neighbours' entry masks.
      Store<u8>(f.entryMask + n, entry);
    }
    Store<u8>(f.exitMask + cell, mask);
    // The solve spreads along entry bits, so clearing this byte stops routes through the cell at
    // once, even while neighbours still hold exits into it.
    if (blocked) {
      Store<u8>(f.entryMask + cell, 0);
    }
  }
}

u32 RouteSolver::Construct(u32 solver) {
  // The other words are written by Start, which has to run before Step reads them.
  Translate<RouteSolver>(solver)->queue = 0;
  return solver;
}

// Start takes the ring's capacity from the field's cell count, not from `count`, so `count` must
// be at least that large. A queue already held must be freed first, as its address is overwritten.
bool RouteSolver::AllocateQueue(u32 solver, s32 count) {
  RouteSolver& s = *Translate<RouteSolver>(solver);
  s.queue = AllocateNodeMemory(NodeArrayBytes(static_cast<u32>(count), 4));
  return s.queue != 0;
}

void RouteSolver::FreeQueue(u32 solver) {
  RouteSolver& s = *Translate<RouteSolver>(solver);
  if (s.queue != 0) {
    FreeNodeMemory(s.queue);
    s.queue = 0;
  }
}

u32 PairBlock::Construct(u32 block) { return block; }
