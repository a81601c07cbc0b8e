#include "port/game/render/mesh/mesh_batch.h"

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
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
      for (u32 i = 0; i < size; i += 4) Store<u32>(address + i, 0);
    }
  }
  MeshBatch& Batch() { return *Translate<MeshBatch>(batch_); }

  orv::testing::ImageBuilder image_;
  u32 batch_ = 0, part_ = 0, format_ = 0;
};

TEST_F(MeshBatchTest, TheRenderFlagsFollowThePartAndTheVertexFormat) {
  struct Case {
    u32 mode, colour, options, vertex_flags, before, after;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0x00, 0x00},
      {2, 0, 0, 0, 0x00, 0x20},       // a mode bit above bit 0
      {1, 0, 0, 0, 0x20, 0x00},       // mode 1 alone sets nothing, clears a stale bit
      {1, 0, 0, 0x100, 0x00, 0x20},   // the vertex format decides
      {0, 0, 0, 0x0FF, 0x00, 0x00},   // only its bit 0x100
      {0, 5, 0, 0, 0x00, 0x40},       // colour parameters
      {0, 0, 1, 0, 0x00, 0x80},       // option bit 0
      {0, 0, 6, 0, 0x80, 0x00},       // other option bits do not count
      {3, 1, 1, 0, 0x18, 0xF8},       // hidden and 32-bit indices stay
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
    Batch().flags = c.before;
    EXPECT_EQ(MeshBatch::RenderFlags(batch_), c.after);
  }
}

TEST_F(MeshBatchTest, AMissingPartOrVertexFormatReadsAsNothingSet) {
  Batch().flags = 0xE8;
  EXPECT_EQ(MeshBatch::RenderFlags(batch_), 0x08u) << "no part: the three bits clear";
  Store<u32>(part_ + mesh_part::kBlendMode, 1);
  Store<u32>(part_ + mesh_part::kOptions, 1);
  Batch().materialPart = part_;
  EXPECT_EQ(MeshBatch::RenderFlags(batch_), 0x88u) << "no vertex format: its flags count as 0";
}

TEST_F(MeshBatchTest, InitBuildsTheIndexBufferAndKeepsPartAndFormat) {
  const u32 indices = image_.Reserve(36, 16);
  Translate<Mesh>(format_)->vertexFlags = 0x1334;
  Translate<MeshPart>(part_)->blendVariant = 3;
  tol::system::ScopedCallLog log;
  MeshBatch::Init(batch_, part_, format_, indices, 36);
  EXPECT_EQ(Batch().materialPart, part_);
  EXPECT_EQ(Batch().mesh, format_);
  EXPECT_EQ(Batch().indexData, indices);
  EXPECT_EQ(Batch().indexCount, 18u);
  EXPECT_NE(Batch().indexBuffer, 0u);
  EXPECT_EQ(Translate<MeshPart>(part_)->blendVariant, 0u) << "the draw flags are computed";
  EXPECT_EQ(Translate<MeshPart>(part_)->blendMode.value(), 2u) << "from the mesh's mask, which asks for blending";
  EXPECT_EQ(log.Only({"MeshBatch::UpdateRenderFlags"}).size(), 1u);
}

TEST_F(MeshBatchTest, ResetGpuFieldsLeavesNoPartBufferFlagsOrTableEntry) {
  for (u32 offset = 0; offset < sizeof(MeshBatch); offset += 4) Store<u32>(batch_ + offset, 0xA5A5A5A5);
  MeshBatch::ResetGpuFields(batch_);
  for (u32 offset = 0; offset < sizeof(MeshBatch); offset += 4) {
    const u32 want = offset < 136 || offset == 172 ? 0xA5A5A5A5u : offset == 164 ? 0xFFFFFFFFu : 0u;
    EXPECT_EQ(Load<u32>(batch_ + offset), want) << "+" << offset;
  }
}

TEST_F(MeshBatchTest, SetupVertexDataIfPresentSkipsANullBatch) {
  tol::system::ScopedCallLog log;
  EXPECT_EQ(MeshBatch::SetupVertexDataIfPresent(0, 0x1000, 0x2000), 0u);
  EXPECT_TRUE(log.calls().empty());
  EXPECT_EQ(MeshBatch::SetupVertexDataIfPresent(batch_, 0x1000, 0x2000), 0u);
  EXPECT_EQ(log.Only({"MeshBatch::Prepare"}).size(), 1u);
}

}  // namespace
