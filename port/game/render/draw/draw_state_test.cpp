#include "port/game/render/draw/draw_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "testing/guest_test.h"

namespace {

class BindFilterTest : public orv::testing::GuestTest {
 protected:
  // The names of the runtime calls made by `step`.
  template <typename Step>
  std::vector<std::string> CallsOf(Step step) {
    GpuRecorder::Get().ClearCalls();
    step();
    std::vector<std::string> names;
    for (const GpuCall& call : GpuRecorder::Get().calls()) names.push_back(call.name);
    return names;
  }
};

TEST_F(BindFilterTest, OnlyChangedValuesReachTheRuntime) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0, 0, 0); }), Names{}) << "everything starts unbound";
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0x10, 0x20, 0x30); }),
            (Names{"GpuSetVertexLayout", "GpuSetVertexShader", "GpuSetPixelShader"}))
      << "layout, then vertex shader, then pixel shader";
  EXPECT_EQ(CallsOf([] { SetPixelShaderCached(0x30); }), Names{}) << "the same pixel shader twice";
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0x10, 0x20, 0x31); }), Names{"GpuSetPixelShader"});
  EXPECT_EQ(CallsOf([] { SetVertexShaderCached(0x21); }), Names{"GpuSetVertexShader"});
  EXPECT_EQ(CallsOf([] { SetVertexLayoutCached(0x10); }), Names{});
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0, 0, 0); }),
            (Names{"GpuSetVertexLayout", "GpuSetVertexShader", "GpuSetPixelShader"}))
      << "the end of a frame's reset unbinds all three";
  EXPECT_EQ(CallsOf([] { SetShaderStateCached(0x10, 0x21, 0x31); }),
            (Names{"GpuSetVertexLayout", "GpuSetVertexShader", "GpuSetPixelShader"}))
      << "after the reset every value reaches the runtime again";
  const auto pixel = GpuRecorder::Get().CallsNamed("GpuSetPixelShader");
  ASSERT_EQ(pixel.size(), 1u);
  EXPECT_EQ(pixel[0].args[1], 0x31u);
}

TEST_F(BindFilterTest, UnbindingTheLayoutLeavesTheFilterAtZero) {
  SetVertexLayoutCached(0x10);
  GpuRecorder::Get().ClearCalls();
  UnbindCachedVertexLayout();
  UnbindCachedVertexLayout();
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetVertexLayout").size(), 1u);
  GpuRecorder::Get().ClearCalls();
  SetVertexLayoutCached(0x10);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetVertexLayout").size(), 1u) << "the old layout binds again";
}

}  // namespace
