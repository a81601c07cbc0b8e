// The frame targets' block and its placements, and the cube target's
// surfaces one after the other in EDRAM.
#include "port/game/render/draw/target_memory.h"

#include "port/game/core/memory/alloc_attributes.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/render/draw/frame_pass_test_support.h"
#include "port/game/render/draw/frame_renderer.h"

namespace {

class TargetMemoryTest : public FramePassTest {};

TEST_F(TargetMemoryTest, EveryPlacementLiesInsideTheBlockAtItsOffset) {
  FrameRenderer::LayoutTargetMemory();
  const auto& words = TargetPlacements().get();
  const u32 block = words[0];
  ASSERT_NE(block, 0u);
  // The table as the image's code writes it, word by word.
  const std::pair<u32, u32> spot_checks[] = {{0x8267CB68, 0x398000}, {0x8267CB84, 0x1E0000}, {0x8267CBB0, 0xD48000},
                                             {0x8267CBC8, 0x1E0000}, {0x8267CBD8, 0x44D000}, {0x8267CC00, 0x89A000},
                                             {0x8267CC24, 0xD6E000}};
  // The expected offsets are spelled out apart from the header's table, so a changed entry there
  // fails here. Each address fixes an index as well: 0x8267CB68 is 8 bytes past the first word,
  // which is placement 2.
  for (auto [word, offset] : spot_checks) {
    EXPECT_EQ(Load<u32>(word), block + offset) << std::hex << word;
  }
  for (u32 i = 0; i < kTargetPlacementCount; ++i) {
    EXPECT_EQ(words[i].value(), block + kTargetPlacementOffsets[i]) << i;
    // The difference is unsigned, so a placement below the block would wrap to a huge value and
    // fail this check too.
    EXPECT_LT(words[i].value() - block, kTargetMemoryBytes) << i;
  }
  // 0x8267CC24 is 196 bytes past the first word, so it is index 49, the last placement. The first
  // offset is 0, which makes the difference the last offset itself.
  EXPECT_EQ(Load<u32>(0x8267CC24) - Load<u32>(0x8267CB60), 0xD6E000u);
  EXPECT_EQ(LastAllocAttributes()->value(), kTargetMemoryAttributes);
}

TEST_F(TargetMemoryTest, TheTargetsArePreparedOverOneBlockLaidOutOnce) {
  FrameRenderer::PrepareTargets();
  const u32 block = TargetPlacements().get()[0];
  ASSERT_NE(block, 0u);
  // Overwrites placement 2 but leaves the first word, the mark of a finished layout, alone. A
  // second layout would replace 0x1234 with an address in the block.
  Store<u32>(0x8267CB68, 0x1234);
  FrameRenderer::PrepareTargets();
  EXPECT_EQ(TargetPlacements().get()[0].value(), block);
  EXPECT_EQ(Load<u32>(0x8267CB68), 0x1234u) << "laid out only once";
}

TEST_F(TargetMemoryTest, WithoutTheBlockStartUpEndsThroughTheFatalPath) {
  // The statement runs in a child process, so the forced allocation failure does not reach the
  // other tests. The 14680064 in the message is kTargetMemoryBytes, 0xE00000, in decimal.
  EXPECT_DEATH(
      {
        allocation_failure_testing::ScopedRequestFailure fail(0, AllocatorKind::kB);
        FrameRenderer::LayoutTargetMemory();
      },
      "No memory for the frame targets' block of 14680064 bytes");
}

TEST_F(TargetMemoryTest, TheCubeTargetsDepthFollowsItsColourInEdram) {
  FrameRenderer::CreateSurfaces();
  ASSERT_NE(CubeTargetTexture().value(), 0u);
  const GpuSurface& colour = *Translate<GpuSurface>(CubeTargetColourSurface());
  const GpuSurface& depth = *Translate<GpuSurface>(CubeTargetDepthSurface());
  EXPECT_EQ(colour.width.value(), kCubeTargetEdge);
  EXPECT_EQ(colour.format.value(), 0x18280186u);
  EXPECT_EQ(colour.edramOffset.value(), 0u);
  EXPECT_EQ(depth.format.value(), 0x1A220197u);
  // With a size of zero the next check would pass even if both surfaces started at tile 0.
  EXPECT_NE(colour.edramSize.value(), 0u);
  EXPECT_EQ(depth.edramOffset.value(), colour.edramSize.value() / kGpuEdramTileBytes);
  EXPECT_EQ(Load<u32>(CubeTargetColourSurface() + 44), colour.edramSize.value()) << "the size word at +44";
}

TEST_F(TargetMemoryTest, WithoutAColourSurfaceTheDepthStartsAtTileZero) {
  orv::testing::ScopedLogCapture log;
  // The colour surface is created first, so it takes the one forced failure and the depth surface
  // is still created.
  gpu().FailNextCreation(kGpuResourceSurface);
  FrameRenderer::CreateCubeTarget();
  EXPECT_EQ(CubeTargetColourSurface().value(), 0u);
  ASSERT_NE(CubeTargetDepthSurface().value(), 0u);
  EXPECT_EQ(Translate<GpuSurface>(CubeTargetDepthSurface())->edramOffset.value(), 0u);
  EXPECT_TRUE(log.Contains("No colour surface for the cube target"));
}

}  // namespace
