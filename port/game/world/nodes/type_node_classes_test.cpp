/*
 * Checks the node classes from the outside: where their fields lie, what their constructors write,
 * which class tables and records they take, and how references fall away when a node dies. The
 * main constructor test fills a block with a known pattern, builds a node in it and compares it
 * with a field list put together from root, mid, and base or variant parts, as the classes are
 * layered. Roaming nodes take two random draws while they are built, so the tests on them rely on
 * a known generator state and often judge the number of draws by the value that comes next.
 */
#include "port/game/world/nodes/type_node_classes.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/guest_thread.h"
#include "platform/crt/crt_random.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_link.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/generated/default/port_addresses.h"

namespace {

using node_test::kTrapText;
using node_test::operator+;
using node_test::NodeTest;
using node_test::ScopedLogCapture;

// --- Layout

TEST(TypeNodeLayoutTest, RecordsHaveTheSizesAndOffsetsOtherCodeReads) {
  struct Row {
    const char* what;
    size_t actual;
    size_t expected;
  };
  // The expected numbers are written out, so a field that grows or moves fails here even when the
  // struct still agrees with itself. The last group compares two declared offsets instead:
  // childLink must sit at 112 and also where kFirstHeldSlotOffset points, or a destructor would
  // take some other word for a reference.
  const Row rows[] = {
      // Sizes.
      {"TypeNodeRoot", sizeof(TypeNodeRoot), 72},
      {"SpawnMarker", sizeof(SpawnMarker), 76},
      {"MarkerLinkedNode", sizeof(MarkerLinkedNode), 84},
      {"MeterGaugeNode", sizeof(MeterGaugeNode), 112},
      {"TypeNodeMid", sizeof(TypeNodeMid), 116},
      {"TypeNodeBase", sizeof(TypeNodeBase), 128},
      {"TypeNodeVariant", sizeof(TypeNodeVariant), 228},
      {"ParamObjectKind0", sizeof(ParamObjectKind0), 136},
      {"ParamObjectKind1", sizeof(ParamObjectKind1), 132},
      {"ParamObjectKind2", sizeof(ParamObjectKind2), 136},
      {"ParamObjectKind3", sizeof(ParamObjectKind3), 180},
      {"VariantObjectKind0", sizeof(VariantObjectKind0), 232},
      {"VariantObjectKind1", sizeof(VariantObjectKind1), 232},
      {"VariantObjectKind2", sizeof(VariantObjectKind2), 244},
      {"VariantObjectKind3", sizeof(VariantObjectKind3), 232},
      {"TypeNodeLink", sizeof(TypeNodeLink), 124},
      {"HexGrid", sizeof(HexGrid), 128},
      {"TypeNodeSet", sizeof(TypeNodeSet), 552},
      {"RouteField", sizeof(RouteField), 24},
      {"RouteSolver (eleven words)", sizeof(RouteSolver), 44},
      {"NeighbourEntry", sizeof(NeighbourEntry), 12},
      {"PairBlock", sizeof(PairBlock), 24},
      // The set's words that scene objects and the game mode read.
      {"set elapsed", offsetof(TypeNodeSet, elapsed), 292},
      {"set eventSink", offsetof(TypeNodeSet, eventSink), 296},
      {"set cellFlags", offsetof(TypeNodeSet, cellFlags), 300},
      {"set runState", offsetof(TypeNodeSet, runState), 304},
      {"set loadFlag", offsetof(TypeNodeSet, loadFlag), 330},
      {"set kindNodes", offsetof(TypeNodeSet, kindNodes), 344},
      {"set kindCount", offsetof(TypeNodeSet, kindCount), 376},
      {"set queryResults", offsetof(TypeNodeSet, queryResults), 452},
      {"set queryCapacity", offsetof(TypeNodeSet, queryCapacity), 456},
      // The nodes' words.
      {"root kind", offsetof(TypeNodeRoot, kind), 8},
      {"root refCount", offsetof(TypeNodeRoot, refCount), 56},
      {"root owner", offsetof(TypeNodeRoot, owner), 64},
      {"root retired", offsetof(TypeNodeRoot, retired), 68},
      {"mid sourceLink", offsetof(TypeNodeMid, sourceLink), 76},
      {"mid active", offsetof(TypeNodeMid, active), 97},
      {"mid guarded", offsetof(TypeNodeMid, guarded), 100},
      {"mid kindIndex", offsetof(TypeNodeMid, kindIndex), 102},
      {"mid activeTimer", offsetof(TypeNodeMid, activeTimer), 104},
      {"mid speedTarget", offsetof(TypeNodeMid, speedTarget), 108},
      {"mid childLink", offsetof(TypeNodeMid, childLink), 112},
      // The containers' member operations against the records they serve.
      {"latch = retired", TypeNode::kLatchOffset, offsetof(TypeNodeRoot, retired)},
      {"clear-on-construct = facing", TypeNode::kClearOnConstructOffset, offsetof(SpawnMarker, facing)},
      {"held object = link target", TypeNode::kHeldObjectOffset, offsetof(TypeNodeLink, target)},
      {"byte A = active", TypeNode::kByteAOffset, offsetof(TypeNodeMid, active)},
      {"byte B = guarded", TypeNode::kByteBOffset, offsetof(TypeNodeMid, guarded)},
      {"mode = kindIndex", TypeNode::kModeOffset, offsetof(TypeNodeMid, kindIndex)},
      {"sub-mode = variant", TypeNode::kSubModeOffset, offsetof(TypeNodeMid, variant)},
      {"limit C = activeTimer", TypeNode::kLimitCOffset, offsetof(TypeNodeMid, activeTimer)},
      {"limit A = speedTarget", TypeNode::kLimitAOffset, offsetof(TypeNodeMid, speedTarget)},
      {"threshold = vitality", TypeNode::kThresholdOffset, offsetof(TypeNodeVariant, vitality)},
      {"child slots = kindCount", TypeNode::kChildSlotsOffset, offsetof(TypeNodeSet, kindCount)},
      {"first held slot = childLink", TypeNodeDestructors::kFirstHeldSlotOffset, offsetof(TypeNodeMid, childLink)},
      {"second held slot = sourceLink", TypeNodeDestructors::kSecondHeldSlotOffset, offsetof(TypeNodeMid, sourceLink)},
      {"single held slot = marker", TypeNodeDestructors::kSingleHeldOffset, offsetof(MarkerLinkedNode, marker)},
      {"route solver queue = ring data", offsetof(TypeNodeSet, routeSearch) + offsetof(RouteSolver, queue),
       offsetof(TypeNodeSet, routeSearch) + offsetof(IndexQueue, data)},
  };
  // A mismatch doesn't stop the loop, so one run names each row that is off.
  for (const Row& row : rows) {
    EXPECT_EQ(row.actual, row.expected) << row.what;
  }
}

// --- Constructors

using node_test::ExpectFields;
using node_test::F;
using node_test::Field;
using node_test::Fields;
using node_test::kUntouched;

// What the root's constructor leaves in bytes 0 to 68, as name, offset, width and expected value.
// Classes differ here only in the table and the kind they write. Angle 0 goes with sine 0 and
// cosine 1, the three cell words and ownerIndex start as all ones instead of 0, and a new node
// starts with one reference, which its builder has to release.
Fields RootFields(u32 table, u8 kind) {
  return {{"classTable", 0, 4, table}, {"name", 4, 4, 0},          {"kind", 8, 1, kind},
          {"userWord", 12, 4, 0},      {"posX", 16, 4, F(0)},      {"posY", 20, 4, F(0)},
          {"posZ", 24, 4, F(0)},       {"angle", 28, 4, F(0)},     {"angleSin", 32, 4, F(0)},
          {"angleCos", 36, 4, F(1)},   {"radius", 40, 4, F(0.5f)}, {"cellIndex", 44, 4, ~0u},
          {"cellColumn", 48, 4, ~0u},  {"cellRow", 52, 4, ~0u},    {"refCount", 56, 4, 1},
          {"ownerIndex", 60, 4, ~0u},  {"owner", 64, 4, 0},        {"retired", 68, 1, 0}};
}

// The mid-level values that differ between classes. The defaults describe a plain node without a
// record, so a row names only what its class changes.
struct MidValues {
  u32 record = 0;
  u8 mobile = 0;
  u8 passive = 0;
  u8 guarded = 0;
  u8 kindIndex = 0;
  u8 variant = 0;
};

// Covers offsets 72 to 115. speedScale and speedTarget start at 1 and activeTimer at -1, so a
// constructor that merely zeroed this range would fail.
Fields MidFields(const MidValues& v) {
  return {{"record", 72, 4, v.record},
          {"sourceLink", 76, 4, 0},
          {"auxValue", 80, 4, F(0)},
          {"speedScale", 84, 4, F(1)},
          {"activeRamp", 88, 4, F(0)},
          {"slowRamp", 92, 4, F(0)},
          {"slowed", 96, 1, 0},
          {"active", 97, 1, 0},
          {"mobile", 98, 1, v.mobile},
          {"passive", 99, 1, v.passive},
          {"guarded", 100, 1, v.guarded},
          {"slowedLastFrame", 101, 1, 0},
          {"kindIndex", 102, 1, v.kindIndex},
          {"variant", 103, 1, v.variant},
          {"activeTimer", 104, 4, F(-1)},
          {"speedTarget", 108, 4, F(1)},
          {"childLink", 112, 4, 0}};
}

// The base part begins at 116, right behind the mid part. The variant part begins at the same
// offset, so a node's list takes one of the two, never both.
Fields BaseFields(u32 sub_params) {
  return {{"occupiesCell", 116, 1, 0}, {"gate", 120, 4, F(0)}, {"subParams", 124, 4, sub_params}};
}

// The roaming part, from 116 on. Only the record and the two bytes that come from random draws, or
// are written over them, are parameters. The rest holds for the plain roaming node and its four
// leaves alike: vitality and sheltered start at 1, pendingDirection at 0xFF, and turnCell,
// sideCell and nextCell at all ones.
Fields VariantFields(u32 variant_record, u8 preferred_sense, u8 fixed_spin) {
  return {{"variantRecord", 116, 4, variant_record},
          {"spinAngle", 120, 4, F(0)},
          {"cellListNext", 124, 4, 0},
          {"boostRamp", 128, 4, F(0)},
          {"stepMark", 132, 1, 0},
          {"fixedSpin", 133, 1, fixed_spin},
          {"sheltered", 134, 1, 1},
          {"entryAnnounced", 135, 1, 0},
          {"senseCheckPending", 136, 1, 0},
          {"sideTurnEnabled", 137, 1, 0},
          {"cellChanged", 138, 1, 0},
          {"turnLeft", 139, 1, 0},
          {"preferredSense", 140, 1, preferred_sense},
          {"currentSense", 141, 1, 0},
          {"sideDirection", 142, 1, 0},
          {"pendingDirection", 143, 1, 0xFF},
          {"plannedDir", 144, 1, 0},
          {"plannedCount", 145, 1, 0},
          {"turnCell", 148, 4, ~0u},
          {"sideCell", 152, 4, ~0u},
          {"nextCell", 156, 4, ~0u},
          {"turnRate", 160, 4, F(0)},
          {"idleTime", 164, 4, F(0)},
          {"entryProgress", 168, 4, F(0)},
          {"fadeIn", 172, 4, F(0)},
          {"vitality", 176, 4, F(1)},
          {"route.cellA", 180, 4, ~0u},
          {"route.cellB", 184, 4, ~0u},
          {"route.routeWord", 188, 4, ~0u},
          {"route.routeMark", 192, 1, 0xFF},
          {"currentMove.toCell", 212, 4, ~0u},
          {"aimX", 220, 4, F(0)},
          {"aimY", 224, 4, F(0)}};
}

class TypeNodeClassesTest : public NodeTest {
 protected:
  // Seed 9 draws 68 and then 6151: bit 0x40 only in the first, bit 0 only
  // in the second, so swapped draws would show.
  void SeedDraws() { tol::cpu::CurrentThread()->crt_rand_state = 9; }

  // Fills the block with the kUntouched pattern, so a field the constructor skips still shows the
  // pattern instead of whatever the memory held before. Nodes that a test releases are made with
  // NewNode instead.
  u32 Fresh(u32 size) {
    u32 node = image_.Reserve(size, 16);
    tol::memory::Fill(node, kUntouched, size);
    return node;
  }
};

// The guest address of one variant's record: variant 1 in a table of 72-byte records lies 72 bytes
// in. Nothing here checks the size against the table, so it has to be the record's real size.
u32 Record(const u8* table, u32 size, u8 variant) { return RecordTableAddress(table) + size * variant; }

// The arguments decide what a row can show. Variant 1 brings the record size into the address,
// where variant 0 would hide a wrong one. 0x1205 and 0x305 show that only the low byte, 5, is kept
// as kindIndex. The flags 7, 0 and 1 show how the leaves treat zero and non-zero.
TEST_F(TypeNodeClassesTest, EveryConstructorSetsEveryFieldOfItsClass) {
  const TypeNodeClassTables& t = TypeNodeClassTableWords();
  NodeRecordTables& r = RecordTables();
  const u32 p0 = Record(r.paramObjectKind0, 72, 1);
  const u32 p1 = Record(r.paramObjectKind1, 36, 1);
  const u32 p2 = Record(r.paramObjectKind2, 44, 1);
  const u32 p3 = Record(r.paramObjectKind3, 20, 1);
  const u32 v0 = Record(r.variantObjectKind0, 68, 1);
  const u32 v1 = Record(r.variantObjectKind1, 44, 1);
  const u32 v2 = Record(r.variantObjectKind2, 48, 1);
  const u32 v3 = Record(r.variantObjectKind3, 44, 1);
  struct Row {
    const char* what;
    u32 size;
    std::function<u32(u32)> construct;
    Fields fields;
  };
  // Parameter objects keep the record's address itself in the mid part and point subParams 40
  // bytes into it for kind 0 and 20 bytes for kinds 1 and 2; kind 3 leaves subParams at 0. Variant
  // objects keep the address in variantRecord and leafRecord, while their mid-level record points
  // 20 bytes further in. The seed draws sense 0x40 and spin 1: the plain variant keeps both, kind
  // 1 with flag 0 ends with 0 and 0, and kind 2 with 0 and 1.
  const std::vector<Row> rows = {
      {"TypeNode", 72, [](u32 n) { return TypeNode::Construct(n); }, RootFields(t.root, 8)},
      {"SpawnMarker", 76, [](u32 n) { return SpawnMarker::Construct(n); },
       RootFields(t.spawnMarker, 0) + Fields{{"facing", 72, 1, 0}}},
      {"MarkerLinkedNode", 84, [](u32 n) { return MarkerLinkedNode::Construct(n, 5); },
       RootFields(t.markerLinkedNode, 8) +
           Fields{{"style", 72, 1, 5}, {"byte after style", 73, 1, 0}, {"float", 76, 4, F(0)}, {"marker", 80, 4, 0}}},
      {"MeterGaugeNode", 112, [](u32 n) { return MeterGaugeNode::Construct(n); },
       RootFields(t.meterGaugeNode, 8) + Fields{{"style", 72, 1, 2},
                                                {"byte after style", 73, 1, 0},
                                                {"float", 76, 4, F(0)},
                                                {"marker", 80, 4, 0},
                                                {"gaugeValue", 84, 4, F(0)},
                                                {"gaugeTarget", 88, 4, F(0)},
                                                {"gaugeTime", 92, 4, F(0)},
                                                {"gaugeSpeed", 96, 4, F(0)}}},
      {"TypeNodeMid", 116, [](u32 n) { return TypeNodeMid::Construct(n, 6, 9); },
       RootFields(t.mid, 8) + MidFields({.kindIndex = 6, .variant = 9})},
      {"TypeNodeBase", 128, [](u32 n) { return TypeNodeBase::Construct(n, 0x1205, 1); },
       RootFields(t.base, 2) + MidFields({.kindIndex = 5, .variant = 1}) + BaseFields(0)},
      {"TypeNodeVariant", 228, [](u32 n) { return TypeNodeVariant::Construct(n, 0x305, 1); },
       RootFields(t.variant, 3) + MidFields({.mobile = 1, .kindIndex = 5, .variant = 1}) + VariantFields(0, 0x40, 1)},
      {"ParamObjectKind0", 136, [](u32 n) { return ParamObjectKind0::Construct(n, 1); },
       RootFields(t.paramObject[0], 2) + MidFields({.record = p0, .kindIndex = 0, .variant = 1}) + BaseFields(p0 + 40) +
           Fields{{"classRecord", 128, 4, p0}, {"float", 132, 4, F(0)}}},
      {"ParamObjectKind1", 132, [](u32 n) { return ParamObjectKind1::Construct(n, 1); },
       RootFields(t.paramObject[1], 2) + MidFields({.record = p1, .kindIndex = 1, .variant = 1}) + BaseFields(p1 + 20) +
           Fields{{"classRecord", 128, 4, p1}}},
      {"ParamObjectKind2", 136, [](u32 n) { return ParamObjectKind2::Construct(n, 1); },
       RootFields(t.paramObject[2], 2) + MidFields({.record = p2, .kindIndex = 2, .variant = 1}) + BaseFields(p2 + 20) +
           Fields{{"classRecord", 128, 4, p2}, {"float", 132, 4, F(1)}}},
      {"ParamObjectKind3", 180, [](u32 n) { return ParamObjectKind3::Construct(n, 1); },
       RootFields(t.paramObject[3], 2) + MidFields({.record = p3, .passive = 1, .kindIndex = 3, .variant = 1}) +
           BaseFields(0) +
           Fields{{"classRecord", 128, 4, p3},
                  {"extraPresent", 132, 1, 0},
                  {"extraWords[0]", 136, 4, 0},
                  {"extraWords[1]", 140, 4, 0},
                  {"extraWords[2]", 144, 4, 0},
                  {"extraWords[3]", 148, 4, 0},
                  {"further[0]", 152, 4, 0},
                  {"further[1]", 156, 4, 0},
                  {"further[2]", 160, 4, 0},
                  {"further[3]", 164, 4, 0},
                  {"further[4]", 168, 4, 0},
                  {"further[5]", 172, 4, 0},
                  {"further[6]", 176, 4, 0}}},
      {"VariantObjectKind0", 232, [](u32 n) { return VariantObjectKind0::Construct(n, 1, 7); },
       RootFields(t.variantObject[0], 3) + MidFields({.record = v0 + 20, .mobile = 1, .kindIndex = 0, .variant = 1}) +
           VariantFields(v0, 0x40, 0) + Fields{{"leafRecord", 228, 4, v0}}},
      {"VariantObjectKind1", 232, [](u32 n) { return VariantObjectKind1::Construct(n, 1, 0); },
       RootFields(t.variantObject[1], 3) + MidFields({.record = v1 + 20, .mobile = 1, .kindIndex = 1, .variant = 1}) +
           VariantFields(v1, 0, 0) + Fields{{"leafRecord", 228, 4, v1}}},
      {"VariantObjectKind2", 244, [](u32 n) { return VariantObjectKind2::Construct(n, 1); },
       RootFields(t.variantObject[2], 3) +
           MidFields({.record = v2 + 20, .mobile = 1, .passive = 1, .kindIndex = 2, .variant = 1}) +
           VariantFields(v2, 0, 1) +
           Fields{{"leafRecord", 228, 4, v2}, {"reach", 232, 4, F(-1)}, {"float", 236, 4, F(0)}, {"byte", 240, 1, 0}}},
      {"VariantObjectKind3", 232, [](u32 n) { return VariantObjectKind3::Construct(n, 1, 1); },
       RootFields(t.variantObject[3], 3) +
           MidFields({.record = v3 + 20, .mobile = 1, .guarded = 1, .kindIndex = 3, .variant = 1}) +
           VariantFields(v3, 0x40, 0) + Fields{{"leafRecord", 228, 4, v3}}},
  };
  for (const Row& row : rows) {
    // Seeding again for each row gives every roaming node the same two draws, however many the
    // rows before it used up.
    SeedDraws();
    u32 node = Fresh(row.size);
    // A constructor returns the address it was given, and callers go on with that result, so it is
    // checked along with the fields.
    EXPECT_EQ(row.construct(node), node) << row.what;
    ExpectFields(node, row.size, row.fields, row.what);
  }
}

// The radius is read from a shared variable when the constructor runs, so a change made beforehand
// takes effect. 0.75 differs from the 0.5 in the field lists, and a float holds it exactly, so
// plain equality is enough.
TEST_F(TypeNodeClassesTest, TheRootReadsTheCurrentDefaultRadius) {
  NodeDefaultRadius() = 0.75f;
  u32 node = TypeNode::Construct(Fresh(72));
  EXPECT_EQ(f32{NodeRoot(node).radius}, 0.75f);
}

TEST_F(TypeNodeClassesTest, TwoRoamingNodesFollowTheGeneratorsSequence) {
  // From the generator's first state: 41, 18467, then 6334, 26500.
  u32 first = TypeNodeVariant::Construct(Fresh(216), 4, 0);
  u32 second = TypeNodeVariant::Construct(Fresh(216), 4, 0);
  // 41 is 0x29, without bit 0x40, so the first sense is 0; 18467 is odd, so the first spin is 1.
  // The second node draws 6334 (0x18BE), again without the bit, and 26500, which is even, and so
  // gets 0 and 0. Within a node the sense is drawn before the spin.
  EXPECT_EQ(NodeAs<TypeNodeVariant>(first).preferredSense, 41 & 0x40);
  EXPECT_EQ(NodeAs<TypeNodeVariant>(first).fixedSpin, 18467 & 1);
  EXPECT_EQ(NodeAs<TypeNodeVariant>(second).preferredSense, 6334 & 0x40);
  EXPECT_EQ(NodeAs<TypeNodeVariant>(second).fixedSpin, 26500 & 1);
  // Had a constructor taken one draw less, 26500 would come up here.
  EXPECT_EQ(crt::rand(), 19169) << "exactly four draws were taken";
}

// A leaf with a facing argument still runs the roaming constructor, draws included, and then
// replaces sense and spin. Leaving out the draws would keep these fields right but shift the
// random sequence for whatever draws next.
TEST_F(TypeNodeClassesTest, AFacingLeafOverwritesBothDrawsWhileTheGeneratorAdvances) {
  SeedDraws();
  // Two throwaway draws take the place of the two in a constructor. The third is what must come up
  // after one node has been built from the same seed.
  crt::rand();
  crt::rand();
  const s32 third = crt::rand();
  struct Row {
    const char* what;
    u8 facing;
    u8 sense;
  };
  // 0x80 doesn't contain bit 0x40 and still gives sense 0x40: the argument is tested for non-zero,
  // not masked.
  for (const Row& row : {Row{"facing 0", 0, 0}, Row{"facing 1", 1, 0x40}, Row{"facing 0x80", 0x80, 0x40}}) {
    SeedDraws();  // the draws alone would give sense 0x40 and spin 1
    u32 node = VariantObjectKind3::Construct(Fresh(220), 0, row.facing);
    EXPECT_EQ(NodeAs<TypeNodeVariant>(node).preferredSense, row.sense) << row.what;
    EXPECT_EQ(NodeAs<TypeNodeVariant>(node).fixedSpin, 0) << row.what;
    EXPECT_EQ(crt::rand(), third) << row.what << ": the two draws were still taken";
  }
}

// Whatever the base constructor drew (seed 1 draws 41, without bit 0x40;
// seed 9 draws 68, with it), the mirror flag alone decides the hand.
TEST_F(TypeNodeClassesTest, TheMirrorFlagAloneDecidesAWalkersHand) {
  struct Leaf {
    const char* what;
    u32 (*construct)(u32, u8, u8);
    u32 size;
  };
  const Leaf leaves[] = {{"VariantObjectKind0", &VariantObjectKind0::Construct, 220},
                         {"VariantObjectKind1", &VariantObjectKind1::Construct, 220},
                         {"VariantObjectKind3", &VariantObjectKind3::Construct, 220}};
  // Three leaves, two seeds and five flags make 30 nodes. Flag 0 under seed 9 catches a leaf that
  // keeps the drawn 0x40, and flag 1 under seed 1 catches one that leaves the bit clear because it
  // wasn't drawn.
  for (const Leaf& leaf : leaves) {
    for (u32 seed : {1u, 9u}) {
      for (u8 flag : {u8{0}, u8{1}, u8{0x40}, u8{0x80}, u8{0xFF}}) {
        tol::cpu::CurrentThread()->crt_rand_state = seed;
        const u32 node = leaf.construct(Fresh(leaf.size), 1, flag);
        EXPECT_EQ(NodeAs<TypeNodeVariant>(node).preferredSense, flag != 0 ? 0x40 : 0)
            << leaf.what << " seed " << seed << " flag " << int{flag};
        // Both seeds draw an odd second number, 18467 and 6151, so a leaf that kept its draw would
        // show spin 1.
        EXPECT_EQ(NodeAs<TypeNodeVariant>(node).fixedSpin, 0) << leaf.what << " seed " << seed;
      }
    }
  }
}

TEST_F(TypeNodeClassesTest, TwoWalkerLeavesInARowTakeFourDraws) {
  tol::cpu::CurrentThread()->crt_rand_state = 1;  // 41, 18467, 6334, 26500, then 19169
  VariantObjectKind0::Construct(Fresh(220), 0, 1);
  // This leaf takes no facing, and the field list above gives it sense 0 and spin 1 whatever was
  // drawn. It still uses two draws, because it is built on the roaming constructor like the
  // others.
  VariantObjectKind2::Construct(Fresh(232), 1);
  EXPECT_EQ(crt::rand(), 19169);
}

// The plain roaming constructor accepts a class index that has no record. Both record words then
// stay 0, so code that needs the record has to test for 0 first, as TypeNode::StepTimer does. The
// draws 68 and 6151 come through as sense 0x40 and spin 1.
TEST_F(TypeNodeClassesTest, APlainRoamingNodeOfClassSevenHasNoRecordAndKeepsItsDraws) {
  SeedDraws();
  u32 node = TypeNodeVariant::Construct(Fresh(216), 7, 1);
  const TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);
  EXPECT_EQ(n.mid.kindIndex, 7);
  EXPECT_EQ(n.mid.record, 0u);
  EXPECT_EQ(n.variantRecord, 0u);
  EXPECT_EQ(n.preferredSense, 0x40);
  EXPECT_EQ(n.fixedSpin, 1);
}

// The tables hold two records per class; a third would bind the node to
// whatever lies behind its table.
TEST_F(TypeNodeClassesTest, AVariantWithoutARecordTrapsAndBindsNothing) {
  struct Row {
    const char* what;
    u32 size;
    std::function<u32(u32)> construct;
    u32 record_offset;  // the leaf's own record word
  };
  // Variant 2 is the first one past the two records, while 3 and 63 lie further out.
  const Row rows[] = {
      {"ParamObjectKind0", 136, [](u32 n) { return ParamObjectKind0::Construct(n, 2); }, 128},
      {"ParamObjectKind3", 180, [](u32 n) { return ParamObjectKind3::Construct(n, 3); }, 128},
      {"VariantObjectKind0", 232, [](u32 n) { return VariantObjectKind0::Construct(n, 2, 1); }, 228},
      {"VariantObjectKind2", 244, [](u32 n) { return VariantObjectKind2::Construct(n, 63); }, 228},
  };
  for (const Row& row : rows) {
    // A new capture for each row keeps the trap text of an earlier row from counting for a later
    // one.
    ScopedLogCapture capture;
    // The trap doesn't end the construction: the node still comes back, and its record words can
    // be read.
    u32 node = row.construct(Fresh(row.size));
    EXPECT_TRUE(capture.Contains(kTrapText)) << row.what;
    EXPECT_EQ(Load<u32>(node + row.record_offset), 0u) << row.what;
    // In a variant object this word is normally the leaf's record plus 20. Exactly 0 shows that no
    // offset was added to a missing record; a 20 here would slip through later tests against 0.
    EXPECT_EQ(NodeAs<TypeNodeMid>(node).record, 0u) << row.what;
    // Offset 128 belongs to the parameter objects and 228 to the variant objects. The two families
    // use the bytes from 116 on differently, so each needs its own view of the node.
    if (row.record_offset == 128) {
      EXPECT_EQ(NodeAs<TypeNodeBase>(node).subParams, 0u) << row.what;
    } else {
      EXPECT_EQ(NodeAs<TypeNodeVariant>(node).variantRecord, 0u) << row.what;
    }
  }
}

// Each leaf's table reaches its own Update.
TEST_F(TypeNodeClassesTest, EveryLeafTableReachesItsOwnUpdate) {
  namespace a = orv::addr;
  // Update is reached through the class table, so a wrong entry would run another class's update
  // on this node's fields, and nothing would show it at construction.
  const TypeNodeClassTables& t = TypeNodeClassTableWords();
  const std::pair<u32, u32> rows[] = {
      {t.paramObject[0], ParamObjectKind0::kUpdateAddress},
      {t.paramObject[1], ParamObjectKind1::kUpdateAddress},
      {t.paramObject[2], ParamObjectKind2::kUpdateAddress},
      {t.paramObject[3], ParamObjectKind3::kUpdateAddress},
      {t.variantObject[0], VariantObjectKind0::kUpdateAddress},
      {t.variantObject[1], VariantObjectKind1::kUpdateAddress},
      {t.variantObject[2], VariantObjectKind2::kUpdateAddress},
      {t.variantObject[3], VariantObjectKind3::kUpdateAddress},
      {t.meterGaugeNode, a::kMeterGaugeNodeUpdate},
      {t.variant, a::kTypeNodeVariantUpdate},
  };
  for (const auto& [table, update] : rows) {
    EXPECT_EQ(Load<u32>(table + node_slot::Offset(node_slot::kUpdate)), update) << std::hex << "table " << table;
  }
}

// The seekers and the spinner, built through the constructors the image
// calls, take the tables and records the image keeps.
TEST_F(TypeNodeClassesTest, TheSeekersAndTheSpinnerTakeTheImagesTablesAndRecords) {
  struct Row {
    const char* what;
    std::function<u32(u32)> construct;  // variant 1, through the guest address
    u32 size;
    u32 recordWord;
    u32 table;
    u32 update;
    u32 record;
  };
  // Calling by guest address also shows that the constructors can be reached there. With variant
  // 1, each record lies one record past the start of its table: 72, 44 and 68 bytes. The record
  // word sits at 128 in the two 136-byte nodes and at 228 in the 232-byte one, as in the leaves
  // above.
  const Row rows[] = {
      {"TypeNodeSeeker", [](u32 n) { return GuestCall<u32>(0x824D6C40, n, 1u); }, 136, 128, 0x820EFC7C, 0x824D6CD8,
       0x8252ABA0 + 72},
      {"SpinnerNode", [](u32 n) { return GuestCall<u32>(0x824C8988, n, 1u); }, 136, 128, 0x820EFCE4, 0x824C8620,
       0x8252AC78 + 44},
      {"TypeNodeFixedSeeker", [](u32 n) { return GuestCall<u32>(0x824D8C38, n, 1u, 0u); }, 232, 228, 0x820EFE30,
       0x824D8CF0, 0x8252ACF8 + 68},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const u32 node = NewNode(row.size);
    // An assertion that ends the test, because the checks below read through node and would tell
    // nothing if the constructor had returned something else.
    ASSERT_EQ(row.construct(node), node);
    EXPECT_EQ(NodeRoot(node).classTable, row.table);
    EXPECT_EQ(Load<u32>(row.table + node_slot::Offset(node_slot::kUpdate)), row.update);
    // The table entry shows where a virtual call would go; this lookup shows that a function is
    // registered at that address.
    EXPECT_NE(tol::runtime::LookupFunction(row.update), nullptr) << "the update is reached at its address";
    EXPECT_EQ(Load<u32>(node + row.recordWord), row.record);
  }
}

// --- Destruction

TEST_F(TypeNodeClassesTest, DeletingDestructorsReleaseTheHeldReferencesAndFreeTheNode) {
  // Taken before the first node is made, so the comparison at the end covers all three.
  const auto before = node_test::AllocatorUse();
  u32 marker = SpawnMarker::Construct(NewNode(sizeof(SpawnMarker)));
  u32 linked = MarkerLinkedNode::Construct(NewNode(sizeof(MarkerLinkedNode)), 0);
  // marker starts with one reference, rises to 2 here and to 3 with the leaf's childLink. linked
  // goes from 1 to 2 with the leaf's sourceLink.
  RefPtr::Reset(linked + offsetof(MarkerLinkedNode, marker), marker);
  u32 leaf = ParamObjectKind2::Construct(NewNode(sizeof(ParamObjectKind2)), 0);
  RefPtr::Reset(leaf + offsetof(TypeNodeMid, sourceLink), linked);
  RefPtr::Reset(leaf + offsetof(TypeNodeMid, childLink), marker);
  // The test now gives up its own references. marker is left with 2, held by linked and the leaf,
  // and linked with 1, held by the leaf, so the leaf alone keeps the other two alive.
  RefCountedObject::Release(marker);
  RefCountedObject::Release(linked);
  EXPECT_EQ(NodeRoot(marker).refCount, 2);
  // The leaf falls from 1 to 0. Its destructor brings marker down to 1 through childLink and
  // linked to 0 through sourceLink; linked then lets go of marker, which reaches 0 too. A
  // forgotten slot would leave a node allocated and the two figures unequal.
  RefCountedObject::Release(leaf);  // takes the linked node and then the marker with it
  EXPECT_EQ(node_test::AllocatorUse(), before) << "every node was freed";
}

}  // namespace
