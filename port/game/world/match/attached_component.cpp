#include "port/game/world/match/attached_component.h"

#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/core/containers/fatal_error.h"
#include "port/game/core/containers/type_node_members.h"
#include "port/game/world/match/match_node_set.h"

namespace {

GuestGlobal<be<u32>> g_created("AttachedComponentCreatedCount");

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

void AttachedComponent::Create(u32 owner, u8 /*variant*/) {
  Store<s32>(owner + match_unit::kOccupancy, Load<s32>(owner + match_unit::kOccupancy) + 1);
  CreatedCount() = CreatedCount() + 1;
}

be<u32>& AttachedComponent::CreatedCount() { return g_created.get(); }

// guest 0x824C74D0
u32 AttachedComponent::Construct(u32 component, u32 owner, u32 variant) {
  TypeNodeMid::Construct(component, 0, static_cast<u8>(variant & 0xFF));
  AttachedComponent& c = A(component);
  c.mid.root.classTable = kClassTable;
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

// guest 0x824C7900
void OwnedTypeNode::Destruct(u32 node) {
  HoldNode(node, 0);
  TypeNodeDestructors::TwoReferencesBody(node);
}
GUEST_FUNCTION(0x824C7900, OwnedTypeNode::Destruct);
