/*
 * Lays out mesh nodes, batches and material parts in guest memory and runs the three walks over
 * them with a visitor that records what it is given. The recording pairs each item with the value
 * of CurrentMeshNode at that moment, so the tests can check order, early stops and the published
 * node together.
 */
#include "port/game/render/particles/mesh_node.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

struct Seen {
  u32 mesh_node;
  u32 item;
  bool operator==(const Seen&) const = default;
};
// Visit is a plain function bound as a guest entry and has no object to keep state in, so its
// record and its stop set are globals that SetUp clears before each test.
std::vector<Seen> g_seen;
std::set<u32> g_stop;

// Records the item before it decides on the answer, so the item that stops a walk is also in
// g_seen.
u8 Visit(u32 /*visitor*/, u32 item) {
  g_seen.push_back({CurrentMeshNode(), item});
  return g_stop.count(item) ? 0 : 1;
}

class MeshNodeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_seen.clear();
    g_stop.clear();
    // Visit goes into the second entry of the dispatch table; the first stays 0.
    visitor_ = image_.Object(image_.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&Visit>, "Visit")}), 8);
  }

  // A batch record whose material part holds the items (no part when empty).
  u32 Batch(std::vector<u32> items) {
    u32 batch = image_.Reserve(176, 16);
    if (!items.empty()) {
      u32 part = image_.Reserve(124, 4);
      u32 table = image_.Reserve(static_cast<u32>(items.size() * 4), 4);
      for (size_t i = 0; i < items.size(); ++i) Store<u32>(table + static_cast<u32>(i * 4), items[i]);
      Store<u32>(part + kMeshPartItemCountOffset, static_cast<u32>(items.size()));
      Store<u32>(part + kMeshPartItemTableOffset, table);
      Store<u32>(batch + kMeshBatchMaterialPartOffset, part);
    }
    return batch;
  }

  u32 Node(std::vector<u32> batches) {
    u32 node = image_.Reserve(sizeof(MeshNode), 4);
    // The extra 4 bytes keep the reservation above zero when there are no batches.
    u32 table = image_.Reserve(static_cast<u32>(batches.size() * 4) + 4, 4);
    for (size_t i = 0; i < batches.size(); ++i) Store<u32>(table + static_cast<u32>(i * 4), batches[i]);
    Translate<MeshNode>(node)->batchCount = static_cast<u32>(batches.size());
    Translate<MeshNode>(node)->batchTable = table;
    return node;
  }

  static u32 PartOf(u32 batch) { return Load<u32>(batch + kMeshBatchMaterialPartOffset); }

  ImageBuilder image_;
  u32 visitor_ = 0;
};

TEST_F(MeshNodeTest, VisitsNameTheNodeWhileTheyRunAndStopAtTheFirstZero) {
  // One, zero and two items: the middle batch tells apart the walk that passes 0 for a missing
  // part and the one that skips it.
  std::vector<u32> batches = {Batch({0x11}), Batch({}), Batch({0x31, 0x32})};
  u32 node = Node(batches);

  EXPECT_EQ(MeshNode::VisitBatches(node, visitor_), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{node, batches[0]}, {node, batches[1]}, {node, batches[2]}}));

  g_seen.clear();
  EXPECT_EQ(MeshNode::VisitMaterials(node, visitor_), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{node, PartOf(batches[0])}, {node, 0}, {node, PartOf(batches[2])}}))
      << "a batch without a material part passes 0";

  g_seen.clear();
  EXPECT_EQ(MeshNode::VisitMaterialItems(node, visitor_), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{node, 0x11}, {node, 0x31}, {node, 0x32}}));

  g_seen.clear();
  g_stop = {batches[1]};
  EXPECT_EQ(MeshNode::VisitBatches(node, visitor_), 0);
  EXPECT_EQ(g_seen.size(), 2u) << "the third batch is not visited";
  // The early return must clear the published node as well.
  EXPECT_EQ(CurrentMeshNode(), 0u);

  g_seen.clear();
  // 0x31 is the first item of the third batch, so its 0 has to leave both the inner and the outer
  // loop before 0x32.
  g_stop = {0x31};
  EXPECT_EQ(MeshNode::VisitMaterialItems(node, visitor_), 0);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{node, 0x11}, {node, 0x31}}));
  EXPECT_EQ(CurrentMeshNode(), 0u);
}

TEST_F(MeshNodeTest, NodesWithoutBatchesOrPartsAnswerOneWithoutVisiting) {
  u32 empty = Node({});
  EXPECT_EQ(MeshNode::VisitBatches(empty, visitor_), 1);
  EXPECT_EQ(MeshNode::VisitMaterials(empty, visitor_), 1);
  // These batches exist but have no part. VisitMaterials would call the visitor with 0 for them,
  // so only the item walk is tried here.
  EXPECT_EQ(MeshNode::VisitMaterialItems(Node({Batch({}), Batch({})}), visitor_), 1);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(SceneNode::VisitItems(0, visitor_), 1) << "a null node has nothing to visit";
}

}  // namespace
