// The screen quad is made once from its own texts, draws three corners of
// the rectangle through the bind filters, and the one-call setters each
// make their one call.
#include "port/game/render/renderer/screen_quad.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Gives each test a fresh test device and a recorder of the runtime calls, so the tests judge the
// code by the calls it makes and the record it fills.
class ScreenQuadTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(DeviceInstance()->value(), 0u);
    // The code under test passes DrawDevice() to the runtime, so it has to name the device just
    // made.
    DrawDevice() = DeviceInstance()->value();
    gpu().SetRecording(true);
  }
  void TearDown() override {
    // Done here rather than in the test that sets it, so an early return from a failed ASSERT
    // cannot leave the compiler failing for the tests that follow.
    ShaderCompilerSetFailing(false);
    GuestTest::TearDown();
  }
  static GpuRecorder& gpu() { return GpuRecorder::Get(); }
  static ShadowSplitSettings& Block() { return RenderSettingsValues(); }
  static size_t Count(const std::string& name) { return gpu().CallsNamed(name).size(); }
  // Turns recorded big-endian vertex bytes into host floats: 3F 80 00 00 loads as 0x0000803F on a
  // little-endian host and swaps to 0x3F800000, which is 1.0. A tail shorter than four bytes is
  // dropped.
  static std::vector<f32> Floats(const std::vector<u8>& bytes) {
    std::vector<f32> out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      u32 word = 0;
      std::memcpy(&word, &bytes[i], 4);
      out.push_back(std::bit_cast<f32>(tol::ByteSwap(word)));
    }
    return out;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(ScreenQuadTest, SetUpStoresTheSettingsAndMakesTheLayoutAndBothShadersFromTheirTexts) {
  // Five different values, so a copy into the wrong place shows.
  ScreenQuadValues().settings[0] = 0.5f;
  ScreenQuadValues().settings[1] = 1.5f;
  ScreenQuadValues().settings[2] = 2.5f;
  ScreenQuadValues().settings[3] = 3.5f;
  ScreenQuadValues().settings[4] = 40.0f;
  // A non-zero start value proves that set-up clears this word, while word36 below proves that it
  // leaves its neighbour alone.
  Block().shadowBlock = 0xDEADBEEF;
  Block().word36 = 0x1234;
  orv::testing::ScopedLogCapture log;

  RenderSettings::CreateScreenQuadShaders();

  const ShadowSplitSettings& b = Block();
  EXPECT_EQ(b.values[0], 0.5f);
  EXPECT_EQ(b.values[1], 1.5f);
  EXPECT_EQ(b.values[2], 2.5f);
  EXPECT_EQ(b.values[3], 3.5f);
  EXPECT_EQ(ShadowLightDistance(), 40.0f) << "setting 4 is word 4's float";
  EXPECT_EQ(b.shadowBlock, 0u) << "the reserved word";
  EXPECT_EQ(b.word36, 0x1234u) << "a word the set-up does not own";
  EXPECT_EQ(RenderSettings::Get(), tol::memory::HostToGuest(&b));

  const std::vector<GpuVertexElement> elements = gpu().vertex_layout_elements(b.quadVertexLayout);
  ASSERT_EQ(elements.size(), 2u) << "two elements before the end";
  EXPECT_EQ(elements[0].offset, 0u);
  EXPECT_EQ(elements[0].type, kScreenQuadPositionType);
  EXPECT_EQ(elements[0].usage, kGpuUsagePosition);
  EXPECT_EQ(elements[1].offset, 8u);
  EXPECT_EQ(elements[1].type, kScreenQuadPositionType);
  EXPECT_EQ(elements[1].usage, kGpuUsageTexcoord);
  for (const GpuVertexElement& e : elements) {
    EXPECT_EQ(e.stream, 0u);
    EXPECT_EQ(e.usageIndex, 0u);
  }

  // These are ASSERTs because the lookups below need real handles.
  ASSERT_NE(b.quadVertexShader, 0u);
  ASSERT_NE(b.quadPixelShader, 0u);
  // The expected code is worked out from the profile and the text, so exchanged texts or profiles
  // would not match.
  EXPECT_EQ(gpu().shader_code(b.quadVertexShader), ShaderCompilerMicrocode("vs_3_0", kScreenQuadVertexSource));
  EXPECT_EQ(gpu().shader_code(b.quadPixelShader), ShaderCompilerMicrocode("ps_3_0", kScreenQuadPixelSource));
  const auto vertex = ShaderCompilerFindCompiled(ShaderCompilerTextKey(kScreenQuadVertexSource));
  ASSERT_TRUE(vertex.has_value());
  EXPECT_EQ(vertex->entry, "main");
  EXPECT_EQ(vertex->status, kShaderCompileOk);
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u) << "the code objects go back once the shaders hold the code";
  EXPECT_TRUE(log.Messages().empty());
}

TEST_F(ScreenQuadTest, AFailedCompileLogsTheMessagesKeepsTheFieldsAndNothingIsDrawn) {
  // Only the pixel field gets a value beforehand. The vertex field stays 0, which the first draw
  // below relies on.
  Block().quadPixelShader = 0x77;
  ShaderCompilerSetFailing(true);
  orv::testing::ScopedLogCapture log;

  RenderSettings::CreateScreenQuadShaders();

  // The layout does not depend on the compiler, so it is made even now.
  EXPECT_NE(Block().quadVertexLayout, 0u);
  EXPECT_EQ(Block().quadVertexShader, 0u);
  EXPECT_EQ(Block().quadPixelShader, 0x77u) << "the field keeps its value";
  EXPECT_EQ(Count("GpuCreateVertexShader") + Count("GpuCreatePixelShader"), 0u);
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u) << "the messages go back";
  const std::vector<std::string> messages = log.Messages();
  // Two messages show that the pixel text is still tried after the vertex text has failed.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("vertex"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("compilation switched off"), std::string::npos) << "the compiler's text";
  EXPECT_NE(messages[1].find("pixel"), std::string::npos) << messages[1];

  gpu().ClearCalls();
  // Here the layout is valid and the vertex shader is 0. The next draw reverses this, so each half
  // of the guard is tested alone.
  DrawScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  Block().quadVertexShader = 0x55;
  Block().quadVertexLayout = 0;
  DrawScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_TRUE(gpu().calls().empty()) << "no layout or no vertex shader: no bind, no draw";
}

TEST_F(ScreenQuadTest, TwoQuadsBindTheLayoutAndVertexShaderOnce) {
  RenderSettings::CreateScreenQuadShaders();
  // Drops the calls made during set-up, so the counts below belong to the two draws.
  gpu().ClearCalls();

  DrawScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  // Other corners but the same layout and shader: the vertices change, the binds do not.
  DrawScreenQuad(0.25f, 0.25f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f);

  EXPECT_EQ(Count("GpuSetVertexLayout"), 1u);
  EXPECT_EQ(Count("GpuSetVertexShader"), 1u);
  EXPECT_EQ(Count("GpuSetPixelShader"), 0u) << "the caller's";
  const std::vector<GpuDrawRecord> draws = gpu().draws();
  ASSERT_EQ(draws.size(), 2u);
  for (const GpuDrawRecord& d : draws) {
    EXPECT_EQ(d.call, "GpuDrawPrimitiveFromMemory");
    EXPECT_EQ(d.primitive, kScreenQuadPrimitive);
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.stride, 16u);
  }
  EXPECT_EQ(gpu().vertex_layout(), Block().quadVertexLayout) << "left set";
  EXPECT_EQ(gpu().vertex_shader(), Block().quadVertexShader);
}

TEST_F(ScreenQuadTest, TheCornersMapIntoClipSpaceWithTheirTextureCoordinates) {
  RenderSettings::CreateScreenQuadShaders();
  struct Case {
    f32 k, s;
    f32 x0, y0, x1, y1;
    std::vector<f32> expected;  // three vertices of x, y, u, v
  };
  // In the last row K = 0.5 and S = 3: x0 = 0.25 gives 0.75 − 0.5 = 0.25, and y1 = 0 gives 0.5 · 3
  // − 0.5 = 1.
  const Case cases[] = {
      // The unit square covers the clip rectangle, y down the screen.
      {1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f, {-1, 1, 0.1f, 0.2f, 1, 1, 0.9f, 0.2f, -1, -1, 0.1f, 0.8f}},
      {1.0f, 2.0f, 0.25f, 0.5f, 0.75f, 1.0f, {-0.5f, 0, 0.1f, 0.2f, 0.5f, 0, 0.9f, 0.2f, -0.5f, -1, 0.1f, 0.8f}},
      // Corners given the other way round keep their own coordinates.
      {1.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, {1, -1, 0.1f, 0.2f, -1, -1, 0.9f, 0.2f, 1, 1, 0.1f, 0.8f}},
      {0.5f, 3.0f, 0.25f, 0.25f, 0.5f, 0.0f, {0.25f, 0.25f, 0.1f, 0.2f, 1, 0.25f, 0.9f, 0.2f, 0.25f, 1, 0.1f, 0.8f}},
  };
  for (const Case& c : cases) {
    // Changed after set-up on purpose: the mapping reads both values at each draw, so the shaders
    // need not be made again.
    ScreenQuadValues().offset = c.k;
    ScreenQuadValues().scale = c.s;
    // The vertices lie in a stack frame that ends with the draw, so their bytes must be captured
    // while the call runs.
    gpu().SetDrawSnapshots(true);
    // Draw records pile up over the cases, so each case checks for exactly one more.
    const size_t before = gpu().draws().size();
    DrawScreenQuad(c.x0, c.y0, c.x1, c.y1, 0.1f, 0.2f, 0.9f, 0.8f);
    const std::vector<GpuDrawRecord> draws = gpu().draws();
    ASSERT_EQ(draws.size(), before + 1);
    // Exact comparison works because the chosen positions have exact binary values and the texture
    // coordinates pass through unchanged.
    EXPECT_EQ(Floats(draws.back().vertices), c.expected) << "K " << c.k << " S " << c.s << " from " << c.x0;
  }
}

TEST_F(ScreenQuadTest, TheMappingIsOneFusedMultiplyAddInDoublePrecision) {
  // 1/3 in single times 3 is not 1 in single, but is in the fused double
  // form rounded once.
  ScreenQuadValues().offset = 1.0f;
  ScreenQuadValues().scale = 3.0f;
  // The nearest single lies slightly above a third, and three times it is 1 + 2^-25. Single
  // precision rounds that to 1 and the difference is lost; the fused form keeps 2^-25.
  const f32 third = 1.0f / 3.0f;
  const f32 separate = third * 3.0f - 1.0f;
  ASSERT_EQ(separate, 0.0f);
  // Plain double arithmetic serves as the expected value because this product fits a double
  // exactly.
  EXPECT_EQ(ScreenQuadClipX(third), static_cast<f32>(double{third} * 3.0 - 1.0));
  EXPECT_NE(ScreenQuadClipX(third), 0.0f);
  // K − y rounds to single before the multiply-add.
  ScreenQuadValues().offset = 1.0f;
  ScreenQuadValues().scale = 1.0f;
  const f32 tiny = 1e-9f;
  // Without the rounding of K − y to single, the result would be about −1e-9 instead of 0.
  EXPECT_EQ(ScreenQuadClipY(tiny), 0.0f) << "1 − 1e-9 rounds to 1 in single";
}

TEST_F(ScreenQuadTest, TheOneCallSettersEachMakeTheirCall) {
  struct Case {
    void (*set)();
    const char* call;
    // Holds only what differs between setters; the loop puts the device in front. The first 0 of
    // the blend case is the render target.
    std::vector<u64> args;  // after the device
  };
  const Case cases[] = {
      {RenderStates::DisableStencil, "GpuSetStencilEnable", {0}},
      {RenderStates::SetDefaultBlend, "GpuSetBlendControl", {0, 0x01010101}},
      {RenderStates::DisableAlphaTest, "GpuSetAlphaTestEnable", {0}},
      {RenderStates::EnableColorWrites, "GpuSetColorWriteMask", {15}},
  };
  for (const Case& c : cases) {
    gpu().ClearCalls();
    c.set();
    const std::vector<GpuCall> calls = gpu().calls();
    // Exactly one call, so a setter that also touched another state would fail. It must hold
    // before calls[0] is read.
    ASSERT_EQ(calls.size(), 1u) << c.call;
    EXPECT_EQ(calls[0].name, c.call);
    std::vector<u64> expected{DrawDevice()};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(calls[0].args, expected) << c.call;
  }
}

TEST_F(ScreenQuadTest, ClearingTheVertexLayoutCallsOnlyWhenOneIsRemembered) {
  gpu().ClearCalls();
  // No layout has been bound yet, so there is nothing to unbind and the runtime must not be
  // called.
  RenderStates::ClearVertexLayout();
  EXPECT_TRUE(gpu().calls().empty());

  SetVertexLayoutCached(0x40);
  // Removes the bind just made, so that the next count sees the unbind alone.
  gpu().ClearCalls();
  RenderStates::ClearVertexLayout();
  ASSERT_EQ(Count("GpuSetVertexLayout"), 1u);
  // Argument 0 is the device and argument 1 the layout, where 0 means none.
  EXPECT_EQ(gpu().CallsNamed("GpuSetVertexLayout")[0].args[1], 0u);
  // The same handle again: had the cache still remembered it, the filter would have swallowed this
  // bind. The count of 2 is the unbind plus this one.
  SetVertexLayoutCached(0x40);
  EXPECT_EQ(Count("GpuSetVertexLayout"), 2u) << "forgotten, so bound again";
}

TEST_F(ScreenQuadTest, TheStencilMarkEntryForwardsToTheStencilDefaults) {
  tol::system::ScopedCallLog calls;
  RenderStates::EnableStencilMarkEntry();
  // Looks at these two calls alone, so the test does not depend on what else the stencil defaults
  // set.
  EXPECT_EQ(calls.Only({"GpuSetTwoSidedStencilEnable", "GpuSetStencilDepthFailOp"}),
            (std::vector<std::string>{"GpuSetTwoSidedStencilEnable", "GpuSetStencilDepthFailOp"}));
}

}  // namespace
