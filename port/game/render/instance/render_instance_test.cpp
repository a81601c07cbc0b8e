#include "port/game/render/instance/render_instance.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/model_record.h"
#include "port/game/render/instance/node_binding_component.h"
#include "port/game/render/instance/node_stack.h"
#include "port/game/render/mesh/mesh_definition.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/material_model_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

class RenderInstanceTest : public orv::testing::GuestTest {
 protected:
  u32 ZeroedBlock(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 i = 0; i < size; i += 4) {
      Store<u32>(block + i, 0);
    }
    return block;
  }
  static u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  ImageBuilder image_;
};

TEST_F(RenderInstanceTest, NoInstanceIsMadeOfAResourceItsFixupRefused) {
  const u32 resource = ZeroedBlock(0x100);
  Store<u32>(resource + offsetof(RenderResource, nodeCount), 0x100);  // a node table past the block
  ScopedLogCapture log;
  EXPECT_EQ(RenderResource::FixupAfterLoad(resource, resource, resource), 0u);
  EXPECT_EQ(RenderInstance::Create(resource, 0, 0), 0u);
  Store<u32>(resource + offsetof(RenderResource, nodeCount), 0);
  ASSERT_EQ(RenderResource::FixupAfterLoad(resource, resource, resource), resource);
  const u32 instance = RenderInstance::Create(resource, 0, 0);
  ASSERT_NE(instance, 0u) << "fixed up again, the resource is sound";
  EXPECT_EQ(Load<u32>(instance + kRenderInstanceDefinitionOffset), resource);
  FreeMemory(instance);
}

TEST_F(RenderInstanceTest, ADefinitionListPastItsBlockMakesNoInstances) {
  const u32 list = ZeroedBlock(32);
  Store<u32>(list, 0x10000000);
  Store<u32>(list + 4, list + 8);
  ScopedLogCapture log;
  EXPECT_EQ(InstanceList::CreateInstances(list), 0u) << "a count past the list's block";
  EXPECT_EQ(InstanceList::CreateInstances(0), 0u);
}

TEST_F(RenderInstanceTest, ARenderObjectFreesItselfOnlyWhenAsked) {
  const u32 used = UsedBlocks();
  const u32 object = RenderInstance::Construct(AllocateMemory(kRenderObjectSize));
  EXPECT_EQ(Load<u32>(object), kRenderObjectClassTable);
  tol::system::ScopedCallLog calls;
  GuestVirtualCall<void>(object, render_object_slot::kUpdate);
  GuestVirtualCall<void>(object, render_object_slot::kDestroy, 0u);
  EXPECT_GT(UsedBlocks(), used);
  GuestVirtualCall<void>(object, render_object_slot::kDestroy, 1u);
  EXPECT_EQ(UsedBlocks(), used);
  EXPECT_EQ(calls.Only({"RenderObject::Update", "RenderObject::Destroy"}),
            (std::vector<std::string>{"RenderObject::Update", "RenderObject::Destroy", "RenderObject::Destroy"}));
}

// An instance of a loaded definition with `count` nodes in one block: the
// node table at +0x100, nodes of 32 bytes from +0x200 (no children, no
// siblings, identifiers 0x100 + i), state bytes 0x07.
// The full and the simple draw of a model: only when shown, only when the
// animator does not veto (unless the model waives the veto), every instance
// of the chain with the drawn instance set around it and 0 after.
TEST_F(RenderInstanceTest, TheModelDrawsFollowTheShownBitAndTheAnimatorsVeto) {
  orv::testing::RecordingClass animator_class(image_);
  const u32 animator = image_.Reserve(16);
  Store<u32>(animator, animator_class.table());
  struct Case {
    const char* what;
    u32 flags;
    bool has_animator;
    u32 veto;
    u32 instances;
    size_t drawn;
    size_t asked;
  };
  const Case cases[] = {
      {"hidden", 0, true, 0, 2, 0, 0},
      {"hidden, without the veto", model_flag::kNoDrawVeto, true, 0, 2, 0, 0},
      {"no animator", model_flag::kShown, false, 0, 2, 2, 0},
      {"the animator drew it", model_flag::kShown, true, 1, 2, 0, 1},
      {"only the low byte counts", model_flag::kShown, true, 0x101, 1, 0, 1},
      {"any other answer draws", model_flag::kShown, true, 2, 1, 1, 1},
      {"255 draws", model_flag::kShown, true, 255, 1, 1, 1},
      {"the veto waived", model_flag::kShown | model_flag::kNoDrawVeto, true, 1, 3, 3, 0},
      {"no instances", model_flag::kShown, true, 0, 0, 0, 1},
  };
  // The full draw prepares each instance of the chain, the simple one
  // draws it through the simple node draw; the same tests gate both.
  struct Draw {
    void (*draw)(u32);
    const char* record;
  } const draws[] = {{DrawNodeChildren, "RenderInstance::PrepareFrame"},
                     {DrawNodeChildrenSimple, "SceneNode::DrawSimple"}};
  for (const Draw& d : draws) {
    for (const Case& c : cases) {
      const u32 model = image_.Reserve(sizeof(ModelRecord));
      ModelRecord& m = ModelRecord::At(model);
      m.flags = c.flags;
      m.component = c.has_animator ? animator : 0u;
      u32 chain = 0;
      for (u32 i = 0; i < c.instances; ++i) {
        const u32 instance = image_.Reserve(kRenderInstanceSize);
        RenderInstance::At(instance).definition = image_.Reserve(256);
        RenderInstance::At(instance).next = chain;
        chain = instance;
      }
      m.firstInstance = chain;
      animator_class.Clear();
      animator_class.Answer(animator_slot::kDrawVeto, c.veto);
      CurrentDrawObject() = 0x1234;

      tol::system::ScopedCallLog log;
      d.draw(model);

      EXPECT_EQ(log.Only({d.record}).size(), c.drawn) << c.what << ", " << d.record;
      if (d.draw == DrawNodeChildren && c.drawn != 0) {
        for (u32 i = chain; i != 0; i = RenderInstance::At(i).next) {
          EXPECT_NE(RenderInstance::At(i).flags & 0x80, 0) << c.what << ": every drawn instance is marked";
        }
      }
      EXPECT_EQ(animator_class.CallsTo(animator_slot::kDrawVeto).size(), c.asked) << c.what;
      if (c.asked != 0) {
        EXPECT_EQ(animator_class.calls()[0].object, animator) << c.what;
      }
      EXPECT_EQ(CurrentDrawObject(), c.drawn != 0 ? 0u : 0x1234u) << c.what << ": back at 0 after a draw";
    }
  }
}

// The plain animator's class table reaches the veto slot and lets the
// model's draws go ahead.
TEST_F(RenderInstanceTest, AModelWithThePlainAnimatorIsDrawnSimply) {
  const u32 animator = AllocateMemory(sizeof(NodeBindingComponent));
  ASSERT_NE(animator, 0u);
  NodeBindingComponent::Construct(animator);
  const u32 model = image_.Reserve(sizeof(ModelRecord));
  ModelRecord& m = ModelRecord::At(model);
  m.flags = model_flag::kShown;
  m.component = animator;
  m.firstInstance = image_.Reserve(kRenderInstanceSize);
  RenderInstance::At(m.firstInstance).definition = image_.Reserve(256);

  tol::system::ScopedCallLog log;
  DrawNodeChildrenSimple(model);
  EXPECT_EQ(log.Only({"SceneNode::DrawSimple"}).size(), 1u);
  NodeBindingComponent::DeletingDestruct(animator, 1);
}

class RenderInstanceNodesTest : public RenderInstanceTest {
 protected:
  void Build(u32 count) {
    count_ = count;
    definition_ = ZeroedBlock(0x200 + 32 * count);
    Store<u32>(definition_ + offsetof(RenderResource, nodeCount), count);
    Store<u32>(definition_ + offsetof(RenderResource, nodeTable), definition_ + 0x100);
    for (u32 i = 0; i < count; ++i) {
      Store<u32>(definition_ + 0x100 + 4 * i, Node(i));
      HierarchyNode& n = *Translate<HierarchyNode>(Node(i));
      n.firstChild = kNoHierarchyNode;
      n.nextSibling = kNoHierarchyNode;
      Store<u32>(Node(i) + kNodeIdOffset, 0x100 + i);
    }
    instance_ = image_.Reserve(kRenderInstanceSize);
    std::memset(Translate<u8>(instance_), 0, kRenderInstanceSize);
    Store<u32>(instance_ + kRenderInstanceDefinitionOffset, definition_);
    states_ = image_.Reserve(count + 1);
    for (u32 i = 0; i <= count; ++i) Store<u8>(states_ + i, 0x07);
    Store<u32>(instance_ + kRenderInstanceNodeStatesOffset, states_);
  }
  u32 Node(u32 i) const { return definition_ + 0x200 + 32 * i; }
  HierarchyNode& N(u32 i) const { return *Translate<HierarchyNode>(Node(i)); }
  u8 State(u32 i) const { return Load<u8>(states_ + i); }

  u32 count_ = 0;
  u32 definition_ = 0;
  u32 instance_ = 0;
  u32 states_ = 0;
};

TEST_F(RenderInstanceNodesTest, NodeStatesSwitchByModeWithinTheDefinition) {
  Build(2);
  struct Row {
    u32 mode;
    u8 before;
    u8 after;
  };
  const Row rows[] = {
      {render_node_mode::kEnable, 0x07, 0x03},
      {render_node_mode::kEnable, 0x01, 0x03},
      {render_node_mode::kBoth, 0x01, 0x07},
      {render_node_mode::kDisable, 0xFF, 0xF9},
      {3, 0x05, 0x05},
      {0xFFFFFFFF, 0x05, 0x05},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("mode {} on {:02X}", row.mode, row.before));
    Store<u8>(states_ + 1, row.before);
    RenderInstance::SetNodeState(instance_, 1, row.mode);
    EXPECT_EQ(State(1), row.after);
  }
  RenderInstance::SetNodeState(instance_, 2, render_node_mode::kDisable);
  EXPECT_EQ(State(2), 0x07) << "the byte after the last node's";
  Store<u32>(instance_ + kRenderInstanceNodeStatesOffset, 0);
  RenderInstance::SetNodeState(instance_, 0, render_node_mode::kDisable);  // no state bytes: nothing, no fault
  EXPECT_EQ(State(0), 0x07);
}

TEST_F(RenderInstanceNodesTest, NodesAreFoundByIdentifierFirstMatchFirst) {
  Build(3);
  Store<u32>(Node(2) + kNodeIdOffset, 0x101);
  EXPECT_EQ(RenderInstance::FindNodeById(instance_, 0x101), 1);
  EXPECT_EQ(RenderInstance::FindNodeById(instance_, 0x100), 0);
  EXPECT_EQ(RenderInstance::FindNodeById(instance_, 0x555), -1);
  Store<u32>(definition_ + offsetof(RenderResource, nodeCount), 0x100000);
  ScopedLogCapture log;
  EXPECT_EQ(RenderInstance::FindNodeById(instance_, 0x100), -1) << "a node count past the definition's block";
  EXPECT_TRUE(log.Contains("reach outside their allocation"));
}

// Loaded hierarchies may link back up the tree: the walk ends all the same.
TEST_F(RenderInstanceNodesTest, AWalkOverLinksThatLoopEnds) {
  Build(3);
  N(0).firstChild = 1;
  N(1).nextSibling = 2;
  N(2).nextSibling = 1;  // 1 → 2 → 1 ...
  RenderInstance::WalkNodes(instance_, 0, render_node_mode::kDisable);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(State(i), 0x01) << "node " << i;
  EXPECT_EQ(NodeStack::IsEmpty(), 1u) << "the shared stack is left empty";
  N(2).nextSibling = 7;  // an index past the table
  RenderInstance::WalkNodes(instance_, 0, render_node_mode::kEnable);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(State(i), 0x03) << "node " << i;
  EXPECT_EQ(State(3), 0x07);
}

TEST_F(RenderInstanceNodesTest, ShowAndHideSwitchThePartsVisibility) {
  Build(1);
  const u32 part = ZeroedBlock(128);
  Store<u32>(instance_ + kRenderInstancePartTableOffset, image_.Words({part, 0}));
  Store<u32>(definition_ + kDefinitionPartCountOffset, 2);  // the second slot is empty
  RenderInstance::Show(instance_);
  EXPECT_EQ(Load<u8>(part + kPartShownOffset), 1);
  Store<u8>(part + kPartVisibleOffset, 1);
  RenderInstance::Hide(instance_);
  EXPECT_EQ(Load<u8>(part + kPartShownOffset), 0);
  EXPECT_EQ(Load<u8>(part + kPartVisibleOffset), 0);
}

}  // namespace

namespace {

std::vector<u32> g_walk_visits;
std::set<u32> g_walk_stops;

u8 RecordWalkVisit(u32 /*visitor*/, u32 item) {
  g_walk_visits.push_back(item);
  return g_walk_stops.count(item) != 0 ? 0 : 1;
}

// Two instances whose node tables reach three batches: the first has two
// nodes (a batch each), the second one node with the third batch. Every
// material has two stages.
class InstanceListWalkTest : public RenderInstanceTest {
 protected:
  void SetUp() override {
    RenderInstanceTest::SetUp();
    g_walk_visits.clear();
    g_walk_stops.clear();
    const u32 visit = ImageBuilder::Bind(::GuestEntry<&RecordWalkVisit>, "RecordWalkVisit");
    visitor_ = image_.Object(image_.DispatchTable({0, visit}), 8);
    for (u32 b = 0; b < 3; ++b) {
      const u32 first = model_.Stage(model_.Texture("t"));
      const u32 second = model_.Stage(model_.Texture("t"));
      stages_.push_back(first);
      stages_.push_back(second);
      batches_.push_back(model_.Batch(model_.Material({first, second})));
    }
    first_ = model_.Resource({model_.MeshNode({batches_[0]}), model_.MeshNode({batches_[1]})});
    second_ = model_.Resource({model_.MeshNode({batches_[2]})});
    list_ = model_.List({first_, second_});
  }

  orv::testing::MaterialModelBuilder model_{image_};
  u32 visitor_ = 0;
  std::vector<u32> stages_;
  std::vector<u32> batches_;
  u32 first_ = 0;
  u32 second_ = 0;
  u32 list_ = 0;
};

TEST_F(InstanceListWalkTest, WalkAHandsEveryStageOnceInWalkOrderAndWalkBEveryBatch) {
  EXPECT_EQ(InstanceList::ApplyWalkA(list_, visitor_), 1u);
  EXPECT_EQ(g_walk_visits, stages_);
  g_walk_visits.clear();
  EXPECT_EQ(InstanceList::ApplyWalkB(list_, visitor_), 1u);
  EXPECT_EQ(g_walk_visits, batches_);
}

TEST_F(InstanceListWalkTest, AResourcesOwnWalksHandTheVisitorTheSameItems) {
  EXPECT_EQ(RenderResource::WalkNodesB(first_, visitor_), 1u);
  EXPECT_EQ(g_walk_visits, (std::vector<u32>{batches_[0], batches_[1]}));
  g_walk_visits.clear();
  EXPECT_EQ(RenderResource::WalkNodesA(second_, visitor_), 1u);
  EXPECT_EQ(g_walk_visits, (std::vector<u32>{stages_[4], stages_[5]}));
  EXPECT_EQ(RenderResource::WalkNodesC(second_), 1u);
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

TEST_F(InstanceListWalkTest, AnAnswerOfZeroEndsOnlyThatInstancesWalk) {
  g_walk_stops = {stages_[0]};
  EXPECT_EQ(InstanceList::ApplyWalkA(list_, visitor_), 1u);
  EXPECT_EQ(g_walk_visits, (std::vector<u32>{stages_[0], stages_[4], stages_[5]}));
  g_walk_visits.clear();
  g_walk_stops = {batches_[0]};
  EXPECT_EQ(InstanceList::ApplyWalkB(list_, visitor_), 1u);
  EXPECT_EQ(g_walk_visits, (std::vector<u32>{batches_[0], batches_[2]}));
}

TEST_F(InstanceListWalkTest, BadListsAndEntriesAreSkipped) {
  const u32 empty_resource = model_.Resource({});
  struct Case {
    const char* what;
    u32 list;
    std::vector<u32> visits;
    bool trap;
  };
  // A resource whose root names a child past its node table.
  const u32 past = model_.Resource({model_.MeshNode({batches_[0]})});
  Store<u16>(Load<u32>(Load<u32>(past + offsetof(RenderResource, nodeTable))) + offsetof(HierarchyNode, firstChild), 5);
  // A resource claiming more nodes than any model has.
  const u32 huge = model_.Resource({model_.MeshNode({batches_[1]})});
  Store<u32>(huge + offsetof(RenderResource, nodeCount), 0x7FFFFFFF);
  const u32 endless = image_.Words({0xFFFFFFFF, image_.DispatchTable({second_})});
  const Case cases[] = {
      {"no list", 0, {}, false},
      {"an empty list", model_.List({}), {}, false},
      {"a null entry and a resource without nodes", model_.List({0, empty_resource, second_}), {batches_[2]}, false},
      {"a child past the node table", model_.List({past, second_}), {batches_[0], batches_[2]}, true},
      {"a node count past any model", model_.List({huge, second_}), {batches_[2]}, true},
      {"an entry count past any list", endless, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_walk_visits.clear();
    ScopedLogCapture capture;
    EXPECT_EQ(InstanceList::ApplyWalkB(c.list, visitor_), 1u);
    EXPECT_EQ(g_walk_visits, c.visits);
    EXPECT_EQ(capture.Contains("tw/td trap hit (type 22)"), c.trap);
  }
}

}  // namespace

namespace {

// Walk C's releases leave nothing to see but trace lines; the walk over
// every entry must end with the node word reset.
TEST_F(InstanceListWalkTest, WalkCRunsOverEveryEntryAndEndsCleanly) {
  tol::system::ScopedCallLog calls;
  InstanceList::ApplyWalkC(list_);
  InstanceList::ApplyWalkC(0);
  EXPECT_EQ(calls.Only({"InstanceList::ApplyWalkC"}).size(), 2u);
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);
}

}  // namespace

namespace {

// A loaded node list's search follows each item to its binding and its
// named record: each is checked against the allocation that holds it before
// a word of it is read, as the definition's own walks check theirs. A
// record that leaves its block (a list whose items never passed a fix-up)
// ends the search with one line, and nothing is found.
TEST_F(RenderInstanceTest, ANodeListsSearchChecksEveryRecordItFollowsAgainstItsBlock) {
  constexpr u32 kName = 0x5EED;
  constexpr u32 kUnmapped = 0x08000000;  // a guest range nothing maps
  // The words the search reads of each record.
  constexpr u32 kItemWords = NodeList::kItemBindingOffset + 4;
  constexpr u32 kBindingWords = 4;
  constexpr u32 kRecordWords = NodeList::kRecordNameOffset + 4;
  enum Part : u32 { kItem, kBinding, kRecord, kNone };
  struct Case {
    const char* name;
    Part part;         // the record the case moves
    u32 at;            // where: kUnmapped, or how far its words reach past its block's end
    const char* line;  // nullptr: found
  };
  const Case cases[] = {
      {"every record whole at its block's end", kNone, 0, nullptr},
      {"the item's binding word past its block", kItem, 4, "the item of item 0 lies outside its block"},
      {"the record's name past its block", kRecord, 4, "its named record of item 0 lies outside its block"},
      {"an item where nothing is mapped", kItem, kUnmapped, "the item of item 0 lies outside its block"},
      {"a binding where nothing is mapped", kBinding, kUnmapped, "its binding of item 0 lies outside its block"},
      {"a record where nothing is mapped", kRecord, kUnmapped, "its named record of item 0 lies outside its block"},
      {"a record off its word", kRecord, 2, "its named record of item 0 is not on a word boundary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u32> blocks;
    // Each record at the end of a block of its own, its words ending with
    // the block or reaching `past` bytes beyond it.
    auto place = [&](Part part, u32 words) {
      const u32 block = ZeroedBlock(64);
      blocks.push_back(block);
      HoldingAllocation holding;
      EXPECT_TRUE(FindHoldingAllocation(block, &holding));
      const u32 past = c.part == part ? c.at : 0;
      if (past == kUnmapped) return kUnmapped;
      return static_cast<u32>(holding.end()) - words + past;
    };
    const u32 item = place(kItem, kItemWords);
    const u32 binding = place(kBinding, kBindingWords);
    const u32 record = place(kRecord, kRecordWords);
    // The words that lie inside their blocks; a moved record's others are
    // past its block's end, where nothing is written.
    if (item != kUnmapped) {
      Store<u32>(item + NodeList::kItemBoundOffset, 1);
      if (c.part != kItem) Store<u32>(item + NodeList::kItemBindingOffset, binding);
    }
    if (binding != kUnmapped) Store<u32>(binding, record);
    if (record != kUnmapped && c.part != kRecord) Store<u32>(record + NodeList::kRecordNameOffset, kName);
    const u32 array = ZeroedBlock(4);
    blocks.push_back(array);
    Store<u32>(array, item);
    const u32 list = image_.Words({1, array});
    ScopedLogCapture log;
    const u32 found = NodeList::FindByNameHash(list, kName);
    if (c.line == nullptr) {
      EXPECT_EQ(found, item);
      EXPECT_TRUE(log.Messages().empty());
    } else {
      EXPECT_EQ(found, 0u);
      EXPECT_TRUE(log.Contains(c.line)) << "one line saying which record of which item";
    }
    for (const u32 block : blocks) FreeMemory(block);
  }
}

}  // namespace
