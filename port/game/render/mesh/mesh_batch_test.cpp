/*
 * Checks how a mesh batch is prepared and released: its derived render flags, its index header,
 * the rebasing of stored offsets, the fitted box and the unbinding. The first fixture works on
 * zeroed records placed side by side, the second on a scene block and a data block from allocator
 * A, laid out as a load would leave them. Set-up turns offsets into addresses in place, so a
 * stored block is good for one set-up, and tests that try several cases call Fill before each.
 * Results are read from the records themselves, from the recorded device calls and from the log.
 */
#include "port/game/render/mesh/mesh_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/resources/mesh.h"

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// A batch, a part and a vertex format side by side in fresh memory.
class MeshBatchTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    batch_ = image_.Reserve(sizeof(MeshBatch), 16);
    part_ = image_.Reserve(kMeshPartSize, 16);
    format_ = image_.Reserve(sizeof(Mesh), 16);
    for (const auto& [address, size] : {std::pair{batch_, u32{sizeof(MeshBatch)}}, std::pair{part_, kMeshPartSize},
                                        std::pair{format_, u32{sizeof(Mesh)}}}) {
      // Clears the three records word by word, so a test has to store only the fields it is about.
      for (u32 i = 0; i < size; i += 4) Store<u32>(address + i, 0);
    }
  }
  MeshBatch& Batch() { return *Translate<MeshBatch>(batch_); }

  orv::testing::ImageBuilder image_;
  u32 batch_ = 0, part_ = 0, format_ = 0;
};

// Each row gives the part's and the vertex format's words, the flags before and the flags after.
// Only bits 0x20, 0x40 and 0x80 are recomputed: mode 3, colour 1 and option 1 over 0x18 give 0x18
// + 0x20 + 0x40 + 0x80 = 0xF8, and all bits set over an empty part give 0xFFFFFF1F.
TEST_F(MeshBatchTest, TheRenderFlagsFollowThePartAndTheVertexFormat) {
  struct Case {
    u32 mode, colour, options, vertex_flags, before, after;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0x00, 0x00},
      {2, 0, 0, 0, 0x00, 0x20},      // a mode bit above bit 0
      {1, 0, 0, 0, 0x20, 0x00},      // mode 1 alone sets nothing, clears a stale bit
      {1, 0, 0, 0x100, 0x00, 0x20},  // the vertex format decides
      {0, 0, 0, 0x0FF, 0x00, 0x00},  // only its bit 0x100
      {0, 5, 0, 0, 0x00, 0x40},      // colour parameters
      {0, 0, 1, 0, 0x00, 0x80},      // option bit 0
      {0, 0, 6, 0, 0x80, 0x00},      // other option bits do not count
      {3, 1, 1, 0, 0x18, 0xF8},      // hidden and 32-bit indices stay
      {0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFF1F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " colour " << c.colour << " options " << c.options
                                    << " vertex " << c.vertex_flags << " before " << c.before);
    Store<u32>(part_ + mesh_part::kBlendMode, c.mode);
    Store<u32>(part_ + mesh_part::kColourParameters, c.colour);
    Store<u32>(part_ + mesh_part::kOptions, c.options);
    Translate<Mesh>(format_)->vertexFlags = c.vertex_flags;
    Batch().materialPart = part_;
    Batch().mesh = format_;
    // The flags before the call are part of the case: a stale derived bit has to go and any other
    // bit has to stay.
    Batch().flags = c.before;
    MeshBatch::UpdateRenderFlags(batch_);
    EXPECT_EQ(Batch().flags.value(), c.after);
  }
}

TEST_F(MeshBatchTest, AMissingPartOrVertexFormatReadsAsNothingSet) {
  // 0xE8 is the three derived bits, 0x20, 0x40 and 0x80, together with the hidden bit 0x08, which
  // is the one that must survive.
  Batch().flags = 0xE8;
  MeshBatch::UpdateRenderFlags(batch_);
  EXPECT_EQ(Batch().flags.value(), 0x08u) << "no part: the three bits clear";
  // Mode 1 sets nothing by itself, so bit 0x20 would have to come from the vertex format, which is
  // null here. Option bit 0 adds 0x80 to the kept 0x08, giving 0x88.
  Store<u32>(part_ + mesh_part::kBlendMode, 1);
  Store<u32>(part_ + mesh_part::kOptions, 1);
  Batch().materialPart = part_;
  MeshBatch::UpdateRenderFlags(batch_);
  EXPECT_EQ(Batch().flags.value(), 0x88u) << "no vertex format: its flags count as 0";
}

TEST_F(MeshBatchTest, InitBuildsTheIndexBufferAndKeepsPartAndFormat) {
  const u32 indices = image_.Reserve(36, 16);
  Translate<Mesh>(format_)->vertexFlags = 0x1334;
  // Starts at a value other than 0, so the 0 checked below shows that Init computed the part's
  // draw flags.
  Translate<MeshPart>(part_)->blendVariant = 3;
  // Hidden (0x08) and 32-bit indices (0x10), two bits that Init must carry over.
  Batch().flags = 0x18;
  MeshBatch::Init(batch_, part_, format_, indices, 36);
  EXPECT_EQ(Batch().materialPart, part_);
  EXPECT_EQ(Batch().mesh, format_);
  EXPECT_EQ(Batch().indexData, indices);
  // 36 bytes are 18 indices of 2 bytes, stored as 6 because indexCount holds triangles once a
  // header exists.
  EXPECT_EQ(Batch().indexCount, 6u) << "18 indices: 6 triangles";
  EXPECT_NE(Batch().indexBuffer, 0u);
  EXPECT_EQ(Translate<MeshPart>(part_)->blendVariant, 0u) << "the draw flags are computed";
  EXPECT_EQ(Translate<MeshPart>(part_)->blendMode.value(), 2u) << "from the mesh's mask, which asks for blending";
  EXPECT_EQ(Batch().flags.value(), 0x38u) << "the render flags follow the blending part; hidden and 32-bit stay";
}

TEST_F(MeshBatchTest, ResetGpuFieldsLeavesNoPartBufferFlagsOrTableEntry) {
  // Fills every word with a pattern, so a word the reset leaves alone can be told from one it
  // clears.
  for (u32 offset = 0; offset < sizeof(MeshBatch); offset += 4) Store<u32>(batch_ + offset, 0xA5A5A5A5);
  MeshBatch::ResetGpuFields(batch_);
  for (u32 offset = 0; offset < sizeof(MeshBatch); offset += 4) {
    // Words below +136 (transform, box, sphere and material table) and the one at +172 keep the
    // pattern. The instance index at +164 becomes -1, which reads as 0xFFFFFFFF, and the others
    // become 0.
    const u32 want = offset < 136 || offset == 172 ? 0xA5A5A5A5u : offset == 164 ? 0xFFFFFFFFu : 0u;
    EXPECT_EQ(Load<u32>(batch_ + offset), want) << "+" << offset;
  }
}

TEST_F(MeshBatchTest, SetupVertexDataIfPresentSkipsANullBatch) {
  // Both calls answer 0, so the call log is what tells a skipped set-up from one that ran.
  tol::system::ScopedCallLog log;
  EXPECT_EQ(MeshBatch::SetupVertexDataIfPresent(0, 0x1000, 0x2000), 0u);
  EXPECT_TRUE(log.calls().empty());
  EXPECT_EQ(MeshBatch::SetupVertexDataIfPresent(batch_, 0x1000, 0x2000), 0u);
  EXPECT_EQ(log.Only({"MeshBatch::SetupVertexData"}).size(), 1u);
}

// A loaded scene block from allocator A holding two stored batches, a part,
// a mesh and the mesh's element list, and a data block holding indices.
class StoredBatchTest : public orv::testing::GuestTest {
 protected:
  // Offsets within the scene block: two batches of 176 bytes, 128 bytes for the part, 80 for the
  // mesh and 16 for the element list. The end marker takes the first 12 bytes of that list, which
  // leaves the word at 572 free for a one-entry stage list.
  static constexpr u32 kBatch = 0, kSecond = 176, kPart = 352, kMesh = 480, kElements = 560, kBlock = 576;
  // 48 bytes remain after the index offset, room for exactly 24 indices of 16 bits or 12 of 32
  // bits.
  static constexpr u32 kIndexOffset = 16, kData = 64;

  void SetUp() override {
    GuestTest::SetUp();
    // The blocks come from an allocator because SetupVertexData checks every record against the
    // allocation that holds its base.
    base_ = AllocatorA().Allocate(kBlock, 0);
    data_ = AllocatorA().Allocate(kData, 0);
    ASSERT_NE(base_, 0u);
    ASSERT_NE(data_, 0u);
    Fill();
  }
  // Both blocks as stored.
  void Fill() {
    // Wipes the whole block, addresses written by an earlier set-up included, before the offsets
    // are stored again.
    std::memset(Translate<u8>(base_), 0, kBlock);
    std::memset(Translate<u8>(data_), 0, kData);
    GpuVertexElement& end = *Translate<GpuVertexElement>(base_ + kElements);
    end.stream = kGpuVertexElementEndStream;
    end.type = kGpuVertexElementEndType;
    // An offset from the block's start, not an address; set-up is expected to add the base.
    Translate<Mesh>(base_ + kMesh)->elements = kElements;
    // An offset that serves as a probe: 0x20 means the part was not touched, base_ + 0x20 that it
    // was relocated once.
    Store<u32>(base_ + kPart + mesh_part::kShaderSetName, 0x20);
    for (const u32 batch : {kBatch, kSecond}) StoreBatch(batch, kPart, kMesh, kIndexOffset, 7, 0);
  }
  void StoreBatch(u32 at, u32 part, u32 mesh, u32 index, u32 count, u32 flags) {
    MeshBatch& b = *Translate<MeshBatch>(base_ + at);
    b.materialPart = part;
    b.mesh = mesh;
    b.indexData = index;
    // In a stored batch indexCount holds indices; set-up replaces it with the number of triangles.
    b.indexCount = count;
    b.flags = flags;
    b.instanceIndex = -1;
  }
  MeshBatch& At(u32 offset) { return *Translate<MeshBatch>(base_ + offset); }

  u32 base_ = 0, data_ = 0;
};

TEST_F(StoredBatchTest, SetupRebasesTheFieldsAndBuildsTheIndexHeader) {
  struct Case {
    u32 part, flags, length, format;
  };
  // Seven indices take 14 bytes as 16-bit and 28 as 32-bit, which flag 0x10 selects, and the
  // buffer format changes with them. The third case has no part.
  for (const Case& c : {Case{kPart, 0, 14, 1}, Case{kPart, 0x10, 28, 6}, Case{0, 0, 14, 1}}) {
    SCOPED_TRACE(testing::Message() << "part " << c.part << " flags " << c.flags);
    Fill();
    StoreBatch(kBatch, c.part, kMesh, kIndexOffset, 7, c.flags);
    GpuRecorder::Get().ClearCalls();
    // The first argument is the batch and the second the base; they are equal because kBatch is 0.
    EXPECT_EQ(MeshBatch::SetupVertexData(base_, base_, data_), 0u);
    const MeshBatch& b = At(kBatch);
    EXPECT_EQ(b.materialPart, c.part == 0 ? 0u : base_ + kPart) << "a part offset of 0 stays 0";
    EXPECT_EQ(b.mesh, base_ + kMesh);
    EXPECT_EQ(b.indexData, data_ + kIndexOffset);
    EXPECT_EQ(b.indexCount, 2u) << "7 indices: 2 triangles";
    ASSERT_NE(b.indexBuffer, 0u);
    const auto init = GpuRecorder::Get().CallsNamed("GpuInitBufferHeader");
    ASSERT_EQ(init.size(), 1u);
    // The header is described with the length in bytes, here 7 times the index size, while the
    // batch itself keeps triangles.
    EXPECT_EQ(init[0].args, (std::vector<u64>{c.length, 0, c.format, 0, b.indexBuffer}));
    // The two low bits of the fetch word are not part of the address and are masked off before
    // comparing.
    EXPECT_EQ(Translate<GpuBuffer>(b.indexBuffer)->fetch0 & ~3u, data_ + kIndexOffset);
    EXPECT_EQ(Load<u32>(base_ + kPart + mesh_part::kShaderSetName), c.part == 0 ? 0x20u : base_ + 0x20)
        << "the part is relocated only when there is one";
    EXPECT_EQ(Translate<Mesh>(base_ + kMesh)->elements, base_ + kElements) << "the mesh is set up";
    EXPECT_EQ(b.flags & 0x10u, c.flags) << "file bits stay";
  }
}

TEST_F(StoredBatchTest, BatchesSharingAPartAndMeshSetThemUpOnce) {
  {
    // Lives across both set-ups, so the second batch finds the shared part and mesh already done
    // and rebases only its own words.
    MeshBatchSetupScope scope;
    MeshBatch::SetupVertexData(base_ + kBatch, base_, data_);
    MeshBatch::SetupVertexData(base_ + kSecond, base_, data_);
  }
  EXPECT_EQ(At(kSecond).materialPart, base_ + kPart);
  EXPECT_EQ(At(kSecond).mesh, base_ + kMesh);
  // A second relocation would have added the base again and left twice base_ plus 0x20.
  EXPECT_EQ(Load<u32>(base_ + kPart + mesh_part::kShaderSetName), base_ + 0x20);
  EXPECT_EQ(Translate<Mesh>(base_ + kMesh)->elements, base_ + kElements);
  EXPECT_NE(At(kSecond).indexBuffer, At(kBatch).indexBuffer) << "each batch has its own header";
}

TEST_F(StoredBatchTest, ABatchReachingOutsideItsBlocksStaysInert) {
  struct Case {
    const char* name;
    u32 part, mesh, index, count, flags;
    bool foreign_base;
  };
  // Each row breaks one bound. A part at 512 has 64 bytes left and a mesh at 560 has 16, too few
  // for either record. Adding 0xFFFFFF00 to the base wraps to 256 bytes below it. From offset 16,
  // 25 indices of 2 bytes end at 66 and 13 of 4 bytes at 68, past the 64 bytes of data. 0x80000000
  // indices of 4 bytes are 2^33 bytes, which 32-bit arithmetic would turn into 0.
  const Case cases[] = {
      {"part past the block", kBlock - 64, kMesh, kIndexOffset, 7, 0, false},
      {"mesh past the block", kPart, kBlock - 16, kIndexOffset, 7, 0, false},
      {"mesh offset wrapping", kPart, 0xFFFFFF00u, kIndexOffset, 7, 0, false},
      {"16-bit indices past the data", kPart, kMesh, kIndexOffset, 25, 0, false},
      {"32-bit indices past the data", kPart, kMesh, kIndexOffset, 13, 0x10, false},
      {"a huge index count", kPart, kMesh, 0, 0x80000000u, 0x10, false},
      {"a base no allocation holds", kPart, kMesh, kIndexOffset, 7, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill();
    StoreBatch(kBatch, c.part, c.mesh, c.index, c.count, c.flags);
    orv::testing::ScopedLogCapture logs;
    // The odd row passes an address that belongs to no allocation, so there is no block to check
    // the records against.
    const u32 base = c.foreign_base ? 0x10 : base_;
    MeshBatch::SetupVertexData(base_, base, data_);
    EXPECT_EQ(At(kBatch).indexBuffer, 0u);
    EXPECT_EQ(At(kBatch).indexCount, 0u);
    // The refusal comes before any rebasing, so part and batch still hold their stored offsets;
    // only the header and the count are cleared.
    EXPECT_EQ(At(kBatch).materialPart, c.part) << "nothing rebased";
    EXPECT_EQ(Load<u32>(base_ + kPart + mesh_part::kShaderSetName), 0x20u);
    EXPECT_TRUE(logs.Contains("refused"));
  }
  // A part whose stage list or stage leads out of the block: the relocation
  // would rebase a word there.
  struct PartCase {
    const char* name;
    u32 count, list, stage;
  };
  // A list of two words at 572 would end at 580, past the block's 576 bytes. In the second case
  // the list fits in its one word, but the 12-byte stage it names starts at 568 and ends at 580
  // too.
  for (const PartCase& c : {PartCase{"a stage list past the block", 2, kBlock - 4, 0},
                            PartCase{"a stage past the block", 1, kElements + 12, kBlock - 8}}) {
    SCOPED_TRACE(c.name);
    Fill();
    Store<u32>(base_ + kPart + mesh_part::kTextureCount, c.count);
    Store<u32>(base_ + kPart + mesh_part::kTextures, c.list);
    // Only the second case has a stage to name; for the first, the length of the list alone must
    // be enough to refuse the batch.
    if (c.stage != 0) Store<u32>(base_ + c.list, c.stage);
    orv::testing::ScopedLogCapture logs;
    MeshBatch::SetupVertexData(base_, base_, data_);
    EXPECT_EQ(At(kBatch).indexBuffer, 0u);
    EXPECT_EQ(At(kBatch).materialPart, kPart) << "nothing rebased";
    EXPECT_EQ(Load<u32>(base_ + kPart + mesh_part::kTextures), c.list);
    EXPECT_TRUE(logs.Contains("texture stage"));
  }
  // A stage inside the block is taken and its texture word rebased.
  Fill();
  Store<u32>(base_ + kPart + mesh_part::kTextureCount, 1);
  Store<u32>(base_ + kPart + mesh_part::kTextures, kElements + 12);
  // The stage starts at 564 and ends exactly at 576, the end of the block; its texture word is the
  // one at 568, stored next.
  Store<u32>(base_ + kElements + 12, kBlock - 12);
  Store<u32>(base_ + kBlock - 8, kMesh);
  MeshBatch::SetupVertexData(base_, base_, data_);
  EXPECT_NE(At(kBatch).indexBuffer, 0u);
  EXPECT_EQ(Load<u32>(base_ + kBlock - 8), base_ + kMesh);

  // 16-bit indices that just fit are taken.
  Fill();
  // The closest fit: 16 + 24 * 2 = 64 bytes, the whole data block, and 24 / 3 = 8 triangles.
  StoreBatch(kBatch, kPart, kMesh, kIndexOffset, 24, 0);
  MeshBatch::SetupVertexData(base_, base_, data_);
  EXPECT_EQ(At(kBatch).indexCount, 8u);
}

TEST_F(StoredBatchTest, CreateIndexBufferBuildsSixteenBitIndicesOfWholeWords) {
  const u32 batch = MeshBatch::Allocate();
  ASSERT_NE(batch, 0u);
  GpuRecorder::Get().ClearCalls();
  // The odd byte is dropped: 13 / 2 gives 6 indices, so the header is 12 bytes long and the batch
  // gets 2 triangles.
  MeshBatch::CreateIndexBuffer(batch, data_, 13);
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  EXPECT_EQ(b.indexData, data_);
  EXPECT_EQ(b.indexCount, 2u) << "6 indices";
  const auto init = GpuRecorder::Get().CallsNamed("GpuInitBufferHeader");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].args, (std::vector<u64>{12, 0, 1, 0, b.indexBuffer}));
  EXPECT_EQ(Translate<GpuBuffer>(b.indexBuffer)->fetch0 & ~3u, data_);
}

TEST_F(StoredBatchTest, IndexDataNoHeaderCanDescribeLeavesTheBatchWithoutOne) {
  // The index data lies outside allocator A: a header relocated unfilled
  // would write its page into the next free header's link.
  orv::testing::ImageBuilder image;
  // Passed as the data base or the data itself, so in each row there is an address to relocate to
  // and only the count is at fault.
  const u32 indices = image.Reserve(64, 16);
  struct Case {
    const char* name;
    bool stored;  // a loaded batch, else CreateIndexBuffer
    u32 count;    // indices, or bytes for CreateIndexBuffer
    u32 flags;
  };
  const Case cases[] = {
      {"no 16-bit indices", true, 0, 0},
      {"no 32-bit indices", true, 0, 0x10},
      {"no bytes", false, 0, 0},
      {"one byte", false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill();
    orv::testing::ScopedLogCapture logs;
    GpuRecorder::Get().ClearCalls();
    // A stored row works on the first batch of the block; the other rows replace this with a batch
    // of their own.
    u32 batch = base_;
    if (c.stored) {
      StoreBatch(kBatch, kPart, kMesh, 0, c.count, c.flags);
      MeshBatch::SetupVertexData(base_, base_, indices);
      // Unlike a batch refused for its bounds, this one has its part and mesh rebased and goes
      // without a header only.
      EXPECT_EQ(At(kBatch).mesh, base_ + kMesh);
      EXPECT_EQ(Translate<Mesh>(base_ + kMesh)->elements, base_ + kElements) << "the mesh is still set up";
      EXPECT_EQ(Load<u32>(base_ + kPart + mesh_part::kShaderSetName), base_ + 0x20) << "and the part";
    } else {
      batch = MeshBatch::Allocate();
      ASSERT_NE(batch, 0u);
      MeshBatch::CreateIndexBuffer(batch, indices, c.count);
    }
    const MeshBatch& b = *Translate<MeshBatch>(batch);
    EXPECT_EQ(b.indexBuffer, 0u);
    EXPECT_EQ(b.indexCount, 0u);
    EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuInitBufferHeader").empty());
    EXPECT_TRUE(logs.Contains("no index header"));
    // The next headers still come from allocator A's free list.
    const u32 first = AllocatorA().Allocate(sizeof(GpuBuffer), 0);
    // The second allocation is the one that follows the link left in the first free block, so a
    // damaged link would show here and not in the first.
    const u32 second = AllocatorA().Allocate(sizeof(GpuBuffer), 0);
    EXPECT_NE(AllocatorA().Owns(first), 0u);
    EXPECT_NE(AllocatorA().Owns(second), 0u);
    // Both go back, so the next row finds the free list as this one did.
    AllocatorA().Free(first);
    AllocatorA().Free(second);
    if (!c.stored) {
      // Only a batch from Allocate is freed; a stored one lies inside the scene block.
      AllocatorA().Free(batch);
    }
  }
}

TEST_F(StoredBatchTest, AllocateClearsTheGpuFieldsOnly) {
  const u32 probe = AllocatorA().Allocate(sizeof(MeshBatch), 0);
  // Dirties a block of the batch's size and frees it, so that when Allocate gets the same memory,
  // zeros there are its own work.
  std::memset(Translate<u8>(probe), 0xA5, sizeof(MeshBatch));
  AllocatorA().Free(probe);
  const u32 batch = MeshBatch::Allocate();
  ASSERT_NE(batch, 0u);
  // Runs from +136 to +168, the fields Allocate promises to clear; the word at +172 and those
  // before +136 are not looked at.
  for (u32 offset = 136; offset < 172; offset += 4) {
    EXPECT_EQ(Load<u32>(batch + offset), offset == 164 ? 0xFFFFFFFFu : 0u) << "+" << offset;
  }
}

TEST_F(StoredBatchTest, FitToMeshCentresTheBoxAndCornersDoubleIt) {
  // Two vertices of 12 bytes: positions (-1, 0, 2) and (3, 4, 2).
  const u32 list = base_ + kElements - 12;
  // Sits one 12-byte element ahead of the stored end marker, so the two together form a complete
  // list.
  GpuVertexElement& position = *Translate<GpuVertexElement>(list);
  position = GpuVertexElement{};
  position.type = 0x2A23B9;
  const u32 vertices = data_;
  const f32 values[] = {-1, 0, 2, 3, 4, 2};
  for (u32 i = 0; i < 6; ++i) Store<f32>(vertices + 4 * i, values[i]);
  const u32 mesh = base_ + kMesh;
  Mesh& m = *Translate<Mesh>(mesh);
  // An address this time, since no set-up runs on this mesh that would rebase an offset.
  m.elements = list;
  m.stride = 12;
  m.size = 24;
  // The header has to be filled in before it is relocated; the relocation then points it at the
  // vertices.
  GpuInitBufferHeader(24, 0, 0, 0, mesh + offsetof(Mesh, buffer));
  GpuRelocateResourceHeader(mesh + offsetof(Mesh, buffer), vertices);
  const u32 batch = MeshBatch::Allocate();
  Translate<MeshBatch>(batch)->mesh = mesh;
  MeshBatch::FitToMesh(batch);
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  // Copies big-endian lanes into host floats, so whole rows can be compared at once.
  const auto lanes = [](const be<f32>* v, u32 n) { return std::vector<f32>(v, v + n); };
  // Identity rows with the centre as translation: (-1 + 3) / 2 = 1, (0 + 4) / 2 = 2, and 2 for z.
  EXPECT_EQ(lanes(b.transform, 16), (std::vector<f32>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 2, 1}));
  // The full size along each axis, 3 - (-1) = 4, 4 - 0 = 4 and 2 - 2 = 0, with 1 in the last lane.
  EXPECT_EQ(lanes(b.boxVector, 4), (std::vector<f32>{4, 4, 0, 1}));
  EXPECT_EQ(lanes(b.sphere, 3), (std::vector<f32>{1, 2, 2}));
  // The radius is the length of all four box lanes, the trailing 1 included: 16 + 16 + 0 + 1 = 33.
  EXPECT_FLOAT_EQ(b.sphere[3], std::sqrt(33.0f));

  // Reuses the space of the stored part, which this test does not need, for the matrix; every
  // fifth word is on the diagonal.
  const u32 identity = base_ + kPart;
  for (u32 i = 0; i < 16; ++i) Store<f32>(identity + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  const u32 corners = AllocatorA().Allocate(128, 0);
  MeshBatch::ComputeBoxCorners(batch, identity, corners);
  // Each corner is the centre plus or minus the whole box vector, 1 + 4 = 5 or 1 - 4 = -3 in x and
  // 6 or -2 in y, so the box is twice as wide as the mesh. With a z extent of 0, corners 1 and 2
  // coincide.
  const f32 want[8][3] = {{5, 6, 2},  {-3, 6, 2},  {-3, 6, 2},  {5, 6, 2},
                          {5, -2, 2}, {-3, -2, 2}, {-3, -2, 2}, {5, -2, 2}};
  for (u32 k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(lanes(Translate<be<f32>>(corners + 16 * k), 4),
              (std::vector<f32>{want[k][0], want[k][1], want[k][2], 1}));
  }

  // Corners follow the sign order on every axis, under a non-trivial matrix.
  Translate<MeshBatch>(batch)->boxVector[2] = 2;
  Store<f32>(identity + 0, 2);  // x doubled
  MeshBatch::ComputeBoxCorners(batch, identity, corners);
  // With a z extent of 2 the z signs become visible. Corner 2 takes minus, plus, minus: 2 * (1 -
  // 4) = -6, 6 and 0. Corner 7 takes plus, minus, minus: 2 * (1 + 4) = 10, -2 and 0.
  EXPECT_EQ(lanes(Translate<be<f32>>(corners + 16 * 2), 4), (std::vector<f32>{2 * 1 - 8, 2 + 4, 2 - 2, 1}));
  EXPECT_EQ(lanes(Translate<be<f32>>(corners + 16 * 7), 4), (std::vector<f32>{2 * 1 + 8, 2 - 4, 2 - 2, 1}));
}

TEST_F(StoredBatchTest, FitWithoutAMeshGivesTheWidestBox) {
  const u32 batch = MeshBatch::Allocate();
  MeshBatch::FitToMesh(batch);
  const MeshBatch& b = *Translate<MeshBatch>(batch);
  // Allocate leaves the mesh at 0, so there are no positions to bound the box and its extent comes
  // out infinite; callers must expect that.
  EXPECT_TRUE(std::isinf(b.boxVector[0])) << b.boxVector[0];
  EXPECT_EQ(b.boxVector[3], 1.0f);
}

TEST_F(StoredBatchTest, ReleaseUnbindsEverythingAndFreesTheHeaderOnce) {
  MeshBatch::SetupVertexData(base_, base_, data_);
  ASSERT_NE(At(kBatch).indexBuffer, 0u);
  // The second round meets a batch whose header is already gone but whose mesh is still linked:
  // the unbinding is repeated in full and indexBuffer stays 0.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    GpuRecorder::Get().ClearCalls();
    MeshBatch::ReleaseGpuState(base_);
    EXPECT_EQ(At(kBatch).indexBuffer, 0u);
    const auto index = GpuRecorder::Get().CallsNamed("GpuSetIndexBuffer");
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].args[1], 0u);
    const auto textures = GpuRecorder::Get().CallsNamed("GpuSetTexture");
    ASSERT_EQ(textures.size(), 8u);
    for (u32 slot = 0; slot < 8; ++slot) {
      // Each slot has its own mask bit, counted down from the top: slot 0 uses 0x80000000 and slot
      // 7 uses 0x01000000.
      EXPECT_EQ(textures[slot].args, (std::vector<u64>{DrawDevice(), slot, 0, u64{0x80000000u} >> slot}));
    }
    EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetStreamSource").size(), 15u) << "the mesh's streams";
  }
}

}  // namespace
