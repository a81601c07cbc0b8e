// The particle set's set-up: the state array, three zeroed vertex buffers
// with their headers, the two spreads; a count that cannot be met, or any
// allocation that fails, leaves a set that owns nothing.
#include "port/game/render/draw/ui_particle_set.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace fail = allocation_failure_testing;

class UiParticleSetTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(0x820E3A40, 0.0f);
    set_ = image_.Reserve(sizeof(UiParticleSet));
    std::memset(Translate<void>(set_), 0xA5, sizeof(UiParticleSet));
    AllocatorA();
  }
  // A definition with the four range floats and the two counts.
  u32 Definition(f32 x0, f32 y0, f32 x1, f32 y1, u32 nx, u32 ny) {
    const u32 d = image_.Reserve(44);
    Store<f32>(d + 4, x0);
    Store<f32>(d + 8, y0);
    Store<f32>(d + 12, x1);
    Store<f32>(d + 24, y1);
    Store<u32>(d + 36, nx);
    Store<u32>(d + 40, ny);
    return d;
  }
  UiParticleSet& S() { return *Translate<UiParticleSet>(set_); }
  u32 Header(u32 k) const { return set_ + 12 + 32 * k; }
  static HeapStatistics Statistics() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s;
  }
  void ExpectOwnsNothing() {
    EXPECT_EQ(S().count.value(), 0u);
    EXPECT_EQ(S().states.value(), 0u);
    for (u32 k = 0; k < 3; ++k) {
      for (u32 i = 0; i < 32; ++i) {
        ASSERT_EQ(Load<u8>(Header(k) + i), 0u) << "header " << k << " byte " << i;
      }
    }
    EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuInitBufferHeader").empty());
  }
  orv::testing::ImageBuilder image_;
  u32 set_ = 0;
};

TEST_F(UiParticleSetTest, ASetGetsItsStateArrayThreeClearedBuffersAndItsSpreads) {
  const u32 def = Definition(1.0f, -2.0f, 3.5f, 0.5f, 4, 3);
  GpuRecorder::Get().ClearCalls();
  UiParticleSet::Init(set_, 3, def);

  EXPECT_EQ(S().count.value(), 3u);
  EXPECT_EQ(S().live.value(), 0u);
  EXPECT_EQ(S().definition.value(), def);
  EXPECT_EQ(S().value108.value(), 0.0f);
  ASSERT_NE(S().states.value(), 0u);
  be<u32> size = 0;
  ASSERT_TRUE(AllocatorA().GetBlockSize(S().states, &size));
  EXPECT_GE(size.value(), 48u);
  // The ranges run either way: the spread is never negative.
  EXPECT_EQ(S().spreadX.value(), 10.0f);
  EXPECT_EQ(S().spreadY.value(), 7.5f);

  const auto inits = GpuRecorder::Get().CallsNamed("GpuInitBufferHeader");
  const auto moves = GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader");
  ASSERT_EQ(inits.size(), 3u);
  ASSERT_EQ(moves.size(), 3u);
  u32 previous = 0;
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(inits[k].args, (std::vector<u64>{72, 4, 0, 0, Header(k)})) << "buffer " << k;
    EXPECT_EQ(moves[k].args[0], Header(k));
    const u32 data = static_cast<u32>(moves[k].args[1]);
    ASSERT_NE(data, 0u);
    EXPECT_NE(data, previous);
    previous = data;
    const auto& h = *Translate<GpuBuffer>(Header(k));
    EXPECT_EQ(h.fetch0.value() & ~3u, data);
    EXPECT_EQ(h.fetch1.value(), 72u);
    for (u32 i = 0; i < 72; ++i) {
      ASSERT_EQ(Load<u8>(data + i), 0u) << "buffer " << k << " byte " << i;
    }
  }
}

TEST_F(UiParticleSetTest, TheSpreadIsTakenInDoublePrecisionFromTheUnsignedCounts) {
  // 0.1f - 0.3f is not exact in single precision; a count past the top bit
  // is a large unsigned value, not a negative one.
  const u32 def = Definition(0.1f, 0.0f, 0.3f, 2.0f, 3, 0x80000000u);
  UiParticleSet::Init(set_, 1, def);
  EXPECT_EQ(S().spreadX.value(), static_cast<f32>((f64{0.3f} - f64{0.1f}) * 3.0));
  EXPECT_EQ(S().spreadY.value(), static_cast<f32>(2.0 * 2147483648.0));
}

TEST_F(UiParticleSetTest, CountsThatCannotBeMetAskForNothingWrappedAndLeaveAnEmptySet) {
  const u32 def = Definition(0, 0, 0, 0, 0, 0);
  // 0x10000001 × 16 would wrap to a 16-byte block; 0x0B000000 × 24 does
  // not fit 32 bits although its state array is sized.
  for (const u32 count : {0x10000001u, 0xFFFFFFFFu, 0x0B000000u}) {
    std::memset(Translate<void>(set_), 0xA5, sizeof(UiParticleSet));
    GpuRecorder::Get().ClearCalls();
    const HeapStatistics before = Statistics();
    fail::CountRequests(AllocatorKind::kA);
    orv::testing::ScopedLogCapture log;
    UiParticleSet::Init(set_, count, def);
    EXPECT_EQ(fail::RequestsCounted(), 1u) << count << ": only the state array is asked for";
    fail::Disarm();
    ExpectOwnsNothing();
    EXPECT_EQ(Statistics().usedBytes.value(), before.usedBytes.value()) << count;
    EXPECT_EQ(Statistics().usedBlocks.value(), before.usedBlocks.value()) << count;
    EXPECT_TRUE(log.Contains("no memory")) << count;
  }
}

TEST_F(UiParticleSetTest, AnyFailedAllocationFreesTheOthersAndLeavesAnEmptySet) {
  const u32 def = Definition(0, 0, 0, 0, 0, 0);
  for (u32 nth = 0; nth < 4; ++nth) {
    std::memset(Translate<void>(set_), 0xA5, sizeof(UiParticleSet));
    GpuRecorder::Get().ClearCalls();
    const HeapStatistics before = Statistics();
    {
      fail::ScopedRequestFailure refuse(nth, AllocatorKind::kA);
      orv::testing::ScopedLogCapture log;
      UiParticleSet::Init(set_, 5, def);
      EXPECT_TRUE(fail::Refused()) << "allocation " << nth;
      EXPECT_TRUE(log.Contains("no memory")) << "allocation " << nth;
    }
    ExpectOwnsNothing();
    const HeapStatistics after = Statistics();
    EXPECT_EQ(after.usedBytes.value(), before.usedBytes.value()) << "allocation " << nth;
    EXPECT_EQ(after.usedBlocks.value(), before.usedBlocks.value()) << "allocation " << nth;
    EXPECT_EQ(after.freeBytes.value(), before.freeBytes.value()) << "allocation " << nth;
  }
}

TEST_F(UiParticleSetTest, CountZeroGetsEmptyBlocksAndIsNoFailure) {
  const u32 def = Definition(1, 1, 1, 1, 1, 1);
  GpuRecorder::Get().ClearCalls();
  const HeapStatistics before = Statistics();
  orv::testing::ScopedLogCapture log;
  UiParticleSet::Init(set_, 0, def);
  EXPECT_EQ(S().count.value(), 0u);
  EXPECT_NE(S().states.value(), 0u);
  EXPECT_EQ(S().spreadX.value(), 0.0f);
  EXPECT_FALSE(log.Contains("no memory"));
  // The runtime makes no header for no data: the headers stay empty and
  // the empty buffers go back, so only the state array is held.
  EXPECT_EQ(Statistics().usedBlocks.value(), before.usedBlocks.value() + 1);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuInitBufferHeader").size(), 3u);
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader").empty());
}

TEST_F(UiParticleSetTest, AMissingDefinitionGivesNoSpreadAndStillTheBuffers) {
  UiParticleSet::Init(set_, 2, 0);
  EXPECT_EQ(S().definition.value(), 0u);
  EXPECT_EQ(S().spreadX.value(), 0.0f);
  EXPECT_EQ(S().spreadY.value(), 0.0f);
  EXPECT_EQ(S().count.value(), 2u);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuRelocateResourceHeader").size(), 3u);
}

TEST_F(UiParticleSetTest, ReleaseGivesBackEverythingInitTook) {
  const HeapStatistics before = Statistics();
  UiParticleSet::Init(set_, 7, Definition(0, 0, 0, 0, 0, 0));
  ASSERT_NE(Statistics().usedBlocks.value(), before.usedBlocks.value());
  UiParticleSet::Release(set_);
  EXPECT_EQ(S().states.value(), 0u);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(Translate<GpuBuffer>(Header(k))->fetch0.value(), 0u) << "header " << k;
  }
  EXPECT_EQ(Statistics().usedBlocks.value(), before.usedBlocks.value());
  EXPECT_EQ(Statistics().usedBytes.value(), before.usedBytes.value());
}

}  // namespace
