#include "port/game/world/match/attached_component.h"

#include <array>

#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/core/containers/fatal_error.h"
#include "port/game/core/containers/type_node_members.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// The component's class as far as the node family needs it: the level
// with behaviour's links and retirement, its own destructor, and no
// per-frame work of its own yet.
std::array<GuestClassEntry, node_slot::kCount> ComponentEntries() {
  std::array<GuestClassEntry, node_slot::kCount> e;
  e.fill(GUEST_CLASS_ADDRESS(a::kNodeEmptyOperation, "TypeNode::EmptyOperation"));
  e[node_slot::kNeedsVisitOnRetire] = GUEST_CLASS_ADDRESS(a::kNodeAnswerZero, "TypeNode::AnswerZero");
  e[node_slot::kReadFromStream] = GUEST_CLASS_ADDRESS(a::kNodeAnswerOne, "TypeNode::AnswerOne");
  e[node_slot::kReleaseResources] = GUEST_CLASS_ADDRESS(a::kNodeDoNothing, "TypeNode::DoNothing");
  e[node_slot::kDeletingDestructor] =
      GUEST_CLASS_ADDRESS(a::kAttachedComponentDeletingDestructor, "AttachedComponent::DeletingDestructor");
  e[node_slot::kOnDetached] = GUEST_CLASS_ADDRESS(a::kNodeDoNothing, "TypeNode::DoNothing");
  e[node_slot::kOnPlaced] = GUEST_CLASS_ADDRESS(a::kNodeDoNothing, "TypeNode::DoNothing");
  e[node_slot::kRetire] = GUEST_CLASS_ADDRESS(a::kTypeNodeMidRetire, "TypeNodeMid::Retire");
  e[node_slot::kAcceptsSeeker] = GUEST_CLASS_ADDRESS(a::kNodeAnswerZero, "TypeNode::AnswerZero");
  e[node_slot::kSetSource] = GUEST_CLASS_ADDRESS(a::kTypeNodeMidSetSource, "TypeNodeMid::SetSource");
  return e;
}

const GuestClassTable<node_slot::kCount> kComponentClass(AttachedComponent::kClassTable, ComponentEntries());

AttachedComponent& A(u32 component) { return *Translate<AttachedComponent>(component); }

// The link both classes of this code keep at +176.
void HoldNode(u32 holder, u32 node) {
  if (node != 0) {
    Store<s32>(node + AttachedComponent::kHolderCount, Load<s32>(node + AttachedComponent::kHolderCount) + 1);
    RefCountedObject::AddRef(node);
  }
  const u32 old = Load<u32>(holder + AttachedComponent::kHolderCount);
  if (old != 0) {
    Store<u32>(holder + AttachedComponent::kHolderCount, 0);
    Store<s32>(old + AttachedComponent::kHolderCount, Load<s32>(old + AttachedComponent::kHolderCount) - 1);
    RefCountedObject::Release(old);
  }
  Store<u32>(holder + AttachedComponent::kHolderCount, node);
}

}  // namespace

// guest 0x824D7198
void AttachedComponent::Create(u32 owner, u8 variant) {
  const u32 set = NodeRoot(owner).owner;
  const u32 block = AllocateMemory(sizeof(AttachedComponent));
  // Without memory there is no component to place, release or announce.
  if (block == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Attached component: no memory for {} bytes", sizeof(AttachedComponent));
    return;
  }
  const u32 component = Construct(block, owner, variant);
  if (GuestCall<u8>(kPlacementTest, component, owner, set) != 0) {
    TypeNodeSet::AttachNode(set, component);
  }
  RefCountedObject::Release(component);
  NodeEventSink::Notify(set != 0 ? u32{NodeSet(set).eventSink} : 0u, kCreatedEvent, component);
}
GUEST_FUNCTION(0x824D7198, AttachedComponent::Create);

// guest 0x824C74D0
u32 AttachedComponent::Construct(u32 component, u32 owner, u32 variant) {
  TypeNodeMid::Construct(component, 0, static_cast<u8>(variant & 0xFF));
  AttachedComponent& c = A(component);
  c.mid.root.classTable = kComponentClass.address();
  c.mid.root.kind = kKind;

  c.ownerSettingsInUse = Load<u8>(owner + kOwnerSettingsFlag);
  if (c.ownerSettingsInUse == 0) {
    for (auto& f : c.ownerSettings) f = 0.0f;
    for (auto& f : c.inverseHalfAxes) f = 0.0f;
  } else {
    // Copied as words, whatever they hold.
    for (u32 i = 0; i < 4; ++i) {
      Store<u32>(component + offsetof(AttachedComponent, ownerSettings) + 4 * i,
                 Load<u32>(owner + kOwnerSettings + 4 * i));
    }
    // Ordered comparisons: a NaN half-axis leaves the settings unused.
    const f32 limit = Load<f32>(kHalfAxisLimitAddress);
    const f32 a = c.ownerSettings[2];
    const f32 b = c.ownerSettings[3];
    if (a < limit && b < limit) {
      c.inverseHalfAxes[0] = PoolFloatB / a;
      c.inverseHalfAxes[1] = PoolFloatB / b;
    } else {
      c.ownerSettingsInUse = 0;
    }
  }

  const u32 record = kVariantRecords + kVariantRecordSize * c.mid.variant;
  c.variantRecord = record;
  c.mid.record = record;
  Store<u32>(component + offsetof(TypeNodeRoot, radius), Load<u32>(record + 8));
  c.recordWord20 = Load<u32>(record + 20);
  c.word120 = 0;
  c.zeroA = PoolFloatA;
  c.one = PoolFloatB;
  c.zeroB = PoolFloatA;
  c.heldNode = 0;
  return component;
}
GUEST_FUNCTION(0x824C74D0, AttachedComponent::Construct);

// guest 0x824C71C0
void AttachedComponent::SetOwner(u32 component, u32 node) { HoldNode(component, node); }
GUEST_FUNCTION(0x824C71C0, AttachedComponent::SetOwner);

// guest 0x824C7118
u32 AttachedComponent::IsEligibleTarget(u32 component, u32 candidate) {
  if (TypeNode::IsLatched(component) != 0) return 0;
  if (IsByte8EqualTo2(candidate) == 0) return 0;
  if (TypeNode::GetByteA(candidate) == 0) return 0;
  return TypeNode::GetModeByte(candidate) == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x824C7118, AttachedComponent::IsEligibleTarget);

// guest 0x824C7260
u32 AttachedComponent::Bind(u32 component, u32 owner, u32 /*owner_node*/) {
  SetOwner(component, owner);
  return 1;
}
GUEST_FUNCTION(0x824C7260, AttachedComponent::Bind);

// guest 0x824C7498
void AttachedComponent::Destruct(u32 component) {
  SetOwner(component, 0);
  TypeNodeDestructors::TwoReferencesBody(component);
}
GUEST_FUNCTION(0x824C7498, AttachedComponent::Destruct);

u32 AttachedComponent::DeletingDestructor(u32 component, u32 flags) {
  Destruct(component);
  return FinishDeletingDestructor(component, flags);
}
GUEST_FUNCTION(a::kAttachedComponentDeletingDestructor, AttachedComponent::DeletingDestructor);

// guest 0x824C7900
void OwnedTypeNode::Destruct(u32 node) {
  HoldNode(node, 0);
  TypeNodeDestructors::TwoReferencesBody(node);
}
GUEST_FUNCTION(0x824C7900, OwnedTypeNode::Destruct);
