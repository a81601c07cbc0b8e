#pragma once

// The node family's classes below the root: spawn markers and the
// marker-linked nodes with their meter gauge (kinds 0 and 1), the level
// with behaviour (TypeNodeMid) and its two branches, the placed nodes of
// kind 2 (TypeNodeBase) and the roaming nodes of kind 3 (TypeNodeVariant),
// and the eight leaf classes bound to a record of their class's table.
//
// Constructors run base first and each sets its own class table after its
// base returned, so a half-built node answers as the most derived class
// built so far. They never allocate and answer the node they were given.

#include <cstddef>
#include <type_traits>

#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node.h"
#include "port/generated/default/orvendrake_pch.h"

// ---------------------------------------------------------------------------
// Kinds 0 and 1

struct SpawnMarker {
  TypeNodeRoot root;
  u8 facing;  // +72
  u8 pad73[3];

  // Built by the containers' member operations (type_node_members.cpp).
  static u32 Construct(u32 node);
  // Class data of a world file: the facing as a boolean (node_class_data.cpp).
  static u32 ReadFromStream(u32 node, u32 reader);
};
static_assert(sizeof(SpawnMarker) == 76 && offsetof(SpawnMarker, facing) == 72);
static_assert(std::is_trivially_copyable_v<SpawnMarker>);

struct MarkerLinkedNode {
  TypeNodeRoot root;
  u8 style;      // +72
  u8 styleByte;  // +73
  u8 pad74[2];
  be<f32> ownValue;  // +76
  be<u32> marker;    // +80: counted reference to a SpawnMarker

  // The kind stays 8 until the world loader stores the record's kind.
  static u32 Construct(u32 node, u8 style);
  // Releases the marker, then the root's body; frees on bit 0.
  static u32 DeletingDestructor(u32 node, u32 flags);
  // Class data of a world file: style 0 reads a node reference and keeps a
  // spawn marker it names (with a reference of its own); any other style
  // reads nothing.
  static u32 ReadFromStream(u32 node, u32 reader);
};
static_assert(sizeof(MarkerLinkedNode) == 84 && offsetof(MarkerLinkedNode, marker) == 80);
static_assert(std::is_trivially_copyable_v<MarkerLinkedNode>);

struct MeterGaugeNode {
  MarkerLinkedNode base;
  be<f32> gaugeValue;   // +84
  be<f32> gaugeTarget;  // +88
  be<f32> gaugeTime;    // +92
  be<f32> gaugeSpeed;   // +96
  be<f32> gaugeFrom;    // +100: from the world file
  be<f32> gaugeTo;      // +104
  be<f32> gaugeRate;    // +108

  inline static constexpr u8 kStyle = 2;
  static u32 Construct(u32 node);
  static u32 DeletingDestructor(u32 node, u32 flags);
  // Class data of a world file: gaugeFrom, gaugeTo and gaugeRate.
  static u32 ReadFromStream(u32 node, u32 reader);
  // Slot 1: eases the value towards the point of the range that matches how
  // full the set's meter is (meter_gauge.cpp).
  static void Update(u32 node, f32 dt);
};
static_assert(sizeof(MeterGaugeNode) == 112 && offsetof(MeterGaugeNode, gaugeFrom) == 100);
static_assert(std::is_trivially_copyable_v<MeterGaugeNode>);

// ---------------------------------------------------------------------------
// The level with behaviour

struct TypeNodeMid {
  TypeNodeRoot root;
  be<u32> record;       // +72: searchRadius at +0, bodyRadius at +8; 0 for none
  be<u32> sourceLink;   // +76: counted handle of the current target
  be<f32> auxValue;     // +80
  be<f32> speedScale;   // +84
  be<f32> activeRamp;   // +88
  be<f32> slowRamp;     // +92
  u8 slowed;            // +96
  u8 active;            // +97
  u8 mobile;            // +98: 1 for roaming nodes
  u8 passive;           // +99: cannot be found
  u8 guarded;           // +100
  u8 slowedLastFrame;   // +101
  u8 kindIndex;         // +102: leaf class within the kind; the node's cell-list layer
  u8 variant;           // +103: the record within the class's table
  be<f32> activeTimer;  // +104
  be<f32> speedTarget;  // +108
  be<u32> childLink;    // +112: counted handle of a held object

  static u32 Construct(u32 node, u8 kind_index, u8 variant);

  // Links (node_links.cpp).
  // Slot 10: holds `source` (or nothing for 0) in the source link; a child
  // made from another source, and any child once the source is cleared, is
  // released.
  static void SetSource(u32 node, u32 source);
  // Releases the child, clears the source through the node's own SetSource
  // and empties the child link.
  static void ResetLinks(u32 node);
  // Activates the child once (a waiting child starts fading out and reports
  // its release) and lets go of it.
  static void ReleaseHeld(u32 node);

  // Targets and retirement (node_targets.cpp).
  // The best-scoring node of the kinds in `kind_mask` within the record's
  // search radius, the nearest among equals, the current target kept
  // against candidates no nearer; none without a record or an owner.
  static u32 SelectTarget(u32 node, u32 kind_mask);
  // Slot 8 for kinds 2 and 3: tells the set (codes 2 and 3 for kind 2 by
  // the flag, 4 for kind 3, which also adds its retire value to the set's
  // sum), marks the node retired and, when the class asks for it, releases
  // its cell. Nothing for a retired node or one without an owner.
  static void Retire(u32 node, u32 flag);
  // The body radius of the record, when there is one.
  static void ApplyParams(u32 node);

  // The shared per-frame state step (node_state_update.cpp).
  static void UpdateParams(u32 node, f32 dt);

  // Makes the node's child from its source after `spec` (a LinkRecord),
  // kept in the child link and given to the set, and tells the set's sink
  // the record's creation event. Nothing while a child is held, without a
  // source or without a set (walker_factory.cpp).
  static void CreateChild(u32 node, u32 spec);
};
static_assert(sizeof(TypeNodeMid) == 116);
static_assert(offsetof(TypeNodeMid, sourceLink) == 76 && offsetof(TypeNodeMid, active) == 97);
static_assert(offsetof(TypeNodeMid, guarded) == 100 && offsetof(TypeNodeMid, kindIndex) == 102);
static_assert(offsetof(TypeNodeMid, activeTimer) == 104 && offsetof(TypeNodeMid, speedTarget) == 108);
static_assert(offsetof(TypeNodeMid, childLink) == 112);
static_assert(std::is_trivially_copyable_v<TypeNodeMid>);

// Kind 2: placed nodes.
struct TypeNodeBase {
  TypeNodeMid mid;
  u8 occupiesCell;  // +116
  u8 probeOpened;   // +117: set only while a trial route solve is prepared
  u8 pad118[2];
  be<f32> gate;       // +120
  be<u32> subParams;  // +124: the timing part of the class record, 0 for none

  inline static constexpr u8 kKind = 2;
  // Only the low byte of `kind_index` is used.
  static u32 Construct(u32 node, u32 kind_index, u8 variant);
  // Gives each {node, word, weight} entry its weight and answers the
  // highest (type_node_link.cpp).
  static s32 WeighEntries(u32 entries, s32 count);
  // Advances `gate` over the timing record's duration: 1 while it runs, 0
  // with code 16 once it has reached one (and on every later call). A node
  // without a timing record answers 1 and changes nothing (node_targets.cpp).
  static s32 StepTimer(u32 node, f32 dt);
  // Clears the source through the node's own SetSource, releases the child
  // and frees the name (node_links.cpp).
  static void ReleaseLinks(u32 node);
  // Class data of a world file, for the placed leaves: the gate opens, a
  // class record that asks for it turns the node to a random angle (one
  // draw), then `occupiesCell`, which lists the node for the set to hold.
  static u32 ReadFromStream(u32 node, u32 reader);
  // Slot 9 of the placed leaves: whether the node may act on `other`
  // (walker_factory.cpp).
  static u32 CanAffect(u32 node, u32 other);
};
static_assert(sizeof(TypeNodeBase) == 128 && offsetof(TypeNodeBase, subParams) == 124);
static_assert(std::is_trivially_copyable_v<TypeNodeBase>);

// The planned route of a roaming node; copied whole.
struct RouteRecord {
  be<s32> cellA;      // +0
  be<s32> cellB;      // +4
  be<s32> routeWord;  // +8
  u8 routeMark;       // +12: 0xFF for no route
  u8 spare[3];
};
static_assert(sizeof(RouteRecord) == 16);

// One step out of a cell.
struct StepRecord {
  be<s32> toCell;    // +0
  u8 stepDirection;  // +4
  s8 turn;           // +5
  u8 turnSize;       // +6
  u8 allowSideTurn;  // +7
};
static_assert(sizeof(StepRecord) == 8);

// Kind 3: roaming nodes.
struct TypeNodeVariant {
  TypeNodeMid mid;
  be<u32> variantRecord;  // +116: meterGain +4, spinRate +8, retireValue +12
  be<f32> spinAngle;      // +120
  be<u32> cellListNext;   // +124: the next node of the same cell list
  be<f32> boostRamp;      // +128: 0..1, rises while stepMark is set
  u8 stepMark;            // +132
  u8 fixedSpin;           // +133
  u8 sheltered;           // +134
  u8 entryAnnounced;      // +135
  u8 senseCheckPending;   // +136
  u8 sideTurnEnabled;     // +137
  u8 cellChanged;         // +138
  u8 turnLeft;            // +139: side of the step being driven
  u8 preferredSense;      // +140: 0 or 0x40
  u8 currentSense;        // +141
  u8 sideDirection;       // +142
  u8 pendingDirection;    // +143: 0xFF for every side
  u8 plannedDir;          // +144: direction 0..5
  u8 plannedCount;        // +145: steps planned this frame, 0..2
  u8 pad146[2];
  be<s32> turnCell;        // +148
  be<s32> sideCell;        // +152
  be<s32> nextCell;        // +156
  be<f32> turnRate;        // +160: residual turn, decays towards zero
  be<f32> idleTime;        // +164
  be<f32> entryProgress;   // +168
  be<f32> fadeIn;          // +172: starts at one on a raised cell
  be<f32> vitality;        // +176
  RouteRecord route;       // +180
  StepRecord firstStep;    // +196: not set by the constructor
  StepRecord secondStep;   // +204
  StepRecord currentMove;  // +212: the step being driven; toCell -1 for none
  be<f32> aimX;            // +220: the smoothed aim point
  be<f32> aimY;            // +224

  inline static constexpr u8 kKind = 3;
  // Draws rand() twice: first for preferredSense, then for fixedSpin.
  // Only the low byte of `kind_index` is used.
  static u32 Construct(u32 node, u32 kind_index, u8 variant);

  // The roaming update (roaming_update.cpp): spin, fade-in, deadly cells,
  // entering exits (which fills the set's meter), vitality, the move, the
  // side exit passed on the way and the cell list of its layer.
  static void Update(u32 node, f32 dt);
  // Runs the route planner on a copy of the route when the node stands on
  // one of the route's cells; the copy replaces the route unless the route
  // ended on a cell change.
  static void AdvanceGoal(u32 node);
  // Slot 9: whether `seeker` may find this node (node_targets.cpp).
  static u32 AcceptsSeeker(u32 candidate, u32 seeker);
  // Slot 7: the record's radius, then a fresh start on the cell: no move,
  // no route, the aim on the node; a raised cell shelters it and ends its
  // fade-in (walker_factory.cpp).
  static void OnPlaced(u32 node);

  // Direction choice (direction_choice.cpp).
  // Re-decides the hand the node follows from its cell's sides.
  static void ChooseSense(u32 node, u8 direction);
  // The next step out of `cell` when facing `direction`: a forced step on
  // an exit, the route's step, or the hand's; false with `step` untouched
  // when there is none.
  static bool ChooseStep(u32 node, u32 step, s32 cell, u8 direction, u32 route_copy);
  // Walks each candidate direction (relative to `base`) in a straight line
  // and plans the route from the shortest walk; answers the new heading.
  static u8 PickHeading(u32 node, s32 cell, u8 base, u32 candidates, s32 count);

  // The walkers' movement (agent_movement.cpp): plans, then steers towards
  // the cell centre, the turn or the next cell's side, and moves when the
  // new point lies on a cell that may be entered.
  static void StepMovement(u32 node, f32 dt);

  // Move planning (move_planning.cpp).
  // The direction 0..5 nearest to a heading, half-way rounding up.
  static u8 DirectionOfHeading(f32 heading);
  // Refreshes firstStep, secondStep and plannedCount from the heading, a
  // remembered side exit, the last plan or a run search.
  static void PlanNextMoves(u32 node);
  // Plans up to two steps wanting `direction`; 1 when they lead straight
  // back to the cell while a route is followed.
  static u8 QueueMoves(u32 node, u8 direction);
  // The direction that advances the route record at `cell`, 0xFF for none;
  // the record is updated in place.
  static u8 StepGoal(u32 node, u32 route, s32 cell);
};
static_assert(sizeof(TypeNodeVariant) == 228);
static_assert(offsetof(TypeNodeVariant, stepMark) == 132 && offsetof(TypeNodeVariant, preferredSense) == 140);
static_assert(offsetof(TypeNodeVariant, turnCell) == 148 && offsetof(TypeNodeVariant, vitality) == 176);
static_assert(offsetof(TypeNodeVariant, route) == 180 && offsetof(TypeNodeVariant, currentMove) == 212);
static_assert(offsetof(TypeNodeVariant, plannedCount) == 145 && offsetof(TypeNodeVariant, aimX) == 220);
static_assert(std::is_trivially_copyable_v<TypeNodeVariant>);

// ---------------------------------------------------------------------------
// Leaves. Each binds its record of its class's table: a variant without a
// record (the tables hold two) raises the assertion trap and leaves the
// record pointers 0, and its Update then reads zeros for the record.
//
// Every leaf has its own per-frame work (leaf_updates.cpp), reached through
// the class tables at their guest addresses; the container's mode
// (runState) 1 lets spawners spawn, 2 halts the turning classes and 3
// freezes the roaming fields and the fixed seeker.

// The heading's period of the turning leaves, a float of the image; and the
// level below which a timed toggle counts as faded.
inline constexpr u32 kLeafHeadingPeriod = 0x820BBDC4;
inline constexpr u32 kFadedBelow = 0x820E3BA0;
// Creates a component for a spawner (the match code builds it).
inline constexpr u32 kAttachedComponentCreate = 0x824D7198;

// The seeker: an activity level (ownValue) that rises while it holds a
// target and falls without one sets its turning rate; it searches, takes
// from its target and makes a child on the first change of target.
struct ParamObjectKind0 {
  TypeNodeBase base;
  be<u32> classRecord;  // +128
  be<f32> ownValue;     // +132

  inline static constexpr u32 kRecordSize = 72;
  inline static constexpr u32 kUpdateAddress = 0x824D6CD8;
  // Record fields: the child's link record, the turning rates a and b, the
  // level's rise and fall per time unit, the amount taken per time unit and
  // unit of strength, and whether to search while a target is held.
  inline static constexpr u32 kRecordChild = 20;
  inline static constexpr u32 kRecordRateA = 48;
  inline static constexpr u32 kRecordRateB = 52;
  inline static constexpr u32 kRecordRise = 56;
  inline static constexpr u32 kRecordFall = 60;
  inline static constexpr u32 kRecordTake = 64;
  inline static constexpr u32 kRecordKeepSearching = 68;
  // guest 0x824D6C40
  static u32 Construct(u32 node, u8 variant);
  static void Update(u32 node, f32 dt);
};
static_assert(sizeof(ParamObjectKind0) == 136);

// The turning lowering field: turns at a rate set by its strength and
// lowers the level at +108 of the placed and roaming nodes around it.
struct ParamObjectKind1 {
  TypeNodeBase base;
  be<u32> classRecord;  // +128

  inline static constexpr u32 kRecordSize = 36;
  inline static constexpr u32 kUpdateAddress = 0x824D6A40;
  // Neighbours are lowered to (1 − s) + s·weight; the heading turns at
  // s·turnRate periods per time unit.
  inline static constexpr u32 kRecordWeight = 28;
  inline static constexpr u32 kRecordTurnRate = 32;
  static u32 Construct(u32 node, u8 variant);
  static void Update(u32 node, f32 dt);
};
static_assert(sizeof(ParamObjectKind1) == 132);

// The spinner (SpinnerNode): every frame its level timer falls while the
// node is engaged and rises otherwise, its heading turns, and while the
// timer stands at or above a threshold it raises the value at +232 of every
// sibling of state 2 within its reach in the owner's row 3. Suspended, or
// when the owner stops, it drops its target and ends there.
struct ParamObjectKind2 {
  TypeNodeBase base;
  be<u32> classRecord;  // +128
  be<f32> timer;        // +132: the level timer, one at construction

  inline static constexpr u32 kRecordSize = 44;
  inline static constexpr u32 kUpdateAddress = 0x824C8620;
  // Record fields: the reach, the angular rate, the value given to
  // siblings, the timer's fall and rise per time unit.
  inline static constexpr u32 kRecordReach = 0;
  inline static constexpr u32 kRecordAngularRate = 28;
  inline static constexpr u32 kRecordRaise = 32;
  inline static constexpr u32 kRecordFallRate = 36;
  inline static constexpr u32 kRecordRiseRate = 40;
  // The image's float at and above which the timer engages the node; the
  // angular rate is scaled by the heading's period (kLeafHeadingPeriod).
  inline static constexpr u32 kThresholdAddress = 0x820E3B60;
  // The row of the owner's nodes the reach test visits, the sibling state
  // it raises and the owner state that ends the update.
  inline static constexpr u32 kSiblingKind = 3;
  inline static constexpr u8 kRaisedState = 2;
  inline static constexpr s32 kOwnerStopState = 2;
  // guest 0x824C8988
  static u32 Construct(u32 node, u8 variant);
  static void Update(u32 node, f32 dt);
};
static_assert(sizeof(ParamObjectKind2) == 136);
static_assert(offsetof(ParamObjectKind2, classRecord) == 128 && offsetof(ParamObjectKind2, timer) == 132);

// The spawner: while its container allows it, counts down its interval and
// creates an attached component each time, up to its maximum; the count is
// the number of components holding it.
struct ParamObjectKind3 {
  TypeNodeBase base;
  be<u32> classRecord;  // +128
  u8 extraPresent;      // +132
  u8 pad133[3];
  be<u32> extraWords[4];  // +136
  // +152: words 0 to 3 and 5 hold floats, 4 and 6 integers; the world file
  // fills five of them.
  be<u32> furtherWords[7];

  inline static constexpr u32 kRecordSize = 20;
  inline static constexpr u32 kUpdateAddress = 0x824D7270;
  // The spawner's words among the further words.
  inline static constexpr u32 kStartTime = 152;  // f32: nothing is spawned before the container's clock reaches it
  inline static constexpr u32 kInterval = 156;   // f32
  inline static constexpr u32 kMaximum = 168;    // s32
  inline static constexpr u32 kCountdown = 172;  // f32
  inline static constexpr u32 kCount = 176;      // s32
  static u32 Construct(u32 node, u8 variant);
  static void Update(u32 node, f32 dt);
  // The base's class data, then `extraPresent` with the four extra words
  // when set, then five of the further words.
  static u32 ReadFromStream(u32 node, u32 reader);
};
static_assert(sizeof(ParamObjectKind3) == 180 && offsetof(ParamObjectKind3, furtherWords) == 152);

// The fixed seeker: seeks and takes from its target without turning, and
// rests while its vitality is above zero.
struct VariantObjectKind0 {
  TypeNodeVariant base;
  be<u32> leafRecord;  // +228

  inline static constexpr u32 kRecordSize = 68;
  inline static constexpr u32 kUpdateAddress = 0x824D8CF0;
  inline static constexpr u32 kRecordChild = 40;
  inline static constexpr u32 kRecordTake = 60;
  inline static constexpr u32 kRecordKeepSearching = 64;
  // guest 0x824D8C38
  static u32 Construct(u32 node, u8 variant, u8 facing);
  static void Update(u32 node, f32 dt);
};
static_assert(sizeof(VariantObjectKind0) == 232);

// The lowering field: lowers the level at +108 of the placed and roaming
// nodes around it to (1 − s) + s·weight.
struct VariantObjectKind1 {
  TypeNodeVariant base;
  be<u32> leafRecord;  // +228

  inline static constexpr u32 kRecordSize = 44;
  inline static constexpr u32 kUpdateAddress = 0x824D8F58;
  inline static constexpr u32 kRecordWeight = 40;
  static u32 Construct(u32 node, u8 variant, u8 facing);
  static void Update(u32 node, f32 dt);
};
static_assert(sizeof(VariantObjectKind1) == 232);

// The timed toggle: fades its level (ownValue) in while its on-timer
// (reachValue) is not below zero, counting the timer down only at the full
// level, then fades out; tells the sink when it switches on (17) and off
// (18), last reported in ownByte; passive while the level is low.
struct VariantObjectKind2 {
  TypeNodeVariant base;
  be<u32> leafRecord;  // +228
  be<f32> reachValue;  // +232: NodeDefaultReach at construction
  be<f32> ownValue;    // +236
  u8 ownByte;          // +240
  u8 pad241[3];

  inline static constexpr u32 kRecordSize = 48;
  inline static constexpr u32 kUpdateAddress = 0x824D9148;
  inline static constexpr u32 kRecordFadeIn = 40;
  inline static constexpr u32 kRecordFadeOut = 44;
  static u32 Construct(u32 node, u8 variant);
  static void Update(u32 node, f32 dt);
};
static_assert(sizeof(VariantObjectKind2) == 244);

// The raising field: raises the level at +104 of the placed nodes around it
// of leaf class 0 to at least its record's value.
struct VariantObjectKind3 {
  TypeNodeVariant base;
  be<u32> leafRecord;  // +228

  inline static constexpr u32 kRecordSize = 44;
  inline static constexpr u32 kUpdateAddress = 0x824D68A0;
  inline static constexpr u32 kRecordRaiseValue = 40;
  static u32 Construct(u32 node, u8 variant, u8 facing);
  static void Update(u32 node, f32 dt);
};
static_assert(sizeof(VariantObjectKind3) == 232);

namespace TypeNode {
// Frees the name block the node owns, once (node_links.cpp).
void FreeBuffer(u32 node);
// guest 0x82137848: the heading wrap of the turning leaves, which blends
// nothing despite its name: the angle brought into [0, period) by whole
// periods of kLeafHeadingPeriod (leaf_updates.cpp).
f32 BlendVectors(f32 angle);
// 1 for a roaming node that has begun entering an exit.
inline u32 IsEntering(u32 node) { return Translate<TypeNodeVariant>(node)->entryProgress > FamilyZero ? 1u : 0u; }
}  // namespace TypeNode

template <typename T>
T& NodeAs(u32 node) {
  return *Translate<T>(node);
}
