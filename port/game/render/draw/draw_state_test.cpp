/*
 * Checks the bind filters, the render-state presets, the viewport conversion and one
 * transform-cache function against a recording graphics runtime. A test clears the recorder, runs
 * a step and then reads back the calls by name, the last value of a state, or the words of the
 * test device's fetch constants. The last kind is needed because sampler 0's address and mip
 * fields are written without a runtime call and so leave no entry in the recorder.
 */
#include "port/game/render/draw/draw_state.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Needs no device of its own: the filters' work shows in which runtime calls are made and in which
// order.
class BindFilterTest : public orv::testing::GuestTest {
 protected:
  // The names of the runtime calls made by `step`.
  template <typename Step>
  std::vector<std::string> CallsOf(Step step) {
    // Clearing first limits the result to this step; the record of bound values is not cleared, so
    // successive steps in one test build on each other.
    GpuRecorder::Get().ClearCalls();
    step();
    std::vector<std::string> names;
    for (const GpuCall& call : GpuRecorder::Get().calls()) names.push_back(call.name);
    return names;
  }
};

TEST_F(BindFilterTest, OnlyChangedValuesReachTheRuntime) {
  using Names = std::vector<std::string>;
  // The record starts at zero, so asking for zero is no change and makes no call.
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0, 0, 0); }), Names{}) << "everything starts unbound";
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0x10, 0x20, 0x30); }),
            (Names{"GpuSetVertexLayout", "GpuSetVertexShader", "GpuSetPixelShader"}))
      << "layout, then vertex shader, then pixel shader";
  EXPECT_EQ(CallsOf([] { SetPixelShaderCached(0x30); }), Names{}) << "the same pixel shader twice";
  // Layout 0x10 and vertex shader 0x20 are already bound; only the pixel shader moves, from 0x30
  // to 0x31.
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0x10, 0x20, 0x31); }), Names{"GpuSetPixelShader"});
  EXPECT_EQ(CallsOf([] { SetVertexShaderCached(0x21); }), Names{"GpuSetVertexShader"});
  EXPECT_EQ(CallsOf([] { SetVertexLayoutCached(0x10); }), Names{});
  // The record now holds 0x10, 0x21 and 0x31, so zero differs from all three.
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0, 0, 0); }),
            (Names{"GpuSetVertexLayout", "GpuSetVertexShader", "GpuSetPixelShader"}))
      << "the end of a frame's reset unbinds all three";
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0x10, 0x21, 0x31); }),
            (Names{"GpuSetVertexLayout", "GpuSetVertexShader", "GpuSetPixelShader"}))
      << "after the reset every value reaches the runtime again";
  // The recorder still holds the calls of the last step, so exactly one pixel shader bind is
  // expected. Argument 0 is the device and argument 1 the shader.
  const auto pixel = GpuRecorder::Get().CallsNamed("GpuSetPixelShader");
  ASSERT_EQ(pixel.size(), 1u);
  EXPECT_EQ(pixel[0].args[1], 0x31u);
}

TEST_F(BindFilterTest, UnbindingTheLayoutLeavesTheFilterAtZero) {
  SetVertexLayoutCached(0x10);
  GpuRecorder::Get().ClearCalls();
  UnbindCachedVertexLayout();
  // The second call finds the record at zero and must not reach the runtime.
  UnbindCachedVertexLayout();
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetVertexLayout").size(), 1u);
  GpuRecorder::Get().ClearCalls();
  // This would be filtered out if the unbind had left 0x10 in the record.
  SetVertexLayoutCached(0x10);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetVertexLayout").size(), 1u) << "the old layout binds again";
}

}  // namespace

namespace {

// Gives each test a device in guest memory, so that the presets' direct fetch-constant writes have
// a target, and turns recording on for the calls that go through the runtime.
class PresetTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    const u32 out_device = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(out_device, 0u);
    device_ = out_device;
    DrawDevice() = device_;
    // Both device words are set because the opaque 3-D preset reads the queue context's and the
    // other presets read DrawDevice().
    RenderContext().device = device_;
    GpuRecorder::Get().SetRecording(true);
  }
  GpuDevice& Device() { return *Translate<GpuDevice>(device_); }
  std::optional<u32> State(GpuRenderState s) { return GpuRecorder::Get().render_state(s); }
  orv::testing::ImageBuilder image_;
  u32 device_ = 0;
};

TEST_F(PresetTest, OpaqueWritesColourWithoutAlphaAndWrapsSamplerZero) {
  be<u32>& w0 = Device().fetchConstants[0].words[0];
  // All ones make a wrongly cleared neighbouring bit visible; the dirty mask starts at zero so
  // that only the preset's own bit can appear.
  w0 = 0xFFFFFFFFu;
  Device().fetchConstantDirty = 0;
  // The opaque preset's device is the draw queue context's.
  DrawDevice() = 0;
  GpuRecorder::Get().ClearCalls();
  RenderStates::SetOpaque3D();
  // With DrawDevice() at zero, a call that used it would carry 0 here in place of the context's
  // device.
  for (const GpuCall& call : GpuRecorder::Get().calls()) {
    EXPECT_EQ(call.args[0], device_) << call.name;
  }
  EXPECT_EQ(State(GpuRenderState::kColorWriteMask), 7u) << "alpha is not written";
  EXPECT_EQ(State(GpuRenderState::kDepthTestEnable), 1u);
  EXPECT_EQ(State(GpuRenderState::kDepthWriteEnable), 1u);
  EXPECT_EQ(State(GpuRenderState::kDeviceModeFlag), 0u);
  EXPECT_EQ(State(GpuRenderState::kCullMode), 2u);
  // Wrap is 0, so the two three-bit fields at bits 10 and 13 become empty.
  EXPECT_EQ(u32{w0}, 0xFFFFFFFFu & ~((7u << 10) | (7u << 13))) << "U and V wrap; the rest of the word stays";
  EXPECT_EQ(u64{Device().fetchConstantDirty}, GpuFetchSlotDirtyBit(0));
}

TEST_F(PresetTest, OverlayClampsSamplerZeroAndResetsTheOverlaySettings) {
  be<u32>& w0 = Device().fetchConstants[0].words[0];
  w0 = 0xFFFFFFFFu;
  Device().fetchConstantDirty = 0;
  // Starts from a value other than the expected one, so the check after the loop proves that the
  // preset wrote the word.
  OverlayStateWord() = 0;
  // Both flag values must give the same state apart from the device mode flag, which is the
  // inverse of the flag.
  for (const u8 flag : {0, 1}) {
    SCOPED_TRACE(flag);
    RenderStates::SetOverlay2D(flag);
    EXPECT_EQ(State(GpuRenderState::kDeviceModeFlag), flag == 0 ? 1u : 0u);
    EXPECT_EQ(State(GpuRenderState::kDepthTestEnable), 0u);
    EXPECT_EQ(State(GpuRenderState::kDepthWriteEnable), 0u);
    EXPECT_EQ(State(GpuRenderState::kCullMode), 0u);
    EXPECT_EQ(State(GpuRenderState::kColorWriteMask), 15u);
    // Clamp is 2, binary 010. Over a field of ones this clears its bits 0 and 2, hence the mask of
    // 5 at each field.
    EXPECT_EQ(u32{w0}, 0xFFFFFFFFu & ~((5u << 10) | (5u << 13))) << "U and V clamp; the rest of the word stays";
    EXPECT_EQ(u64{Device().fetchConstantDirty}, GpuFetchSlotDirtyBit(0));
  }
  EXPECT_EQ(GetOverlayState().settings.value(), 0xFFFFFFFFu) << "the word is the overlay record's";
}

TEST_F(PresetTest, BlendedFilteredSetsLinearMipInTheFetchConstant) {
  be<u32>& w3 = Device().fetchConstants[0].words[3];
  // The mip field occupies bits 23 and 24 and starts as 3; the low 5 stands for unrelated bits
  // that must survive.
  w3 = 0x01800000u | 0x5u;
  Device().fetchConstantDirty = 0;
  GpuRecorder::Get().ClearCalls();
  RenderStates::SetBlendedFiltered();
  // The mip write falls between the magnifying filter and the mode flag but has no name in this
  // list, since it bypasses the setters.
  EXPECT_EQ(GpuRecorder::Get().names(),
            (std::vector<std::string>{"GpuSetSamplerMinFilter", "GpuSetSamplerMagFilter", "GpuSetDeviceModeFlag",
                                      "GpuSetSrcBlend", "GpuSetDestBlend", "GpuSetBlendOp", "GpuSetAlphaTestEnable",
                                      "GpuSetDepthWriteEnable"}));
  // Linear is 1, so of the field's two bits only bit 23 stays set.
  EXPECT_EQ(u32{w3}, (1u << 23) | 0x5u) << "the two mip bits hold linear";
  EXPECT_EQ(u64{Device().fetchConstantDirty}, GpuFetchSlotDirtyBit(0));
  EXPECT_EQ(GpuRecorder::Get().sampler_state(0, GpuSamplerState::kMinFilter), 1u);
  EXPECT_EQ(State(GpuRenderState::kSrcBlend), 6u);
  EXPECT_EQ(State(GpuRenderState::kDestBlend), 7u);
  EXPECT_EQ(State(GpuRenderState::kDeviceModeFlag), 1u);
  EXPECT_EQ(State(GpuRenderState::kDepthWriteEnable), 0u);
  // Run straight after the blended preset, so the checks show that it reverses the mode flag and
  // the depth write.
  RenderStates::SetOpaqueCulled();
  EXPECT_EQ(State(GpuRenderState::kDeviceModeFlag), 0u) << "the culled preset turns blending off again";
  EXPECT_EQ(State(GpuRenderState::kDepthWriteEnable), 1u);
  EXPECT_EQ(State(GpuRenderState::kCullMode), 2u);
}

TEST_F(PresetTest, DepthSwitchesTakeAnyNonZeroByteAsOn) {
  struct Case {
    u8 test, write;
    u32 want_test, want_write;
  };
  // The values 2 and 7 must arrive as 1, not as the raw byte; the mixed cases also show that the
  // two switches are not swapped.
  for (const Case c : {Case{2, 0, 1, 0}, Case{0, 7, 0, 1}, Case{0, 0, 0, 0}, Case{1, 1, 1, 1}}) {
    RenderStates::SetDepthTestWrite(c.test, c.write);
    EXPECT_EQ(State(GpuRenderState::kDepthTestEnable), c.want_test) << int{c.test};
    EXPECT_EQ(State(GpuRenderState::kDepthWriteEnable), c.want_write) << int{c.write};
  }
}

TEST_F(PresetTest, StencilDefaultsInOrderAndClearTheQuadWord) {
  // A non-zero start shows that the preset itself clears the word.
  RenderSettingsValues().stencilWord = 9;
  GpuRecorder::Get().ClearCalls();
  RenderStates::SetStencilDefault();
  EXPECT_EQ(GpuRecorder::Get().names(),
            (std::vector<std::string>{"GpuSetTwoSidedStencilEnable", "GpuSetStencilEnable", "GpuSetStencilReadMask",
                                      "GpuSetStencilWriteMask", "GpuSetStencilRef", "GpuSetStencilFunc",
                                      "GpuSetStencilPassOp", "GpuSetStencilFailOp", "GpuSetStencilDepthFailOp"}));
  EXPECT_EQ(State(GpuRenderState::kStencilFunc), 7u);
  EXPECT_EQ(State(GpuRenderState::kStencilPassOp), 2u);
  EXPECT_EQ(State(GpuRenderState::kStencilWriteMask), 0xFFFFFFFFu);
  EXPECT_EQ(u32{RenderSettingsValues().stencilWord}, 0u);
  GpuRecorder::Get().ClearCalls();
  RenderStates::SetOpaqueNoAlphaTest();
  EXPECT_EQ(GpuRecorder::Get().blend_control(0), 0x00010001u);
  EXPECT_EQ(State(GpuRenderState::kAlphaTestEnable), 0u);
  GpuRecorder::Get().ClearCalls();
  RenderStates::EmptyPresetA();
  RenderStates::EmptyPresetB();
  // Relies on the clear just before: an empty list means that neither preset made a runtime call.
  EXPECT_TRUE(GpuRecorder::Get().names().empty());
}

TEST_F(PresetTest, ScreenViewportTruncatesWholePixels) {
  RenderWidth().get() = 1280;
  RenderHeight().get() = 720;
  struct Case {
    f32 x, y, w, h;
    u32 want[4];
  };
  // The third case tells truncation from rounding, which would give 640. The last one has a
  // negative origin: -0.1 x 1280 is -128, which reads as 0xFFFFFF80 in an unsigned word.
  const Case cases[] = {
      {0, 0, 1, 1, {0, 0, 1280, 720}},
      {0.5f, 0.25f, 0.5f, 0.75f, {640, 180, 640, 540}},
      // 0.49992 x 1280 is 639.9 pixels.
      {0, 0, 0.49992f, 1, {0, 0, 639, 720}},
      {-0.1f, 0, 1, 1, {0xFFFFFF80u, 0, 1280, 720}},
  };
  for (const Case& c : cases) {
    SetFullScreenViewport(c.x, c.y, c.w, c.h);
    const auto v = GpuRecorder::Get().viewport();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((std::array<u32, 4>{v->x, v->y, v->width, v->height}),
              (std::array<u32, 4>{c.want[0], c.want[1], c.want[2], c.want[3]}))
        << c.x << " " << c.y << " " << c.w << " " << c.h;
    // Near and far are swapped, so the minimum is 1 and the maximum 0 whatever the rectangle.
    EXPECT_EQ(f32{v->minDepth}, 1.0f) << "the depth range is reversed";
    EXPECT_EQ(f32{v->maxDepth}, 0.0f);
  }
}

using TransformCacheDebugTest = orv::testing::GuestTest;

TEST_F(TransformCacheDebugTest, WorldViewProjectionIgnoresTheDirtyBits) {
  TransformCache& cache = GlobalTransformCache();
  // Indices divisible by 5 are the diagonal of a 4 x 4 matrix, so world is 2 times identity, view
  // 3 times identity and projection identity. World x view is marked with 7, a value the product
  // cannot give.
  for (u32 i = 0; i < 16; ++i) {
    cache.world.m[i] = i % 5 == 0 ? 2.0f : 0.0f;
    cache.view.m[i] = i % 5 == 0 ? 3.0f : 0.0f;
    cache.projection.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    cache.worldView.m[i] = 7.0f;
  }
  // Index 12 is row 4, column 1. Row 4 of world x view is (0, 0, 0, 6), and 6 times this 1 gives
  // the 6 expected at index 12.
  cache.projection.m[12] = 1.0f;
  // No dirty bits are set, so a function that trusted them would use the stored 7s.
  cache.dirty = 0;
  TransformCache::ComputeWorldViewProjection();
  EXPECT_EQ(f32{cache.worldViewProjection.m[0]}, 6.0f);
  EXPECT_EQ(f32{cache.worldViewProjection.m[15]}, 6.0f);
  EXPECT_EQ(f32{cache.worldViewProjection.m[12]}, 6.0f) << "row 4 of world x view picks up the projection's";
  EXPECT_EQ(f32{cache.worldView.m[0]}, 7.0f) << "world x view is not stored";
  EXPECT_EQ(u32{cache.dirty}, 0u);
}

}  // namespace
