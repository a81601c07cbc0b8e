/*
 * Tests how an attached component is constructed, holds and releases a node, judges targets and is
 * created into a node set. The tests build raw guest memory through image_ and check many fields
 * by byte offset, so these offsets must change together with the class layouts. Fresh components
 * are filled with a marker pattern, which tells a cleared field from one never written. Nodes and
 * sinks get a recording class table, so a destruction or a notification shows up as a recorded
 * call.
 */
#include "port/game/world/match/attached_component.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "kit/core/function_table.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/world/nodes/type_node_set.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::GuardedInput;
using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

constexpr f32 kLimit = 2.0f;
// Filler for fresh components. A word that still reads this after Construct was not written, which
// a zero fill could not show.
constexpr u32 kUnwritten = 0xCDCDCDCD;

class AttachedComponentTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The limit is read from a fixed guest address, so it must be in the image before a test calls
    // Construct.
    image_.FloatAt(AttachedComponent::kHalfAxisLimitAddress, kLimit);
  }
  // The filler covers the held node too, so a test that skips Construct has to set by hand the
  // fields its calls read.
  u32 Component() {
    const u32 c = image_.Reserve(sizeof(AttachedComponent));
    for (u32 i = 0; i < sizeof(AttachedComponent); i += 4) Store<u32>(c + i, kUnwritten);
    return c;
  }
  // An owner with its settings flag and floats +136..+148.
  u32 Owner(u8 flag, f32 a, f32 b, f32 half_a, f32 half_b) {
    const u32 o = image_.Reserve(192);
    Store<u8>(o + 132, flag);
    const f32 floats[4] = {a, b, half_a, half_b};
    for (u32 i = 0; i < 4; ++i) Store<f32>(o + 136 + 4 * i, floats[i]);
    return o;
  }
  // A counted node of the family with a recording class.
  u32 Node(RecordingClass& table, s32 references) {
    // 192 bytes reach past the holder count at +176. That count is left as Reserve gives it, and
    // the tests rely on it starting at 0.
    const u32 n = image_.Reserve(192);
    Store<u32>(n, table.table());
    Store<s32>(n + RefCountedObject::kRefCountOffset, references);
    return n;
  }
  static AttachedComponent& At(u32 c) { return *Translate<AttachedComponent>(c); }
  static u32 Word(u32 address) { return Load<u32>(address); }

  ImageBuilder image_;
};

TEST_F(AttachedComponentTest, ConstructionTakesTheVariantRecordAndDefaultsWithoutOwnerSettings) {
  // The rows of the variant table are 100 bytes apart: variant 0x301 keeps its low byte 1, and 1 *
  // 100 gives this row.
  const u32 record = AttachedComponent::kVariantRecords + 100;
  // Two different words, so that a swapped copy would show: +8 of the row ends up at +40 of the
  // component and +20 at +152.
  image_.WordAt(record + 8, 0x3F400000);
  image_.WordAt(record + 20, 0x12345678);
  const u32 owner = Owner(0, 5.0f, 6.0f, 0.5f, 0.5f);
  const u32 c = Component();
  EXPECT_EQ(AttachedComponent::Construct(c, owner, 0x301), c);

  const AttachedComponent& a = At(c);
  EXPECT_EQ(a.mid.root.classTable, 0x820EFE64u);
  EXPECT_NE(Word(a.mid.root.classTable + 4 * node_slot::kDeletingDestructor), 0u) << "the class can be destroyed";
  EXPECT_EQ(a.mid.root.kind, 4);
  EXPECT_EQ(a.mid.kindIndex, 0) << "state byte";
  EXPECT_EQ(a.mid.variant, 1) << "only the low byte of the variant";
  EXPECT_EQ(a.variantRecord, record);
  EXPECT_EQ(a.mid.record, record);
  EXPECT_EQ(Word(c + 40), 0x3F400000u);
  EXPECT_EQ(Word(c + 152), 0x12345678u) << "the row's speed entering";
  EXPECT_EQ(a.state, 0);
  EXPECT_EQ(a.fadeIn, 0.0f);
  EXPECT_EQ(a.fadeOut, 1.0f);
  EXPECT_EQ(a.age, 0.0f);
  EXPECT_EQ(a.heldNode, 0u);
  EXPECT_EQ(a.hasHomeArea, 0);
  // These six words are the four floats copied from an owner, at +128 to +140, and the two
  // inverses at +144 and +148. With the owner's flag at 0 each must be overwritten with 0.
  for (u32 offset = 128; offset < 152; offset += 4) {
    EXPECT_EQ(Word(c + offset), 0u) << "+" << offset << " is cleared whatever the owner's floats";
  }
}

// The comparison is strict and signed: 2.0 itself fails, -0.5 passes, and NaN fails because it is
// not less than anything.
TEST_F(AttachedComponentTest, OwnerSettingsStayInUseOnlyWhileBothHalfAxesAreBelowTheLimit) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Row {
    const char* name;
    f32 half_a, half_b;
    bool in_use;
  };
  const Row rows[] = {{"both below", 0.5f, 0.25f, true},   {"first at the limit", kLimit, 0.5f, false},
                      {"second above", 0.5f, 3.0f, false}, {"first NaN", nan, 0.5f, false},
                      {"second NaN", 0.5f, nan, false},    {"negative, below", -0.5f, 1.0f, true}};
  for (const Row& row : rows) {
    const u32 owner = Owner(1, 7.0f, 8.0f, row.half_a, row.half_b);
    const u32 c = Component();
    AttachedComponent::Construct(c, owner, 0);
    const AttachedComponent& a = At(c);
    EXPECT_EQ(a.hasHomeArea, row.in_use ? 1 : 0) << row.name;
    // Compared as words rather than floats, so that a copied NaN counts as equal to its source.
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(Word(c + 128 + 4 * i), Word(owner + 136 + 4 * i)) << row.name << ": the copies are kept";
    }
    if (row.in_use) {
      // For the first row, 0.5 and 0.25 give the inverses 2 and 4.
      EXPECT_EQ(a.inverseHalfAxes[0], 1.0f / row.half_a) << row.name;
      EXPECT_EQ(a.inverseHalfAxes[1], 1.0f / row.half_b) << row.name;
    } else {
      // An owner with flag 0 gets zeros here, but one refused by the limit leaves the filler in
      // place. The inverses therefore mean something only while hasHomeArea is 1.
      EXPECT_EQ(Word(c + 144), kUnwritten) << row.name << ": the inverses are not written";
      EXPECT_EQ(Word(c + 148), kUnwritten) << row.name;
    }
  }
}

TEST_F(AttachedComponentTest, HoldingTheSameNodeAgainNeverReleasesItAndTheLastReleaseDestroysIt) {
  RecordingClass node_class(image_);
  // With no reference besides the component's, the node dies on the component's last release.
  const u32 node = Node(node_class, 0);
  const u32 c = Component();
  // SetOwner lets go of the node held so far, so the filler must not stay here to be taken for a
  // node address.
  At(c).heldNode = 0;

  AttachedComponent::SetOwner(c, 0);
  EXPECT_EQ(At(c).heldNode, 0u) << "nothing held, nothing to let go";

  AttachedComponent::SetOwner(c, node);
  EXPECT_EQ(At(c).heldNode, node);
  EXPECT_EQ(Load<s32>(node + 176), 1) << "holder count";
  EXPECT_EQ(Load<s32>(node + 56), 1) << "reference count";

  AttachedComponent::SetOwner(c, node);
  EXPECT_EQ(Load<s32>(node + 176), 1);
  EXPECT_EQ(Load<s32>(node + 56), 1);
  EXPECT_TRUE(node_class.calls().empty()) << "counted up before counted down: never at 0";

  AttachedComponent::SetOwner(c, 0);
  EXPECT_EQ(At(c).heldNode, 0u);
  EXPECT_EQ(Load<s32>(node + 176), 0);
  EXPECT_EQ(Load<s32>(node + 56), 0);
  // Slots are byte offsets into the class table, four bytes an entry: 16 is entry 4 and 20 is
  // entry 5.
  EXPECT_EQ(node_class.Slots(), (std::vector<u32>{16, 20})) << "released resources, then destroyed, once";
  ASSERT_EQ(node_class.CallsTo(20).size(), 1u);
  EXPECT_EQ(node_class.CallsTo(20)[0].r[0], 1u);
}

TEST_F(AttachedComponentTest, HoldingAnotherNodeLetsTheFirstGoAndTheDestructorsLetGoOfTheHeldNode) {
  RecordingClass node_class(image_);
  // Both nodes start with one reference that the component does not own. Their counts fall back to
  // 1 and never reach 0, which is why no class call may be recorded by the end.
  const u32 first = Node(node_class, 1);
  const u32 second = Node(node_class, 1);
  const u32 c = Component();
  At(c).heldNode = 0;
  AttachedComponent::SetOwner(c, first);
  AttachedComponent::SetOwner(c, second);
  EXPECT_EQ(Load<s32>(first + 176), 0);
  EXPECT_EQ(Load<s32>(first + 56), 1);
  EXPECT_EQ(Load<s32>(second + 176), 1);
  EXPECT_EQ(Load<s32>(second + 56), 2);

  // Bytes +76 to +115 still hold the filler, which Destruct would take for references to release.
  std::memset(Translate<u8>(c + 76), 0, 40);  // no references of the behaviour level
  AttachedComponent::Destruct(c);
  EXPECT_EQ(Load<s32>(second + 176), 0);
  EXPECT_EQ(Load<s32>(second + 56), 1);

  // A second component goes through the OwnedTypeNode destructor alone, which must also release
  // the held node and clear the field. At +176 a component keeps that node, while a node keeps its
  // holder count there.
  const u32 owned = Component();
  std::memset(Translate<u8>(owned), 0, sizeof(AttachedComponent));
  Store<u32>(owned + 176, 0);
  AttachedComponent::SetOwner(owned, second);
  OwnedTypeNode::Destruct(owned);
  EXPECT_EQ(Load<u32>(owned + 176), 0u);
  EXPECT_EQ(Load<s32>(second + 56), 1);
  EXPECT_TRUE(node_class.calls().empty());
}

// Three bytes decide together: kind 2 at +8, an active byte of 1 at +97 and state 0 at +102. Each
// refused row changes just one of them.
TEST_F(AttachedComponentTest, AnEligibleTargetIsAnActivePlacedNodeInStateZero) {
  struct Row {
    const char* name;
    u8 kind, active, state;
    u32 want;
  };
  const Row rows[] = {{"placed, active, state 0", 2, 1, 0, 1},
                      {"inactive", 2, 0, 0, 0},
                      {"state 2", 2, 1, 2, 0},
                      {"roaming", 3, 1, 0, 0},
                      {"attached", 4, 1, 0, 0}};
  const u32 c = Component();
  // The filler is not 0, so without this store the component could pass for a retired one and
  // refuse every row.
  Store<u8>(c + 68, 0);
  for (const Row& row : rows) {
    const u32 candidate = image_.Reserve(128);
    Store<u8>(candidate + 8, row.kind);
    Store<u8>(candidate + 97, row.active);
    Store<u8>(candidate + 102, row.state);
    EXPECT_EQ(AttachedComponent::IsEligibleTarget(c, candidate), row.want) << row.name;
  }

  // A candidate of another kind is read no further than its kind byte: the
  // page after it faults.
  const u8 kind_four[9] = {0, 0, 0, 0, 0, 0, 0, 0, 4};
  // The kind at +8 is the last of the nine bytes, so a read of the active byte at +97 or the state
  // at +102 would fault.
  GuardedInput short_candidate(kind_four, 1);
  EXPECT_EQ(AttachedComponent::IsEligibleTarget(c, short_candidate.address()), 0u);

  // A retired component looks at no candidate at all.
  Store<u8>(c + 68, 1);
  EXPECT_EQ(AttachedComponent::IsEligibleTarget(c, 0), 0u);
}

}  // namespace

namespace {

// A global, because the function is registered through a template argument and cannot carry a
// capture.
bool g_accept = true;
// Accepting binds the owner as the real test does; refusing binds nothing.
u8 PlacementTest(u32 component, u32 owner, u32 set) {
  return g_accept ? static_cast<u8>(AttachedComponent::PlaceAtCreator(component, owner, set)) : 0;
}

// Runs once accepting and once refusing, each time with a new sink, set and owner, so that the
// counts start from 0 again.
TEST_F(AttachedComponentTest, CreateLinksAnAcceptedComponentAndAlwaysDropsItsReferenceAndTellsTheSink) {
  const auto restore = tol::runtime::KeepHostFunctions();
  // Create reaches the placement test through its guest address, so a function registered there
  // takes its place.
  tol::runtime::RegisterHostFunction(::GuestEntry<&PlacementTest>, AttachedComponent::kPlacementTest, "placement");
  for (const bool accept : {true, false}) {
    g_accept = accept;
    RecordingClass sink_class(image_);
    const u32 sink = image_.Object(sink_class.table(), 16);
    const u32 set = image_.Reserve(sizeof(TypeNodeSet));
    NodeSet(set).eventSink = sink;
    const u32 owner = Owner(0, 0, 0, 0, 0);
    NodeRoot(owner).owner = set;

    AttachedComponent::Create(owner, 1);
    // The slot is an entry index while the recorder wants a byte offset, hence the factor of 4.
    const auto told = sink_class.CallsTo(4 * NodeEventSink::kNotifySlot);
    ASSERT_EQ(told.size(), 1u) << accept;
    EXPECT_EQ(told[0].r[0], AttachedComponent::kCreatedEvent);
    // The event's second argument is the test's only way to the new component. After a refusal it
    // has been released, so the address is read through only in the accepted case.
    const u32 component = told[0].r[1];
    EXPECT_EQ(NodeSet(set).kindCount[AttachedComponent::kKind], accept ? 1 : 0);
    EXPECT_EQ(Load<s32>(owner + AttachedComponent::kHolderCount), accept ? 1 : 0) << "a refused component is released";
    if (accept) {
      EXPECT_EQ(Load<s32>(component + RefCountedObject::kRefCountOffset), 1) << "only the set's reference";
      EXPECT_EQ(At(component).mid.variant, 1);
    }
  }
  restore();
}

TEST_F(AttachedComponentTest, CreateWithoutMemoryReportsAndDoesNothingElse) {
  RecordingClass sink_class(image_);
  const u32 set = image_.Reserve(sizeof(TypeNodeSet));
  NodeSet(set).eventSink = image_.Object(sink_class.table(), 16);
  const u32 owner = Owner(0, 0, 0, 0, 0);
  NodeRoot(owner).owner = set;
  orv::testing::ScopedLogCapture log;
  {
    // The scope closes right after Create, so no other allocation of the test is made to fail.
    allocation_failure_testing::ScopedRequestFailure fail(0, AllocatorKind::kA);
    AttachedComponent::Create(owner, 0);
  }
  // 180 bytes is the whole component: the held node at +176 is its last word.
  EXPECT_TRUE(log.Contains("Attached component: no memory for 180 bytes"));
  EXPECT_TRUE(sink_class.calls().empty());
  EXPECT_EQ(NodeSet(set).kindCount[AttachedComponent::kKind], 0);
}

}  // namespace
