/*
 * Checks the pending-bit masks against ones built bit by bit in Bits, then checks that
 * GpuDevice::MarkPending ORs a mask into the chosen word of a device laid out in guest memory.
 */
#include "port/game/render/particles/bone_palette.h"

#include <gtest/gtest.h>

#include "platform/gpu/gpu_types.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Bit b counted from the most significant bit.
constexpr u64 Bits(u32 first, u32 last) {
  u64 mask = 0;
  // Bit 0 is the top bit, so Bits(8, 9) sets 1 << 55 and 1 << 54.
  for (u32 b = first; b <= last; ++b) mask |= u64{1} << (63 - b);
  return mask;
}

TEST(BonePaletteMaskTest, MasksRunFromBitEightToTheLastGroup) {
  struct Case {
    u32 n;
    u64 mask;
  };
  for (const Case& c : {Case{8, Bits(8, 8)}, Case{9, Bits(8, 9)}, Case{10, Bits(8, 10)}, Case{63, Bits(8, 63)},
                        Case{7, Bits(8, 63)}, Case{0, Bits(8, 63)}, Case{64, Bits(8, 63)}, Case{135, Bits(8, 63)}}) {
    EXPECT_EQ(GpuPendingMaskFrom8(c.n), c.mask) << c.n;
  }
  struct Palette {
    u32 bones;
    u64 mask;
  };
  // A bone takes three registers: 1 bone gives (3 + 34) / 4 = 9 as the last bit, 73 bones give
  // (219 + 34) / 4 = 63.
  for (const Palette& p : {Palette{1, Bits(8, 9)}, Palette{2, Bits(8, 10)}, Palette{73, Bits(8, 63)}}) {
    EXPECT_EQ(BonePaletteDirtyMask(3 * p.bones), p.mask) << p.bones << " bones";
  }
  EXPECT_EQ(ReturnZero(), 0u);
}

class MarkPendingTest : public orv::testing::GuestTest {};

TEST_F(MarkPendingTest, MarkPendingOrsIntoTheNamedWordOnly) {
  orv::testing::ImageBuilder image;
  const u32 device = image.Reserve(sizeof(GpuDevice), 16);
  GpuDevice& d = *Translate<GpuDevice>(device);
  // The bit set beforehand shows that marking keeps what was pending.
  d.vertexConstantDirty = 0x1;
  d.pixelConstantDirty = 0;
  GpuDevice::MarkPending(device, kGpuPendingVertexConstants, Bits(8, 9));
  EXPECT_EQ(d.vertexConstantDirty, Bits(8, 9) | 0x1);
  EXPECT_EQ(d.pixelConstantDirty, 0u);
  GpuDevice::MarkPending(device, kGpuPendingPixelConstants, 0x10);
  EXPECT_EQ(d.pixelConstantDirty, 0x10u);
  GpuDevice::MarkPending(device, kGpuPendingWordCount, ~u64{0});
  EXPECT_EQ(d.stateDirty, 0u) << "no word past the last";
}

}  // namespace
