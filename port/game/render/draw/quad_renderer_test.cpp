// The box renderer's resources across the two start-up calls and shutdown,
// and the draw it opens for its caller's 36 vertices.
#include "port/game/render/draw/quad_renderer.h"

#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/frame_pass_test_support.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"

namespace {

// Counts the live blocks of allocator A. The tests compare two counts instead of expecting a fixed
// number, so blocks that were there beforehand do not matter.
u32 UsedBlocksA() {
  HeapStatistics statistics{};
  AllocatorA().GetStatistics(&statistics);
  return statistics.usedBlocks;
}

class QuadRendererTest : public FramePassTest {
 protected:
  // The resources go before the base class takes its fixture apart. After the first test this is a
  // second release in a row, so releasing what is already released has to be harmless.
  void TearDown() override {
    QuadRenderer::ReleaseResources();
    FramePassTest::TearDown();
  }
};

TEST_F(QuadRendererTest, TwoCreationsLeaveWhatOneLeavesAndReleaseZeroesEveryGlobal) {
  const u32 before = UsedBlocksA();
  QuadRenderer::CreateResources();
  const u32 after_one = UsedBlocksA();
  // One block more and no further: the shaders checked next do not add to allocator A's count.
  EXPECT_EQ(after_one, before + 1) << "the lookup table";
  EXPECT_NE(QuadRenderer::VertexShader().value(), 0u);
  EXPECT_NE(QuadRenderer::FirstPixelShader().value(), 0u);
  EXPECT_NE(QuadRenderer::PixelShader().value(), 0u);
  const u8* t = Translate<u8>(QuadRenderer::LookupTable());
  for (u32 i = 0; i < QuadRenderer::kLookupTableBytes; ++i) {
    // Six bytes depart from 0xFF: the five listed here are 0 and byte 92 is 1.
    const bool zero = i == 48 || i == 49 || i == 88 || i == 89 || i == 91;
    EXPECT_EQ(t[i], zero ? 0 : i == 92 ? 1 : 0xFF) << "byte " << i;
  }
  QuadRenderer::CreateResources();
  // Had the second call kept the first table as well, the count would be before + 2.
  EXPECT_EQ(UsedBlocksA(), after_one) << "the first table was freed";
  QuadRenderer::ReleaseResources();
  EXPECT_EQ(UsedBlocksA(), before);
  EXPECT_EQ(QuadRenderer::VertexShader().value(), 0u);
  EXPECT_EQ(QuadRenderer::FirstPixelShader().value(), 0u);
  EXPECT_EQ(QuadRenderer::PixelShader().value(), 0u);
  EXPECT_EQ(QuadRenderer::VertexLayout().value(), 0u);
  EXPECT_EQ(QuadRenderer::LookupTable().value(), 0u);
}

TEST_F(QuadRendererTest, WithoutOverridesTheBoxDrawsThroughItsOwnShadersWithTheCombinedMatrix) {
  gpu().SetDrawSnapshots(true);
  QuadRenderer::CreateResources();
  QuadRenderer::VertexShaderOverride() = 0;
  QuadRenderer::PixelShaderOverride() = 0;
  TransformCache& cache = GlobalTransformCache();
  // Indices 0, 5, 10 and 15 are the diagonal, so the world matrix becomes twice the identity. It
  // is written straight into the cache, so the dirty bits are raised by hand to have the combined
  // matrix worked out afresh.
  for (u32 i = 0; i < 16; ++i) cache.world.m[i] = i % 5 == 0 ? 2.0f : 0.0f;
  cache.dirty = cache.dirty | 0xFFu;
  // Both entries the game's data reaches: the second box entry and the end.
  const u32 out = GuestCall<u32>(orv::addr::kQuadRendererBeginBoxDrawEntry);
  ASSERT_NE(out, 0u);
  EXPECT_EQ(QuadRenderer::WritePointer().value(), out);
  // 36 vertices of 36 bytes are 1296 bytes. The pattern wraps at 256, so byte 256 holds 0 again,
  // and the comparison below casts the same way.
  for (u32 i = 0; i < QuadRenderer::kBoxVertexCount * QuadRenderer::kBoxVertexStride; ++i) {
    Store<u8>(out + i, static_cast<u8>(i));
  }
  GuestCall<void>(orv::addr::kRestoreDeviceSavedWord);
  const auto draws = gpu().draws();
  ASSERT_EQ(draws.size(), 1u);
  const GpuDrawRecord& d = draws[0];
  EXPECT_EQ(d.primitive, kGpuPrimitiveTriangleList);
  EXPECT_EQ(d.count, 36u);
  ASSERT_EQ(d.vertices.size(), 36u * 36u);
  for (u32 i = 0; i < d.vertices.size(); ++i) ASSERT_EQ(d.vertices[i], static_cast<u8>(i)) << i;
  EXPECT_EQ(d.state->vertex_shader, QuadRenderer::VertexShader().value());
  EXPECT_EQ(d.state->pixel_shader, QuadRenderer::PixelShader().value()) << "the second pixel shader";
  EXPECT_EQ(gpu().blend_control(0), 0x01060106u) << "source alpha added";
  EXPECT_EQ(d.state->render_state(GpuRenderState::kDepthWriteEnable), 0u);
  // Without this flag the test would pass when no group 0 was sent, as the loop would then compare
  // nothing.
  bool found = false;
  for (const GpuConstantGroup& g : d.state->vertex_constants) {
    if (g.group != 0) continue;
    found = true;
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.values[i], f32{cache.worldViewProjection.m[i]}) << i;
  }
  EXPECT_TRUE(found) << "c0 to c3 sent with the draw";
}

TEST_F(QuadRendererTest, WithoutRoomForTheVerticesTheBoxDrawAnswersZeroAndNothingIsDrawn) {
  QuadRenderer::CreateResources();
  // Refuses room once; the last part of the test relies on the next request being granted.
  gpu().FailNextDrawRoom();
  orv::testing::ScopedLogCapture capture;
  EXPECT_EQ(QuadRenderer::BeginBoxDraw(), 0u);
  EXPECT_EQ(QuadRenderer::WritePointer().value(), 0u);
  EXPECT_TRUE(capture.Contains("No room for a draw from memory of 1296 bytes"));
  GpuDevice::RestoreSavedWord(device());
  EXPECT_TRUE(gpu().draws().empty());
  // The next box gets its room again.
  EXPECT_NE(QuadRenderer::BeginBoxDraw(), 0u);
  GpuDevice::RestoreSavedWord(device());
  EXPECT_EQ(gpu().draws().size(), 1u);
}

}  // namespace
