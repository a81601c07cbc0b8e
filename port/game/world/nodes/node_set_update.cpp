// One frame of a world: route work in slices, the removal ticker, the run
// state, every live node's update, the held nodes, the contact sweep and
// the meter.
#include <bit>

#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

namespace code {
inline constexpr u32 kTimeUp = 24;
inline constexpr u32 kMeterFull = 25;
}  // namespace code

namespace run_state {
inline constexpr s32 kRunning = 1;
inline constexpr s32 kMeterFull = 2;
inline constexpr s32 kTimeUp = 3;
}  // namespace run_state

// Route search steps a frame may spend, shared by both searches.
constexpr s32 kRouteBudget = 1000;
constexpr u32 kTimeLimitWord = 0;

u32 Field(u32 set, u32 offset) { return set + offset; }

u32 NodeAt(const TypeNodeSet& s, u32 kind, s32 index) {
  return Load<u32>(s.kindNodes[kind] + static_cast<u32>(index) * 4);
}

void CopyMasks(const TypeNodeSet& s) {
  const RouteField& from = s.routeField;
  const RouteField& to = s.workField;
  const u32 bytes = static_cast<u32>(s32{to.cellCount});
  if (from.entryMask == 0 || to.entryMask == 0 || to.cellCount <= 0) {
    return;
  }
  tol::memory::Copy(to.entryMask, from.entryMask, bytes);
  tol::memory::Copy(to.exitMask, from.exitMask, bytes);
}

void RouteWork(u32 set) {
  TypeNodeSet& s = NodeSet(set);
  const u32 search = Field(set, offsetof(TypeNodeSet, routeSearch));
  const u32 work = Field(set, offsetof(TypeNodeSet, workField));
  GuestStackFrame frame(4);
  const u32 budget = frame.address();
  Store<s32>(budget, kRouteBudget);
  while (Load<s32>(budget) > 0) {
    if (s.routeRequested != 0 && s.routeBusy == 0) {
      CopyMasks(s);
      RouteSolver::Start(search, work, s.routeListA, s.routeListACount, s.routeListB, s.routeListBCount);
      s.routeBusy = 1;
      s.routeRequested = 0;
      s.altRouteBusy = 0;
      s.altRouteValid = 0;
    }
    if (s.routeBusy == 0) {
      if (s.altRouteCell >= 0 && s.altRouteValid == 0 && s.altRouteBusy == 0) {
        TypeNodeSet::PrepareProbe(set, Field(set, offsetof(TypeNodeSet, altRouteCell)), 1);
      }
      if (s.altRouteBusy == 0) {
        break;
      }
      if (!RouteSolver::Step(search, budget)) {
        continue;
      }
      s.altRouteBusy = 0;
      s.altRouteValid = 1;
      RouteField::Swap(Field(set, offsetof(TypeNodeSet, altRouteField)), work, 1);
    } else {
      if (!RouteSolver::Step(search, budget)) {
        continue;
      }
      s.routeBusy = 0;
      // Only the results move: the masks of cells taken or freed while the
      // search ran stay in the published field.
      RouteField::Swap(Field(set, offsetof(TypeNodeSet, routeField)), work, 1);
    }
  }
}

void StopTicker(TypeNodeSet& s) { s.removalTimer = NodeDefaultReach(); }

void RemovalTicker(u32 set, f32 dt) {
  TypeNodeSet& s = NodeSet(set);
  if (!(s.removalTimer >= FamilyZero)) {
    return;
  }
  const bool time_up = s.runState == run_state::kTimeUp;
  const u32 kind = time_up ? 3 : 2;
  const f32 interval = FamilyOne / (time_up ? Kind3RemovalRate() : Kind2RemovalRate());
  s.removalTimer = s.removalTimer - dt;
  while (s.removalTimer <= FamilyZero) {
    const f32 before = s.removalTimer;
    s.removalTimer = s.removalTimer + interval;
    // An interval that is not positive, or too small to move the timer,
    // would tick for ever.
    if (!(interval > FamilyZero) || s.removalTimer == before) {
      StopTicker(s);
      break;
    }
    if (s.kindCount[kind] <= 0) {
      StopTicker(s);
      break;
    }
    const u32 first = NodeAt(s, kind, 0);
    if (TypeNode::IsRetired(first) != 0) {
      continue;
    }
    GuestVirtualCall<void>(first, node_slot::Offset(node_slot::kRetire), 1u);
  }
}

void AdvanceRunState(u32 set, f32 dt) {
  TypeNodeSet& s = NodeSet(set);
  switch (s.runState) {
    case run_state::kRunning: {
      s.elapsed = s.elapsed + dt;
      const f32 limit = std::bit_cast<f32>(u32{s.settings[kTimeLimitWord]});
      if (limit > FamilyZero && s.elapsed >= limit) {
        s.elapsed = limit;
        if (s.timeUpSuppressed == 0) {
          s.runState = run_state::kTimeUp;
          NodeEventSink::Notify(s.eventSink, code::kTimeUp, 0);
          const bool start = TimeUpRemovalEnabled() != FamilyZero && TypeNodeSet::GetKindCount(set, 3) >= 1;
          s.removalTimer = start ? f32{TimeUpRemovalDelay()} : f32{NodeDefaultReach()};
        }
      }
      break;
    }
    case run_state::kMeterFull:
    case run_state::kTimeUp:
      if (s.removalTimer < FamilyZero) {
        s.finishClock = s.finishClock + dt;
        const f32 delay = s.runState == run_state::kMeterFull ? MeterFullFinishDelay() : TimeUpFinishDelay();
        if (s.finishClock >= delay) {
          s.finished = 1;
        }
      }
      break;
    default:
      break;
  }
}

void UpdateNodes(u32 set, f32 dt) {
  TypeNodeSet& s = NodeSet(set);
  for (u32 kind = 1; kind < kNodeKindCount; ++kind) {
    s32 n = s.kindCount[kind];
    // The array is read again for every element and j stays below the
    // current count: an update may attach or take out nodes of this kind.
    for (s32 j = 0; j < n && j < s.kindCount[kind]; ++j) {
      const u32 node = NodeAt(s, kind, j);
      if (TypeNode::IsRetired(node) == 0) {
        GuestVirtualCall<void>(node, node_slot::Offset(node_slot::kUpdate), dt);
      }
      if (TypeNode::IsRetired(node) != 0 && j < s.kindCount[kind] && NodeAt(s, kind, j) == node) {
        // The last node moves into slot j and is visited next.
        TypeNodeSet::DetachChild(set, kind, j);
        --j;
        --n;
      }
    }
  }
}

void DropRetiredHeldNodes(u32 set) {
  TypeNodeSet& s = NodeSet(set);
  for (s32 i = 0; i < s.heldCount; ++i) {
    const u32 handle = s.heldNodes + static_cast<u32>(i) * 4;
    const u32 node = RefPtr::Get(handle);
    if (node == 0 || TypeNode::IsRetired(node) == 0) {
      continue;  // an empty handle is not expected; it is skipped
    }
    const u32 last = s.heldNodes + static_cast<u32>(s.heldCount - 1) * 4;
    RefPtr::AssignCopy(handle, last);
    RefPtr::Reset(last, 0);
    s.heldCount = s.heldCount - 1;
    --i;
  }
}

void CheckMeter(u32 set) {
  TypeNodeSet& s = NodeSet(set);
  if (s.meter >= TypeNodeSet::MeterLimit(set) && s.runState != run_state::kMeterFull) {
    s.runState = run_state::kMeterFull;
    NodeEventSink::Notify(s.eventSink, code::kMeterFull, 0);
    s.removalTimer = MeterFullRemovalEnabled() != FamilyZero ? f32{MeterFullRemovalDelay()} : f32{NodeDefaultReach()};
  }
}

}  // namespace

void TypeNodeSet::Update(u32 set, f32 dt) {
  if (NodeSet(set).eventSink == 0) {
    return;
  }
  RouteWork(set);
  RemovalTicker(set, dt);
  AdvanceRunState(set, dt);
  UpdateNodes(set, dt);
  DropRetiredHeldNodes(set);
  SweepLayers(set);
  CheckMeter(set);
}
