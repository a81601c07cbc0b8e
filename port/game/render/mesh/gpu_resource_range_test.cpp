/*
 * Tests the opening and closing of a buffer's data range, first on a hand-made header with flag
 * bits mixed into its fetch words, then on a buffer the runtime created. The recorder's call list
 * shows which words reach the lock and the unlock.
 */
#include "port/game/render/mesh/gpu_resource_range.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class GpuResourceRangeTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(GpuResourceRangeTest, TheLockGetsTheFetchConstantsBaseAndSizeWithoutTheirFlagBits) {
  // The low two bits of 0x12345683 are dropped to give 0x12345680, and the size mask turns
  // 0xFC001003 into 0x1000.
  const u32 buffer = image_.Reserve(sizeof(GpuBuffer), 16);
  Translate<GpuBuffer>(buffer)->fetch0 = 0x12345683;
  Translate<GpuBuffer>(buffer)->fetch1 = 0xFC001003;
  for (const u32 reserved : {0u, 0xFFFFFFFFu}) {
    // Cleared on each pass, so that exactly one lock call is expected both times.
    GpuRecorder::Get().ClearCalls();
    EXPECT_EQ(GpuResourceApplyRange(buffer, reserved, reserved, 0x10), 0x12345680u) << "the lock's answer";
    const std::vector<GpuCall> calls = GpuRecorder::Get().CallsNamed("GpuLockedUpdate64");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<u64>{buffer, 0, 10, 0, 0x12345680, 0, 0x12345680, 0x1000, 0x10, 0x3000000}))
        << "reserved words " << reserved << " change nothing";
  }
  GpuRecorder::Get().ClearCalls();
  GpuResourceReleaseData(buffer);
  const std::vector<GpuCall> calls = GpuRecorder::Get().CallsNamed("GpuUnlockResourceRange");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<u64>{buffer, 0x12345680, 0}));
}

TEST_F(GpuResourceRangeTest, ACreatedBufferOpensOnItsOwnData) {
  const u32 buffer = GpuCreateBuffer(48, 0, 0);
  ASSERT_NE(buffer, 0u);
  const u32 data = GpuResourceApplyRange(buffer, 0, 0, 0);
  EXPECT_EQ(data, Translate<GpuBuffer>(buffer)->fetch0 & ~3u);
  Store<u32>(data + 44, 0xA1B2C3D4);  // the last word is writable
  GpuResourceReleaseData(buffer);
  // The test created this buffer, so it gives it up itself.
  GpuResource::Release(buffer);
}

}  // namespace
