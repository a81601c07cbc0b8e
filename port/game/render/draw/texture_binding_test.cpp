/*
 * Exercises the texture binding functions against a real device record and the recorder's log of
 * GPU calls. The fixture creates a device, makes it the draw device and builds one texture object
 * in guest memory. Each test then binds through it and compares the recorded GpuSetTexture
 * arguments, the fetch constants or the dirty mask with what the binding should have left.
 */
#include "port/game/render/draw/texture_binding.h"

#include <gtest/gtest.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/render/draw/draw_state.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

class TextureBindingTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    u32 params = image_.Reserve(sizeof(GpuPresentParameters));
    Translate<GpuPresentParameters>(params)->backBufferWidth = 1280;
    Translate<GpuPresentParameters>(params)->backBufferHeight = 720;
    u32 out = image_.Reserve(4);
    ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, Translate<GpuPresentParameters>(params), Translate<be<u32>>(out)), kGpuOk);
    device_ = Load<u32>(out);
    // The binding functions under test look the device up here rather than take it as an argument,
    // so it must be set before a test body runs.
    DrawDevice() = device_;
    // A texture object: one word of its own, then the texture header, whose
    // fetch constant has every address-mode bit set so that each change shows.
    texture_ = image_.Reserve(4 + sizeof(GpuTextureHeader));
    GpuInitTextureHeader(256, 256, 1, 0, 0x28280106, 0, 0, 0, 0, texture_ + 4, 0, 0);
    GpuTextureHeader& header = *Translate<GpuTextureHeader>(texture_ + 4);
    header.fetch.words[0] = header.fetch.words[0] | 0x0007FC00u;
  }

  GpuDevice& Device() { return *Translate<GpuDevice>(device_); }

  ImageBuilder image_;
  u32 device_ = 0;
  u32 texture_ = 0;
};

TEST_F(TextureBindingTest, BothHorizontalAndVerticalModesBecomeClampToEdge) {
  const GpuFetchConstant& bound = Translate<GpuTextureHeader>(texture_ + 4)->fetch;
  for (u32 sampler : {0u, 5u, 31u}) {
    // The address write only ORs its bit into the mask, so without this the previous sampler's bit
    // would break the equality check below.
    Device().fetchConstantDirty = 0;
    BindTextureClamped(texture_, sampler);
    const GpuFetchConstant& shadow = Device().fetchConstants[sampler];
    u32 written = bound.words[0];
    EXPECT_EQ(shadow.words[0] & ~0xFC00u, written & ~0xFC00u) << "sampler " << sampler << ": only bits 10 to 15 change";
    // Horizontal mode 2 in bits 10 to 12 and vertical mode 2 in bits 13 to 15 read as 010 010. The
    // header had these bits set, so a mode ORed in without clearing its field would read 111.
    EXPECT_EQ((shadow.words[0] >> 10) & 0x3F, 0b010010u) << "sampler " << sampler;
    EXPECT_EQ((shadow.words[0] >> 16) & 7, 7u) << "the depth mode stays";
    for (u32 w = 1; w < 6; ++w) {
      EXPECT_EQ(shadow.words[w], bound.words[w]) << "sampler " << sampler << " word " << w;
    }
    // The mask is the top bit of 64 shifted right by sampler + 32: sampler 5 gives bit 63 - 37 =
    // 26, and sampler 31 gives bit 0.
    EXPECT_EQ(Device().fetchConstantDirty, u64{1} << (31 - sampler)) << "sampler " << sampler;
  }
  const auto calls = GpuRecorder::Get().CallsNamed("GpuSetTexture");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].args, (std::vector<u64>{device_, 5, texture_ + 4, u64{1} << 26}));
}

TEST_F(TextureBindingTest, ASamplerPastTheFetchConstantsIsRefused) {
  ScopedLogCapture capture;
  BindTextureClamped(texture_, 32);
  // The index check precedes both the bind and the address write, so the logged trap must come
  // with no recorded call and no dirty bit.
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)"));
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuSetTexture").empty());
  EXPECT_EQ(Device().fetchConstantDirty, 0u);
}

TEST_F(TextureBindingTest, NoTextureObjectBindsNone) {
  BindTextureClamped(0, 2);
  const auto calls = GpuRecorder::Get().CallsNamed("GpuSetTexture");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[2], 0u);
  // Mode 2 at bit 10 is 0x800 and at bit 13 is 0x4000, together 0x4800; the clamp is applied even
  // when no texture is bound.
  EXPECT_EQ(Device().fetchConstants[2].words[0], 0x4800u) << "an empty fetch constant, clamped";
}

TEST_F(TextureBindingTest, ACachedStageIsBoundOnlyWhenItsTextureChanges) {
  const u32 other = image_.Reserve(4 + sizeof(GpuTextureHeader));
  struct Step {
    u32 texture;
    u32 stage;
    bool binds;
  };
  // The order matters, as each step depends on what its stage was last given: another texture on
  // stage 3 makes the first one bind again later, stage 4 has its own entry, and 0 is cached like
  // a texture.
  const Step steps[] = {
      {texture_, 3, true}, {texture_, 3, false}, {other, 3, true}, {texture_, 4, true},
      {texture_, 3, true}, {0, 3, true},         {0, 3, false},    {texture_, 32, false},
  };
  // The recorder accumulates calls, so each step is judged by growth from this running total.
  size_t bound = GpuRecorder::Get().CallsNamed("GpuSetTexture").size();
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.texture << " on " << step.stage);
    ScopedLogCapture capture;
    SetTextureCached(step.texture, step.stage);
    const auto calls = GpuRecorder::Get().CallsNamed("GpuSetTexture");
    ASSERT_EQ(calls.size(), bound + (step.binds ? 1 : 0));
    if (step.binds) {
      const u64 header = step.texture != 0 ? step.texture + 4 : 0;
      EXPECT_EQ(calls.back().args, (std::vector<u64>{device_, step.stage, header, u64{1} << (31 - step.stage)}));
    }
    bound = calls.size();
  }
}

}  // namespace
