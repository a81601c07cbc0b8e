// The frame presentation: output targets alternate per frame, presents are
// scaled to the display, the frame's default states reach the device and
// its fetch-constant shadow, and the end of frame unbinds everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/resources/material_parameters.h"
#include "port/game/render/shaders/dynamic_cube_maps.h"
#include "port/game/system/services/system_test_support.h"

namespace {

class FramePresentationTest : public system_test::SystemTest {
 protected:
  // Gives the texture header address for a target index, the same value EndFrame hands to
  // GpuPresent, so recorded presents can be matched to targets.
  static u32 ColourHeader(const SystemServices& s, u32 index) {
    return TextureRecord::Header(Translate<RenderTargetSet>(s.targets[index])->colourTexture);
  }
};

TEST_F(FramePresentationTest, OutputTargetsAlternateFrameByFrame) {
  SystemServices& system = StartSystem();
  EXPECT_EQ(GetCurrentTarget(), system.targets[0].value());
  // Four frames give the sequence 0, 1, 0, 1 and bring the index back to 0, so the switch is seen
  // in both directions.
  for (u32 frame = 0; frame < 4; ++frame) {
    system.EndFrame();
  }
  std::vector<u32> presented;
  for (const GpuPresentRecord& p : gpu().presents()) {
    presented.push_back(p.texture);
  }
  EXPECT_EQ(presented, (std::vector<u32>{ColourHeader(system, 0), ColourHeader(system, 1), ColourHeader(system, 0),
                                         ColourHeader(system, 1)}));
  EXPECT_EQ(system.currentTarget.value(), 0u);
  EXPECT_EQ(gpu().presents()[0].color, 0u) << "the targets start as the cleared picture";
}

TEST_F(FramePresentationTest, APresentScalesTheTargetToTheDisplayMode) {
  // The mode is chosen before start-up and differs from the 1280 by 720 target, so source and
  // output sizes cannot be confused in the rectangle.
  tol::kernel::SetVideoModeSettings({640, 480, false, false, false, 60.0f, 1});
  SystemServices& system = StartSystem();
  system.EndFrame();
  const GpuPresentRect r = gpu().presents().at(0).rect;
  EXPECT_EQ((std::vector<u32>{r.left, r.top, r.sourceWidth, r.sourceHeight, r.outputWidth, r.outputHeight, r.filter}),
            (std::vector<u32>{0, 0, 1280, 720, 640, 480, 0}));
  auto present = gpu().CallsNamed("GpuPresent")[0];
  EXPECT_EQ(present.args[0], PresentDevice()->value());
}

TEST_F(FramePresentationTest, FrameStatesReachTheDeviceAndTheSamplerShadows) {
  SystemServices& system = StartSystem();
  u32 device = *DeviceInstance();
  // Target 1 is selected so that the output texture check fails if the code takes the first set
  // regardless of the index.
  system.currentTarget = 1;
  auto* d = Translate<GpuDevice>(device);
  // Word 0 starts with its bits set and word 3 with them clear, so cleared clamp fields and a
  // written mip field both show up, as does damage to neighbouring bits.
  for (u32 s = 0; s < 8; ++s) {
    d->fetchConstants[s].words[0] = 0xFFFFFFFF;
    d->fetchConstants[s].words[3] = 0;
  }
  d->fetchConstantDirty = 0;
  gpu().ClearCalls();
  // A zero cache selects the path without the extra call to the draw device; the second half of
  // the test covers the other path.
  AlphaRefCache() = 0;
  system.ResetFrameStates();

  EXPECT_EQ(RenderContext().outputTexture.value(),
            Translate<RenderTargetSet>(system.targets[1])->colourTexture.value());
  EXPECT_EQ(gpu().CallsNamed("GpuSetShaderRegisterSplit")[0].args, (std::vector<tol::u64>{device, 0, 64, 64}));
  struct Row {
    GpuRenderState state;
    u32 value;
  };
  const Row states[] = {{GpuRenderState::kDepthTestEnable, 1}, {GpuRenderState::kDepthWriteEnable, 1},
                        {GpuRenderState::kCullMode, 6},        {GpuRenderState::kDepthFunc, 6},
                        {GpuRenderState::kDeviceModeFlag, 1},  {GpuRenderState::kAlphaTestEnable, 1},
                        {GpuRenderState::kAlphaFunc, 6},       {GpuRenderState::kAlphaRef, 0},
                        {GpuRenderState::kRenderFlagsHigh, 2}, {GpuRenderState::kRenderFlagsLow, 2}};
  for (const Row& row : states) {
    EXPECT_EQ(gpu().render_state(row.state), row.value) << static_cast<int>(row.state);
  }
  EXPECT_EQ(gpu().CallsNamed("GpuSetAlphaRef").size(), 1u) << "with the cache at 0 the draw device is left alone";
  for (u32 s = 0; s < 8; ++s) {
    EXPECT_EQ(gpu().sampler_state(s, GpuSamplerState::kMinFilter), 4u);
    EXPECT_EQ(gpu().sampler_state(s, GpuSamplerState::kMaxAnisotropy), 4u);
    EXPECT_EQ(gpu().sampler_state(s, GpuSamplerState::kMagFilter), 1u);
    // The mip field begins at bit 23, so value 1 reads as 0x00800000.
    EXPECT_EQ(d->fetchConstants[s].words[3].value(), 1u << 23) << "mip filter 1";
    // Bits 10 to 15 are zero, being two adjacent fields of three bits, and the remaining bits keep
    // their ones.
    EXPECT_EQ(d->fetchConstants[s].words[0].value(), 0xFFFF03FFu) << "both addressing fields cleared";
  }
  // Sampler 8 was never given a value, which shows that the loop ends at sampler 7.
  EXPECT_EQ(gpu().sampler_state(8, GpuSamplerState::kMinFilter), std::nullopt);
  // Eight samplers mark the eight bits 24 to 31.
  EXPECT_EQ(d->fetchConstantDirty.value(), 0xFF000000ull) << "samplers 0 to 7";

  AlphaRefCache() = 128;
  // The draw device gets an address different from the main device, so the recorded argument tells
  // which of them received the second call.
  DrawDevice() = 0x7FC01000;
  gpu().ClearCalls();
  system.ResetFrameStates();
  auto refs = gpu().CallsNamed("GpuSetAlphaRef");
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[1].args, (std::vector<tol::u64>{0x7FC01000, 0}));
  EXPECT_EQ(AlphaRefCache().value(), 0u);
}

TEST_F(FramePresentationTest, TheTwoDimensionalPassAndViewports) {
  SystemServices& system = StartSystem();
  // A non-zero layout makes the reset by BeginDraw2D visible.
  GetUiGlobalBlock().currentLayout = 0x1234;
  system.BeginDraw2D();
  ASSERT_TRUE(gpu().viewport());
  GpuViewport vp = *gpu().viewport();
  // The depth range runs from 1.0 at the minimum to 0.0 at the maximum, so it is reversed.
  EXPECT_EQ((std::vector<f32>{static_cast<f32>(vp.width.value()), static_cast<f32>(vp.height.value()),
                              vp.minDepth.value(), vp.maxDepth.value()}),
            (std::vector<f32>{1280.0f, 720.0f, 1.0f, 0.0f}));
  EXPECT_EQ(GetUiGlobalBlock().currentLayout.value(), 0u);
  EXPECT_EQ(OverlayStateWord().value(), 0xFFFFFFFFu);

  system.SetViewport(10, 20, 300, 400);
  vp = *gpu().viewport();
  EXPECT_EQ((std::vector<u32>{vp.x, vp.y, vp.width, vp.height}), (std::vector<u32>{10, 20, 300, 400}));
  // The height returns from 400 to 720, so the stored full viewport was not altered by
  // SetViewport.
  system.ApplyFullViewport();
  EXPECT_EQ(gpu().viewport()->height.value(), 720u);
}

TEST_F(FramePresentationTest, TheTwoDimensionalPassDrawsWhatWasQueuedWhenItIsFlushed) {
  SystemServices& system = StartSystem();
  // The queue draws through DrawDevice, so it is pointed at the device that the system created.
  DrawDevice() = *DeviceInstance();
  if (QueueShaders().layout == 0u) DrawQueue::CreateShaders();
  // The region supplies the quad's scale and clip rectangle. Scales of 1.0 leave sizes unchanged,
  // and the third and fourth clip floats take the screen's width and height.
  const u32 region = image_.Reserve(92, 4);
  for (const u32 at : {kRegionVertexScaleX, kRegionVertexScaleY}) Store<f32>(region + at, 1.0f);
  Store<f32>(region + kRegionClipLeft + 8, 1280.0f);
  Store<f32>(region + kRegionClipLeft + 12, 720.0f);
  const u32 quad = image_.Reserve(4 * sizeof(QueueVertex), 4);
  system.BeginDraw2D();
  DrawQueue::AddQuad(quad, 0, 0, 1, 0, 0, region);
  // The index is read before the flush, because the flush switches to the other of two ring
  // entries, which the ^ 1 below expects.
  const u32 ring = DrawQueue::RingIndex();
  gpu().ClearCalls();
  system.FlushDrawQueue();
  const std::vector<GpuDrawRecord> draws = gpu().draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitive, 13u) << "a quad list";
  EXPECT_EQ(draws[0].count, 4u);
  EXPECT_FALSE(draws[0].skipped);
  EXPECT_EQ(DrawQueue::Count(), 0u);
  EXPECT_EQ(DrawQueue::RingIndex(), ring ^ 1u);
  // The opaque states come after the flush.
  EXPECT_EQ(gpu().render_state(GpuRenderState::kDepthWriteEnable), 1u);
  EXPECT_EQ(gpu().render_state(GpuRenderState::kColorWriteMask), 7u);
}

TEST_F(FramePresentationTest, TheEndOfFrameUnbindsStreamsIndexBufferShadersSixteenSamplersAndWaitsForTheGpu) {
  SystemServices& system = StartSystem();
  gpu().ClearCalls();
  system.EndFrame();
  u32 device = *DeviceInstance();
  auto textures = gpu().CallsNamed("GpuSetTexture");
  ASSERT_EQ(textures.size(), 16u);
  for (u32 s = 0; s < 16; ++s) {
    // The expected bit is written as a 32-bit shift. It equals the 64-bit constant shifted by s +
    // 32 in EndFrame: sampler 3 gives 0x10000000 either way.
    EXPECT_EQ(textures[s].args, (std::vector<tol::u64>{device, s, 0, 0x80000000ull >> s})) << "sampler " << s;
  }
  auto streams = gpu().CallsNamed("GpuSetStreamSource");
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[1].args[1], 1u);
  EXPECT_EQ(gpu().CallsNamed("GpuSetIndexBuffer")[0].args, (std::vector<tol::u64>{device, 0}));
  std::vector<std::string> order;
  // Other calls are filtered out, so the test fixes the relative order of these four and leaves
  // the calls between them free.
  for (const std::string& n : gpu().names()) {
    if (n == "GpuSetIndexBuffer" || n == "GpuPrepareFrameEnd" || n == "GpuSubmitAndWaitIdle" || n == "GpuPresent") {
      order.push_back(n);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"GpuSetIndexBuffer", "GpuPrepareFrameEnd", "GpuSubmitAndWaitIdle",
                                             "GpuPresent"}));
  EXPECT_EQ(gpu().CallsNamed("GpuSubmitAndWaitIdle")[0].args, (std::vector<tol::u64>{device, 0}));
}

TEST_F(FramePresentationTest, TheEndOfFrameResetsTheBindFilters) {
  SystemServices& system = StartSystem();
  // This first bind fills the filter with non-zero values. If EndFrame left them there, the
  // identical bind below would be dropped and the counts would be 0.
  SetShaderStateCached(0x10, 0x20, 0x30);
  system.EndFrame();
  // Clearing here leaves just the second bind to be counted, without the first one or EndFrame's
  // own reset.
  gpu().ClearCalls();
  SetShaderStateCached(0x10, 0x20, 0x30);
  EXPECT_EQ(gpu().CallsNamed("GpuSetVertexLayout").size(), 1u) << "the same values reach the runtime again";
  EXPECT_EQ(gpu().CallsNamed("GpuSetVertexShader").size(), 1u);
  EXPECT_EQ(gpu().CallsNamed("GpuSetPixelShader").size(), 1u);
}

// The cube maps assigned during the frame are painted after the end of the
// frame has unbound every sampler, so the sampler-15 reset cannot undo them.
TEST_F(FramePresentationTest, TheEndOfFramePaintsTheCubeMapsAfterTheSamplerReset) {
  SystemServices& system = StartSystem();
  // An empty pool makes the map assigned below land in record 0, the one checked after the frame.
  CubeMaps() = CubeMapPool{};
  Renderer::CreateDeviceObjects();
  // No cube map counts as bound, so nothing left from earlier can suppress a bind.
  CubeMapObjects().lastBound = -1;
  const u32 view = image_.Reserve(sizeof(RenderView), 16);
  *Translate<RenderView>(view) = RenderView{};
  RenderView& v = *Translate<RenderView>(view);
  // The view's constant slots are marked unused before the view is handed to the code under test.
  for (u8& slot : v.constantSlots) slot = RenderView::kNoSlot;
  const u32 light = image_.Reserve(sizeof(MaterialParamDef), 16);
  *Translate<MaterialParamDef>(light) = MaterialParamDef{};
  Store<u32>(light, kCubeMapLightKind);
  // The field holds raw bits, so the float 1.0 is stored by its bit pattern and not converted to
  // the integer 1.
  Translate<MaterialParamDef>(light)->w = std::bit_cast<u32>(1.0f);
  v.entries[0].record = light;
  // An identity matrix gives the light no rotation, scale or offset.
  v.entries[0].nodeMatrix = image_.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  v.entryCount = 1;
  SetCameraDataView(view);
  // Binding assigns a cube map while the view is current, but the painting waits for EndFrame. The
  // view is then cleared, so the painting has to work from what was recorded here.
  BindDynamicCubeMap(1);
  CameraDataView() = 0;
  gpu().ClearCalls();
  system.EndFrame();
  EXPECT_EQ(CubeMaps().records[0].pending.value(), 0u) << "the record was painted";
  const std::vector<std::string> names = gpu().names();
  // Returns the position of the first call with this name, or the length of the list when there is
  // none.
  const auto first = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  ASSERT_EQ(std::count(names.begin(), names.end(), "GpuResolve"), 6) << "six faces";
  EXPECT_EQ(std::count(names.begin(), names.end(), "GpuDrawPrimitiveFromMemory"), 6) << "one light on each face";
  const auto textures = gpu().CallsNamed("GpuSetTexture");
  // More than sixteen calls are allowed, since painting the cube maps may set textures after the
  // reset.
  ASSERT_GE(textures.size(), 16u);
  EXPECT_EQ(textures[15].args, (std::vector<tol::u64>{*DeviceInstance(), 15, 0, 0x80000000ull >> 15}))
      << "the reset's last unbind is sampler 15's";
  // Finds where the sixteenth texture call, the end of the unbind loop, stands in the full call
  // list. The size check above guarantees that it exists, so the -1 is replaced.
  std::ptrdiff_t sixteenth = -1;
  for (std::ptrdiff_t i = 0, seen = 0; i < std::ssize(names) && sixteenth < 0; ++i) {
    if (names[i] == "GpuSetTexture" && ++seen == 16) sixteenth = i;
  }
  EXPECT_GT(first("GpuClear"), sixteenth) << "the first face is cleared after the sampler reset";
  EXPECT_GT(first("GpuClear"), first("GpuPresent")) << "and after the present";
}

}  // namespace
