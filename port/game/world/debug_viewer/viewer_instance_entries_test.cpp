/*
 * Tests the instance browser by laying out definitions, nodes and instances by hand in a guest
 * memory image, then reading back the names and links of the entries built. Some tests go through
 * the instance entry and activate its lists as a user would; others call the hierarchy builder
 * directly with a root of their own. Fields a test does not set are expected to read as 0, meaning
 * no table, no parts and no attachments. The damaged-data cases check that the number of entries
 * stays bounded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/debug_viewer/callback_entry.h"
#include "port/game/world/debug_viewer/viewer_instance_entries.h"
#include "port/game/world/debug_viewer/viewer_test_support.h"
#include "port/game/world/property_menu/property_node.h"

namespace {

// Repeats the offset in the builder's source, where it is local to that file; the two must stay
// equal.
constexpr u32 kNodeNameOffset = 12;

// Gives each test a viewer and a parent entry, with helpers that build a minimal definition and
// inspect the resulting entry tree.
class InstanceBrowserTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    NewViewer();
    parent_ = AllocateNode("group");
  }

  // Reserves room for a whole CallbackEntry, although only its PropertyNode part is constructed.
  u32 AllocateNode(std::string_view name) {
    const u32 node = image_.Reserve(sizeof(CallbackEntry), 4);
    return PropertyNode::Construct(node, Text(name), 0);
  }
  // A definition of `count` nodes named n0, n1, ...; links are set by the test.
  u32 Definition(u32 count) {
    const u32 table = image_.Reserve(count * 4, 4);
    for (u32 i = 0; i < count; ++i) {
      const u32 node = image_.Reserve(sizeof(HierarchyNode), 4);
      HierarchyNode& n = *Translate<HierarchyNode>(node);
      // Index 0 is a valid node, so a link left at zero would point to the root; both links are
      // set to the end marker instead.
      n.firstChild = kNoHierarchyNode;
      n.nextSibling = kNoHierarchyNode;
      Store<u32>(node + kNodeNameOffset, Text("n" + std::to_string(i)));
      Store<u32>(table + i * 4, node);
      // Appends to the list that Node(i) reads. A test that builds several definitions must clear
      // nodes_ first, or Node(0) still refers to the first one.
      nodes_.push_back(node);
    }
    const u32 definition = image_.Reserve(128, 4);
    Translate<RenderResource>(definition)->nodeCount = count;
    Translate<RenderResource>(definition)->nodeTable = table;
    return definition;
  }
  HierarchyNode& Node(u32 i) { return *Translate<HierarchyNode>(nodes_[i]); }
  u32 Instance(u32 definition) {
    const u32 instance = image_.Reserve(kRenderInstanceSize, 16);
    Store<u32>(instance + kRenderInstanceDefinitionOffset, definition);
    // Room for eight matrices of 64 bytes, enough for definitions of up to 8 nodes.
    Store<u32>(instance + kRenderInstanceBoneMatricesOffset, image_.Reserve(64 * 8, 16));
    return instance;
  }

  // Names of the direct children in order. Stopping at 1000 lets a sibling list that loops fail a
  // comparison instead of hanging the test.
  static std::vector<std::string> Names(u32 node) {
    std::vector<std::string> names;
    for (u32 c = Translate<PropertyNode>(node)->firstChild; c != 0 && names.size() < 1000;
         c = Translate<PropertyItem>(c)->next) {
      names.emplace_back(Translate<const char>(Translate<PropertyNode>(c)->nameCopy));
    }
    return names;
  }
  // The k-th direct child, counted from 0, or 0 when there are fewer.
  static u32 Child(u32 node, u32 k) {
    u32 c = Translate<PropertyNode>(node)->firstChild;
    for (u32 i = 0; i < k && c != 0; ++i) {
      c = Translate<PropertyItem>(c)->next;
    }
    return c;
  }
  // Every entry below a node, counted through the child links.
  static u32 CountBelow(u32 node) {
    u32 n = 0;
    for (u32 c = Translate<PropertyNode>(node)->firstChild; c != 0; c = Translate<PropertyItem>(c)->next) {
      n += 1 + CountBelow(c);
    }
    return n;
  }

  u32 parent_ = 0;
  std::vector<u32> nodes_;
};

// With no definition there is no root node to name the entry after, so the name is empty, and the
// early return leaves both the children and the statistics untouched.
TEST_F(InstanceBrowserTest, AnInstanceWithoutDefinitionGetsItsEntryAlone) {
  DebugViewer::AddInstanceEntry(parent_, Instance(0), 0);
  ASSERT_EQ(Names(parent_), (std::vector<std::string>{""}));
  EXPECT_EQ(Translate<PropertyNode>(Child(parent_, 0))->firstChild, 0u);
  for (u32 s : V().statistics) {
    EXPECT_EQ(s, 0u);
  }
  DebugViewer::AddInstanceEntry(parent_, 0, 0);
  EXPECT_EQ(Names(parent_).size(), 1u) << "instance 0 adds nothing";
}

// Node 0 has child 1, and 2 is the sibling of 1. Adding the instance counts the 3 nodes in the
// statistics but leaves the summary empty until it is activated.
TEST_F(InstanceBrowserTest, TheHierarchyIsBuiltOnceOnTheFirstActivation) {
  const u32 definition = Definition(3);
  Node(0).firstChild = 1;
  Node(1).nextSibling = 2;
  const u32 instance = Instance(definition);
  DebugViewer::AddInstanceEntry(parent_, instance, 0);
  const u32 entry = Child(parent_, 0);
  EXPECT_EQ(std::string(Translate<const char>(Translate<PropertyNode>(entry)->nameCopy)), "n0");
  EXPECT_EQ(V().statistics[4], 1u);
  EXPECT_EQ(V().statistics[5], 3u);
  const u32 summary = Child(entry, 0);
  ASSERT_NE(summary, 0u);
  EXPECT_EQ(Translate<PropertyNode>(summary)->firstChild, 0u) << "nothing is walked before";

  property_call::Activate(summary);
  // The first activation cleared the callback, so this one must add nothing.
  property_call::Activate(summary);
  EXPECT_EQ(Names(summary), (std::vector<std::string>{"  n0"}));
  // The two spaces are the prefix for chains below the top. ExpandNodeHierarchy uses it for the
  // root as well, so n0 carries it too.
  EXPECT_EQ(Names(Child(summary, 0)), (std::vector<std::string>{"  n1", "  n2"}));
  EXPECT_EQ(CountBelow(summary), 3u) << "built once";
}

// Parts of kinds 1, 2 and 3 are stored in that order, and their labels must come back reversed.
TEST_F(InstanceBrowserTest, PartsComeLastFirst) {
  const u32 definition = Definition(1);
  const u32 parts = image_.Reserve(12, 4);
  for (u32 p = 0; p < 3; ++p) {
    // 104 bytes just hold the two half words written below: the kind at 100 and the node index at
    // 102.
    const u32 part = image_.Reserve(104, 4);
    Store<u16>(part + 100, static_cast<u16>(p + 1));
    Store<u16>(part + 102, 0);
    Store<u32>(parts + p * 4, part);
  }
  Store<u32>(definition + kViewerDefinitionPartCountOffset, 3);
  Store<u32>(definition + kViewerDefinitionPartTableOffset, parts);
  const u32 root = AllocateNode("root");
  BuildNodeHierarchyEntries(root, Instance(definition), 0, "");
  EXPECT_EQ(Names(Child(root, 0)), (std::vector<std::string>{"part: particles", "part: skin", "part: mesh"}));
}

// Each row damages the links of node 0 in a two-node definition. Index 9 is not below the node
// count of 2, and the two self links reach a node already visited, so each chain ends there
// without a further entry.
TEST_F(InstanceBrowserTest, MalformedHierarchiesEndBounded) {
  const struct {
    const char* what;
    u16 child;
    u16 sibling;
  } rows[] = {
      {"a child index past the table", 9, kNoHierarchyNode},
      {"a node that is its own sibling", kNoHierarchyNode, 0},
      {"a node that is its own child", 0, kNoHierarchyNode},
  };
  for (const auto& row : rows) {
    nodes_.clear();
    const u32 definition = Definition(2);
    Node(0).firstChild = row.child;
    Node(0).nextSibling = row.sibling;
    Node(1).nextSibling = 0;  // and back to the root
    const u32 root = AllocateNode("root");
    orv::testing::ScopedLogCapture log;
    BuildNodeHierarchyEntries(root, Instance(definition), 0, "");
    // No more than one entry per node, so 2 is the ceiling; the root must still appear, so 1 is
    // the floor.
    EXPECT_LE(CountBelow(root), 2u) << row.what;
    EXPECT_GE(CountBelow(root), 1u) << row.what;
  }
}

// Counts of a loaded definition are cut like its tables: a node that
// claims 0xFFFF branches, and a part count far past the part table.
TEST_F(InstanceBrowserTest, CorruptCountsAreCutAtTheListingLimit) {
  // Four real records past the limit, so a missing cut would show as more than 4096 entries and
  // not be hidden by the table running out.
  constexpr u32 kRecords = kViewerMaxListedRecords + 4;
  const u32 item = image_.Reserve(sizeof(MeshNode), 16);
  const struct {
    const char* what;
    bool branches;
    u32 expected;  // entries under the node
  } rows[] = {
      {"a branch count of 0xFFFF over more records than the limit", true, kViewerMaxListedRecords},
      {"a part count past the table", false, kViewerMaxListedRecords},
  };
  for (const auto& row : rows) {
    nodes_.clear();
    const u32 definition = Definition(1);
    if (row.branches) {
      // The first records hold a mesh item, so each one read makes an entry;
      // the rest of the claimed 0xFFFF read as empty.
      const u32 records = image_.Reserve(0xFFFF * sizeof(HierarchyBranch), 4);
      for (u32 k = 0; k < kRecords; ++k) {
        HierarchyBranch& b = *Translate<HierarchyBranch>(records + k * u32{sizeof(HierarchyBranch)});
        b.object = item;
        // Branches without children add only their item entries, so the direct children of the
        // node count the branches read.
        b.child = kNoHierarchyNode;
      }
      Node(0).flags = kHierarchyNodeBranches;
      // The largest value the 16-bit count can hold, well above the limit of 4096.
      Node(0).objectOrCount = 0xFFFF;
      Node(0).branches = records;
    } else {
      // A table of parts of the node, then a count that runs far past it
      // into words that read as no part.
      const u32 part = image_.Reserve(104, 4);
      // Kind 1 is stored, while the node index at 102 is left at 0 and so assigns the part to the
      // only node. All the table slots filled below share this one part record.
      Store<u16>(part + 100, 1);
      const u32 parts = image_.Reserve(0x10000 * 4, 4);
      for (u32 p = 0; p < kRecords; ++p) {
        Store<u32>(parts + p * 4, part);
      }
      // A count of 65536 is cut to 4096. Parts are read from the last counted slot down, so
      // without the cut the scan would begin among the empty words.
      Store<u32>(definition + kViewerDefinitionPartCountOffset, 0x10000);
      Store<u32>(definition + kViewerDefinitionPartTableOffset, parts);
    }
    const u32 root = AllocateNode("root");
    BuildNodeHierarchyEntries(root, Instance(definition), 0, "");
    const u32 node = Child(root, 0);
    ASSERT_NE(node, 0u) << row.what;
    u32 below = 0;
    // Stops once the count passes kRecords, which is already above the expected value, so even a
    // looping list ends and fails the check below.
    for (u32 c = Translate<PropertyNode>(node)->firstChild; c != 0 && below <= kRecords;
         c = Translate<PropertyItem>(c)->next) {
      ++below;
    }
    EXPECT_EQ(below, row.expected) << row.what;
  }
}

TEST_F(InstanceBrowserTest, SelectingAnInstanceEntrySelectsTheInstance) {
  const u32 instance = Instance(Definition(1));
  DebugViewer::AddInstanceEntry(parent_, instance, 0);
  // Set to something other than -1, so that the value checked below can only come from the action.
  V().selectedGroup = 4;
  property_call::Activate(Child(parent_, 0));
  EXPECT_EQ(V().selectedInstance, instance);
  EXPECT_EQ(V().selectedGroup, -1);
}

// Two channels, with ids 0xAA and 0xBB at the start of two 8-byte records, are expanded, and the
// second is then stepped from chosen amounts.
TEST_F(InstanceBrowserTest, ChannelsStepAndResetPastTheLimit) {
  const u32 definition = Definition(1);
  Store<u32>(definition + kDefinitionValueCountOffset, 2);
  const u32 channels = image_.Reserve(16, 4);
  Store<u32>(channels, 0xAA);
  Store<u32>(channels + 8, 0xBB);
  // Needed before the list is activated, since the labels are formed from the records at that
  // moment.
  SetViewerChannelRecords(definition, channels);
  const u32 instance = Instance(definition);
  const u32 slots = image_.Reserve(8, 4);
  // Slots start at 9.0 so that the later check shows that expanding really writes the initial
  // amount.
  Store<f32>(slots, 9.0f);
  Store<f32>(slots + 4, 9.0f);
  Store<u32>(instance + kRenderInstanceValueSlotsOffset, slots);
  const u32 locks = image_.Words({0});
  Store<u32>(instance + offsetof(RenderInstance, lockMask), locks);
  DebugViewer::AddInstanceEntry(parent_, instance, 0);
  // Child 0 of the instance entry is the summary, which puts the channel list at 1.
  const u32 list = Child(Child(parent_, 0), 1);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(Translate<PropertyNode>(list)->firstChild, 0u);
  property_call::Activate(list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"channel 000000AA", "channel 000000BB"}));
  // Bits 0 and 1 for the two channels make 3.
  EXPECT_EQ(Load<u32>(locks), 3u) << "every channel is locked against the clips";
  EXPECT_EQ(Load<f32>(slots), kChannelInitialAmount);

  const u32 second = Child(list, 1);
  const struct {
    f32 start;
    f32 after;
  } rows[] = {
      {0.0f, kChannelStep},
      {1.0f - kChannelStep, 1.0f},  // exactly at the limit: kept
      {1.0f, kChannelResetAmount},  // past it: back to the reset amount
  };
  for (const auto& row : rows) {
    // The start amount is written straight into the entry, so each row stands alone and does not
    // depend on the step before it.
    CallbackEntry::At(second).amount = row.start;
    property_call::Activate(second);
    // Exact comparison works here because multiples of 0.25 have exact float values.
    EXPECT_EQ(CallbackEntry::At(second).amount, row.after) << "from " << row.start;
    EXPECT_EQ(Load<f32>(slots + 4), row.after);
    EXPECT_EQ(std::string(Translate<const char>(Translate<PropertyNode>(second)->nameCopy)),
              fmt::format("channel 000000BB {:.2f}", row.after));
  }
}

// The owner goes from AddInstanceEntry into the list's index field and from there into the clip
// entry's context. The clip is not activated; only the callback and the two arguments it would be
// called with are checked.
TEST_F(InstanceBrowserTest, NamedRecordsPlayTheirClipsOnTheOwner) {
  const u32 definition = Definition(1);
  Store<u32>(definition + ResourceTable::kCountOffset, 1);
  const u32 record = image_.Reserve(ResourceTable::kEntrySize, 4);
  Store<u32>(definition + ResourceTable::kEntriesOffset, record);
  Store<u32>(record + 4, Text("walk"));
  Store<u32>(record + ResourceTable::kEntryIdOffset, 0xC11F);
  const u32 owner = image_.Reserve(256, 16);
  DebugViewer::AddInstanceEntry(parent_, Instance(definition), owner);
  // With no channels defined, the clip list moves up to child 1, right behind the summary.
  const u32 list = Child(Child(parent_, 0), 1);
  property_call::Activate(list);
  ASSERT_EQ(Names(list), (std::vector<std::string>{"walk"}));
  const CallbackEntry& clip = CallbackEntry::At(Child(list, 0));
  EXPECT_EQ(clip.node.activateCallback, orv::addr::kDebugViewerPlayRecordAction);
  EXPECT_EQ(clip.node.context, owner);
  EXPECT_EQ(clip.node.data, 0xC11Fu);
}

// The rows cover each way of choosing a label: kind 0 directly, kind 3 with and without its
// variant word, kind 5 shifted by one to "trigger", and 6 and 0xFFFFFFFF falling to the last
// label. The largest value also shows that kinds compare as unsigned; read as -1, it would pass
// the test for kinds below 3.
TEST_F(InstanceBrowserTest, AttachmentsComeInTableOrderByKind) {
  const u32 definition = Definition(1);
  const struct {
    u32 kind;
    u32 variant;
  } records[] = {{0, 0}, {3, 1}, {3, 0}, {5, 0}, {6, 0}, {0xFFFFFFFF, 0}};
  const u32 table = image_.Reserve(sizeof(records) / sizeof(records[0]) * 4, 4);
  u32 n = 0;
  for (const auto& r : records) {
    const u32 record = image_.Reserve(40, 4);
    Store<u32>(record + kViewerAttachmentKindOffset, r.kind);
    Store<u32>(record + kViewerAttachmentVariantOffset, r.variant);
    // Each record names node 0, the only node; a record with another index would be passed over.
    Store<u32>(record + kViewerAttachmentNodeOffset, 0);
    Store<u32>(table + n++ * 4, record);
  }
  Store<u32>(definition + kViewerDefinitionAttachmentCountOffset, n);
  Store<u32>(definition + kViewerDefinitionAttachmentTableOffset, table);
  const u32 root = AllocateNode("root");
  BuildNodeHierarchyEntries(root, Instance(definition), 0, "");
  EXPECT_EQ(Names(Child(root, 0)),
            (std::vector<std::string>{"light", "sound (looped)", "sound", "trigger", "attachment", "attachment"}));
}

}  // namespace
