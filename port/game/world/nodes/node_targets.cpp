// What the leaf classes build their updates from besides the roaming step:
// choosing a target, being found by a seeker, the placed nodes' timer and
// leaving active life.
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

namespace code {
inline constexpr u32 kPlacedRetired = 2;
inline constexpr u32 kPlacedRetiredFlagged = 3;
inline constexpr u32 kRoamingRetired = 4;
inline constexpr u32 kTimerDone = 16;
}  // namespace code

// Record offsets.
constexpr u32 kSearchRadiusOffset = 0;
constexpr u32 kBodyRadiusOffset = 8;
constexpr u32 kRetireValueOffset = 12;

u32 SinkOf(u32 node) {
  const u32 owner = NodeRoot(node).owner;
  return owner != 0 ? u32{NodeSet(owner).eventSink} : 0u;
}

}  // namespace

u32 TypeNodeMid::SelectTarget(u32 node, u32 kind_mask) {
  const TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
  // The search needs a radius and a set to search; a node without either
  // finds nothing.
  if (n.record == 0 || n.root.owner == 0) {
    return 0;
  }
  GuestStackFrame out(4);
  const s32 count = TypeNodeSet::QueryNeighbours(n.root.owner, node, Load<f32>(n.record + kSearchRadiusOffset), 0,
                                                 out.address(), kind_mask);
  if (count <= 0) {
    return 0;
  }
  const u32 entries = Load<u32>(out.address());
  const s32 best_score = TypeNodeBase::WeighEntries(entries, count);
  const u32 current = RefPtr::Get(node + offsetof(TypeNodeMid, sourceLink));
  u32 best = 0;
  f32 best_d2 = FamilyZero;
  for (s32 i = 0; i < count; ++i) {
    const NeighbourEntry& e = *Translate<NeighbourEntry>(entries + static_cast<u32>(i) * sizeof(NeighbourEntry));
    if (e.score != best_score) {
      continue;
    }
    const f32 d2 = e.d2;
    if (best == 0 || d2 < best_d2 || e.node == current) {
      best = e.node;
      best_d2 = d2;
    }
  }
  return best;
}

// Slot 9 of the roaming classes' tables.
u32 TypeNodeVariant::AcceptsSeeker(u32 candidate, u32 seeker) {
  if (TypeNode::IsRetired(candidate) != 0 || TypeNode::IsEntering(candidate) != 0 ||
      NodeAs<TypeNodeMid>(candidate).passive != 0) {
    return 0;
  }
  const u32 team = TypeNode::GetTeamTag(seeker);
  const u32 switched = TypeNode::GetSwitchFlag(seeker);
  switch (NodeRoot(seeker).kind) {
    case 3:
      return team != 0 && switched == 0 ? 1 : 0;
    case 2:
      if (switched != 0) {
        return team == 0 ? 1 : 0;
      }
      return team == TypeNode::GetTeamTag(candidate) ? 1 : 0;
    case 4:
      return 1;
    default:
      return 0;
  }
}

s32 TypeNodeBase::StepTimer(u32 node, f32 dt) {
  TypeNodeBase& n = NodeAs<TypeNodeBase>(node);
  // The duration is the timing record's first float; without the record
  // there is nothing to time.
  if (n.subParams == 0) {
    return 1;
  }
  const f32 step = dt / Load<f32>(n.subParams);
  n.gate = n.gate + step;
  if (FamilyOne > n.gate) {
    return 1;
  }
  NodeEventSink::Notify(SinkOf(node), code::kTimerDone, node);
  n.gate = FamilyOne;
  return 0;
}

// Slot 8 of the tables of TypeNodeMid and every class below it.
void TypeNodeMid::Retire(u32 node, u32 flag) {
  TypeNodeRoot& n = NodeRoot(node);
  if (n.retired != 0 || n.owner == 0) {
    return;
  }
  const u32 set = n.owner;
  if (n.kind == 2) {
    NodeEventSink::Notify(SinkOf(node), (flag & 0xFF) != 0 ? code::kPlacedRetiredFlagged : code::kPlacedRetired, node);
  } else if (n.kind == 3) {
    // A roaming node without a record adds nothing.
    const u32 record = NodeAs<TypeNodeVariant>(node).variantRecord;
    const f32 value = record != 0 ? Load<f32>(record + kRetireValueOffset) : FamilyZero;
    NodeSet(set).retiredSum = NodeSet(set).retiredSum + value;
    NodeEventSink::Notify(SinkOf(node), code::kRoamingRetired, node);
  }
  TypeNode::MarkRetired(node);
  const u32 visit = GuestVirtualCall<u32>(node, node_slot::Offset(node_slot::kNeedsVisitOnRetire));
  if ((visit & 0xFF) != 0 && n.owner != 0) {
    // Frees the node's cell (mode 3) and re-marks its links.
    TypeNodeSet::UpdateCellMode(n.owner, n.cellColumn, n.cellRow, 0, 0, 0, 1, 0);
  }
}

void TypeNodeMid::ApplyParams(u32 node) {
  // The root's version does nothing.
  TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
  if (n.record != 0) {
    n.root.radius = Load<f32>(n.record + kBodyRadiusOffset);
  }
}
