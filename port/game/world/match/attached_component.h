#pragma once

// A unit the second side attaches to a node rather than placing as one: a
// kind-4 member of the node family, the wandering agent. It appears beside
// the node that creates it (which it holds with a counted link), fades in,
// walks at a speed its state sets, wobbles its shown heading with a gait,
// wanders inside the home ellipse the creator gave it, chases the nearest
// target its grid owner (the node set) offers until it touches it, ages,
// fades out and flags itself for removal.

#include <cstddef>
#include <type_traits>

#include "port/game/world/match/unit_params.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/generated/default/orvendrake_pch.h"

// The root's position (+16, +20), shown heading with its sine and cosine
// (+28..+36), body radius (+40), cell (+44..+52), owning set (+64) and
// removal flag (+68) are the agent's own; its row (AgentParamRow) is at +72.
struct AttachedComponent {
  TypeNodeMid mid;        // +0: kind +8, state byte +102 (0), variant +103
  be<u32> variantRecord;  // +116: also at +72; the search radius is its first float
  be<s32> state;          // +120: 0 entering, 1 leaving or returning, 2 at home, 3 pursuing
  u8 hasHomeArea;         // +124
  u8 pad125[3];
  be<f32> homeArea[4];         // +128: centre x, z, then the half-axes
  be<f32> inverseHalfAxes[2];  // +144: 1 over the half-axes, while there is a home area
  be<f32> speed;               // +152: starts at the row's speed entering
  be<f32> fadeIn;              // +156: rises to 1
  be<f32> fadeOut;             // +160: falls from 1 once the lifetime is over
  be<f32> age;                 // +164
  be<f32> heading;             // +168: in [0, full turn)
  be<f32> gaitPhase;           // +172
  be<u32> heldNode;            // +176: counted link, 0 for none

  static constexpr u8 kKind = 4;
  static constexpr u32 kClassTable = 0x820EFE64;
  // The per-variant records of the family's parameter tables.
  static constexpr u32 kVariantRecords = 0x8252AE90;
  static constexpr u32 kVariantRecordSize = 100;
  // Half-axes at or above this (a float of the image's data) leave the
  // home area unused.
  static constexpr u32 kHalfAxisLimitAddress = 0x8252BD24;

  // The creator's side: the byte that gives a home area, the area's four
  // floats, the two spreads of placement, and at +176 the number of agents
  // holding it.
  static constexpr u32 kOwnerSettingsFlag = 132;
  static constexpr u32 kOwnerSettings = 136;
  static constexpr u32 kCreatorLateralSpread = 160;
  static constexpr u32 kCreatorHeadingSpread = 164;
  static constexpr u32 kHolderCount = 176;

  // The placement Create asks, and the event it sends the owner's set with
  // the new component.
  static constexpr u32 kPlacementTest = 0x824C7260;
  static constexpr u32 kCreatedEvent = 10;
  // What the agent tells the set's sink when it touches its target; the
  // kinds it looks for (2 and 3); the cell flag of the entry cells.
  static constexpr u32 kTouchedEvent = 5;
  static constexpr u32 kTargetKinds = 12;
  static constexpr u8 kEntryCell = 0x20;

  // Builds a component for the owner node and links it into the owner's set
  // when the placement accepts it; the creation reference is dropped either
  // way and the set's sink hears event 10 with the component.
  static void Create(u32 owner, u8 variant);
  // Builds a component in place for its creator; only the low byte of the
  // variant is used. Answers the component.
  static u32 Construct(u32 component, u32 owner, u32 variant);
  // Holds `node` (0 for none) with a counted link: the new node is counted
  // before the old one is let go, so holding the same node again never
  // releases it.
  static void SetOwner(u32 component, u32 node);
  // 1 for a placed, active node (kind 2, byte +97 set) in state 0, while the
  // component itself is not retired.
  static u32 IsEligibleTarget(u32 component, u32 candidate);

  // Places a new agent beside its creator: on the line through it across
  // its facing, heading its way within its heading spread, on its cell,
  // fully faded in on an entry cell of the set; holds the creator. Two rand
  // draws. Answers 1.
  static u32 PlaceAtCreator(u32 component, u32 creator, u32 set);
  // The nearest node of kind 2 or 3 the set offers within the search radius
  // (the earliest among equals); none while the set winds down (run state
  // 2), without a set, or when nothing is in reach.
  static u32 FindTarget(u32 component);
  // Contact: the sink hears event 5, the agent flags itself for removal,
  // the target gets the contact amount and each node within the splash
  // radius (the target excluded) the splash amount, and the held node is
  // let go.
  static void TouchTarget(u32 component, u32 target);
  // The per-frame update (class slot 1).
  static void Update(u32 component, f32 dt);
  // Taken out of its set (slot 6): lets go of the held node, then the
  // behaviour level's links and the name.
  static void Detach(u32 component);
  // Its last reference gone (slot 4): lets go of the held node, then the
  // behaviour level's links.
  static void Teardown(u32 component);
  // The destructor body: lets go of the held node, then the behaviour
  // level's destructor body.
  static void Destruct(u32 component);
  // The class table's destructor: Destruct, then frees on bit 0.
  static u32 DeletingDestructor(u32 component, u32 flags);
};
static_assert(sizeof(AttachedComponent) == 180);
static_assert(offsetof(AttachedComponent, hasHomeArea) == 124 && offsetof(AttachedComponent, homeArea) == 128);
static_assert(offsetof(AttachedComponent, inverseHalfAxes) == 144 && offsetof(AttachedComponent, speed) == 152);
static_assert(offsetof(AttachedComponent, age) == 164 && offsetof(AttachedComponent, gaitPhase) == 172);
static_assert(offsetof(AttachedComponent, heldNode) == 176);
static_assert(std::is_trivially_copyable_v<AttachedComponent>);

// The agents' tuning values, shared by all of them (port data until the
// image's are known).
struct AgentTuning {
  be<f32> fadeInTime;            // +0
  be<f32> fadeOutTime;           // +4
  be<f32> windDownAgeing;        // +8: age factor while the set winds down
  be<f32> wanderSpread;          // +12: free wander turns by spread x (draw x this - 1)
  be<f32> minContactDistance;    // +16
  be<f32> pursuitWobbleDamping;  // +20
  be<f32> pursuitTurnGain;       // +24
  be<f32> randomOffset;          // +28: centres a draw at placement
};
static_assert(sizeof(AgentTuning) == 32);
AgentTuning& AgentTuningValues();

// The second class of the same code with a held-node link at +176: its
// destructor lets go of it, then runs the placed level's body (until that
// class is built).
namespace OwnedTypeNode {
void Destruct(u32 node);
}  // namespace OwnedTypeNode
