// Making walkers on spawn markers, their reset on placing, a node's child
// made from its source, and whether a placed node may act on another.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/type_node_link.h"
#include "port/game/world/nodes/walker_test_support.h"
#include "port/generated/default/port_addresses.h"

namespace {

using node_test::AllocatorUse;
using node_test::Call;
using node_test::Calls;
using node_test::NodeTest;

// Each test gets its own 6 by 5 set with a recording sink and no spawn marker on it. The tuning
// tables are filled before the set exists, so a walker spawned later finds them ready. Tests that
// need a spawn add markers first, since SpawnWalker gives up when it has none to pick.
class WalkerFactoryTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    walker_test::SetWalkerWorld();
    sink_ = RecordingSink();
    set_ = MakeSet(6, 5, sink_);
  }

  // A spawn marker owned by the set on (column, row), facing `facing`.
  u32 Marker(s32 column, s32 row, s32 direction, u8 facing) {
    const u32 marker = SpawnMarker::Construct(NewNode(sizeof(SpawnMarker)));
    // The kind is set before the attach because the set counts its nodes by kind.
    NodeRoot(marker).kind = 0;
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, marker));
    // Drops the reference from construction, so the set alone keeps the marker and tests hold only
    // its address.
    RefCountedObject::Release(marker);
    TypeNode::PlaceOnCell(marker, column, row, direction);
    NodeAs<SpawnMarker>(marker).facing = facing;
    return marker;
  }

  void SetFlag(s32 column, s32 row, u8 flag) {
    // Overwrites the whole flag byte rather than adding a bit. It has to run before the spawn, as
    // OnPlaced reads the cell's flags when the walker is placed.
    Store<u8>(NodeSet(set_).cellFlags + static_cast<u32>(TypeNodeSet::CellIndex(set_, column, row)), flag);
  }

  u32 sink_ = 0;
  u32 set_ = 0;
};

TEST_F(WalkerFactoryTest, AMapWithoutMarkersSpawnsNothing) {
  const auto before = AllocatorUse();
  // Equal allocator use could also mean a block taken and given back; the request count shows that
  // none was asked for.
  const u32 requests = node_memory_testing::RequestCount();
  EXPECT_EQ(TypeNodeSet::SpawnWalker(set_, 0, 0, 0), 0u);
  EXPECT_EQ(AllocatorUse(), before);
  EXPECT_EQ(node_memory_testing::RequestCount(), requests);
  EXPECT_TRUE(CallsOf("notify").empty());
  EXPECT_EQ(NodeSet(set_).kindCount[3], 0);
}

// Event 8 comes once, with a live walker the map alone keeps.
TEST_F(WalkerFactoryTest, ASpawnedWalkerIsTheMapsAndAnnouncedOnce) {
  const u32 marker = Marker(2, 3, 1, 0);
  // A marker argument of 0 leaves the choice to PickMarker, and this map has just one to offer.
  const u32 walker = TypeNodeSet::SpawnWalker(set_, 1, 1, 0);
  ASSERT_NE(walker, 0u);
  const TypeNodeRoot& w = NodeRoot(walker);
  // Construction gives one reference, the attach adds the set's, and SpawnWalker releases the
  // first: 1, 2, then 1.
  EXPECT_EQ(w.refCount, 1) << "only the map's reference is left";
  EXPECT_EQ(w.owner, set_);
  EXPECT_EQ(TypeNodeSet::GetChild(set_, 3, 0), walker);
  EXPECT_EQ(CallsOf("notify"), (std::vector<Call>{{"notify", walker, 8}}));
  // Placed as the marker stands.
  const TypeNodeRoot& m = NodeRoot(marker);
  EXPECT_EQ(f32{w.posX}, f32{m.posX});
  EXPECT_EQ(f32{w.posY}, f32{m.posY});
  EXPECT_EQ(w.cellIndex, m.cellIndex);
  EXPECT_EQ(w.cellColumn, 2);
  EXPECT_EQ(w.cellRow, 3);
  EXPECT_EQ(f32{w.angle}, f32{m.angle});
  EXPECT_EQ(f32{w.angleSin}, std::sin(f32{m.angle}));
  const TypeNodeVariant& v = NodeAs<TypeNodeVariant>(walker);
  // OnPlaced copies the aim from the position, so this holds only if the position is written
  // before the reset runs.
  EXPECT_EQ(f32{v.aimX}, f32{w.posX});
  EXPECT_EQ(f32{v.aimY}, f32{w.posY});
  EXPECT_EQ(v.pendingDirection, 0xFF);
  EXPECT_EQ(v.route.routeMark, 0xFF);
  EXPECT_EQ(v.currentMove.toCell, -1);
}

// The mirror bit follows the marker's flag, read inverted on a mirrored
// map, for kinds 0, 1 and 3; kind 2 and plain walkers ignore it.
TEST_F(WalkerFactoryTest, TheMirrorFlagSetsTheHandOfTheLeafKinds) {
  const u32 unflagged = Marker(1, 1, 0, 0);
  const u32 flagged = Marker(1, 2, 0, 1);
  struct Row {
    s32 kind;
    bool follows;
  };
  const Row rows[] = {{0, true}, {1, true}, {3, true}, {2, false}, {4, false}};
  for (const Row& row : rows) {
    for (u8 mirrored : {u8{0}, u8{1}}) {
      // MarkerFacing takes the set as well as the marker, so the flip has to be in place before
      // each spawn.
      NodeSet(set_).flipFacing = mirrored;
      u8 hand[2] = {};
      for (int i = 0; i < 2; ++i) {
        // BuildWalker hands no mirror to kind 2 or to plain walkers. Restarting the generator for
        // each spawn keeps a differing draw from passing for an effect of the flag.
        tol::cpu::CurrentThread()->crt_rand_state = 9;  // the same draws for both markers
        const u32 w = TypeNodeSet::SpawnWalker(set_, row.kind, 0, i == 0 ? unflagged : flagged);
        ASSERT_NE(w, 0u);
        hand[i] = NodeAs<TypeNodeVariant>(w).preferredSense;
      }
      if (row.follows) {
        EXPECT_EQ(hand[0], mirrored ? 0x40 : 0) << "kind " << row.kind << ", flag 0, mirrored " << int{mirrored};
        // For flag 1 on a mirrored map the two cancel and the hand is 0; on a plain map the flag
        // alone gives 0x40.
        EXPECT_EQ(hand[1], mirrored ? 0 : 0x40) << "kind " << row.kind << ", flag 1, mirrored " << int{mirrored};
      } else {
        EXPECT_EQ(hand[0], hand[1]) << "kind " << row.kind << " ignores the flag";
      }
    }
  }
}

// Kinds 0 to 3 are leaf classes with two records each, so a variant of 2 or more is refused. Other
// kinds skip that check, which is why kind 9 is made with variant 7. Kind -2 becomes 0xFFFFFFFE
// when compared unsigned, takes the default case, and leaves 0xFE in the one-byte kind index.
TEST_F(WalkerFactoryTest, KindsAndVariantsTheFactoryTakesOrRefuses) {
  Marker(2, 2, 0, 0);
  struct Row {
    const char* what;
    s32 kind;
    u8 variant;
    bool made;
    u8 kind_index;
    u32 table;
  };
  const TypeNodeClassTables& t = TypeNodeClassTableWords();
  const Row rows[] = {
      {"kind 0", 0, 1, true, 0, t.variantObject[0]},
      {"kind 2", 2, 0, true, 2, t.variantObject[2]},
      {"kind 3", 3, 1, true, 3, t.variantObject[3]},
      {"a plain kind", 9, 7, true, 9, t.variant},
      {"a negative kind is a large plain one", -2, 0, true, 0xFE, t.variant},
      {"kind 1 has no third record", 1, 2, false, 0, 0},
      {"kind 3 has no record 200", 3, 200, false, 0, 0},
  };
  for (const Row& row : rows) {
    // The log is emptied for each row, or the announcements of earlier rows would fail the refused
    // ones.
    Calls().clear();
    const u32 requests = node_memory_testing::RequestCount();
    const u32 w = TypeNodeSet::SpawnWalker(set_, row.kind, row.variant, 0);
    if (!row.made) {
      EXPECT_EQ(w, 0u) << row.what;
      EXPECT_EQ(node_memory_testing::RequestCount(), requests) << row.what << ": nothing allocated";
      EXPECT_TRUE(CallsOf("notify").empty()) << row.what;
      continue;
    }
    ASSERT_NE(w, 0u) << row.what;
    EXPECT_EQ(NodeAs<TypeNodeMid>(w).kindIndex, row.kind_index) << row.what;
    // The class table word tells which class was built, which the kind index alone would not.
    EXPECT_EQ(u32{NodeRoot(w).classTable}, row.table) << row.what;
    // This is the node kind, 3 for every walker here, and is separate from the kind passed to the
    // factory.
    EXPECT_EQ(NodeRoot(w).kind, 3) << row.what;
  }
}

TEST_F(WalkerFactoryTest, AFailedAttachReleasesTheWalkerAndTellsNoOne) {
  Marker(2, 2, 0, 0);
  // Fill the walkers' row so that the next attach must grow it.
  while (NodeSet(set_).kindCount[3] < NodeSet(set_).kindCapacity[3] || NodeSet(set_).kindCapacity[3] == 0) {
    // The loop stops when count equals capacity. A capacity of 0 also equals a count of 0, so that
    // case is tested apart to make the row exist first.
    ASSERT_NE(TypeNodeSet::SpawnWalker(set_, 1, 0, 0), 0u);
  }
  Calls().clear();
  // Taken after the filling loop, so the blocks of those walkers and the grown row are already
  // counted.
  const auto before = AllocatorUse();
  const s32 count = NodeSet(set_).kindCount[3];
  // Request 1 is the walker's block and request 2 the larger row, so the failure falls in
  // AttachNode, after the walker is built.
  node_memory_testing::RefuseRequest(2);  // the walker is made, the row cannot grow
  EXPECT_EQ(TypeNodeSet::SpawnWalker(set_, 1, 0, 0), 0u);
  EXPECT_EQ(AllocatorUse(), before) << "the walker's block went back";
  EXPECT_TRUE(CallsOf("notify").empty());
  EXPECT_EQ(NodeSet(set_).kindCount[3], count);
}

TEST_F(WalkerFactoryTest, WithoutASinkASpawnTellsNoOne) {
  Marker(2, 2, 0, 0);
  NodeSet(set_).eventSink = 0;
  EXPECT_NE(TypeNodeSet::SpawnWalker(set_, 0, 0, 0), 0u);
  // The whole log is checked, not only the notify entries.
  EXPECT_TRUE(Calls().empty());
}

// A heading of zero gives the sine and cosine of zero; a raised cell starts
// the walker sheltered and faded in.
TEST_F(WalkerFactoryTest, PlacingResetsTheWalkerFromItsCell) {
  const u32 plain = Marker(1, 1, 3, 0);  // direction 3 is heading zero
  const u32 raised = Marker(3, 2, 0, 0);
  // 0x20 is the raised flag; it is stored before the spawn that reads it.
  SetFlag(3, 2, 0x20);
  // The sine and cosine checks below rest on this heading, so the test stops if it is not zero.
  ASSERT_EQ(f32{NodeRoot(plain).angle}, 0.0f);

  const u32 a = TypeNodeSet::SpawnWalker(set_, 0, 0, plain);
  ASSERT_NE(a, 0u);
  // Comparing bits also tells 0.0 from -0.0, which compare equal as floats.
  EXPECT_EQ(std::bit_cast<u32>(f32{NodeRoot(a).angleSin}), std::bit_cast<u32>(std::sin(0.0f)));
  EXPECT_EQ(std::bit_cast<u32>(f32{NodeRoot(a).angleCos}), std::bit_cast<u32>(std::cos(0.0f)));
  EXPECT_EQ(f32{NodeRoot(a).posZ}, 0.0f);
  // OnPlaced writes the fade only for a raised cell, so here the value is the constructor's.
  EXPECT_EQ(f32{NodeAs<TypeNodeVariant>(a).fadeIn}, 0.0f) << "keeps its constructed value";
  EXPECT_EQ(NodeAs<TypeNodeVariant>(a).sheltered, 0);

  const u32 b = TypeNodeSet::SpawnWalker(set_, 0, 0, raised);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(f32{NodeAs<TypeNodeVariant>(b).fadeIn}, 1.0f);
  EXPECT_EQ(NodeAs<TypeNodeVariant>(b).sheltered, 1);

  // The record's radius is the walker's.
  walker_test::SetWalkerRecords(RecordTables().variantObjectKind0, VariantObjectKind0::kRecordSize, 1.0f, 1.0f, 0.375f);
  // SetWalkerRecords fills both records, so variant 1 reads the new radius too; walkers a and b
  // were built before the change.
  const u32 c = TypeNodeSet::SpawnWalker(set_, 0, 1, plain);
  EXPECT_EQ(f32{NodeRoot(c).radius}, 0.375f);
}

TEST_F(WalkerFactoryTest, AWalkerOnNoCellReadsNoCellFlag) {
  const u32 walker = VariantObjectKind0::Construct(NewNode(sizeof(VariantObjectKind0)), 0, 0);
  // Preset to 1 so that the 0 expected below can only come from the reset.
  NodeAs<TypeNodeVariant>(walker).sheltered = 1;
  // The attach gives the walker an owner. Without one the flag lookup would stop at the missing
  // set and never reach the test for a negative cell.
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, walker));
  NodeRoot(walker).cellIndex = -1;
  TypeNodeVariant::OnPlaced(walker);
  EXPECT_EQ(NodeAs<TypeNodeVariant>(walker).sheltered, 0);
  EXPECT_EQ(f32{NodeAs<TypeNodeVariant>(walker).fadeIn}, 0.0f);
}

// The child holds its own reference in the link and one in the map; the
// record's creation event names it.
TEST_F(WalkerFactoryTest, CreateChildKeepsTheOnlyNodeSideReference) {
  const u32 node = PlacedNode(1.0f, 1.0f, 0.5f);
  ASSERT_TRUE(TypeNodeSet::AttachNode(set_, node));
  const u32 source = RoamingNode(2.0f, 1.0f, 0.5f);
  const u32 spec = image_.Reserve(sizeof(LinkRecord), 4);
  // The creation event is the one field of the record that CreateChild itself reads; the record's
  // address also goes to the child's constructor.
  Translate<LinkRecord>(spec)->createEvent = 21;

  // Without a source nothing is made.
  Calls().clear();
  // The node has an owner and an empty child link, so the missing source alone makes this call
  // return.
  TypeNodeMid::CreateChild(node, spec);
  EXPECT_EQ(RefPtr::Get(node + offsetof(TypeNodeMid, childLink)), 0u);
  EXPECT_TRUE(CallsOf("notify").empty());

  RefPtr::Reset(node + offsetof(TypeNodeMid, sourceLink), source);
  TypeNodeMid::CreateChild(node, spec);
  const u32 child = RefPtr::Get(node + offsetof(TypeNodeMid, childLink));
  ASSERT_NE(child, 0u);
  EXPECT_EQ(NodeRoot(child).kind, TypeNodeLink::kKind);
  EXPECT_EQ(NodeRoot(child).owner, set_);
  // Construction counts 1, the child link makes 2, the release brings it back to 1, and the attach
  // ends at 2.
  EXPECT_EQ(NodeRoot(child).refCount, 2) << "the child link's and the map's";
  EXPECT_EQ(u32{NodeAs<TypeNodeLink>(child).target}, source);
  EXPECT_EQ(EngineObject::GetSource(child), source);
  EXPECT_EQ(CallsOf("notify"), (std::vector<Call>{{"notify", child, 21}}));

  // A child already held: nothing more.
  TypeNodeMid::CreateChild(node, spec);
  EXPECT_EQ(RefPtr::Get(node + offsetof(TypeNodeMid, childLink)), child);
  EXPECT_EQ(CallsOf("notify").size(), 1u);

  // A node of no map makes none.
  const u32 loose = PlacedNode(1.0f, 1.0f, 0.5f);
  RefPtr::Reset(loose + offsetof(TypeNodeMid, sourceLink), source);
  // The source is set and the child link is empty, so only the missing owner stops this call.
  TypeNodeMid::CreateChild(loose, spec);
  EXPECT_EQ(RefPtr::Get(loose + offsetof(TypeNodeMid, childLink)), 0u);
}

TEST_F(WalkerFactoryTest, CanAffectCases) {
  const u32 node = PlacedNode(0, 0, 0.5f);
  const u32 walker = RoamingNode(0, 0, 0.5f);
  const u32 placed = PlacedNode(0, 0, 0.5f);
  const u32 other = PlacedNode(0, 0, 0.5f);
  // CanAffect chooses its case by the kind field, so a placed node with a changed kind is enough
  // to reach the other cases.
  NodeRoot(other).kind = 4;
  const u32 link = PlacedNode(0, 0, 0.5f);
  NodeRoot(link).kind = 6;
  struct Row {
    const char* what;
    u8 active, passive, retired;
    f32 gate;
    u32 target;
    u8 target_active, target_guarded;
    u32 expected;
  };
  const Row rows[] = {
      {"an inactive node against an active guarded walker", 0, 0, 0, 1.0f, walker, 1, 1, 0},
      {"an inactive node against an inactive walker", 0, 0, 0, 1.0f, walker, 0, 1, 1},
      {"an active node against an active unguarded walker", 1, 0, 0, 1.0f, walker, 1, 0, 1},
      {"an active node against an active guarded walker", 1, 0, 0, 1.0f, walker, 1, 1, 0},
      {"a closed gate", 1, 0, 0, 0.5f, walker, 0, 0, 0},
      {"a passive node", 1, 1, 0, 1.0f, walker, 0, 0, 0},
      {"a finished node", 1, 0, 1, 1.0f, walker, 0, 0, 0},
      {"an active unguarded placed node", 0, 0, 0, 1.0f, placed, 1, 0, 1},
      {"an inactive placed node", 1, 0, 0, 1.0f, placed, 0, 0, 0},
      {"a guarded placed node", 1, 0, 0, 1.0f, placed, 1, 1, 0},
      {"kind 4 and an active node", 1, 0, 0, 1.0f, other, 0, 0, 1},
      {"kind 4 and an inactive node", 0, 0, 0, 1.0f, other, 1, 0, 0},
      {"another kind", 1, 0, 0, 1.0f, link, 0, 0, 0},
  };
  // Every row writes all the fields CanAffect reads besides the kind, so nothing carries over from
  // the row before.
  for (const Row& row : rows) {
    TypeNodeBase& n = NodeAs<TypeNodeBase>(node);
    n.mid.active = row.active;
    n.mid.passive = row.passive;
    n.mid.root.retired = row.retired;
    // The gate must not be below 1.0: exactly 1.0 passes and 0.5 is refused before the target is
    // looked at.
    n.gate = row.gate;
    NodeAs<TypeNodeMid>(row.target).active = row.target_active;
    NodeAs<TypeNodeMid>(row.target).guarded = row.target_guarded;
    EXPECT_EQ(TypeNodeBase::CanAffect(node, row.target), row.expected) << row.what;
  }
  // The placed leaves answer it in the slot a seeker asks.
  for (u32 table : TypeNodeClassTableWords().paramObject) {
    // The slot holds the function's guest address, so the table word is compared with that and not
    // with a host pointer.
    EXPECT_EQ(Load<u32>(table + node_slot::Offset(node_slot::kAcceptsSeeker)), orv::addr::kTypeNodeBaseCanAffect);
  }
}

}  // namespace
