// Video mode, device creation and the derived values, for a wide-screen and
// a 4:3 display: the back buffer is 1280 x 720 whatever the display is.
#include "port/game/system/services/video_setup.h"

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/system/services/system_test_support.h"

namespace {

// One display mode to set and the values SetupVideoDevice must derive from it.
struct VideoRow {
  const char* name;
  tol::kernel::VideoModeSettings mode;
  f32 aspect;
  u8 wide;
  u32 safe_width, safe_height, safe_left, safe_top;
  u8 refresh_ok;
};

// The inherited TearDown restores the default video mode, so no row's mode reaches the next test.
class VideoDeviceTest : public system_test::SystemTest, public ::testing::WithParamInterface<VideoRow> {};

TEST_P(VideoDeviceTest, DerivedValuesFollowTheDisplayModeAndTheBackBuffer) {
  const VideoRow& row = GetParam();
  // The mode has to be in place before the call, because SetupVideoDevice queries it once and
  // derives everything from that copy.
  tol::kernel::SetVideoModeSettings(row.mode);
  auto* system = Translate<SystemServices>(image_.Reserve(sizeof(SystemServices)));
  SetupVideoDevice(system);

  // This is an exact comparison, so the aspect in a row must be the float nearest to the quotient,
  // such as 1.7777778f for 1280 / 720.
  EXPECT_EQ(system->displayAspect.value(), row.aspect);
  EXPECT_EQ(system->base.wideScreen, row.wide);
  EXPECT_EQ(system->videoWord.value(), 3u);
  EXPECT_EQ(system->safeWidth.value(), row.safe_width);
  EXPECT_EQ(system->safeHeight.value(), row.safe_height);
  EXPECT_EQ(system->safeLeft.value(), row.safe_left);
  EXPECT_EQ(system->safeTop.value(), row.safe_top);
  EXPECT_EQ(system->refreshAtLeastThreshold, row.refresh_ok);
  const GpuViewport& vp = system->fullViewport;
  EXPECT_EQ(vp.width.value(), 1280u);
  EXPECT_EQ(vp.height.value(), 720u);
  // The depth range runs from 1 down to 0, the reverse of the usual order.
  EXPECT_EQ(vp.minDepth.value(), 1.0f);
  EXPECT_EQ(vp.maxDepth.value(), 0.0f);
  EXPECT_EQ(VideoModeCopy()->display_width.value(), row.mode.width) << "the copy keeps the display mode";
}

// The safe area comes from the back buffer even at 640 x 480: 1280 * 85 / 100 = 1088 with a margin
// of 96, and 720 * 85 / 100 = 612 with a margin of 54. The last row differs from the first in its
// refresh rate, which puts the threshold above 50 and at or below 60. Row names become part of the
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, VideoDeviceTest,
    ::testing::Values(
        VideoRow{"wide720p60", {1280, 720, true, false, true, 60.0f, 1}, 1.7777778f, 1, 1152, 648, 64, 36, 1},
        VideoRow{"standard480p", {640, 480, false, false, false, 60.0f, 1}, 1.3333334f, 0, 1088, 612, 96, 54, 1},
        VideoRow{"wide720p50", {1280, 720, true, false, true, 50.0f, 2}, 1.7777778f, 1, 1152, 648, 64, 36, 0}),
    [](const ::testing::TestParamInfo<VideoRow>& info) { return std::string(info.param.name); });

// Without the parameter interface, the order test runs once, on the default mode, instead of once
// per row.
class VideoDeviceSetupTest : public system_test::SystemTest {};

TEST_F(VideoDeviceSetupTest, DeviceAndTargetsAreMadeAndClearedInOrder) {
  auto* system = Translate<SystemServices>(image_.Reserve(sizeof(SystemServices)));
  tol::system::ScopedCallLog log;
  SetupVideoDevice(system);

  const GpuPresentParameters& p = *PresentParameters();
  EXPECT_EQ(p.backBufferWidth.value(), 1280u);
  EXPECT_EQ(p.backBufferHeight.value(), 720u);
  EXPECT_EQ(p.backBufferFormat.value(), 0x18280186u);
  EXPECT_EQ(p.backBufferCount.value(), 1u);
  EXPECT_EQ(p.depthStencilFormat.value(), 0x1A220197u);
  EXPECT_EQ(p.refreshRate.value(), 60u);
  EXPECT_EQ(p.frontBufferFormat.value(), 0x28280106u);
  EXPECT_EQ(p.bufferSize.value(), 0x00A00000u);
  EXPECT_EQ(Load<u32>(PresentParameters().address() + 88), 0u);

  u32 device = *DeviceInstance();
  ASSERT_NE(device, 0u);
  EXPECT_EQ(PresentDevice()->value(), device);
  EXPECT_EQ(DrawDevice().value(), device);
  EXPECT_EQ(RenderWidth()->value(), 1280u);
  EXPECT_EQ(RenderHeight()->value(), 720u);
  // These are assertions because both addresses are translated and read further down.
  ASSERT_NE(system->targets[0].value(), 0u);
  ASSERT_NE(system->targets[1].value(), 0u);

  // The filtered log keeps the order of calls: the single clear must come after the target is
  // bound and before the two resolves that copy its result.
  EXPECT_EQ(log.Only({"XGetVideoMode", "GpuCreateDevice", "GpuSetRegisterField", "GpuSetRenderTargetThunk", "GpuClear",
                      "GpuResolve"}),
            (std::vector<std::string>{"XGetVideoMode", "GpuCreateDevice", "GpuSetRegisterField",
                                      "GpuSetRenderTargetThunk", "GpuClear", "GpuResolve", "GpuResolve"}));
  auto create = gpu().CallsNamed("GpuCreateDevice")[0];
  // The record holds the first four arguments; the two pointers passed after them are not part of
  // it.
  EXPECT_EQ(create.args, (std::vector<tol::u64>{0, 1, 0, 3}));
  auto thunk = gpu().CallsNamed("GpuSetRenderTargetThunk")[0];
  // Indices follow the call's parameter order, so 2 is the surface after the device and the target
  // index. In the clear, 3 is the colour.
  EXPECT_EQ(thunk.args[2], Translate<RenderTargetSet>(system->targets[0])->colourSurface.value());
  auto clear = gpu().CallsNamed("GpuClear")[0];
  EXPECT_EQ(clear.args[3], 15u);
  EXPECT_EQ(clear.args[4], 0u);
  // The resolves are recorded in target order, so resolve i must name the texture of target i.
  auto resolves = gpu().CallsNamed("GpuResolve");
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(resolves[i].args[3], TextureRecord::Header(Translate<RenderTargetSet>(system->targets[i])->colourTexture))
        << "target " << i << " starts as the cleared picture";
  }
}

}  // namespace
