#include "port/game/render/lighting/instance_lighting.h"

#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class InstanceLightingTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    lighting_ = image_.Reserve(sizeof(InstanceLighting));
  }
  InstanceLighting& lighting() { return *Translate<InstanceLighting>(lighting_); }
  // A GPU resource header with its one reference.
  u32 Resource() { return image_.Words({1, 1, 0}); }

  orv::testing::ImageBuilder image_;
  u32 lighting_ = 0;
};

TEST_F(InstanceLightingTest, IrradianceMatrixOfOneChannel) {
  const u32 block = image_.Reserve(sizeof(LightingCoefficients));
  // Channel 1 in powers of two, so each product is exact and the table can
  // be written out by hand; channels 0 and 2 must not be read.
  const f32 channel1[9] = {1.0f, 2.0f, -1.0f, 0.5f, 4.0f, -2.0f, 1.0f, 0.25f, -0.5f};
  for (u32 i = 0; i < 27; ++i) {
    Store<f32>(block + i * 4, 1000.0f + static_cast<f32>(i));
  }
  for (u32 i = 0; i < 9; ++i) {
    Store<f32>(block + (9 + i) * 4, channel1[i]);
  }
  const u32 out = image_.Reserve(64);
  LightingCoefficients::BuildIrradianceMatrix(block, 1, out);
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
  Store<f32>(block + 15 * 4, 3.0f);
  LightingCoefficients::BuildIrradianceMatrix(block, 1, out);
  EXPECT_EQ(Load<f32>(out + 60), std::fmaf(-0.247708f, 3.0f, 0.886227f * 3.0f));
}

TEST_F(InstanceLightingTest, ClearZeroesAll27Floats) {
  const u32 block = image_.Reserve(112);
  for (u32 i = 0; i < 28; ++i) {
    Store<f32>(block + i * 4, -7.5f);
  }
  LightingCoefficients::Clear(block);
  for (u32 i = 0; i < 27; ++i) {
    ASSERT_EQ(std::bit_cast<u32>(Load<f32>(block + i * 4)), 0u) << i;
  }
  EXPECT_EQ(Load<f32>(block + 108), -7.5f) << "the word after the block is not touched";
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
  VectorKernelArgument().get() = source;
  VectorKernelSwitch().get() = 1;
  RenderFrameCounter().get() = 40;
  lighting().coefficients = coefficients;
  lighting().frameStamp = -1;

  InstanceLighting::Refresh(lighting_);
  EXPECT_EQ(lighting().frameStamp, 40);
  EXPECT_EQ(lighting().updateFlag, 1u);
  for (u32 i = 0; i < 27; ++i) {
    ASSERT_EQ(Load<f32>(coefficients + i * 4), record[i]) << i;
  }
  // Same frame: nothing happens, even after the switch is turned off.
  VectorKernelSwitch().get() = 0;
  Store<f32>(coefficients, 99.0f);
  InstanceLighting::Refresh(lighting_);
  EXPECT_EQ(lighting().updateFlag, 1u);
  EXPECT_EQ(Load<f32>(coefficients), 99.0f);
  // Next frame with the switch off, or without coefficients: no update.
  RenderFrameCounter().get() = 41;
  InstanceLighting::Refresh(lighting_);
  EXPECT_EQ(lighting().frameStamp, 41);
  EXPECT_EQ(lighting().updateFlag, 0u);
  VectorKernelSwitch().get() = 1;
  lighting().coefficients = 0;
  RenderFrameCounter().get() = 42;
  InstanceLighting::Refresh(lighting_);
  EXPECT_EQ(lighting().updateFlag, 0u);
}

TEST_F(InstanceLightingTest, EntryResourceByIndex) {
  const u32 entries = image_.Reserve(2 * sizeof(LightingEntry));
  Store<u32>(entries + 4, 0xAAAA);
  Store<u32>(entries + 48 + 4, 0xBBBB);
  lighting().entries = entries;
  lighting().entryCount = 2;
  EXPECT_EQ(InstanceLighting::GetEntryResource(lighting_, 0), 0xAAAAu);
  EXPECT_EQ(InstanceLighting::GetEntryResource(lighting_, 1), 0xBBBBu);
  EXPECT_EQ(InstanceLighting::GetEntryResource(lighting_, 2), 0u) << "the count itself is past the end";
  EXPECT_EQ(InstanceLighting::GetEntryResource(lighting_, -1), 0u);
}

TEST_F(InstanceLightingTest, DestroyUnbindsStreamsAndReleasesEveryEntry) {
  const u32 entries = AllocateMemoryAlt(2 * sizeof(LightingEntry));
  const u32 first = Resource(), first_extra = Resource(), second = Resource(), second_late = Resource();
  auto& e0 = *Translate<LightingEntry>(entries);
  auto& e1 = *Translate<LightingEntry>(entries + 48);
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
  const u32 blocks[] = {lighting().itemBlock, e0.block, e1.block, lighting().coefficients};

  GpuRecorder::Get().ClearCalls();
  InstanceLighting::Destroy(lighting_);
  const auto streams = GpuRecorder::Get().CallsNamed("GpuSetStreamSource");
  ASSERT_EQ(streams.size(), 8u);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(streams[i].args[1], i);
    EXPECT_EQ(streams[i].args[2], 0u) << "no buffer";
  }
  std::vector<u64> released;
  for (const auto& call : GpuRecorder::Get().CallsNamed("GpuResource::Release")) {
    released.push_back(call.args.at(0));
  }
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
  lighting().itemBlock = AllocateMemory(16);
  InstanceLighting::Destroy(lighting_);
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuResource::Release").empty());
  EXPECT_EQ(AllocatorA().heap.Validate(), 1u);
}

TEST_F(InstanceLightingTest, ItemFlagVisitorCollectsBit17AndNeverStops) {
  const u32 flag = image_.Reserve(4);
  const u32 visitor = image_.Words({ItemFlagVisitor::ClassTable(), flag});
  const u32 visit = Load<u32>(ItemFlagVisitor::ClassTable() + 4);
  const u32 plain = image_.Words({0, 0xFFFDFFFF});
  const u32 flagged = image_.Words({0, 0x00020000});
  EXPECT_EQ(GuestCall<u32>(visit, visitor, plain), 1u);
  EXPECT_EQ(Load<u8>(flag), 0u) << "every bit but 17";
  EXPECT_EQ(GuestCall<u32>(visit, visitor, 0u), 1u) << "a null item is passed over";
  EXPECT_EQ(GuestCall<u32>(visit, visitor, flagged), 1u);
  EXPECT_EQ(Load<u8>(flag), 1u);
  EXPECT_EQ(GuestCall<u32>(visit, visitor, plain), 1u);
  EXPECT_EQ(Load<u8>(flag), 1u) << "once set it stays set";
}

TEST(GetPhysicalAddressTest, LowBitsPlusThePageOffsetOfTheTopRange) {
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
