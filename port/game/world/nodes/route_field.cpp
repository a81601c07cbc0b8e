#include "port/game/world/nodes/route_field.h"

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
  for (be<u32>* array : {&f.distance, &f.routeState, &f.exitMask}) {
    if (*array != 0) {
      FreeNodeMemory(*array);
      *array = 0;
    }
  }
}

u32 RouteSolver::Construct(u32 solver) {
  Translate<RouteSolver>(solver)->queue = 0;
  return solver;
}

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
