/*
 * Builds small hierarchies in guest memory and compares the captured standard output with the
 * exact text expected. The fixture's builders create the records the walk reads, and nodes refer
 * to each other by their index in the list given to Instance. The cases cover a single node,
 * nesting with parts and mesh items, loops and bad indices, and the choice between a selected
 * instance and a group.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/world/debug_viewer/viewer_dump.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/debug_viewer/viewer_test_support.h"
#include "port/game/world/objects/model_object.h"

namespace {

// Repeats the offset that viewer_dump.cpp keeps private, so a change to one needs the same change
// to the other.
constexpr u32 kNodeNameOffset = 12;

class HierarchyDumpTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    NewViewer();
  }
  // Child and sibling are table indices, not addresses, so a node can name another that has not
  // been created yet.
  u32 Node(std::string_view name, u16 child = kNoHierarchyNode, u16 sibling = kNoHierarchyNode) {
    const u32 node = image_.Reserve(sizeof(HierarchyNode), 4);
    HierarchyNode& n = *Translate<HierarchyNode>(node);
    n.firstChild = child;
    n.nextSibling = sibling;
    Store<u32>(node + kNodeNameOffset, Text(name));
    return node;
  }
  u32 Batch(std::string_view name) {
    const u32 part = image_.Reserve(kMeshPartNameOffset + 4, 4);
    Store<u32>(part + kMeshPartNameOffset, Text(name));
    const u32 batch = image_.Reserve(sizeof(MeshBatch), 16);
    Translate<MeshBatch>(batch)->materialPart = part;
    return batch;
  }
  u32 Instance(const std::vector<u32>& nodes, const std::vector<std::pair<u16, u16>>& parts = {}) {
    const u32 table = image_.Reserve(static_cast<u32>(nodes.size()) * 4, 4);
    for (u32 i = 0; i < nodes.size(); ++i) {
      Store<u32>(table + i * 4, nodes[i]);
    }
    const u32 definition = image_.Reserve(128, 4);
    Translate<RenderResource>(definition)->nodeCount = static_cast<u32>(nodes.size());
    Translate<RenderResource>(definition)->nodeTable = table;
    // The extra word keeps the reservation above zero bytes when there are no parts.
    const u32 part_table = image_.Reserve(static_cast<u32>(parts.size()) * 4 + 4, 4);
    for (u32 j = 0; j < parts.size(); ++j) {
      // The last field is a u16 at offset 102, so 104 bytes just hold the part.
      const u32 part = image_.Reserve(104, 4);
      // The pair is kind first, then node index: {2, 0} is a box on node 0.
      Store<u16>(part + 100, parts[j].first);
      Store<u16>(part + 102, parts[j].second);
      Store<u32>(part_table + j * 4, part);
    }
    Store<u32>(definition + kViewerDefinitionPartCountOffset, static_cast<u32>(parts.size()));
    Store<u32>(definition + kViewerDefinitionPartTableOffset, part_table);
    const u32 instance = image_.Reserve(kRenderInstanceSize, 16);
    Store<u32>(instance + kRenderInstanceDefinitionOffset, definition);
    return instance;
  }
  static std::string Dump(u32 instance) {
    // The capture surrounds one call, so text printed during set-up is not part of the result.
    testing::internal::CaptureStdout();
    DumpInstanceHierarchy(instance);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(HierarchyDumpTest, ASingleNodePrintsOneLineAtWidthZero) {
  EXPECT_EQ(Dump(Instance({Node("root")})), "root\n");
  EXPECT_EQ(Dump(0), "");
}

// Golden text: a root with two parts and two children, the first child
// holding a mesh item whose batch table has a null entry.
TEST_F(HierarchyDumpTest, NestedNodesPartsAndMeshItems) {
  // The list below is {root, arm, leg}, so the indices are 0, 1 and 2: root's child 1 is arm, and
  // arm's sibling 2 is leg.
  const u32 root = Node("root", 1);
  const u32 arm = Node("arm", kNoHierarchyNode, 2);
  const u32 leg = Node("leg");
  const u32 mesh = image_.Reserve(sizeof(MeshNode), 4);
  const u32 batches = image_.Reserve(12, 4);
  Store<u32>(batches, Batch("skin"));
  // The null entry prints no line and does not end the list, so "metal" still follows "skin".
  Store<u32>(batches + 4, 0);
  Store<u32>(batches + 8, Batch("metal"));
  Translate<MeshNode>(mesh)->batchCount = 3;
  Translate<MeshNode>(mesh)->batchTable = batches;
  Store<u32>(mesh + kMeshNodeNameOffset, Text("body"));
  Translate<HierarchyNode>(arm)->flags = kHierarchyNodeSingleObject;
  Translate<HierarchyNode>(arm)->objectOrCount = mesh;
  // Both parts belong to node 0. The table is read backwards, so kind 2, the box, comes before
  // kind 1, the sphere.
  EXPECT_EQ(Dump(Instance({root, arm, leg}, {{1, 0}, {2, 0}})),
            "root\n"
            "   box\n"
            "   sphere\n"
            "   arm\n"
            "      mesh body\n"
            "         item skin\n"
            "         item metal\n"
            "   leg\n");
}

TEST_F(HierarchyDumpTest, LoopingOrBrokenTablesEnd) {
  // Node 0 is already marked when its child and sibling indices lead back to it, so it prints
  // once.
  EXPECT_EQ(Dump(Instance({Node("a", 0, 0)})), "a\n") << "a node that is its own child and sibling";
  // The table has one node, so index 7 fails the bounds check before anything is loaded.
  EXPECT_EQ(Dump(Instance({Node("a", 7)})), "a\n") << "a child index past the table";
}

// The group has both a loose instance and a model throughout, so the first output shows that the
// selection replaces them rather than adding to them.
TEST_F(HierarchyDumpTest, ASelectedInstanceIsPrintedInsteadOfTheGroup) {
  const u32 chosen = Instance({Node("chosen")});
  const u32 loose = Instance({Node("loose")});
  ViewerObjectGroup& g = *Translate<ViewerObjectGroup>(V().groups);
  g.name = Text("g");
  g.lists.instances = loose;
  const u32 model = image_.Reserve(sizeof(ModelObject), 16);
  ModelObject::At(model).firstInstance = Instance({Node("held")});
  g.lists.models = model;
  V().selectedGroup = 0;
  V().selectedInstance = chosen;
  testing::internal::CaptureStdout();
  DebugViewer::DumpHierarchy();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "chosen\n");

  V().selectedInstance = 0;
  testing::internal::CaptureStdout();
  DebugViewer::DumpHierarchy();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "loose\nheld\n") << "loose instances first";

  // With no instance selected either, a negative group index leaves nothing to print.
  V().selectedGroup = -1;
  testing::internal::CaptureStdout();
  DebugViewer::DumpHierarchy();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
