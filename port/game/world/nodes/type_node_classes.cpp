/*
 * Builds nodes in place at a guest address the caller supplies, passing that address down to the
 * base constructor and then overwriting some of the defaults the base left, so the base call has
 * to come first. A leaf turns its variant into a record address and hands it to a binder, which
 * writes it both to the leaf's own word and to the fields of the shared levels, so code for those
 * levels finds the data without knowing the leaf class. Nodes keep addresses, not copies: two
 * nodes of the same leaf class and variant share one record. The marker-linked nodes take no
 * record; they hold a counted marker reference, which their destructor gives back.
 */
#include "port/game/world/nodes/type_node_classes.h"

#include "platform/crt/crt_random.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/type_node_members.h"

namespace {

TypeNodeClassTables& Tables() { return TypeNodeClassTableWords(); }

// The record of `variant` in a class's table of two, or 0 when it has none.
template <size_t N>
u32 RecordOf(const u8 (&table)[N], u8 variant) {
  // The record size comes from the table's byte size, so the table must be passed as an array.
  // ParamObjectKind0's 144 bytes for two records give 72.
  constexpr u32 kSize = N / kRecordsPerClass;
  // World files and spawners pass variants the tables may not hold; a record
  // past the table's end would bind the node to whatever follows it.
  if (!GuestCheck(variant < kRecordsPerClass)) {
    // Both binders take 0 as "no record" and leave the derived pointers 0 as well.
    return 0;
  }
  return RecordTableAddress(table) + kSize * variant;
}

// RecordOf divides the table size instead of asking the leaf, so these checks are what keep its
// stride equal to kRecordSize. With a table of another size, variant 1 would start in the middle
// of a record.
static_assert(sizeof(NodeRecordTables::paramObjectKind0) == kRecordsPerClass * ParamObjectKind0::kRecordSize);
static_assert(sizeof(NodeRecordTables::paramObjectKind1) == kRecordsPerClass * ParamObjectKind1::kRecordSize);
static_assert(sizeof(NodeRecordTables::paramObjectKind2) == kRecordsPerClass * ParamObjectKind2::kRecordSize);
static_assert(sizeof(NodeRecordTables::paramObjectKind3) == kRecordsPerClass * ParamObjectKind3::kRecordSize);
static_assert(sizeof(NodeRecordTables::variantObjectKind0) == kRecordsPerClass * VariantObjectKind0::kRecordSize);
static_assert(sizeof(NodeRecordTables::variantObjectKind1) == kRecordsPerClass * VariantObjectKind1::kRecordSize);
static_assert(sizeof(NodeRecordTables::variantObjectKind2) == kRecordsPerClass * VariantObjectKind2::kRecordSize);
static_assert(sizeof(NodeRecordTables::variantObjectKind3) == kRecordsPerClass * VariantObjectKind3::kRecordSize);

// Every placed leaf keeps its record word right after the TypeNodeBase
// part, every roaming leaf right after the TypeNodeVariant part.
static_assert(offsetof(ParamObjectKind0, classRecord) == sizeof(TypeNodeBase));
static_assert(offsetof(ParamObjectKind1, classRecord) == sizeof(TypeNodeBase));
static_assert(offsetof(ParamObjectKind2, classRecord) == sizeof(TypeNodeBase));
static_assert(offsetof(ParamObjectKind3, classRecord) == sizeof(TypeNodeBase));
static_assert(offsetof(VariantObjectKind0, leafRecord) == sizeof(TypeNodeVariant));
static_assert(offsetof(VariantObjectKind1, leafRecord) == sizeof(TypeNodeVariant));
static_assert(offsetof(VariantObjectKind2, leafRecord) == sizeof(TypeNodeVariant));
static_assert(offsetof(VariantObjectKind3, leafRecord) == sizeof(TypeNodeVariant));

// The placed leaves: `classRecord` and `record` at the record, `subParams`
// at its timing part (none for offset 0).
void BindPlacedRecord(u32 node, u32 class_record, u32 sub_offset) {
  TypeNodeBase& base = NodeAs<TypeNodeBase>(node);
  // The four placed leaves are separate types, so the word is stored by offset; the assertions
  // above tie that offset, 128, to classRecord in each of them.
  Store<u32>(node + sizeof(TypeNodeBase), class_record);
  base.mid.record = class_record;
  // Without the test, a missing record with offset 40 would yield the address 40, which no longer
  // reads as "none". When it is skipped, subParams keeps the 0 from TypeNodeBase::Construct.
  if (class_record != 0 && sub_offset != 0) {
    base.subParams = class_record + sub_offset;
  }
}

// The roaming leaves: `leafRecord` and `variantRecord` at the record,
// `record` at its search part.
void BindRoamingRecord(u32 node, u32 leaf_record) {
  TypeNodeVariant& variant = NodeAs<TypeNodeVariant>(node);
  Store<u32>(node + sizeof(TypeNodeVariant), leaf_record);
  variant.variantRecord = leaf_record;
  // The search radius and body radius are read at +0 and +8 of this pointer, so they lie at +20
  // and +28 of the leaf record. For variant 1 of VariantObjectKind0 the leaf record starts 68
  // bytes into the table and the search part 88 bytes in.
  variant.mid.record = leaf_record != 0 ? leaf_record + 20 : 0;
}

// Replaces both values drawn by TypeNodeVariant::Construct, so it has to run after it. Any nonzero
// facing counts as set: 1 and 5 both give 0x40.
void SetFacingSense(u32 node, u8 facing) {
  TypeNodeVariant& variant = NodeAs<TypeNodeVariant>(node);
  variant.preferredSense = facing != 0 ? 0x40 : 0;
  variant.fixedSpin = 0;
}

}  // namespace

// --- Kinds 0 and 1

u32 MarkerLinkedNode::Construct(u32 node, u8 style) {
  TypeNode::Construct(node);
  MarkerLinkedNode& n = NodeAs<MarkerLinkedNode>(node);
  n.root.classTable = Tables().markerLinkedNode;
  n.style = style;
  n.styleByte = 0;
  n.ownValue = FamilyZero;
  // The destructor releases this reference, so it must be a valid empty one even if no marker is
  // ever linked.
  RefPtr::InitNull(node + offsetof(MarkerLinkedNode, marker));
  return node;
}

u32 MarkerLinkedNode::DeletingDestructor(u32 node, u32 flags) {
  TypeNodeDestructors::OneReferenceBody(node);  // the marker at +80
  TypeNode::DestructBody(node);
  // Comes last because it may free the node, and both bodies above still work on its memory.
  return FinishDeletingDestructor(node, flags);
}

u32 MeterGaugeNode::Construct(u32 node) {
  MarkerLinkedNode::Construct(node, kStyle);
  MeterGaugeNode& n = NodeAs<MeterGaugeNode>(node);
  n.base.root.classTable = Tables().meterGaugeNode;
  // gaugeFrom, gaugeTo and gaugeRate are not written here; they hold their values only once
  // ReadFromStream has run.
  n.gaugeValue = FamilyZero;
  n.gaugeTarget = FamilyZero;
  n.gaugeTime = FamilyZero;
  n.gaugeSpeed = FamilyZero;
  return node;
}

u32 MeterGaugeNode::DeletingDestructor(u32 node, u32 flags) {
  // The gauge adds nothing but floats to the linked node, so there is nothing more to release.
  return MarkerLinkedNode::DeletingDestructor(node, flags);
}

// --- Levels

u32 TypeNodeMid::Construct(u32 node, u8 kind_index, u8 variant) {
  TypeNode::Construct(node);
  TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
  n.root.classTable = Tables().mid;
  RefPtr::InitNull(node + offsetof(TypeNodeMid, sourceLink));
  RefPtr::InitNull(node + offsetof(TypeNodeMid, childLink));
  n.kindIndex = kind_index;
  n.variant = variant;
  n.auxValue = FamilyZero;
  n.activeTimer = NodeDefaultReach();
  n.active = 0;
  n.mobile = 0;
  n.record = 0;
  n.speedScale = FamilyOne;
  // One is the unlowered level: the lowering fields bring it to (1 − s) + s·weight, which is one
  // at strength 0.
  n.speedTarget = FamilyOne;
  n.passive = 0;
  n.slowed = 0;
  n.guarded = 0;
  n.slowedLastFrame = 0;
  n.activeRamp = FamilyZero;
  n.slowRamp = FamilyZero;
  return node;
}

u32 TypeNodeBase::Construct(u32 node, u32 kind_index, u8 variant) {
  TypeNodeMid::Construct(node, static_cast<u8>(kind_index), variant);
  TypeNodeBase& n = NodeAs<TypeNodeBase>(node);
  n.mid.root.classTable = Tables().base;
  // The level below writes no kind, so the node carries the root's until this line.
  n.mid.root.kind = kKind;
  n.mid.mobile = 0;
  n.gate = FamilyZero;
  n.subParams = 0;
  n.occupiesCell = 0;
  return node;
}

u32 TypeNodeVariant::Construct(u32 node, u32 kind_index, u8 variant) {
  TypeNodeMid::Construct(node, static_cast<u8>(kind_index), variant);
  TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);
  n.mid.root.classTable = Tables().variant;
  n.mid.root.kind = kKind;
  n.route.routeMark = 0xFF;
  n.route.cellA = -1;
  n.route.cellB = -1;
  n.route.routeWord = -1;
  // The order of the two draws is fixed: consecutive nodes follow the
  // generator's sequence.
  n.preferredSense = static_cast<u8>(crt::rand() & 0x40);
  n.currentSense = 0;
  // Every roaming leaf overwrites both drawn values, yet the draws must stay: dropping one would
  // shift each later result of the shared generator.
  n.fixedSpin = static_cast<u8>(crt::rand() & 1);
  n.sheltered = 1;
  // Overrides the 0 that TypeNodeMid::Construct has just stored.
  n.mid.mobile = 1;
  // Zero would not do as a default here, since directions count from 0.
  n.pendingDirection = 0xFF;
  n.turnCell = -1;
  n.sideCell = -1;
  n.nextCell = -1;
  n.currentMove.toCell = -1;
  // firstStep and secondStep are left unwritten, so this count must be checked before either is
  // read.
  n.plannedCount = 0;
  n.aimX = FamilyZero;
  n.aimY = FamilyZero;
  // VariantObjectKind0 rests while this is above zero, so a fresh one starts at rest.
  n.vitality = FamilyOne;
  n.fadeIn = FamilyZero;
  n.entryProgress = FamilyZero;
  n.idleTime = FamilyZero;
  n.boostRamp = FamilyZero;
  n.turnRate = FamilyZero;
  n.spinAngle = FamilyZero;
  n.variantRecord = 0;
  n.cellListNext = 0;
  n.stepMark = 0;
  n.entryAnnounced = 0;
  n.senseCheckPending = 0;
  n.sideTurnEnabled = 0;
  n.cellChanged = 0;
  n.turnLeft = 0;
  n.sideDirection = 0;
  n.plannedDir = 0;
  return node;
}

// --- Placed leaves

u32 ParamObjectKind0::Construct(u32 node, u8 variant) {
  TypeNodeBase::Construct(node, 0, variant);
  ParamObjectKind0& n = NodeAs<ParamObjectKind0>(node);
  n.base.mid.root.classTable = Tables().paramObject[0];
  // For variant 1 the record lies at table + 72 and its timing part at table + 112.
  BindPlacedRecord(node, RecordOf(RecordTables().paramObjectKind0, variant), 40);
  n.ownValue = FamilyZero;
  return node;
}
GUEST_FUNCTION(0x824D6C40, ParamObjectKind0::Construct);

u32 ParamObjectKind1::Construct(u32 node, u8 variant) {
  TypeNodeBase::Construct(node, 1, variant);
  NodeAs<ParamObjectKind1>(node).base.mid.root.classTable = Tables().paramObject[1];
  BindPlacedRecord(node, RecordOf(RecordTables().paramObjectKind1, variant), 20);
  return node;
}

u32 ParamObjectKind2::Construct(u32 node, u8 variant) {
  TypeNodeBase::Construct(node, 2, variant);
  ParamObjectKind2& n = NodeAs<ParamObjectKind2>(node);
  n.base.mid.root.classTable = Tables().paramObject[2];
  BindPlacedRecord(node, RecordOf(RecordTables().paramObjectKind2, variant), 20);
  n.timer = FamilyOne;
  return node;
}
GUEST_FUNCTION(0x824C8988, ParamObjectKind2::Construct);

u32 ParamObjectKind3::Construct(u32 node, u8 variant) {
  TypeNodeBase::Construct(node, 3, variant);
  ParamObjectKind3& n = NodeAs<ParamObjectKind3>(node);
  n.base.mid.root.classTable = Tables().paramObject[3];
  // These 20-byte records have no timing part. With offset 0 subParams stays 0, and StepTimer then
  // answers 1 without moving the gate.
  BindPlacedRecord(node, RecordOf(RecordTables().paramObjectKind3, variant), 0);
  n.base.mid.passive = 1;
  n.extraPresent = 0;
  for (auto& word : n.extraWords) {
    word = 0;
  }
  // The seven words cover +152 to +179, among them the countdown at +172 and the count at +176, so
  // a new spawner starts with no components counted.
  for (auto& word : n.furtherWords) {
    word = 0;  // the floats among them are zero too
  }
  return node;
}

// --- Roaming leaves

u32 VariantObjectKind0::Construct(u32 node, u8 variant, u8 facing) {
  TypeNodeVariant::Construct(node, 0, variant);
  NodeAs<VariantObjectKind0>(node).base.mid.root.classTable = Tables().variantObject[0];
  BindRoamingRecord(node, RecordOf(RecordTables().variantObjectKind0, variant));
  SetFacingSense(node, facing);
  return node;
}
GUEST_FUNCTION(0x824D8C38, VariantObjectKind0::Construct);

u32 VariantObjectKind1::Construct(u32 node, u8 variant, u8 facing) {
  TypeNodeVariant::Construct(node, 1, variant);
  NodeAs<VariantObjectKind1>(node).base.mid.root.classTable = Tables().variantObject[1];
  BindRoamingRecord(node, RecordOf(RecordTables().variantObjectKind1, variant));
  SetFacingSense(node, facing);
  return node;
}

u32 VariantObjectKind2::Construct(u32 node, u8 variant) {
  TypeNodeVariant::Construct(node, 2, variant);
  VariantObjectKind2& n = NodeAs<VariantObjectKind2>(node);
  n.base.mid.root.classTable = Tables().variantObject[2];
  BindRoamingRecord(node, RecordOf(RecordTables().variantObjectKind2, variant));
  // This leaf takes no facing, so it fixes both values itself, with fixedSpin at 1 where
  // SetFacingSense gives the other roaming leaves 0.
  n.base.preferredSense = 0;
  n.base.fixedSpin = 1;
  // Matches the level of zero set below: the toggle is passive while its level is low.
  n.base.mid.passive = 1;
  n.reachValue = NodeDefaultReach();
  n.ownValue = FamilyZero;
  n.ownByte = 0;
  return node;
}

u32 VariantObjectKind3::Construct(u32 node, u8 variant, u8 facing) {
  TypeNodeVariant::Construct(node, 3, variant);
  VariantObjectKind3& n = NodeAs<VariantObjectKind3>(node);
  n.base.mid.root.classTable = Tables().variantObject[3];
  BindRoamingRecord(node, RecordOf(RecordTables().variantObjectKind3, variant));
  SetFacingSense(node, facing);
  // Has to follow the base constructor, which clears the flag; no other leaf constructor sets it.
  n.base.mid.guarded = 1;
  return node;
}
