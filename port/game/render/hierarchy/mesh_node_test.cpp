/*
 * Checks how MeshNode walks its batches and how it turns a loaded node's offsets into addresses.
 * The first fixture writes nodes that already hold addresses and records what each visit passes to
 * a visitor. The second builds one small stored block by hand and damages it case by case, to pin
 * down what relocation keeps, clears or refuses. The last takes its block from a builder and
 * compares the relocated bytes with the builder's own relocated form. Relocation overwrites the
 * stored offsets, so a block has to be filled again before it can serve another case.
 */
#include "port/game/render/hierarchy/mesh_node.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <cstring>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/resources/mesh.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scene_data_builder.h"

namespace {

using orv::testing::ImageBuilder;

// One visitor call: the node CurrentMeshNode held at that moment and the item passed. Taking both
// shows that the global is set while the visitor runs.
struct Seen {
  u32 mesh_node;
  u32 item;
  bool operator==(const Seen&) const = default;
};
// The visitor is reached through a dispatch table as a plain function, so what it saw and where it
// stops live in globals, which the fixture empties before each test.
std::vector<Seen> g_seen;
std::set<u32> g_stop;

u8 Visit(u32 /*visitor*/, u32 item) {
  // Recorded before the stop is decided, so the item that ends a walk is still the last one in
  // g_seen.
  g_seen.push_back({CurrentMeshNode(), item});
  return g_stop.count(item) ? 0 : 1;
}

class MeshNodeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_seen.clear();
    g_stop.clear();
    // Visit sits in the table's second word, at byte 4, where CallItemVisitor looks for it.
    visitor_ = image_.Object(image_.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&Visit>, "Visit")}), 8);
  }

  // A batch record whose material part holds the items (no part when empty).
  u32 Batch(std::vector<u32> items) {
    // For an empty list nothing more is written to the record, and the tests rely on its material
    // part word then reading 0.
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
    // One word more than the entries, so that a node without batches still gets a table address of
    // its own.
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
  // The middle batch has no material part, which is where the three visits differ: VisitBatches
  // passes the batch itself, VisitMaterials passes 0, and VisitMaterialItems moves on to the next
  // batch.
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
  // The early way out has to clear the global too, or later code would take this node for the one
  // under work.
  EXPECT_EQ(CurrentMeshNode(), 0u);

  g_seen.clear();
  // 0x31 is the first of two items in its batch. Its 0 has to leave the item loop at once and also
  // become the answer of the whole walk, so 0x32 is not seen.
  g_stop = {0x31};
  EXPECT_EQ(MeshNode::VisitMaterialItems(node, visitor_), 0);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{node, 0x11}, {node, 0x31}}));
  EXPECT_EQ(CurrentMeshNode(), 0u);
}

TEST_F(MeshNodeTest, NodesWithoutBatchesOrPartsAnswerOneWithoutVisiting) {
  u32 empty = Node({});
  EXPECT_EQ(MeshNode::VisitBatches(empty, visitor_), 1);
  EXPECT_EQ(MeshNode::VisitMaterials(empty, visitor_), 1);
  // These nodes do have batches, but without parts there are no items, and that counts as a walk
  // that reached its end.
  EXPECT_EQ(MeshNode::VisitMaterialItems(Node({Batch({}), Batch({})}), visitor_), 1);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(SceneNode::VisitItems(0, visitor_), 1) << "a null node has nothing to visit";
}

// A stored scene block from allocator A: a node of three batch entries (the
// middle one null, stored as minus the base) and two bones, two batches
// sharing one mesh, and a data block of indices.
class StoredMeshNodeTest : public orv::testing::GuestTest {
 protected:
  // Byte offsets in the block, laid out without overlap: the 40-byte node at 0, three table words
  // from 64 to 76, two bone indices from 80 to 88, two 64-byte matrices from 96 to 224, and the
  // 176-byte batches at 256 and 432, both on 16-byte boundaries. The mesh and its vertex elements
  // end the block.
  static constexpr u32 kTable = 64, kBones = 80, kMatrices = 96, kFirst = 256, kSecond = 432, kMesh = 640,
                       kElements = 720, kBlock = 736;

  void SetUp() override {
    GuestTest::SetUp();
    base_ = AllocatorA().Allocate(kBlock, 0);
    data_ = AllocatorA().Allocate(64, 0);
    // Needs base_ to be known, since the stored form of a null entry depends on where the block
    // lies.
    Fill();
  }
  // The block as stored.
  void Fill() {
    // Clears what an earlier relocation wrote, including the index header addresses in the
    // batches, so every case starts from offsets again.
    std::memset(Translate<u8>(base_), 0, kBlock);
    MeshNode& n = Node();
    n.batchCount = 3;
    n.batchTable = kTable;
    n.boneCount = 2;
    n.boneNodeIndices = kBones;
    n.boneOffsetMatrices = kMatrices;
    Store<u32>(base_ + kTable, kFirst);
    // Adding the base wraps this to 0. With a base of 0x40001000 the stored word is 0xBFFFF000,
    // and their sum is 0 in 32 bits. A stored 0 would instead become base_, the node's own
    // address.
    Store<u32>(base_ + kTable + 4, 0u - base_);
    Store<u32>(base_ + kTable + 8, kSecond);
    for (const u32 batch : {kFirst, kSecond}) {
      MeshBatch& b = *Translate<MeshBatch>(base_ + batch);
      b.mesh = kMesh;
      // Three indices, which set-up replaces with a count of one triangle.
      b.indexCount = 3;
      b.instanceIndex = -1;
    }
    Translate<Mesh>(base_ + kMesh)->elements = kElements;
    Translate<GpuVertexElement>(base_ + kElements)->stream = kGpuVertexElementEndStream;
    Translate<GpuVertexElement>(base_ + kElements)->type = kGpuVertexElementEndType;
  }
  MeshNode& Node() { return *Translate<MeshNode>(base_); }
  const MeshBatch& BatchAt(u32 offset) { return *Translate<MeshBatch>(base_ + offset); }

  u32 base_ = 0, data_ = 0;
};

TEST_F(StoredMeshNodeTest, RelocationRebasesTheNodeAndSetsUpEveryBatchOnce) {
  EXPECT_EQ(MeshNode::RelocateIfPresent(0, base_, data_), 0u);
  EXPECT_EQ(MeshNode::RelocateIfPresent(base_, base_, data_), base_);
  const MeshNode& n = Node();
  EXPECT_EQ(n.batchCount, 3u);
  EXPECT_EQ(n.batchTable, base_ + kTable);
  EXPECT_EQ(n.boneNodeIndices, base_ + kBones);
  EXPECT_EQ(n.boneOffsetMatrices, base_ + kMatrices);
  EXPECT_EQ(n.extra, base_) << "relocated even when 0";
  EXPECT_EQ(Load<u32>(base_ + kTable), base_ + kFirst);
  EXPECT_EQ(Load<u32>(base_ + kTable + 4), 0u) << "a null entry";
  EXPECT_EQ(Load<u32>(base_ + kTable + 8), base_ + kSecond);
  for (const u32 batch : {kFirst, kSecond}) {
    SCOPED_TRACE(batch);
    EXPECT_NE(BatchAt(batch).indexBuffer, 0u);
    EXPECT_EQ(BatchAt(batch).indexCount, 1u);
    EXPECT_EQ(BatchAt(batch).mesh, base_ + kMesh);
  }
  // The second batch finds the mesh already relocated. Adding the base again would leave elements
  // at 2 * base_ + kElements.
  EXPECT_EQ(Translate<Mesh>(base_ + kMesh)->elements, base_ + kElements) << "the shared mesh rebased once";
  EXPECT_EQ(CurrentMeshNode(), 0u);

  // Releasing unbinds every batch and frees the headers; a second release
  // still unbinds.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Cleared in each round so that each release is counted by itself: two batches give two index
    // buffer calls and sixteen texture calls.
    GpuRecorder::Get().ClearCalls();
    MeshNode::ReleaseBatchBindings(base_);
    EXPECT_EQ(BatchAt(kFirst).indexBuffer, 0u);
    EXPECT_EQ(BatchAt(kSecond).indexBuffer, 0u);
    EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetIndexBuffer").size(), 2u) << "the null entry is skipped";
    EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetTexture").size(), 16u);
    EXPECT_EQ(CurrentMeshNode(), 0u);
  }
}

TEST_F(StoredMeshNodeTest, ANodeWhoseTablesLeaveTheBlockKeepsNoBatchesOrBones) {
  struct Case {
    const char* name;
    u32 batch_count, table, bone_count, bones, matrices;
  };
  // Each row fails on its end offset against the block's 736 bytes: 728 + 3 * 4 = 740, 732 + 2 * 4
  // = 740, and 96 + 11 * 64 = 800. The wrapping counts need 64-bit sizes: 0x40000001 * 4 is 4 in
  // 32 bits and 0x04000000 * 64 is 0, and either would seem to fit.
  const Case cases[] = {
      {"batch table past the end", 3, kBlock - 8, 2, kBones, kMatrices},
      {"a batch count whose bytes wrap", 0x40000001u, kTable, 2, kBones, kMatrices},
      {"bone indices past the end", 3, kTable, 2, kBlock - 4, kMatrices},
      {"bone matrices past the end", 3, kTable, 11, kBones, kMatrices},
      {"a bone count whose matrices wrap", 3, kTable, 0x04000000u, kBones, kMatrices},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill();
    MeshNode& n = Node();
    n.batchCount = c.batch_count;
    n.batchTable = c.table;
    n.boneCount = c.bone_count;
    n.boneNodeIndices = c.bones;
    n.boneOffsetMatrices = c.matrices;
    orv::testing::ScopedLogCapture logs;
    EXPECT_EQ(MeshNode::Relocate(base_, base_, data_), base_);
    // One bad table costs the node both counts, even when the other table is sound, yet the node
    // itself is kept and its address answered.
    EXPECT_EQ(n.batchCount, 0u);
    EXPECT_EQ(n.boneCount, 0u);
    EXPECT_EQ(BatchAt(kFirst).indexBuffer, 0u) << "no batch set up";
    EXPECT_TRUE(logs.Contains("outside the loaded block"));
  }
}

TEST_F(StoredMeshNodeTest, ABatchCrossingTheBlockEndIsSkipped) {
  // The batch would run from 636 to 812 in a block of 736 bytes. Offset 636 is off the 16-byte
  // boundary as well, but the message expected is the one about the block.
  Store<u32>(base_ + kTable + 8, kBlock - 100);
  orv::testing::ScopedLogCapture logs;
  MeshNode::Relocate(base_, base_, data_);
  EXPECT_NE(BatchAt(kFirst).indexBuffer, 0u);
  EXPECT_TRUE(logs.Contains("a batch lies outside the loaded block"));
}

// A batch is bound as a 16-byte aligned record: an entry off that boundary
// is skipped as one outside the block is, and so is one lying over a
// record the load has set up (it would be relocated a second time).
TEST_F(StoredMeshNodeTest, ABatchOffItsBoundaryOrOverAnotherRecordIsSkipped) {
  struct Case {
    const char* name;
    u32 second;  // the third entry's batch
    const char* said;
  };
  // The first two rows move the second batch to 433 and 440. The third, at 272, is aligned but
  // lies within the first batch's 256 to 432, and offset 0 becomes the address of the node.
  const Case cases[] = {
      {"an odd offset", kSecond + 1, "16-byte boundary"},
      {"on 8 bytes", kSecond + 8, "16-byte boundary"},
      {"over the first batch", kFirst + 16, "lies over the mesh batch"},
      {"over the node", 0, "lies over the mesh node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill();
    Store<u32>(base_ + kTable + 8, c.second);
    // Taken before relocation to show that a skipped batch is not written to. At kFirst + 16 these
    // are bytes 16 to 79 of the first batch, which its own set-up must leave alone too.
    const std::vector<u8> second_before(Translate<u8>(base_ + c.second), Translate<u8>(base_ + c.second) + 64);
    orv::testing::ScopedLogCapture logs;
    EXPECT_EQ(MeshNode::Relocate(base_, base_, data_), base_);
    EXPECT_TRUE(logs.Contains(c.said));
    EXPECT_EQ(Load<u32>(base_ + kTable + 8), 0u) << "the entry names no batch";
    EXPECT_NE(BatchAt(kFirst).indexBuffer, 0u) << "the first batch is set up";
    EXPECT_EQ(BatchAt(kFirst).mesh, base_ + kMesh) << "once";
    // Offset 0 is the node, whose words relocation does change, so the comparison makes no sense
    // there.
    if (c.second != 0) {
      EXPECT_EQ(std::vector<u8>(Translate<u8>(base_ + c.second), Translate<u8>(base_ + c.second) + 64), second_before)
          << "nothing written through the skipped entry";
    }
    // Frees the first batch's index header before the next Fill wipes the only word naming it.
    MeshNode::ReleaseBatchBindings(base_);
  }
}

// A batch its set-up refuses keeps its stored offsets: every entry naming
// it is cleared, also one that names it again, so that no visit or draw
// meets it. Its mesh may not be taken for set up because another record
// of the load (here the node) lies at the same address.
TEST_F(StoredMeshNodeTest, ABatchItsSetUpRefusesIsLeftOutWhereverTheTableNamesIt) {
  struct Case {
    const char* name;
    u32 mesh;
    const char* said;
  };
  // A mesh offset of 0 rebases to the node's address. The other one, 720, leaves just 16 bytes
  // before the end of the block.
  for (const Case& c : {Case{"its mesh on the node", 0, "lies over another record"},
                        Case{"its mesh past the block", kBlock - 16, "outside its block"}}) {
    SCOPED_TRACE(c.name);
    Fill();
    Translate<MeshBatch>(base_ + kFirst)->mesh = c.mesh;
    // Both non-null entries now name the first batch and none names the second, so a single
    // refusal has to clear two table words.
    Store<u32>(base_ + kTable + 8, kFirst);  // named again
    orv::testing::ScopedLogCapture logs;
    EXPECT_EQ(MeshNode::Relocate(base_, base_, data_), base_);
    EXPECT_TRUE(logs.Contains(c.said));
    EXPECT_EQ(Load<u32>(base_ + kTable), 0u);
    EXPECT_EQ(Load<u32>(base_ + kTable + 8), 0u) << "the second entry too";
    // Still the offset and not base_ + c.mesh: a refusal must not leave the batch half relocated.
    EXPECT_EQ(BatchAt(kFirst).mesh, c.mesh) << "left as stored";
    MeshNode::ReleaseBatchBindings(base_);
  }
}

// Two nodes of one load lying over each other: the second would relocate
// the first's table words again. It is left as it is, answered 0.
TEST_F(StoredMeshNodeTest, ANodeOverANodeOfTheSameLoadIsLeftAsItIs) {
  orv::testing::ScopedLogCapture logs;
  // The scope has to span all three calls below, because it is what remembers the records the load
  // has already met.
  MeshBatchSetupScope load;
  ASSERT_EQ(MeshNode::Relocate(base_, base_, data_), base_);
  const std::vector<u8> after(Translate<u8>(base_), Translate<u8>(base_) + kBlock);
  // A node here would cover bytes 8 to 48 and so share most of the first one, including its count
  // and table words.
  EXPECT_EQ(MeshNode::Relocate(base_ + 8, base_, data_), 0u);
  EXPECT_TRUE(logs.Contains("lies over the mesh node"));
  EXPECT_EQ(std::vector<u8>(Translate<u8>(base_), Translate<u8>(base_) + kBlock), after);
  // The same address again is a repeat and not an overlap: it is answered as before and no word is
  // rebased twice.
  EXPECT_EQ(MeshNode::Relocate(base_, base_, data_), base_) << "the first again: relocated once";
  EXPECT_EQ(std::vector<u8>(Translate<u8>(base_), Translate<u8>(base_) + kBlock), after);
  MeshNode::ReleaseBatchBindings(base_);
}

// Words that would point outside the block after rebasing (a count-0 table
// may name any offset, a refused batch any address) read 0: whoever owns
// that memory must not take them for tables of its own.
TEST_F(StoredMeshNodeTest, TableWordsAndBatchesOutsideTheBlockAreCleared) {
  struct Case {
    const char* name;
    u32 batch_count, table, bone_count, bones, entry;
    bool tables_kept, entry_kept;
  };
  const u32 far = kBlock + 0x10000;
  // In the first row the tables are empty but their offsets lead out of the block, so the words
  // become 0. An offset of 0 stays inside and becomes base_. In the last row only the batch is far
  // off, so its entry is cleared and the tables stay.
  const Case cases[] = {
      {"empty tables far off", 0, far, 0, far, kFirst, false, true},
      {"empty tables at the block's start", 0, 0, 0, 0, kFirst, true, true},
      {"a batch far off", 3, kTable, 2, kBones, far, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill();
    MeshNode& n = Node();
    n.batchCount = c.batch_count;
    n.batchTable = c.table;
    n.boneCount = c.bone_count;
    n.boneNodeIndices = c.bones;
    // Indices and matrices share one offset. In the last row the two matrices end at 80 + 128 =
    // 208, still inside the block, and the tables are kept although they overlap each other.
    n.boneOffsetMatrices = c.bones;
    Store<u32>(base_ + kTable, c.entry);
    orv::testing::ScopedLogCapture logs;
    MeshNode::Relocate(base_, base_, data_);
    EXPECT_EQ(n.batchTable, c.tables_kept ? base_ + c.table : 0u);
    EXPECT_EQ(n.boneNodeIndices, c.tables_kept ? base_ + c.bones : 0u);
    EXPECT_EQ(n.boneOffsetMatrices, c.tables_kept ? base_ + c.bones : 0u);
    // With a count of 0 no entry belongs to the node, so there is nothing to check.
    if (c.batch_count != 0) {
      EXPECT_EQ(Load<u32>(base_ + kTable), c.entry_kept ? base_ + c.entry : 0u);
    }
  }
}

TEST_F(StoredMeshNodeTest, NodesBeforeAGuardPageAreRefusedWithoutAFault) {
  struct Case {
    const char* name;
    u32 count, table, entry;
  };
  // The input is 64 bytes long. A thousand entries from offset 40 would end at 4040, and a batch
  // at 48 would end at 224.
  for (const Case& c : {Case{"a batch table past the page", 1000, 40, 0}, Case{"a batch past the page", 1, 40, 48}}) {
    SCOPED_TRACE(c.name);
    std::vector<u8> bytes(64, 0);
    const auto put = [&](u32 at, u32 v) {
      // Guest words are big-endian, so the highest byte goes first: 1000, or 0x3E8, is stored as
      // 00 00 03 E8.
      for (u32 i = 0; i < 4; ++i) bytes[at + i] = u8(v >> (24 - 8 * i));
    };
    put(16, c.count);
    put(20, c.table);
    put(40, c.entry);
    orv::testing::GuardedInput input(bytes);
    orv::testing::ScopedLogCapture logs;
    const u32 node = input.address();
    // The node starts the block and serves as its base. The refusal has to come from comparing
    // offsets with the given size, as a read past the input would run into the guard page.
    MeshNode::RelocateWithin(node, node, 0, {node, input.size()}, {});
    EXPECT_TRUE(logs.Contains("outside the loaded block"));
  }
}

// Scene data from the builder: two nodes, the first with a null entry and
// bones, sharing a part and a mesh across batches with 16- and 32-bit
// indices; the relocated blocks equal the builder's form, every batch has
// its index header over its own data, and the visits see the relocated
// batches in table order.
class SceneDataTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    using orv::testing::SceneDataBuilder;
    const int part = b_.AddPart();
    const int mesh = b_.AddMesh();
    const int narrow = b_.AddBatch({.part = part, .mesh = mesh, .indexCount = 7});
    const int wide = b_.AddBatch({.part = part, .mesh = mesh, .indexCount = 6, .wide = true});
    const int bare = b_.AddBatch({.mesh = mesh, .indexCount = 3});
    // An index of -1 stands for a null entry; the visit at the end of the test sees it as 0.
    b_.AddNode({.batches = {narrow, -1, wide}, .boneNodes = {2, 0}});
    b_.AddNode({.batches = {bare}, .boneNodes = {}});
    const std::vector<u8> data = b_.Data();
    data_ = AllocatorA().Allocate(static_cast<u32>(data.size()), 0);
    tol::memory::Write(data_, data.data(), static_cast<u32>(data.size()));
    // The size has to be known before the block can be allocated, while the stored words depend on
    // the address it gets. So the builder is asked once for the length and again for the bytes.
    size_ = static_cast<u32>(b_.Stored(0).size());
    base_ = AllocatorA().Allocate(size_, 0);
    const std::vector<u8> stored = b_.Stored(base_);
    tol::memory::Write(base_, stored.data(), size_);
  }
  std::vector<u8> Block() const {
    std::vector<u8> bytes(size_);
    std::memcpy(bytes.data(), Translate<u8>(base_), size_);
    return bytes;
  }

  orv::testing::SceneDataBuilder b_;
  orv::testing::ImageBuilder image_;
  u32 base_ = 0, data_ = 0, size_ = 0;
};

TEST_F(SceneDataTest, RelocatedNodesEqualTheBuildersFormAndVisitTheirBatches) {
  using orv::testing::SceneDataBuilder;
  orv::testing::ScopedLogCapture logs;
  {
    // One scope covers both nodes, since their batches share a mesh that must be relocated just
    // once.
    MeshBatchSetupScope load;
    for (int i = 0; i < 2; ++i) MeshNode::Relocate(base_ + b_.NodeOffset(i), base_, data_);
  }
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(logs.Messages().empty()) << logs.Messages().front();
  const std::vector<u8> want = b_.Relocated(base_, data_);
  const std::vector<u8> got = Block();
  // The nodes and their tables, byte for byte.
  const u32 records = b_.BatchOffset(0);
  EXPECT_EQ(std::vector<u8>(got.begin(), got.begin() + records), std::vector<u8>(want.begin(), want.begin() + records));
  struct Case {
    int batch;
    u32 triangles;
  };
  // Whole triangles only: 7 indices give 2 with one left over, 6 give 2, and 3 give 1.
  for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 1}}) {
    SCOPED_TRACE(c.batch);
    const u32 at = b_.BatchOffset(c.batch);
    for (const u32 word : {136u, 140u, 144u, 152u}) {
      // The builder's form is a plain byte array, so the word is put together by hand from
      // big-endian bytes before it is compared with what Load reads.
      const u32 expected = u32(want[at + word]) << 24 | u32(want[at + word + 1]) << 16 | u32(want[at + word + 2]) << 8 |
                           want[at + word + 3];
      EXPECT_EQ(Load<u32>(base_ + at + word), expected) << word;
    }
    const MeshBatch& batch = *Translate<MeshBatch>(base_ + at);
    EXPECT_EQ(batch.indexCount, c.triangles);
    ASSERT_NE(batch.indexBuffer, 0u);
    EXPECT_EQ(batch.indexData, data_ + b_.IndexDataOffset(c.batch));
  }
  EXPECT_EQ(Translate<Mesh>(base_ + b_.MeshOffset(0))->elements, base_ + b_.MeshOffset(0) + SceneDataBuilder::kMeshSize)
      << "the shared mesh rebased once";

  orv::testing::SceneVisitor visitor(image_);
  // Batch 1 is the third entry of the first node. The walk therefore passes batch 0 and the null
  // entry first, and answers 0 because of this stop.
  visitor.StopAt(base_ + b_.BatchOffset(1));
  EXPECT_EQ(MeshNode::VisitBatches(base_ + b_.NodeOffset(0), visitor.object()), 0);
  EXPECT_EQ(visitor.items(), (std::vector<u32>{base_ + b_.BatchOffset(0), 0, base_ + b_.BatchOffset(1)}))
      << "the null entry is visited, the batch after the stop is not";
}

}  // namespace
