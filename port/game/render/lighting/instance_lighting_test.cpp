/*
 * Checks the InstanceLighting record on hand-built guest data: a render resource whose nodes hold
 * mesh batches, each with an optional mesh and material part. The fixture writes those structures
 * into an image, and tests run Create, Refresh or Destroy on one record and then read back its
 * fields. Guest structures are named by u32 addresses and reached through Translate, Load and
 * Store. Heap statistics and recorded GPU calls show that what Create allocates is given back by
 * Destroy. The tests at the end cover the irradiance matrix's neighbours in the module: the item
 * visitor, the attached record lookup and the physical address mapping.
 */
#include "port/game/render/lighting/instance_lighting.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Bit 17 is 0x00020000. One batch whose material part has it in its second word is enough for
// Create to allocate the coefficient block.
constexpr u32 kLitBit = 1u << 17;
constexpr s32 kNoMesh = -1;
// Held in 64 bits so that each 32-bit word stays usable as a real value: 0xFFFFFFFF in a test row
// is a material word, not "no material".
constexpr s64 kNoMaterial = -1;

// A batch as the instance's walks see it.
struct BatchShape {
  // 0 and kNoMesh differ: 0 builds a mesh whose count is zero, while kNoMesh leaves the batch's
  // mesh field alone.
  s32 meshParameters = kNoMesh;     // the mesh's per-instance parameter count
  s64 materialWord1 = kNoMaterial;  // the material part's second word
  u32 flags = 0;
};

class InstanceLightingTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // lighting_ is a guest address. Tests that set a few fields by hand rely on the rest of the
    // reservation reading zero.
    lighting_ = image_.Reserve(sizeof(InstanceLighting));
  }
  InstanceLighting& lighting() { return *Translate<InstanceLighting>(lighting_); }
  // A GPU resource header with its one reference.
  u32 Resource() { return image_.Words({1, 1, 0}); }

  // Builds one batch in guest memory and returns its address. The index starts at -1 so that a
  // test can tell a batch Create numbered from one it passed over.
  u32 Batch(const BatchShape& shape) {
    const u32 batch = image_.Reserve(sizeof(MeshBatch));
    MeshBatch& b = *Translate<MeshBatch>(batch);
    b.instanceIndex = -1;
    b.flags = shape.flags;
    if (shape.meshParameters != kNoMesh) {
      b.mesh = image_.Reserve(80);
      // Just the parameter count is filled in, the one mesh word these tests vary.
      Store<u32>(b.mesh + kMeshParameterCountOffset, static_cast<u32>(shape.meshParameters));
    }
    if (shape.materialWord1 != kNoMaterial) {
      // The cast narrows the 64-bit shape value back to the guest's 32-bit word; the first word
      // stays 0.
      b.materialPart = image_.Words({0, static_cast<u32>(shape.materialWord1)});
    }
    return batch;
  }

  // A render resource whose nodes form a chain (node i + 1 the child of node
  // i), node i holding a mesh node with the batches of meshes[i].
  u32 Definition(const std::vector<std::vector<u32>>& meshes) {
    const u32 count = static_cast<u32>(meshes.size());
    const u32 table = image_.Reserve(4 * count + 4);
    for (u32 i = 0; i < count; ++i) {
      // The four extra bytes keep the reservation from being empty for a mesh without batches,
      // such as the third node of the Create test.
      const u32 batches = image_.Reserve(4 * static_cast<u32>(meshes[i].size()) + 4);
      for (u32 j = 0; j < meshes[i].size(); ++j) {
        Store<u32>(batches + 4 * j, meshes[i][j]);
      }
      const u32 mesh = image_.Reserve(sizeof(MeshNode));
      Translate<MeshNode>(mesh)->batchCount = static_cast<u32>(meshes[i].size());
      Translate<MeshNode>(mesh)->batchTable = batches;
      const u32 node = image_.Reserve(sizeof(HierarchyNode));
      HierarchyNode& n = *Translate<HierarchyNode>(node);
      // For three meshes the links run 0, 1, 2 and the last node gets kNoHierarchyNode. With no
      // siblings anywhere, walk order equals the order of the meshes argument.
      n.firstChild = i + 1 < count ? static_cast<u16>(i + 1) : kNoHierarchyNode;
      n.nextSibling = kNoHierarchyNode;
      n.flags = kHierarchyNodeSingleObject;
      // With the single-object flag set, this field carries the mesh node's address and not a
      // count.
      n.objectOrCount = mesh;
      Store<u32>(table + 4 * i, node);
    }
    const u32 definition = image_.Reserve(sizeof(RenderResource));
    Translate<RenderResource>(definition)->nodeCount = count;
    Translate<RenderResource>(definition)->nodeTable = table;
    return definition;
  }

  // Creates over a record that holds leftovers in every field.
  void Create(u32 definition, u32 instance = 0x5EED0000) {
    // A field that Create fails to write would read 0xA5A5A5A5 and not 0, so the zero checks after
    // Create mean something.
    std::memset(Translate<u8>(lighting_), 0xA5, sizeof(InstanceLighting));
    InstanceLighting::Create(lighting_, definition, instance);
  }
  // Counts blocks in allocator A. Tests compare two readings, so blocks that were there before do
  // not matter.
  u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  // Entries lie 48 bytes apart, so entry 1 starts at entries + 48. The reference is good only
  // while the array is allocated.
  const LightingEntry& EntryAt(u32 i) { return *Translate<LightingEntry>(lighting().entries + i * 48); }

  orv::testing::ImageBuilder image_;
  u32 lighting_ = 0;
};

TEST_F(InstanceLightingTest, IrradianceMatrixOfOneChannel) {
  const u32 block = image_.Reserve(sizeof(LightingCoefficients));
  // Channel 1 in powers of two, so each product is exact and the table can
  // be written out by hand; channels 0 and 2 must not be read.
  const f32 channel1[9] = {1.0f, 2.0f, -1.0f, 0.5f, 4.0f, -2.0f, 1.0f, 0.25f, -0.5f};
  // Filler of 1000 to 1026 goes into all three channels first; a read outside channel 1 would then
  // throw an element off by hundreds.
  for (u32 i = 0; i < 27; ++i) {
    Store<f32>(block + i * 4, 1000.0f + static_cast<f32>(i));
  }
  for (u32 i = 0; i < 9; ++i) {
    // Channel c starts at float 9 * c, so channel 1 is floats 9 to 17.
    Store<f32>(block + (9 + i) * 4, channel1[i]);
  }
  const u32 out = image_.Reserve(64);
  LightingCoefficients::BuildIrradianceMatrix(block, 1, out);
  // In the order of channel1 the coefficients are L00, L1-1, L10, L11, L2-2, L2-1, L20, L21, L22.
  // With c1 = 0.429043, L2-2 = 4 gives 1.716172 and L22 = -0.5 gives -0.2145215. The matrix is
  // symmetric, so a swap of rows and columns would not show here.
  const f32 expected[16] = {
      -0.2145215f, 1.716172f,  0.10726075f, 0.255832f,              // c1 L22, c1 L2-2, c1 L21, c2 L11
      1.716172f,   0.2145215f, -0.858086f,  1.023328f,              // c1 L2-2, -c1 L22, c1 L2-1, c2 L1-1
      0.10726075f, -0.858086f, 0.743125f,   -0.511664f,             // c1 L21, c1 L2-1, c3 L20, c2 L10
      0.255832f,   1.023328f,  -0.511664f,  0.886227f - 0.247708f,  // c2 L11, c2 L1-1, c2 L10, c4 L00 - c5 L20
  };
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(Load<f32>(out + i * 4), expected[i]) << "row " << i / 4 << " column " << i % 4;
  }
  // The corner is one fused step: c4 L00 rounded, then c5 L20 taken off exactly.
  Store<f32>(block + 9 * 4, 3.0f);
  // Float 15 is channel 1's L20 (9 + 6). Three is not a power of two, so products now need
  // rounding and the number of roundings can show in the last bit.
  Store<f32>(block + 15 * 4, 3.0f);
  LightingCoefficients::BuildIrradianceMatrix(block, 1, out);
  // Byte 60 is element 15, row 3 column 3.
  EXPECT_EQ(Load<f32>(out + 60), std::fmaf(-0.247708f, 3.0f, 0.886227f * 3.0f));
}

TEST_F(InstanceLightingTest, ClearZeroesAll27Floats) {
  // 112 bytes are 28 floats: the 27 of the block and one guard behind them at byte 108.
  const u32 block = image_.Reserve(112);
  for (u32 i = 0; i < 28; ++i) {
    Store<f32>(block + i * 4, -7.5f);
  }
  LightingCoefficients::Clear(block);
  for (u32 i = 0; i < 27; ++i) {
    // Compared as bits because -0.0f equals 0.0f as a float and would slip through.
    ASSERT_EQ(std::bit_cast<u32>(Load<f32>(block + i * 4)), 0u) << i;
  }
  EXPECT_EQ(Load<f32>(block + 108), -7.5f) << "the word after the block is not touched";
  // Clear has already zeroed the block, so one float is made non-zero again to prove that
  // ClearCopy does work of its own.
  Store<f32>(block, 1.0f);
  LightingCoefficients::ClearCopy(block);
  EXPECT_EQ(Load<f32>(block), 0.0f);
}

TEST_F(InstanceLightingTest, RefreshRunsOncePerRenderedFrame) {
  const u32 coefficients = image_.Reserve(108);
  std::vector<f32> record(27);
  for (u32 i = 0; i < 27; ++i) {
    record[i] = 0.5f * static_cast<f32>(i);
  }
  const u32 source = image_.Reserve(108);
  for (u32 i = 0; i < 27; ++i) {
    Store<f32>(source + i * 4, record[i]);
  }
  // The kernel argument holds the address of the 27 floats that Refresh brings into the
  // coefficients while the switch is on.
  VectorKernelArgument().get() = source;
  VectorKernelSwitch().get() = 1;
  RenderFrameCounter().get() = 40;
  lighting().coefficients = coefficients;
  // A stamp of -1 differs from the counter's 40, so the first Refresh counts as a new frame.
  lighting().frameStamp = -1;

  InstanceLighting::Refresh(lighting_);
  EXPECT_EQ(lighting().frameStamp, 40);
  EXPECT_EQ(lighting().updateFlag, 1u);
  for (u32 i = 0; i < 27; ++i) {
    ASSERT_EQ(Load<f32>(coefficients + i * 4), record[i]) << i;
  }
  // Same frame: nothing happens, even after the switch is turned off.
  VectorKernelSwitch().get() = 0;
  // A marker that is not in the source: had the second call copied again, float 0 would read 0.0
  // and not 99.0.
  Store<f32>(coefficients, 99.0f);
  InstanceLighting::Refresh(lighting_);
  EXPECT_EQ(lighting().updateFlag, 1u);
  EXPECT_EQ(Load<f32>(coefficients), 99.0f);
  // Next frame with the switch off, or without coefficients: no update.
  RenderFrameCounter().get() = 41;
  InstanceLighting::Refresh(lighting_);
  // The stamp moves on even though nothing was copied; updateFlag alone tells whether the frame
  // brought new coefficients.
  EXPECT_EQ(lighting().frameStamp, 41);
  EXPECT_EQ(lighting().updateFlag, 0u);
  VectorKernelSwitch().get() = 1;
  // Now the switch is on and the block address is null, so this checks the other condition by
  // itself.
  lighting().coefficients = 0;
  RenderFrameCounter().get() = 42;
  InstanceLighting::Refresh(lighting_);
  EXPECT_EQ(lighting().updateFlag, 0u);
}

TEST_F(InstanceLightingTest, EntryResourceByIndex) {
  const u32 entries = image_.Reserve(2 * sizeof(LightingEntry));
  // The resource is the entry's second word, at byte 4; the next entry's is at 48 + 4.
  Store<u32>(entries + 4, 0xAAAA);
  Store<u32>(entries + 48 + 4, 0xBBBB);
  lighting().entries = entries;
  lighting().entryCount = 2;
  EXPECT_EQ(InstanceLighting::GetEntryResource(lighting_, 0), 0xAAAAu);
  EXPECT_EQ(InstanceLighting::GetEntryResource(lighting_, 1), 0xBBBBu);
  EXPECT_EQ(InstanceLighting::GetEntryResource(lighting_, 2), 0u) << "the count itself is past the end";
  // The index is signed, and a negative one gets 0 just like one past the end.
  EXPECT_EQ(InstanceLighting::GetEntryResource(lighting_, -1), 0u);
}

TEST_F(InstanceLightingTest, DestroyUnbindsStreamsAndReleasesEveryEntry) {
  const u32 entries = AllocateMemoryAlt(2 * sizeof(LightingEntry));
  const u32 first = Resource(), first_extra = Resource(), second = Resource(), second_late = Resource();
  auto& e0 = *Translate<LightingEntry>(entries);
  auto& e1 = *Translate<LightingEntry>(entries + 48);
  // Heap memory arrives with unknown contents, so both entries are cleared before the chosen
  // fields are set; the fields left at 0 matter to the release list below.
  e0 = LightingEntry{};
  e1 = LightingEntry{};
  e0.resource = first;
  e0.extra = first_extra;
  e0.block = AllocateMemory(64);
  e1.resource = second;
  e1.block = AllocateMemory(64);
  e1.second = second_late;
  lighting().entries = entries;
  lighting().entryCount = 2;
  lighting().itemBlock = AllocateMemory(128);
  lighting().coefficients = AllocateMemory(108);
  // The addresses are copied out before Destroy, which zeroes at least the coefficients field.
  const u32 blocks[] = {lighting().itemBlock, e0.block, e1.block, lighting().coefficients};

  // Drops calls recorded so far, so the lists below hold what Destroy itself did.
  GpuRecorder::Get().ClearCalls();
  InstanceLighting::Destroy(lighting_);
  const auto streams = GpuRecorder::Get().CallsNamed("GpuSetStreamSource");
  // Streams 0 to 7 are each unbound once, in ascending order.
  ASSERT_EQ(streams.size(), 8u);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(streams[i].args[1], i);
    EXPECT_EQ(streams[i].args[2], 0u) << "no buffer";
  }
  std::vector<u64> released;
  for (const auto& call : GpuRecorder::Get().CallsNamed("GpuResource::Release")) {
    released.push_back(call.args.at(0));
  }
  // Entry by entry, the order is extra, resource, second. Entry 0 has no second and entry 1 no
  // extra, and neither null field causes a release, so four calls remain out of six fields.
  EXPECT_EQ(released, (std::vector<u64>{first_extra, first, second, second_late}));
  EXPECT_EQ(e0.extra, 0u);
  EXPECT_EQ(e1.second, 0u);
  EXPECT_EQ(lighting().coefficients, 0u);
  for (u32 block : blocks) {
    EXPECT_FALSE(AllocatorA().heap.IsLiveBlock(block));
  }
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

TEST_F(InstanceLightingTest, DestroyWithoutEntriesFreesANullArray) {
  // The item block is the one allocation here; the entry array and the coefficients stay null, and
  // Destroy has to cope with both.
  lighting().itemBlock = AllocateMemory(16);
  InstanceLighting::Destroy(lighting_);
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuResource::Release").empty());
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

TEST_F(InstanceLightingTest, ItemFlagVisitorCollectsBit17AndNeverStops) {
  const u32 flag = image_.Reserve(4);
  // The visitor object is two words: its class table and the address of the byte it sets.
  const u32 visitor = image_.Words({ItemFlagVisitor::ClassTable(), flag});
  // The visit function is the second word of the class table and is called through its guest
  // address, as a walk would do it.
  const u32 visit = Load<u32>(ItemFlagVisitor::ClassTable() + 4);
  const u32 plain = image_.Words({0, 0xFFFDFFFF});
  const u32 flagged = image_.Words({0, 0x00020000});
  // The answer 1 tells the walk to go on; the visitor gives it for each kind of item, even after
  // the flag is set.
  EXPECT_EQ(GuestCall<u32>(visit, visitor, plain), 1u);
  EXPECT_EQ(Load<u8>(flag), 0u) << "every bit but 17";
  EXPECT_EQ(GuestCall<u32>(visit, visitor, 0u), 1u) << "a null item is passed over";
  EXPECT_EQ(GuestCall<u32>(visit, visitor, flagged), 1u);
  EXPECT_EQ(Load<u8>(flag), 1u);
  EXPECT_EQ(GuestCall<u32>(visit, visitor, plain), 1u);
  EXPECT_EQ(Load<u8>(flag), 1u) << "once set it stays set";
}

TEST_F(InstanceLightingTest, CreateGivesEntriesToBatchesWithInstanceParameters) {
  // The four batches cover the cases: a mesh with parameters, no mesh, a mesh with a count of 0,
  // and a second mesh with parameters that also has the lit bit.
  const u32 with_params = Batch({.meshParameters = 3, .flags = 0x20});
  const u32 no_mesh = Batch({.flags = 0x01});
  const u32 no_params = Batch({.meshParameters = 0});
  const u32 later = Batch({.meshParameters = 1, .materialWord1 = kLitBit, .flags = 0x400});
  const u32 definition = Definition({{with_params, no_mesh}, {no_params, later}, {}});
  // A non-zero value planted here makes the later check for 0 prove that Create cleared it.
  CurrentDrawObject() = 0x1234;
  Create(definition);

  ASSERT_EQ(lighting().entryCount, 2u);
  ASSERT_NE(lighting().entries, 0u);
  EXPECT_TRUE(AllocatorA().Owns(lighting().entries));
  EXPECT_EQ(EntryAt(0).word0, with_params) << "entries in walk order";
  EXPECT_EQ(EntryAt(1).word0, later);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(EntryAt(i).resource, 0u) << "entry " << i << " holds no leftovers";
    EXPECT_EQ(EntryAt(i).block, 0u) << "entry " << i;
  }
  EXPECT_EQ(Translate<MeshBatch>(with_params)->instanceIndex, 0);
  // Indices count the entries, not the batches: this is the fourth batch of the walk but the
  // second to earn an entry.
  EXPECT_EQ(Translate<MeshBatch>(later)->instanceIndex, 1);
  EXPECT_EQ(Translate<MeshBatch>(no_mesh)->instanceIndex, -1);
  EXPECT_EQ(Translate<MeshBatch>(no_params)->instanceIndex, -1);

  be<u32> item_bytes;
  ASSERT_TRUE(AllocatorA().GetBlockSize(lighting().itemBlock, &item_bytes));
  // Three nodes need 192 bytes. The heap may round a block up, hence "at least".
  EXPECT_GE(item_bytes, 3u * 64) << "one 64-byte record per node";
  // 0x20 | 0x01 | 0x400 = 0x421. The 0x01 comes from the batch without a mesh, so batches that
  // earn no entry still add their flags.
  EXPECT_EQ(lighting().walkResult, 0x421u) << "the union of the batches' flags";
  EXPECT_EQ(CurrentDrawObject(), 0u) << "the drawn instance is cleared after the walks";
  EXPECT_EQ(CurrentHierarchyNodeIndex(), kNoHierarchyNode);

  ASSERT_NE(lighting().coefficients, 0u) << "one material part has bit 17";
  for (u32 i = 0; i < kLightingCoefficientCount; ++i) {
    ASSERT_EQ(std::bit_cast<u32>(Load<f32>(lighting().coefficients + i * 4)), 0u) << i;
  }
  EXPECT_EQ(lighting().frameStamp, -1);
  EXPECT_EQ(lighting().updateFlag, 0u);

  // The first refresh runs whatever the counter reads.
  const u32 source = image_.Reserve(108);
  // Float 26 is the last of the block, so finding it in the copy shows that the full length was
  // taken.
  Store<f32>(source + 26 * 4, 2.5f);
  VectorKernelArgument().get() = source;
  VectorKernelSwitch().get() = 1;
  // Counter 0 is the value a zeroed stamp would match; the -1 left by Create keeps frame 0 from
  // being skipped.
  RenderFrameCounter().get() = 0;
  InstanceLighting::Refresh(lighting_);
  EXPECT_EQ(lighting().frameStamp, 0);
  EXPECT_EQ(lighting().updateFlag, 1u);
  EXPECT_EQ(Load<f32>(lighting().coefficients + 26 * 4), 2.5f);
}

TEST_F(InstanceLightingTest, WhatEarnsEntriesAndCoefficients) {
  // Entries follow from the mesh's parameter count and coefficients from the material's bit 17,
  // each independent of the other; the last row has both.
  const struct {
    const char* what;
    BatchShape batch;
    u32 entries;
    bool coefficients;
  } rows[] = {
      {"a batch without mesh or material", {}, 0, false},
      {"a mesh without parameters", {.meshParameters = 0}, 0, false},
      {"a mesh with parameters", {.meshParameters = 2}, 1, false},
      {"a material with every bit but 17", {.materialWord1 = 0xFFFDFFFF}, 0, false},
      {"a material with bit 17 alone", {.materialWord1 = kLitBit}, 0, true},
      {"both", {.meshParameters = 7, .materialWord1 = 0xFFFFFFFF}, 1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // One node with one batch, so the entry count can be just 0 or 1.
    Create(Definition({{Batch(row.batch)}}));
    EXPECT_EQ(lighting().entryCount, row.entries);
    EXPECT_EQ(lighting().entries != 0, row.entries != 0) << "entries are allocated only when counted";
    EXPECT_EQ(lighting().coefficients != 0, row.coefficients);
    // Destroy has to come before the next row: Create here begins by overwriting the record, and
    // the block addresses in it would be lost.
    InstanceLighting::Destroy(lighting_);
  }
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

TEST_F(InstanceLightingTest, CreateThenDestroyGivesBackEveryBlock) {
  const struct {
    const char* what;
    std::vector<std::vector<BatchShape>> meshes;
    u32 entries;
    u32 blocks;  // item block, entries, coefficients
  } rows[] = {
      {"no entries, no coefficients", {{{.meshParameters = 0}}, {{}}}, 0, 1},
      {"coefficients only: a null entry array is freed", {{{.materialWord1 = kLitBit}}, {{.meshParameters = 0}}}, 0, 2},
      {"two entries and coefficients",
       {{{.meshParameters = 1}, {.meshParameters = 4, .materialWord1 = kLitBit}}},
       2,
       3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::vector<u32>> meshes;
    // Turns the shapes into batch addresses while keeping the nesting, since Definition expects
    // one list of addresses per node.
    for (const auto& batches : row.meshes) {
      meshes.emplace_back();
      for (const auto& batch : batches) {
        meshes.back().push_back(Batch(batch));
      }
    }
    const u32 definition = Definition(meshes);
    // Read after the resource is built and right before Create, so the difference is Create's own
    // allocations.
    const u32 before = UsedBlocks();
    Create(definition);
    EXPECT_EQ(lighting().entryCount, row.entries);
    // The item block is allocated in each row. The last row adds one entry array for both entries
    // and one coefficient block, which makes 3.
    EXPECT_EQ(UsedBlocks(), before + row.blocks);
    GpuRecorder::Get().ClearCalls();
    InstanceLighting::Destroy(lighting_);
    // Entries fresh from Create hold resource 0, yet Release is still called for that word once
    // per entry: 2 calls for the last row, none for the others.
    EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuResource::Release").size(), row.entries) << "word 1 of each entry";
    EXPECT_EQ(UsedBlocks(), before);
    EXPECT_EQ(lighting().coefficients, 0u);
  }
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

// Regression: a resource without nodes was walked from a root it does not
// have.
TEST_F(InstanceLightingTest, AResourceWithoutNodesIsNotWalked) {
  orv::testing::ScopedLogCapture capture;
  // The reservation is left as it is, so the node count and the node table both read 0.
  const u32 definition = image_.Reserve(sizeof(RenderResource));
  Create(definition);
  EXPECT_FALSE(capture.Contains("trap")) << "no assertion from a walk";
  EXPECT_EQ(lighting().entries, 0u);
  EXPECT_EQ(lighting().entryCount, 0u);
  EXPECT_EQ(lighting().coefficients, 0u);
  // With no batch visited there are no flags to join, and 0 replaces the 0xA5 leftovers.
  EXPECT_EQ(lighting().walkResult, 0u);
  InstanceLighting::Destroy(lighting_);
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

TEST_F(InstanceLightingTest, RefreshTransformsThenCofactors) {
  tol::system::ScopedCallLog log;
  // The whole list is compared, so a swapped order or a further logged call fails as well.
  RenderInstance::RefreshTransformsAndCofactors(lighting_, 0x5EED0000);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"RenderInstance::UpdateTransforms", "ComputeMatrixCofactorsBatch"}));
}

TEST_F(InstanceLightingTest, AttachedRecordOnlyWhenItsSixthWordIsSet) {
  const u32 used = image_.Words({0, 0, 0, 0, 0, 1});
  // The sixth word is index 5. All the others are 9, so testing a neighbouring word by mistake
  // would give the wrong answer.
  const u32 unused = image_.Words({9, 9, 9, 9, 9, 0, 9});
  // Guest address 0 reads as set there, so a null field cannot pass by luck.
  orv::testing::UnguardedRange null_page(0, 0x1000);
  // Without the null check in GetAttachedRecord, record 0 would find this 1. The answer would
  // still be 0, the address itself, so the row mainly shows that null yields null.
  Store<u32>(kAttachedRecordTestedWordOffset, 1);
  const struct {
    const char* what;
    u32 record;
    u32 answer;
  } rows[] = {
      {"sixth word set", used, used},
      {"sixth word 0", unused, 0},
      {"no record", 0, 0},
  };
  for (const auto& row : rows) {
    const u32 object = image_.Reserve(16);
    Store<u32>(object + kAttachedRecordFieldOffset, row.record);
    EXPECT_EQ(GetAttachedRecord(object), row.answer) << row.what;
  }
}

TEST(GetPhysicalAddressTest, LowBitsPlusThePageOffsetOfTheTopRange) {
  // The low 29 bits are kept, and from 0xE0000000 up 0x1000 is added. 0xE1234000 gives 0x01234000
  // + 0x1000 = 0x01235000, and 0xDFFFFFFF, the last address below the border, gets no offset.
  const struct {
    u32 virtualAddress;
    u32 physical;
  } rows[] = {
      {0x00000000, 0x00000000}, {0x82001234, 0x02001234},
      {0xA0000010, 0x00000010}, {0xC0123456, 0x00123456},  // 0xC0000000 and up: low bits only
      {0xDFFFFFFF, 0x1FFFFFFF}, {0xE0000000, 0x00001000},
      {0xE1234000, 0x01235000}, {0xFFFFFFFF, 0x20000FFF},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(GetPhysicalAddress(row.virtualAddress), row.physical) << std::hex << row.virtualAddress;
  }
}

}  // namespace
