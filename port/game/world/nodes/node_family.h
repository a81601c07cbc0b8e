#pragma once

// What the node family takes from the game image: its float constants, its
// writable tuning words, the class tables of its classes and the per-class
// record tables that bind a leaf to its tuning. Where the image's own values
// are not known the values here are the port's; the image replaces them
// once it supplies them.

#include <array>
#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// ---------------------------------------------------------------------------
// Float constants of the game image.

// The family's zero and one.
inline constexpr f32 FamilyZero = 0.0f;
inline constexpr f32 FamilyOne = 1.0f;
inline constexpr f32 FullTurn = 6.28318548f;
// Turns a rand() draw (below 2^15) into a fraction of a turn.
inline constexpr f32 RandomUnitScale = 1.0f / 32768.0f;
// One twelfth of a turn: node directions count twelfths.
inline constexpr f32 DirectionAngleStep = FullTurn / 12.0f;
// Unit rows; columns a hexagon's width apart.
inline constexpr f32 GridColumnStep = 0.8660254f;
inline constexpr f32 GridOriginX = 0.5f;
// Added to the x of the last column to reach the grid's right edge.
inline constexpr f32 GridEdgePad = 1.0f;
// Where column 0 begins along x, for finding the cell under a point: half
// the centre offset, so that each column's straight part is centred on its
// cells' centres and the slanted bands between columns are split evenly.
inline constexpr f32 ColumnOrigin = GridOriginX / 2.0f;
// Added to the row position before its fraction is taken in the slanted
// bands: a whole row, which keeps the fraction of the first row's upper
// half from turning negative.
inline constexpr f32 RowPhase = 1.0f;

// ---------------------------------------------------------------------------
// Tuning words: game data the family reads where it is, at its current value.

struct NodeFamilyWords {
  be<f32> defaultRadius;  // +0: NodeDefaultRadius
  be<f32> defaultReach;   // +4: NodeDefaultReach
  // The roaming nodes' update.
  be<f32> fadeInDuration;         // +8
  be<f32> entryDuration;          // +12
  be<f32> idleGrace;              // +16: not above zero, no idle time is counted
  be<f32> vitalityDrainDuration;  // +20
  // The world's meter and its gauge.
  be<f32> defaultMeterLimit;  // +24
  be<f32> meterFractionHigh;  // +28: code 34 at or above this share of the limit
  be<f32> meterFractionLow;   // +32: code 33
  be<f32> gaugeRangeRate;     // +36: share of the gauge's range a move covers per unit of time
  // The set's removal ticker and closing delays; the two switches count
  // when they differ from zero.
  be<f32> kind2RemovalRate;         // +40
  be<f32> kind3RemovalRate;         // +44
  be<f32> meterFullRemovalEnabled;  // +48
  be<f32> meterFullRemovalDelay;    // +52
  be<f32> meterFullFinishDelay;     // +56
  be<f32> timeUpRemovalEnabled;     // +60
  be<f32> timeUpRemovalDelay;       // +64
  be<f32> timeUpFinishDelay;        // +68
  // The state step of every node with behaviour: changes per unit of time.
  be<f32> speedApproachRate;  // +72
  be<f32> slowRampRate;       // +76
  be<f32> activeRampRate;     // +80
  // The walkers' movement. The three-slot words are read by turn size.
  be<f32> startSlack[3];     // +84
  be<f32> maxRadius[3];      // +96
  be<f32> turnSpeed[3];      // +108: turns per unit of time
  be<f32> sideOffset[3];     // +120: turn sizes 1 to 3
  be<f32> nearDistance;      // +132
  be<f32> lateralDeadZone;   // +136
  be<f32> turnRateDecay;     // +140: turns per unit of time
  be<f32> aimSmoothing;      // +144: share of the last aim point kept
  be<f32> boostRate;         // +148
  be<f32> boostSpeedFactor;  // +152
  be<f32> edgeBlend;         // +156
  be<f32> startScale;        // +160
};
static_assert(sizeof(NodeFamilyWords) == 164);
static_assert(offsetof(NodeFamilyWords, speedApproachRate) == 72 && offsetof(NodeFamilyWords, startScale) == 160);
static_assert(std::is_trivially_copyable_v<NodeFamilyWords>);

NodeFamilyWords& FamilyWords();
// The radius of a new node and the y offset of even grid columns (0.5).
inline be<f32>& NodeDefaultRadius() { return FamilyWords().defaultRadius; }
// A stopped timer (-1): the start of every node's active timer and of a
// set's removal ticker.
inline be<f32>& NodeDefaultReach() { return FamilyWords().defaultReach; }
inline be<f32>& FadeInDuration() { return FamilyWords().fadeInDuration; }
inline be<f32>& EntryDuration() { return FamilyWords().entryDuration; }
inline be<f32>& IdleGrace() { return FamilyWords().idleGrace; }
inline be<f32>& VitalityDrainDuration() { return FamilyWords().vitalityDrainDuration; }
inline be<f32>& DefaultMeterLimit() { return FamilyWords().defaultMeterLimit; }
inline be<f32>& MeterFractionHigh() { return FamilyWords().meterFractionHigh; }
inline be<f32>& MeterFractionLow() { return FamilyWords().meterFractionLow; }
inline be<f32>& GaugeRangeRate() { return FamilyWords().gaugeRangeRate; }
inline be<f32>& Kind2RemovalRate() { return FamilyWords().kind2RemovalRate; }
inline be<f32>& Kind3RemovalRate() { return FamilyWords().kind3RemovalRate; }
inline be<f32>& MeterFullRemovalEnabled() { return FamilyWords().meterFullRemovalEnabled; }
inline be<f32>& MeterFullRemovalDelay() { return FamilyWords().meterFullRemovalDelay; }
inline be<f32>& MeterFullFinishDelay() { return FamilyWords().meterFullFinishDelay; }
inline be<f32>& TimeUpRemovalEnabled() { return FamilyWords().timeUpRemovalEnabled; }
inline be<f32>& TimeUpRemovalDelay() { return FamilyWords().timeUpRemovalDelay; }
inline be<f32>& TimeUpFinishDelay() { return FamilyWords().timeUpFinishDelay; }
inline be<f32>& SpeedApproachRate() { return FamilyWords().speedApproachRate; }
inline be<f32>& SlowRampRate() { return FamilyWords().slowRampRate; }
inline be<f32>& ActiveRampRate() { return FamilyWords().activeRampRate; }
// The reload of a node's active timer is the stopped-timer word: with its
// value below zero a node never becomes active by itself.
inline be<f32>& ActivePeriod() { return NodeDefaultReach(); }

// The walkers' movement words.
inline be<f32>& StartSlack(u32 slot) { return FamilyWords().startSlack[slot]; }
inline be<f32>& MaxRadius(u32 slot) { return FamilyWords().maxRadius[slot]; }
inline be<f32>& TurnSpeed(u32 slot) { return FamilyWords().turnSpeed[slot]; }
inline be<f32>& SideOffset(u32 slot) { return FamilyWords().sideOffset[slot]; }
inline be<f32>& NearDistance() { return FamilyWords().nearDistance; }
inline be<f32>& LateralDeadZone() { return FamilyWords().lateralDeadZone; }
inline be<f32>& TurnRateDecay() { return FamilyWords().turnRateDecay; }
inline be<f32>& AimSmoothing() { return FamilyWords().aimSmoothing; }
inline be<f32>& BoostRate() { return FamilyWords().boostRate; }
inline be<f32>& BoostSpeedFactor() { return FamilyWords().boostSpeedFactor; }
inline be<f32>& EdgeBlend() { return FamilyWords().edgeBlend; }
inline be<f32>& StartScale() { return FamilyWords().startScale; }

// Image constants of the walkers. A source stays linked within its and the
// node's ranges times LinkRangeFactor. ConeLimit is the largest turn step
// whose cosine bounds the aim cone, and the offset that brings the heading
// of direction 0 (three quarters of a turn) to a whole number of sixths;
// DirectionsPerAngle turns an angle into sixths of a turn.
inline constexpr f32 LinkRangeFactor = 1.0f;
inline constexpr f32 ConeLimit = FullTurn / 4.0f;
inline constexpr f32 DirectionsPerAngle = 6.0f / FullTurn;

// The meter gauge's easing curve: it starts at the current value and speed
// and ends at the target at rest for exactly this pair.
inline constexpr f32 GaugeCurveA = 2.0f;
inline constexpr f32 GaugeCurveB = 3.0f;
// The same image word as GaugeCurveA.
inline constexpr f32 VitalityRefillRate = GaugeCurveA;

// The roaming nodes' turn tables, indexed by a direction relative to the
// heading (0 straight on, then clockwise): the signed sixths of a turn a
// step costs, and a cost that rises with the size of the turn.
inline constexpr std::array<s8, 6> TurnAngleTable = {0, 1, 2, 3, -2, -1};
inline constexpr std::array<u8, 6> TurnCostTable = {0, 1, 2, 3, 2, 1};

// ---------------------------------------------------------------------------
// Class tables. Every class of the family has a table of these slots.

namespace node_slot {
inline constexpr u32 kOnAreaValue = 0;
inline constexpr u32 kUpdate = 1;
inline constexpr u32 kNeedsVisitOnRetire = 2;
inline constexpr u32 kReadFromStream = 3;
inline constexpr u32 kReleaseResources = 4;
inline constexpr u32 kDeletingDestructor = 5;
inline constexpr u32 kOnDetached = 6;
inline constexpr u32 kOnPlaced = 7;
inline constexpr u32 kRetire = 8;
inline constexpr u32 kAcceptsSeeker = 9;
inline constexpr u32 kSetSource = 10;
inline constexpr u32 kOnActivate = 11;
inline constexpr u32 kOnDeactivate = 12;
inline constexpr u32 kCount = 13;

// The byte offset of a slot in its table.
constexpr u32 Offset(u32 slot) { return slot * 4; }
}  // namespace node_slot

using NodeClassTable = std::array<be<u32>, node_slot::kCount>;

// The table address every constructor stores, by class. Each word starts at
// the table the port builds; a test may point one at a table of its own.
struct TypeNodeClassTables {
  be<u32> root;
  be<u32> spawnMarker;
  be<u32> markerLinkedNode;
  be<u32> meterGaugeNode;
  be<u32> mid;
  be<u32> base;
  be<u32> variant;
  be<u32> paramObject[4];    // ParamObjectKind0..3
  be<u32> variantObject[4];  // VariantObjectKind0..3
  be<u32> link;
};
static_assert(sizeof(TypeNodeClassTables) == 64);
static_assert(std::is_trivially_copyable_v<TypeNodeClassTables>);

TypeNodeClassTables& TypeNodeClassTableWords();

// ---------------------------------------------------------------------------
// Per-class record tables: two records per leaf class, packed at the class's
// record size, read in place through the pointers a node keeps. The image
// keeps them in this order from 0x8252ABA0: the seeker's there, the
// spinner's at 0x8252AC78 and the fixed seeker's at 0x8252ACF8 (the others
// lie between and after them as packed, and the attached components'
// records follow at 0x8252AE90).

inline constexpr u32 kRecordsPerClass = 2;
inline constexpr u32 kNodeRecordTablesAddress = 0x8252ABA0;

struct NodeRecordTables {
  u8 paramObjectKind0[kRecordsPerClass * 72];
  u8 paramObjectKind1[kRecordsPerClass * 36];
  u8 paramObjectKind2[kRecordsPerClass * 44];
  u8 paramObjectKind3[kRecordsPerClass * 20];
  u8 variantObjectKind0[kRecordsPerClass * 68];
  u8 variantObjectKind1[kRecordsPerClass * 44];
  u8 variantObjectKind2[kRecordsPerClass * 48];
  u8 variantObjectKind3[kRecordsPerClass * 44];
};
static_assert(std::is_trivially_copyable_v<NodeRecordTables>);
static_assert(offsetof(NodeRecordTables, paramObjectKind2) == 0x8252AC78 - kNodeRecordTablesAddress);
static_assert(offsetof(NodeRecordTables, variantObjectKind0) == 0x8252ACF8 - kNodeRecordTablesAddress);
static_assert(sizeof(NodeRecordTables) == 0x8252AE90 - kNodeRecordTablesAddress);

NodeRecordTables& RecordTables();
// The guest address of a table of RecordTables().
inline u32 RecordTableAddress(const u8* table) { return tol::memory::HostToGuest(table); }
