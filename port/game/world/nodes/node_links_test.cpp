/*
 * Checks how a node's source link and child link change together, by reference counts, the child's
 * state and one ordered list of calls. The set's sink puts release events in that list, and a node
 * with a swapped class table puts its virtual SetSource calls there too, so a test can tell
 * whether the child went before the source was cleared or during the clearing. Setup steps may
 * leave entries of their own, so the tests empty the list before the step they examine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_link.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/generated/default/port_addresses.h"

namespace {

using node_test::AllocatorUse;
using node_test::Call;
using node_test::Calls;
using node_test::F;
using node_test::ImageBuilder;
using node_test::NodeTest;

constexpr u32 kReleaseEvent = 77;

// Records the virtual call, then runs the class's own SetSource.
void ForwardingSetSource(u32 node, u32 source) {
  // Recording comes first, so a release set off by the forwarded SetSource is listed after the
  // call that caused it.
  Calls().push_back({"SetSource", node, source});
  TypeNodeMid::SetSource(node, source);
}

// Gives the tests a set, one record for the links made in it, and makers for nodes and children.
// The set's own reference keeps a released child readable after its node lets go.
class NodeLinksTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    set_ = MakeSet(4, 3, RecordingSink());
    // Waiting for its release from the start, so that one activation
    // reports the release event.
    record_ = image_.Words({F(1), F(0), F(1), 66, kReleaseEvent});
  }

  // A placed node with its real class table, or with one whose SetSource
  // slot records before it forwards.
  u32 Node(bool recording = false) {
    u32 node = ParamObjectKind1::Construct(NewNode(sizeof(ParamObjectKind1)), 0);
    if (recording) {
      // Copies the 13 slots of the real table and swaps slot 10 alone, so the other virtual calls
      // on the node still reach the real class. A node's first word is its table address, hence
      // the store to the node itself.
      std::vector<u32> slots(node_slot::kCount);
      for (u32 i = 0; i < node_slot::kCount; ++i) {
        slots[i] = Load<u32>(TypeNodeClassTableWords().paramObject[1] + node_slot::Offset(i));
      }
      slots[node_slot::kSetSource] = ImageBuilder::Bind(::GuestEntry<&ForwardingSetSource>, "Forwarding::SetSource");
      Store<u32>(node, image_.DispatchTable(slots));
    }
    return node;
  }
  // A child made for `node` from `source`: a link owned by the set (so that
  // its activation is reported) whose only other holder is the node.
  u32 Child(u32 node, u32 source) {
    // The new link starts with its maker's reference. The set and the node's child link each add
    // one and Release gives up the maker's, which leaves two; when the node drops the child, the
    // count goes from 2 to 1.
    u32 link = TypeNodeLink::Construct(NewNode(sizeof(TypeNodeLink)), node, source, record_);
    EXPECT_TRUE(TypeNodeSet::AttachNode(set_, link));
    RefPtr::Reset(ChildLink(node), link);
    RefCountedObject::Release(link);
    return link;
  }
  static u32 SourceLink(u32 node) { return node + offsetof(TypeNodeMid, sourceLink); }
  static u32 ChildLink(u32 node) { return node + offsetof(TypeNodeMid, childLink); }
  static s32 Refs(u32 node) { return NodeRoot(node).refCount; }

  u32 set_ = 0;
  u32 record_ = 0;
};

TEST_F(NodeLinksTest, SettingTheSourceReplacesItAndReleasesAChildOfAnotherSource) {
  enum class Made { kNone, kFromOld, kFromNew, kWithoutSource };
  struct Row {
    const char* what;
    bool old_source;  // the node holds source A before
    Made child;
    bool new_is_b;  // the new source is B, otherwise none
    bool released;
  };
  // The fourth row depends on SetSource testing for no source: the child's source and the new one
  // are both 0, so comparing them alone would keep the child.
  const Row rows[] = {
      {"a new source releases the child of the old one", true, Made::kFromOld, true, true},
      {"a child made from the new source stays", true, Made::kFromNew, true, false},
      {"clearing the source releases the child", true, Made::kFromOld, false, true},
      {"clearing releases even a child without a source of its own", false, Made::kWithoutSource, false, true},
      {"a child without a source goes when a source comes", false, Made::kWithoutSource, true, true},
      {"without a child only the source changes", true, Made::kNone, true, false},
      {"clearing an empty link changes nothing", false, Made::kNone, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const u32 a = Node();
    const u32 b = Node();
    const u32 node = Node();
    if (row.old_source) {
      TypeNodeMid::SetSource(node, a);
    }
    u32 child = 0;
    switch (row.child) {
      case Made::kNone:
        break;
      case Made::kFromOld:
        child = Child(node, a);
        break;
      case Made::kFromNew:
        child = Child(node, b);
        break;
      case Made::kWithoutSource:
        // Built from a and then emptied, so the child's reference on a is gone before the counts
        // below are taken.
        child = Child(node, a);
        RefPtr::Reset(child + offsetof(TypeNodeLink, target), 0);
        break;
    }
    // Taken once the child exists, so its reference on its source is in the baseline. In the first
    // row a stands at 3 (its own, the node's, the child's) and ends at 2, because the released
    // child lives on in the set and still holds it.
    const s32 refs_a = Refs(a);
    const s32 refs_b = Refs(b);
    const s32 refs_child = child != 0 ? Refs(child) : 0;
    Calls().clear();

    const u32 source = row.new_is_b ? b : 0;
    TypeNodeMid::SetSource(node, source);
    EXPECT_EQ(RefPtr::Get(SourceLink(node)), source);
    EXPECT_EQ(Refs(a), refs_a - (row.old_source ? 1 : 0)) << "the old source lost the node's reference";
    EXPECT_EQ(Refs(b), refs_b + (row.new_is_b ? 1 : 0)) << "the new source gained one";
    if (child == 0) {
      EXPECT_TRUE(Calls().empty());
      continue;
    }
    // The state and the event tell an activation from a mere dropped reference, which would lower
    // the count but leave the child waiting.
    if (row.released) {
      EXPECT_EQ(RefPtr::Get(ChildLink(node)), 0u);
      EXPECT_EQ(Refs(child), refs_child - 1);
      EXPECT_EQ(NodeAs<TypeNodeLink>(child).state, TypeNodeLink::kFadingOut);
      EXPECT_EQ(Calls(), (std::vector<Call>{{"notify", child, kReleaseEvent}}));
    } else {
      EXPECT_EQ(RefPtr::Get(ChildLink(node)), child);
      EXPECT_EQ(Refs(child), refs_child);
      EXPECT_EQ(NodeAs<TypeNodeLink>(child).state, TypeNodeLink::kWaiting);
      EXPECT_TRUE(Calls().empty());
    }
  }
}

TEST_F(NodeLinksTest, TheSameSourceAgainChangesNoCount) {
  const u32 a = Node();
  const u32 node = Node();
  TypeNodeMid::SetSource(node, a);
  const s32 refs = Refs(a);
  for (int i = 0; i < 3; ++i) {
    TypeNodeMid::SetSource(node, a);
    EXPECT_EQ(Refs(a), refs);
  }
}

// Every class from the level with behaviour down takes its source through
// slot 10; the others keep the empty form.
TEST_F(NodeLinksTest, SlotTenOfEveryClassWithBehaviourSetsTheSource) {
  // Compares the slot words themselves: eleven tables with the shared SetSource and five with the
  // empty operation, together the 16 words of TypeNodeClassTables.
  const TypeNodeClassTables& t = TypeNodeClassTableWords();
  std::vector<u32> with = {t.mid, t.base, t.variant};
  for (int i = 0; i < 4; ++i) {
    with.push_back(t.paramObject[i]);
    with.push_back(t.variantObject[i]);
  }
  for (u32 table : with) {
    EXPECT_EQ(Load<u32>(table + node_slot::Offset(node_slot::kSetSource)), orv::addr::kTypeNodeMidSetSource)
        << "table " << std::hex << table;
  }
  for (u32 table : {u32{t.root}, u32{t.spawnMarker}, u32{t.markerLinkedNode}, u32{t.meterGaugeNode}, u32{t.link}}) {
    EXPECT_EQ(Load<u32>(table + node_slot::Offset(node_slot::kSetSource)), orv::addr::kNodeEmptyOperation)
        << "table " << std::hex << table;
  }
  // A call through the table shows that the stored address dispatches and reaches the walker's
  // link: the source goes from 1 reference to 2.
  const u32 source = Node();
  const u32 walker = VariantObjectKind2::Construct(NewNode(sizeof(VariantObjectKind2)), 1);
  GuestVirtualCall<void>(walker, node_slot::Offset(node_slot::kSetSource), source);
  EXPECT_EQ(RefPtr::Get(SourceLink(walker)), source);
  EXPECT_EQ(Refs(source), 2);
}

TEST_F(NodeLinksTest, ResettingReleasesTheChildBeforeClearingTheSource) {
  const u32 a = Node();
  // The recording table makes the order visible. ResetLinks releases the child itself, so the
  // SetSource that follows finds none and no second notify appears.
  const u32 node = Node(/*recording=*/true);
  TypeNodeMid::SetSource(node, a);
  const u32 child = Child(node, a);
  Calls().clear();

  TypeNodeMid::ResetLinks(node);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"notify", child, kReleaseEvent}, {"SetSource", node, 0}}));
  EXPECT_EQ(RefPtr::Get(SourceLink(node)), 0u);
  EXPECT_EQ(RefPtr::Get(ChildLink(node)), 0u);
  EXPECT_EQ(Refs(a), 2) << "its own reference and the child's";

  Calls().clear();
  TypeNodeMid::ResetLinks(node);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"SetSource", node, 0}})) << "only the virtual call is left to make";
}

TEST_F(NodeLinksTest, ReleasingClearsTheSourceFirstAndFreesTheName) {
  const u32 a = Node();
  const u32 node = Node(/*recording=*/true);
  TypeNodeMid::SetSource(node, a);
  const u32 child = Child(node, a);
  // Measured after the nodes and before the name, so equality later means the name's memory is
  // back while the nodes' is still in use.
  const auto with_nodes = AllocatorUse();
  NodeRoot(node).name = AllocateMemory(12);
  Calls().clear();

  // The order is the reverse of ResetLinks: SetSource with 0 lets the child go from inside, and
  // the ReleaseHeld after it finds the link empty, hence a single notify.
  TypeNodeBase::ReleaseLinks(node);
  // Clearing the source already released the child.
  EXPECT_EQ(Calls(), (std::vector<Call>{{"SetSource", node, 0}, {"notify", child, kReleaseEvent}}));
  EXPECT_EQ(RefPtr::Get(SourceLink(node)), 0u);
  EXPECT_EQ(RefPtr::Get(ChildLink(node)), 0u);
  EXPECT_EQ(NodeRoot(node).name, 0u);
  EXPECT_EQ(AllocatorUse(), with_nodes) << "the name went back";

  Calls().clear();
  TypeNodeBase::ReleaseLinks(node);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"SetSource", node, 0}}));
  EXPECT_EQ(AllocatorUse(), with_nodes);
}

// FreeBuffer zeroes the name after freeing it, and that zero makes the last call do nothing.
TEST_F(NodeLinksTest, TheNameIsFreedOnce) {
  const u32 node = Node();
  const auto without_name = AllocatorUse();
  TypeNode::FreeBuffer(node);
  EXPECT_EQ(AllocatorUse(), without_name) << "a node without a name frees nothing";
  NodeRoot(node).name = AllocateMemory(40);
  TypeNode::FreeBuffer(node);
  EXPECT_EQ(NodeRoot(node).name, 0u);
  EXPECT_EQ(AllocatorUse(), without_name);
  TypeNode::FreeBuffer(node);
  EXPECT_EQ(AllocatorUse(), without_name);
}

TEST_F(NodeLinksTest, ReleasingTheHeldChildActivatesItOnce) {
  const u32 a = Node();
  const u32 node = Node();
  TypeNodeMid::ReleaseHeld(node);  // nothing held
  const u32 child = Child(node, a);
  const s32 refs = Refs(child);
  Calls().clear();
  TypeNodeMid::ReleaseHeld(node);
  EXPECT_EQ(NodeAs<TypeNodeLink>(child).activated, 1);
  EXPECT_EQ(Refs(child), refs - 1);
  EXPECT_EQ(RefPtr::Get(ChildLink(node)), 0u);
  TypeNodeMid::ReleaseHeld(node);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"notify", child, kReleaseEvent}}));
  // The node never took a as its source here, so a's two references are its own and the child's.
  EXPECT_EQ(EngineObject::GetSource(child), a) << "the child's source, without a reference";
  EXPECT_EQ(Refs(a), 2);
}

}  // namespace
