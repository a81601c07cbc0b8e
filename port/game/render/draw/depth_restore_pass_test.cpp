/*
 * Runs a depth copy pass against a recording GPU and checks what it builds, draws and leaves
 * behind. Each test makes a source set with a depth texture and a destination set with a depth
 * surface, then hands both to Init, which fills a pass held in guest memory. Bind and CreateTarget
 * replace the pass's colour surface, while Draw and Apply issue the draws. Checks read either the
 * pass's own fields or the calls, live objects and draw snapshots kept by the recorder. The
 * shaders and vertex layout are shared between passes, so some tests depend on what an earlier
 * Init in the same test made.
 */
#include "port/game/render/draw/depth_restore_pass.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Gives each test a fresh device and a recorder that is already listening. The helpers return
// guest addresses, and Set and Pass turn those into references.
class DepthRestorePassTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    *DeviceInstance() = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(DeviceInstance()->value(), 0u);
    DrawDevice() = DeviceInstance()->value();
    gpu().SetRecording(true);
    // The snapshots fill the state member of each draw record, which the draw test needs to see
    // the states at the moment of each draw.
    gpu().SetDrawSnapshots(true);
    // Three different values, each exact in binary, so a swapped corner or constant shows up and
    // the comparisons can be for equality.
    DepthRestoreImageData().cornerA = -0.75f;
    DepthRestoreImageData().cornerB = 0.5f;
    DepthRestoreImageData().constantK = 0.25f;
  }
  // A scene-like set whose depth is resolved into a texture, and a smaller
  // one with a depth surface of its own.
  u32 SourceSet(u32 width, u32 height) {
    const u32 set = image_.Reserve(kRenderTargetSetSize);
    EXPECT_EQ(RenderTargetSet::Create(set, width, height, 1, 1, 1, 1, 1, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF), set);
    // Init takes its texture from this one, so a set without it would make the later address
    // checks meaningless.
    EXPECT_NE(Translate<RenderTargetSet>(set)->depthTexture.value(), 0u);
    return set;
  }
  u32 DestinationSet(u32 width, u32 height) {
    const u32 set = image_.Reserve(kRenderTargetSetSize);
    // Differs from SourceSet only in the two zeros that stand where that call passes ones.
    EXPECT_EQ(RenderTargetSet::Create(set, width, height, 1, 1, 1, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF), set);
    return set;
  }
  u32 NewPass() {
    const u32 pass = image_.Reserve(sizeof(DepthRestorePass));
    // Junk instead of zeros: a field that Init forgets to write then reads as 0xA5A5A5A5 and fails
    // its check, where a zero might pass unnoticed.
    std::memset(Translate<void>(pass), 0xA5, sizeof(DepthRestorePass));
    return pass;
  }
  static const RenderTargetSet& Set(u32 set) { return *Translate<RenderTargetSet>(set); }
  static DepthRestorePass& Pass(u32 pass) { return *Translate<DepthRestorePass>(pass); }
  static u32 DepthTextureAddress(u32 set) {
    const u32 header = TextureRecord::Header(Set(set).depthTexture);
    // The low twelve bits of this word hold other fields, among them the format in the lowest six,
    // so they are masked off to leave the address.
    return Translate<GpuTextureHeader>(header)->fetch.words[1] & 0xFFFFF000u;
  }
  static GpuRecorder& gpu() { return GpuRecorder::Get(); }
  orv::testing::ImageBuilder image_;
};

TEST_F(DepthRestorePassTest, InitPointsTheTextureAtTheSourceDepthAndTheSurfaceAtTheDestinationDepth) {
  const u32 source = SourceSet(1280, 720);
  const u32 destination = DestinationSet(640, 360);
  const u32 pass = NewPass();
  DepthRestorePass::Init(pass, source, destination);
  const DepthRestorePass& p = Pass(pass);

  const GpuFetchConstant& fetch = p.texture.fetch;
  EXPECT_EQ(fetch.words[1] & 0xFFFFF000u, DepthTextureAddress(source)) << "the resolved depth memory";
  EXPECT_EQ(fetch.words[1] & 0x3Fu, kDepthRestoreFormat & 0x3F);
  // Sizes are stored less one, thirteen bits each: 1280 by 720 becomes 1279 in the low bits and
  // 719 just above them.
  EXPECT_EQ(fetch.words[2] & 0x1FFFu, 1279u);
  EXPECT_EQ((fetch.words[2] >> 13) & 0x1FFFu, 719u);

  ASSERT_NE(p.colourSurface.value(), 0u);
  const GpuSurface& colour = *Translate<GpuSurface>(p.colourSurface);
  const GpuSurface& depth = *Translate<GpuSurface>(Set(destination).depthSurface);
  // The colour surface must cover the same memory as the destination's depth, since writing colour
  // there is how the pass writes depth.
  EXPECT_EQ(colour.edramOffset.value(), depth.edramOffset.value()) << "where the destination depth lies";
  EXPECT_EQ(colour.width.value(), 640u);
  EXPECT_EQ(colour.height.value(), 360u);
  EXPECT_EQ(colour.format.value(), kDepthRestoreFormat);
  EXPECT_EQ(colour.multisample.value(), 0u);
  EXPECT_EQ(p.depthSurface.value(), Set(destination).depthSurface.value());
  // Ratios are source over destination: 1280 / 640 and 720 / 360 both give 2.
  EXPECT_EQ(p.widthRatio.value(), 2.0f);
  EXPECT_EQ(p.heightRatio.value(), 2.0f);

  const std::vector<GpuVertexElement> elements = gpu().vertex_layout_elements(DepthRestoreVertexLayout());
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].stream.value(), 0u);
  EXPECT_EQ(elements[0].offset.value(), 0u);
  EXPECT_EQ(elements[0].type.value(), 0x002C23A5u);
  EXPECT_EQ(elements[0].usage, kGpuUsagePosition);
  auto binding = gpu().vertex_shader_binding(DepthRestoreVertexShader());
  ASSERT_TRUE(binding.has_value());
  EXPECT_EQ(binding->layout, DepthRestoreVertexLayout().value());
  // One position of two floats per vertex makes a stride of 8 bytes, the same as the draws use.
  EXPECT_EQ(binding->strides, (std::vector<u32>{8}));
  EXPECT_EQ(binding->pixel_shader, DepthRestorePixelShader().value());
}

TEST_F(DepthRestorePassTest, SameSizesGiveRatiosOfOneAndASecondPassMakesNoSecondShaders) {
  const u32 source = SourceSet(640, 360);
  const u32 destination = DestinationSet(640, 360);
  const u32 first = NewPass();
  const u32 second = NewPass();
  DepthRestorePass::Init(first, source, destination);
  DepthRestorePass::Init(second, source, destination);
  EXPECT_EQ(Pass(second).widthRatio.value(), 1.0f);
  EXPECT_EQ(Pass(second).heightRatio.value(), 1.0f);
  // Two Inits have run by now, so a count of one proves that the second found the shared objects
  // and reused them, the link between shader and layout included.
  EXPECT_EQ(gpu().CallsNamed("GpuCreateVertexShader").size(), 1u);
  EXPECT_EQ(gpu().CallsNamed("GpuCreatePixelShader").size(), 1u);
  EXPECT_EQ(gpu().CallsNamed("GpuCreateVertexLayout").size(), 1u);
  EXPECT_EQ(gpu().CallsNamed("GpuBindVertexShaderToLayout").size(), 1u);
  // The surface, unlike the shaders, belongs to the pass: sharing it would let one pass release
  // the other's.
  EXPECT_NE(Pass(first).colourSurface.value(), Pass(second).colourSurface.value());
}

TEST_F(DepthRestorePassTest, RecreatingTheTargetReleasesTheOldSurfaceFirst) {
  const u32 source = SourceSet(1280, 720);
  const u32 pass = NewPass();
  DepthRestorePass::Init(pass, source, DestinationSet(640, 360));
  const u32 bigger = DestinationSet(1280, 720);
  // Counted after the bigger set exists, because making a set creates surfaces too and would upset
  // the comparison below.
  const u32 surfaces = gpu().live_objects(kGpuResourceSurface);
  const u32 old_surface = Pass(pass).colourSurface;

  gpu().ClearCalls();
  DepthRestorePass::Bind(pass, source, bigger);
  EXPECT_EQ(gpu().live_objects(kGpuResourceSurface), surfaces) << "one surface for one";
  const std::vector<GpuCall> calls = gpu().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().name, "GpuResource::Release") << "released before anything is made";
  // The handle was read before Bind, as the field holds the new surface afterwards.
  EXPECT_EQ(calls.front().args, (std::vector<tol::u64>{old_surface}));
  EXPECT_EQ(Pass(pass).depthSurface.value(), Set(bigger).depthSurface.value());
  EXPECT_EQ(Pass(pass).widthRatio.value(), 1.0f);

  // A failed creation leaves no surface, and the pass then draws nothing.
  gpu().FailNextCreation(kGpuResourceSurface);
  // The old surface goes before the new one is asked for, so a failure ends with one live surface
  // fewer and a zero handle, not with the old surface still in place.
  DepthRestorePass::CreateTarget(pass, source, bigger);
  EXPECT_EQ(Pass(pass).colourSurface.value(), 0u);
  EXPECT_EQ(gpu().live_objects(kGpuResourceSurface), surfaces - 1);
  gpu().ClearCalls();
  DepthRestorePass::Draw(pass);
  EXPECT_TRUE(gpu().calls().empty());
  EXPECT_TRUE(gpu().draws().empty());
}

// The frame targets bind their downsamplers even when a set could not be
// made: a missing set leaves the pass without a surface, drawing nothing.
TEST_F(DepthRestorePassTest, AMissingSetLeavesThePassWithoutASurface) {
  const u32 source = SourceSet(1280, 720);
  const u32 destination = DestinationSet(640, 360);
  // First the source is missing, then the destination; either one alone must be enough to leave
  // the pass empty.
  for (const auto& [from, to] : {std::pair<u32, u32>{0, destination}, std::pair<u32, u32>{source, 0}}) {
    const u32 pass = NewPass();
    // A complete Init comes first so that Bind has a surface to give up, which the count below
    // then shows.
    DepthRestorePass::Init(pass, source, destination);
    const u32 surfaces = gpu().live_objects(kGpuResourceSurface);
    DepthRestorePass::Bind(pass, from, to);
    EXPECT_EQ(Pass(pass).colourSurface.value(), 0u);
    EXPECT_EQ(Pass(pass).depthSurface.value(), 0u);
    EXPECT_EQ(gpu().live_objects(kGpuResourceSurface), surfaces - 1) << "the old surface released";
    gpu().SetRecording(false);
    gpu().SetRecording(true);
    DepthRestorePass::Apply(pass);
    EXPECT_TRUE(gpu().draws().empty());
  }
}

TEST_F(DepthRestorePassTest, DrawCopiesWithEverythingOffThenRefreshesHierarchicalDepthAndRestoresTheFrameStates) {
  const u32 source = SourceSet(1280, 720);
  const u32 destination = DestinationSet(640, 360);
  const u32 pass = NewPass();
  DepthRestorePass::Init(pass, source, destination);
  const u32 device = DeviceInstance()->value();
  // These values differ from the ones the test expects at the end: the depth function is 3 here
  // and 6 afterwards. That tells fixed frame states apart from a pass that saves and puts back
  // what it found.
  GpuSetDepthFunc(device, 3);
  GpuSetRenderFlagsHigh(device, 1);
  GpuSetRenderFlagsLow(device, 0);
  GpuSetSamplerMagFilter(device, 0, 2);
  // Drops the calls made by the setup just above, so the counts and the order checked below belong
  // to Apply alone.
  gpu().ClearCalls();

  DepthRestorePass::Apply(pass);

  const std::vector<GpuDrawRecord> draws = gpu().draws();
  ASSERT_EQ(draws.size(), 2u);
  const DepthRestorePass& p = Pass(pass);
  std::vector<u8> corners(24);
  const float values[6] = {-0.75f, 0.5f, 0.5f, 0.5f, -0.75f, -0.75f};  // (A, B), (B, B), (A, A)
  for (u32 i = 0; i < 6; ++i) {
    const u32 bits = std::bit_cast<u32>(values[i]);
    for (u32 b = 0; b < 4; ++b) {
      // Guest floats are big-endian, so the highest byte goes first: -0.75 is 0xBF400000 and is
      // stored as BF 40 00 00. Three corners of two floats make the 24 bytes.
      corners[i * 4 + b] = static_cast<u8>(bits >> (24 - 8 * b));
    }
  }
  for (const GpuDrawRecord& d : draws) {
    EXPECT_EQ(d.primitive, kGpuPrimitiveRectangleList);
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.stride, 8u);
    EXPECT_EQ(d.vertices, corners);
    ASSERT_TRUE(d.state.has_value());
    EXPECT_EQ(d.state->render_targets[0], p.colourSurface.value());
    EXPECT_EQ(d.state->depth_stencil, p.depthSurface.value());
    // The texture header lies inside the pass itself, so the address bound to the GPU points into
    // the pass's memory.
    EXPECT_EQ(d.state->textures[0], tol::memory::HostToGuest(&p.texture));
    EXPECT_EQ(d.state->vertex_layout, DepthRestoreVertexLayout().value());
    EXPECT_EQ(d.state->vertex_shader, DepthRestoreVertexShader().value());
    EXPECT_EQ(d.state->pixel_shader, DepthRestorePixelShader().value());
    EXPECT_EQ(d.state->render_state(GpuRenderState::kAlphaTestEnable), 0u);
    EXPECT_EQ(d.state->render_state(GpuRenderState::kCullMode), 0u);
    EXPECT_EQ(d.state->render_state(GpuRenderState::kRenderFlagsHigh), 0u);
  }
  struct Expected {
    u32 test, write, function, flags_low;
  };
  // The copy runs with depth test and write off; the second draw turns both on, with its own depth
  // function and flag.
  const Expected expected[2] = {{0, 0, 7, 0}, {1, 1, 0, 1}};
  for (u32 i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "the copy" : "the hierarchical-depth refresh");
    const GpuDrawState& s = *draws[i].state;
    EXPECT_EQ(s.render_state(GpuRenderState::kDepthTestEnable), expected[i].test);
    EXPECT_EQ(s.render_state(GpuRenderState::kDepthWriteEnable), expected[i].write);
    EXPECT_EQ(s.render_state(GpuRenderState::kDepthFunc), expected[i].function);
    EXPECT_EQ(s.render_state(GpuRenderState::kRenderFlagsLow), expected[i].flags_low);
  }
  const GpuDrawState& first = *draws[0].state;
  ASSERT_FALSE(first.pixel_constants.empty());
  EXPECT_EQ(first.pixel_constants[0].group, 0u);
  // The two ratios come first, 2 and 2 for this pair of sizes, then constantK from SetUp twice.
  EXPECT_EQ((std::vector<float>(first.pixel_constants[0].values.begin(), first.pixel_constants[0].values.begin() + 4)),
            (std::vector<float>{2.0f, 2.0f, 0.25f, 0.25f}));

  EXPECT_EQ(gpu().blend_control(0), 0x00010001u);
  const auto events = gpu().CallsNamed("GpuWriteEventPacket");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].args, (std::vector<tol::u64>{device, 1}));
  std::vector<std::string> order;
  for (const std::string& n : gpu().names()) {
    if (n == "GpuDrawPrimitiveFromMemory" || n == "GpuWriteEventPacket") {
      order.push_back(n);
    }
  }
  // The event has to fall between the two draws; a count of one alone would not show that.
  EXPECT_EQ(order, (std::vector<std::string>{"GpuDrawPrimitiveFromMemory", "GpuWriteEventPacket",
                                             "GpuDrawPrimitiveFromMemory"}));
  const auto filters = gpu().CallsNamed("GpuSetSamplerMagFilter");
  // One call sets the filter for the copy and the other puts the frame's value back.
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].args, (std::vector<tol::u64>{device, 0, 0})) << "point sampling for the copy";

  // Whatever was set before, the frame's states are back.
  EXPECT_EQ(gpu().render_state(GpuRenderState::kDepthFunc), 6u);
  EXPECT_EQ(gpu().render_state(GpuRenderState::kRenderFlagsHigh), 2u);
  EXPECT_EQ(gpu().render_state(GpuRenderState::kRenderFlagsLow), 2u);
  EXPECT_EQ(gpu().sampler_state(0, GpuSamplerState::kMagFilter), 1u);
  EXPECT_EQ(gpu().sampler_state(0, GpuSamplerState::kMinFilter), 1u);
}

TEST_F(DepthRestorePassTest, WithoutItsShadersThePassDrawsNothingAndTheNextInitMakesThem) {
  const u32 source = SourceSet(1280, 720);
  const u32 destination = DestinationSet(640, 360);
  const u32 pass = NewPass();
  // Fails just the next pixel shader, so the vertex shader is still made and the pass is left with
  // half of its pair.
  gpu().FailNextCreation(kGpuResourcePixelShader);
  DepthRestorePass::Init(pass, source, destination);
  EXPECT_EQ(DepthRestorePixelShader().value(), 0u);
  EXPECT_FALSE(gpu().vertex_shader_binding(DepthRestoreVertexShader()).has_value()) << "nothing to link yet";
  DepthRestorePass::Draw(pass);
  EXPECT_TRUE(gpu().draws().empty());

  // Remembered so that the second Init can be shown to fill in the missing shader without
  // replacing the one that exists.
  const u32 vertex_shader = DepthRestoreVertexShader();
  DepthRestorePass::Init(pass, source, destination);
  EXPECT_EQ(DepthRestoreVertexShader().value(), vertex_shader) << "kept";
  EXPECT_NE(DepthRestorePixelShader().value(), 0u);
  EXPECT_TRUE(gpu().vertex_shader_binding(vertex_shader).has_value());
  DepthRestorePass::Draw(pass);
  EXPECT_EQ(gpu().draws().size(), 2u);
}

}  // namespace
