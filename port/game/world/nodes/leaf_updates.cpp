// The leaf classes' own per-frame work: the fields that raise or lower a
// level of the nodes around them (one of them turning as it goes), the
// seekers that take from a target, the spawner, the timed toggle and the
// spinner.

#include <cmath>

#include "kit/core/guest_abi.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

namespace event {
inline constexpr u32 kSwitchedOn = 17;
inline constexpr u32 kSwitchedOff = 18;
}  // namespace event

// Neighbour groups by bit: the placed nodes alone, with the roaming nodes,
// and with the components too.
constexpr u32 kPlacedGroup = 4;
constexpr u32 kPlacedAndRoaming = 12;
constexpr u32 kWideGroups = 28;

// Container modes the leaves test.
constexpr s32 kModeSpawning = 1;
constexpr s32 kModeHalted = 2;
constexpr s32 kModeFrozen = 3;

// The take operation of a target (slot 0): non-zero when it is used up.
constexpr u32 kTakeSlot = node_slot::Offset(node_slot::kOnAreaValue);
constexpr u32 kTargetSlot = node_slot::Offset(node_slot::kSetSource);

TypeNodeMid& Mid(u32 node) { return *Translate<TypeNodeMid>(node); }
TypeNodeSet& Container(u32 node) { return NodeSet(NodeRoot(node).owner); }
// A leaf built for a variant without a record reads zeros.
f32 RecordFloat(u32 record, u32 offset) { return record != 0 ? Load<f32>(record + offset) : FamilyZero; }
u8 RecordByte(u32 record, u32 offset) { return record != 0 ? Load<u8>(record + offset) : u8{0}; }

void SetTarget(u32 node, u32 target) { GuestVirtualCall<void>(node, kTargetSlot, target); }

// The heading's period, also the factor from a turning rate to an angle per
// time unit.
f32 Period() { return Load<f32>(kLeafHeadingPeriod); }

void Turn(u32 node, f32 added) {
  TypeNodeRoot& r = NodeRoot(node);
  r.angle = TypeNode::BlendVectors(f32{r.angle} + added);
  r.angleSin = std::sin(f32{r.angle});
  r.angleCos = std::cos(f32{r.angle});
}

// The neighbours within the radius the node's +72 points at; 0 for a node
// without a container.
s32 Neighbours(u32 node, u32 mask, u32* entries) {
  const u32 set = NodeRoot(node).owner;
  if (set == 0 || Mid(node).record == 0) {
    return 0;
  }
  tol::cpu::GuestStackFrame out(4);
  const s32 n = TypeNodeSet::QueryNeighbours(set, node, Load<f32>(Mid(node).record), 0, out.address(), mask);
  *entries = Load<u32>(out.address());
  return n;
}

NeighbourEntry& Entry(u32 entries, s32 k) { return *Translate<NeighbourEntry>(entries + static_cast<u32>(k) * 12); }

// Neighbours lowered to at most (1 − s) + s·w.
void LowerAround(u32 node, u32 mask, f32 weight) {
  u32 entries = 0;
  const s32 n = Neighbours(node, mask, &entries);
  if (n <= 0) {
    return;
  }
  const f32 s = Mid(node).speedScale;
  const f32 v = (FamilyOne - s) + s * weight;
  for (s32 k = 0; k < n; ++k) {
    TypeNode::LowerFloat108(Entry(entries, k).node, v);
  }
}

// A search; a new answer (none included) becomes the target, and the first
// change makes the node's child.
void Seek(u32 node, u32 mask, u32 child_spec) {
  const u32 found = TypeNodeMid::SelectTarget(node, mask);
  if (found == Mid(node).sourceLink) {
    return;
  }
  SetTarget(node, found);
  if (Mid(node).childLink == 0) {
    TypeNodeMid::CreateChild(node, child_spec);
  }
}

void Take(u32 node, f32 amount) {
  const u32 target = Mid(node).sourceLink;
  if (target != 0 && GuestVirtualCall<u8>(target, kTakeSlot, amount) != 0) {
    SetTarget(node, 0);
  }
}

bool Suspended(u32 node) { return TypeNode::IsLatched(node) != 0; }

}  // namespace

// guest 0x82137848. A heading that is not finite, or a period that cannot
// bring it there, stays as it is rather than spinning the loops forever.
f32 TypeNode::BlendVectors(f32 angle) {
  const f32 period = Period();
  if (!std::isfinite(angle) || !(period > 0.0f) || std::fabs(angle) / period > 16.0f) {
    return angle;
  }
  while (angle >= period) {
    angle -= period;
  }
  while (angle < FamilyZero) {
    angle += period;
  }
  return angle;
}
GUEST_FUNCTION(0x82137848, TypeNode::BlendVectors);

// guest 0x824D68A0: TypeNodeRaisingField::Update
void VariantObjectKind3::Update(u32 node, f32 dt) {
  TypeNodeVariant::Update(node, dt);
  if (Suspended(node) || NodeRoot(node).owner == 0 || Container(node).runState == kModeFrozen) {
    return;
  }
  u32 entries = 0;
  const s32 n = Neighbours(node, kPlacedGroup, &entries);
  const f32 value = RecordFloat(NodeAs<VariantObjectKind3>(node).leafRecord, kRecordRaiseValue);
  for (s32 k = 0; k < n; ++k) {
    const u32 other = Entry(entries, k).node;
    if (IsByte8EqualTo2(other) != 0 && TypeNode::GetModeByte(other) == 0) {
      TypeNode::KeepMaximumC(other, value);
    }
  }
}

// guest 0x824D8F58: TypeNodeLoweringField::Update
void VariantObjectKind1::Update(u32 node, f32 dt) {
  TypeNodeVariant::Update(node, dt);
  if (Suspended(node) || NodeRoot(node).owner == 0 || Container(node).runState == kModeFrozen) {
    return;
  }
  LowerAround(node, kPlacedAndRoaming, RecordFloat(NodeAs<VariantObjectKind1>(node).leafRecord, kRecordWeight));
}

// guest 0x824D6A40: TypeNodeTurningLoweringField::Update
void ParamObjectKind1::Update(u32 node, f32 dt) {
  TypeNodeMid::UpdateParams(node, dt);
  if (Suspended(node)) {
    SetTarget(node, 0);
    return;
  }
  const u32 record = NodeAs<ParamObjectKind1>(node).classRecord;
  const f32 s = Mid(node).speedScale;
  Turn(node, s * (dt * (RecordFloat(record, kRecordTurnRate) * Period())));
  if (NodeAs<TypeNodeBase>(node).gate < FamilyOne && TypeNodeBase::StepTimer(node, dt) != 0) {
    return;
  }
  if (NodeRoot(node).owner == 0) {
    return;
  }
  if (Container(node).runState == kModeHalted) {
    SetTarget(node, 0);
    return;
  }
  LowerAround(node, kPlacedAndRoaming, RecordFloat(record, kRecordWeight));
}

// guest 0x824D6CD8: TypeNodeSeeker::Update
void ParamObjectKind0::Update(u32 node, f32 dt) {
  TypeNodeMid::UpdateParams(node, dt);
  if (Suspended(node)) {
    SetTarget(node, 0);
    return;
  }
  ParamObjectKind0& n = NodeAs<ParamObjectKind0>(node);
  const u32 r = n.classRecord;
  const f32 s = n.base.mid.speedScale;
  if (n.base.mid.sourceLink != 0) {
    const f32 level = f32{n.ownValue} + dt * RecordFloat(r, kRecordRise);
    n.ownValue = level > FamilyOne ? FamilyOne : level;
  } else {
    const f32 level = f32{n.ownValue} - dt * RecordFloat(r, kRecordFall);
    n.ownValue = level < FamilyZero ? FamilyZero : level;
  }
  const f32 a = RecordFloat(r, kRecordRateA);
  const f32 rate = a + f32{n.ownValue} * (RecordFloat(r, kRecordRateB) - a);
  Turn(node, rate * (s * (dt * Period())));
  if (n.base.gate < FamilyOne && TypeNodeBase::StepTimer(node, dt) != 0) {
    return;
  }
  if (NodeRoot(node).owner == 0) {
    return;
  }
  if (Container(node).runState == kModeHalted) {
    SetTarget(node, 0);
    return;
  }
  if (n.base.mid.sourceLink == 0 || RecordByte(r, kRecordKeepSearching) != 0) {
    Seek(node, n.base.mid.active != 0 ? kWideGroups : kPlacedAndRoaming, r + kRecordChild);
  }
  if (n.base.mid.sourceLink == 0) {
    return;
  }
  Take(node, dt * RecordFloat(r, kRecordTake) * s);
}

// guest 0x824D8CF0: TypeNodeFixedSeeker::Update
void VariantObjectKind0::Update(u32 node, f32 dt) {
  TypeNodeVariant::Update(node, dt);
  if (Suspended(node) || NodeRoot(node).owner == 0) {
    return;
  }
  VariantObjectKind0& n = NodeAs<VariantObjectKind0>(node);
  const u32 r = n.leafRecord;
  if (Container(node).runState == kModeFrozen || f32{n.base.vitality} > FamilyZero) {
    SetTarget(node, 0);
    return;
  }
  if (n.base.mid.sourceLink == 0 || RecordByte(r, kRecordKeepSearching) != 0) {
    Seek(node, kPlacedAndRoaming, r + kRecordChild);
  }
  if (n.base.mid.sourceLink != 0) {
    Take(node, dt * RecordFloat(r, kRecordTake) * f32{n.base.mid.speedScale});
  }
}

// guest 0x824D7270: TypeNodeSpawner::Update
void ParamObjectKind3::Update(u32 node, f32 dt) {
  TypeNodeMid::UpdateParams(node, dt);
  if (NodeRoot(node).owner == 0) {
    return;
  }
  const TypeNodeSet& c = Container(node);
  if (c.loadFlag == 0 || Load<f32>(node + kStartTime) > f32{c.elapsed} || c.runState != kModeSpawning ||
      Load<s32>(node + kCount) >= Load<s32>(node + kMaximum)) {
    return;
  }
  const f32 countdown = Load<f32>(node + kCountdown) - dt;
  Store<f32>(node + kCountdown, countdown);
  if (countdown <= FamilyZero) {
    Store<f32>(node + kCountdown, countdown + Load<f32>(node + kInterval));
    tol::abi::GuestCall<void>(kAttachedComponentCreate, node, static_cast<u32>(TypeNode::GetSubModeByte(node)));
  }
}

// guest 0x824D9148: TypeNodeTimedToggle::Update
void VariantObjectKind2::Update(u32 node, f32 dt) {
  VariantObjectKind2& n = NodeAs<VariantObjectKind2>(node);
  const u32 r = n.leafRecord;
  const u32 sink = NodeRoot(node).owner != 0 ? u32{Container(node).eventSink} : 0u;
  if (f32{n.reachValue} < FamilyZero) {
    if (n.ownByte != 0) {
      n.ownByte = 0;
      NodeEventSink::Notify(sink, event::kSwitchedOff, node);
    }
    if (f32{n.ownValue} > FamilyZero) {
      const f32 level = f32{n.ownValue} - dt / RecordFloat(r, kRecordFadeOut);
      n.ownValue = level < FamilyZero ? FamilyZero : level;
    }
  } else {
    if (n.ownByte == 0) {
      n.ownByte = 1;
      NodeEventSink::Notify(sink, event::kSwitchedOn, node);
    }
    if (f32{n.ownValue} < FamilyOne) {
      const f32 level = f32{n.ownValue} + dt / RecordFloat(r, kRecordFadeIn);
      n.ownValue = level > FamilyOne ? FamilyOne : level;
    } else {
      n.reachValue = f32{n.reachValue} - dt;
    }
  }
  n.base.mid.passive = Load<f32>(kFadedBelow) > f32{n.ownValue} ? 1 : 0;
  TypeNodeVariant::Update(node, dt);
}

// guest 0x824C8620: SpinnerNode::Update
void ParamObjectKind2::Update(u32 node, f32 dt) {
  TypeNodeMid::UpdateParams(node, dt);
  if (TypeNode::IsLatched(node) != 0) {
    SetTarget(node, 0);
    return;
  }

  ParamObjectKind2& s = NodeAs<ParamObjectKind2>(node);
  const u32 record = s.classRecord;
  if (s.base.mid.slowed != 0 || TypeNode::GetByteA(node) != 0) {
    const f32 t = s.timer - dt * RecordFloat(record, kRecordFallRate);
    s.timer = t < FamilyZero ? FamilyZero : t;
  } else {
    const f32 t = s.timer + dt * RecordFloat(record, kRecordRiseRate);
    s.timer = t > FamilyOne ? FamilyOne : t;
  }
  const bool engaged = s.timer >= Load<f32>(kThresholdAddress);

  TypeNodeRoot& root = s.base.mid.root;
  const f32 turned = root.angle + s.base.mid.speedScale * dt * (RecordFloat(record, kRecordAngularRate) * Period());
  root.angle = TypeNode::BlendVectors(turned);
  root.angleSin = std::sin(static_cast<f32>(root.angle));
  root.angleCos = std::cos(static_cast<f32>(root.angle));

  if (!engaged && TypeNodeBase::StepTimer(node, dt) != 0) {
    return;
  }
  // A node of no set has no state to end on and no siblings to reach.
  const u32 owner = root.owner;
  if (owner == 0) {
    return;
  }
  if (NodeSet(owner).runState == kOwnerStopState) {
    SetTarget(node, 0);
    return;
  }
  if (!engaged) {
    return;
  }

  const f32 reach_base = RecordFloat(record, kRecordReach);
  const f32 raise = RecordFloat(record, kRecordRaise);
  const s32 count = NodeSet(owner).kindCount[kSiblingKind];
  for (s32 j = 0; j < count; ++j) {
    const u32 sibling = TypeNodeSet::GetChild(owner, kSiblingKind, j);
    // An empty cell has no node to look at.
    if (sibling == 0 || TypeNode::GetModeByte(sibling) != kRaisedState) {
      continue;
    }
    const TypeNodeRoot& other = NodeRoot(sibling);
    const f32 dx = other.posX - root.posX;
    const f32 dy = other.posY - root.posY;
    const f32 reach = reach_base + other.radius;
    if (dx * dx + dy * dy <= reach * reach) {
      TypeNode::KeepMaximumB(sibling, raise);
    }
  }
}
GUEST_FUNCTION(ParamObjectKind2::kUpdateAddress, ParamObjectKind2::Update);
