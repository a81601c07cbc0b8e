#pragma once

// A unit the second side attaches to a node rather than placing as one: a
// kind-4 member of the node family that copies four of its owner's float
// settings, takes its defaults from a per-variant record and keeps a
// counted link to the node it holds.

#include <cstddef>
#include <type_traits>

#include "port/game/world/nodes/type_node_classes.h"
#include "port/generated/default/orvendrake_pch.h"

struct AttachedComponent {
  TypeNodeMid mid;             // +0: kind +8, state +102 (0), variant +103
  be<u32> variantRecord;       // +116: also at +72
  be<u32> word120;             // +120
  u8 ownerSettingsInUse;       // +124
  u8 pad125[3];
  be<f32> ownerSettings[4];    // +128: the owner's +136, +140, +144 and +148
  be<f32> inverseHalfAxes[2];  // +144: C over +136 and +140, while the settings are in use
  be<u32> recordWord20;        // +152
  be<f32> zeroA;               // +156
  be<f32> one;                 // +160
  be<f32> zeroB;               // +164
  be<u32> words168[2];         // +168: not set here
  be<u32> heldNode;            // +176: counted link, 0 for none

  static constexpr u8 kKind = 4;
  static constexpr u32 kClassTable = 0x820EFE64;
  // The per-variant records of the family's parameter tables.
  static constexpr u32 kVariantRecords = 0x8252AE90;
  static constexpr u32 kVariantRecordSize = 100;
  // Half-axes at or above this (a float of the image's data) leave the
  // owner's settings unused.
  static constexpr u32 kHalfAxisLimitAddress = 0x8252BD24;

  // The owner side of the link: the owner's byte that switches its settings
  // on, its four floats, and at +176 the number of components holding it.
  static constexpr u32 kOwnerSettingsFlag = 132;
  static constexpr u32 kOwnerSettings = 136;
  static constexpr u32 kHolderCount = 176;

  // The placement test Create asks, and the event it sends the owner's set
  // with the new component.
  static constexpr u32 kPlacementTest = 0x824C7260;
  static constexpr u32 kCreatedEvent = 10;

  // Builds a component for the owner node and links it into the owner's set
  // when the placement test accepts it; the creation reference is dropped
  // either way and the set's sink hears event 10 with the component.
  static void Create(u32 owner, u8 variant);
  // Builds a component in place for the owner; only the low byte of the
  // variant is used. Answers the component.
  static u32 Construct(u32 component, u32 owner, u32 variant);
  // Holds `node` (0 for none) with a counted link: the new node is counted
  // before the old one is let go, so holding the same node again never
  // releases it.
  static void SetOwner(u32 component, u32 node);
  // 1 for a placed, active node (kind 2, byte +97 set) in state 0, while the
  // component itself is not retired.
  static u32 IsEligibleTarget(u32 component, u32 candidate);

  // Until the binding and teardown are built: Bind holds the owner and
  // reports success; Destruct lets go of the held node and runs the
  // behaviour level's destructor body.
  static u32 Bind(u32 component, u32 owner, u32 owner_node);
  static void Destruct(u32 component);
  // The class table's destructor: Destruct, then frees on bit 0. The class
  // table holds only what the family calls; its per-frame work is empty.
  static u32 DeletingDestructor(u32 component, u32 flags);
};
static_assert(sizeof(AttachedComponent) == 180);
static_assert(offsetof(AttachedComponent, ownerSettingsInUse) == 124 && offsetof(AttachedComponent, ownerSettings) == 128);
static_assert(offsetof(AttachedComponent, inverseHalfAxes) == 144 && offsetof(AttachedComponent, recordWord20) == 152);
static_assert(offsetof(AttachedComponent, heldNode) == 176);
static_assert(std::is_trivially_copyable_v<AttachedComponent>);

// The second class of the same code with a held-node link at +176: its
// destructor lets go of it, then runs the placed level's body (until that
// class is built).
namespace OwnedTypeNode {
void Destruct(u32 node);
}  // namespace OwnedTypeNode
