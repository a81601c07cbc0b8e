// Start-up in its fixed order, against the recording graphics runtime and
// the kit's call log, and what it leaves in the shared records.
#include "port/game/system/services/startup.h"

#include <gtest/gtest.h>

#include "kit/system/audio_system.h"
#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/audio/audio_engine.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_service.h"
#include "port/game/sound/service/sound_startup_test_support.h"
#include "port/game/sound/service/sound_system.h"
#include "port/game/system/services/system_constants.h"
#include "port/game/system/services/system_test_support.h"

namespace {

using system_test::SystemTest;
namespace k = tol::kernel;

// Adds nothing to the fixture. Each test calls StartSystem itself, so it can first place users, a
// video mode, an audio sink or a failure for start-up to meet.
class StartupTest : public SystemTest {};

TEST_F(StartupTest, ServicesComeUpInTheirOrder) {
  // Opened before StartSystem, so that it sees the calls made during start-up.
  tol::system::ScopedCallLog log;
  SystemServices& system = StartSystem();
  // Each user appears twice because the vibration query first asks for the size and then for the
  // data. User 3 is in the filter but not in the expected list: a query that ran past
  // kProfileQueryUsers would show up here and fail the test.
  EXPECT_EQ(log.Only({"XGetVideoMode", "GpuCreateDevice", "GpuSetRegisterField", "GpuClear",
                      "XamUserReadProfileSettings 0", "XamUserReadProfileSettings 1", "XamUserReadProfileSettings 2",
                      "XamUserReadProfileSettings 3", "KeQueryPerformanceFrequency", "XamAvatarInitialize"}),
            (std::vector<std::string>{"XGetVideoMode", "GpuCreateDevice", "GpuSetRegisterField", "GpuClear",
                                      "XamUserReadProfileSettings 0", "XamUserReadProfileSettings 0",
                                      "XamUserReadProfileSettings 1", "XamUserReadProfileSettings 1",
                                      "XamUserReadProfileSettings 2", "XamUserReadProfileSettings 2",
                                      "KeQueryPerformanceFrequency", "XamAvatarInitialize"}));

  EXPECT_EQ(SystemServicesInstance().value(), system.address());
  EXPECT_EQ(system.base.classTable.value(), SystemServicesClassTable());
  EXPECT_EQ(system.base.statusByte, 0u);
  EXPECT_EQ(system.base.promptSuppressed, 1u);
  EXPECT_EQ(system.base.promptPad.value(), -1);
  EXPECT_EQ(system.base.promptCooldown.value(), -1);
  EXPECT_EQ(system.currentTarget.value(), 0u);
  EXPECT_EQ(system.timerFrequency.value(), 50'000'000u);

  auto* manager = Translate<InputManager>(system.base.inputManager);
  // An ASSERT, because the loop below reads through the manager and must not run on address 0.
  ASSERT_NE(system.base.inputManager.value(), 0u);
  for (u32 pad = 0; pad < 4; ++pad) {
    EXPECT_NE(manager->controllers[pad].value(), 0u) << "gamepad " << pad;
  }

  const SoundSystemConfig& sound = *SoundSystemSettings();
  EXPECT_EQ(sound.firstSize.value(), 0x00200000u);
  EXPECT_EQ(sound.blockSize.value(), 0x01000000u);
  EXPECT_GE(sound.block.value(), tol::layout::kPhysicalStart) << "the 16 MB block is physical memory";
  EXPECT_EQ(sound.name.value(), SoundSystemName());
  // The size table lives in start-up's own stack frame, which later
  // steps reuse once it has ended: only where it was is left to check.
  EXPECT_NE(sound.sizeTable.value(), 0u);

  EXPECT_EQ(ObjectRegistryInstance(), 0u) << "without the image's arena names the framework does not start";

  const DrawQueueContext& context = RenderContext();
  EXPECT_EQ(context.device.value(), DeviceInstance()->value());
  EXPECT_EQ(context.wideScreen, 1u);
  EXPECT_EQ(context.outputTexture.value(), Translate<RenderTargetSet>(system.targets[0])->colourTexture.value());
}

TEST_F(StartupTest, AStartedSoundSystemIsTheRegistryWithItsBaseAttenuation) {
  tol::audio::NullAudioSink sink;
  // The engine settings keep a pointer to the sink, which lives on this test's stack, so it is
  // taken out again at the end. Both the sink and the image data have to be in place before
  // StartSystem, which runs the sound step.
  tol::audio_engine::CurrentEngineSettings().output = &sink;
  WriteSoundStartupImage(image_);
  StartSystem();
  const u32 service = ObjectRegistryInstance();
  ASSERT_NE(service, 0u);
  // The base attenuation comes from start-up's step 9, which has a registry to write to here. The
  // sizes 128 and 6 match the fourth and fifth entries of kSoundSizeTable.
  EXPECT_EQ(Translate<ServiceObject>(service)->rampValue, 600u);
  EXPECT_EQ(Translate<ServiceObject>(service)->voices.size, 128);
  EXPECT_EQ(Translate<ServiceObject>(service)->streams.size, 6);
  // Destroyed while the sink is still set and alive. The registry address is then cleared by hand,
  // so that nothing finds the dead service.
  SoundService::Destroy(service, 1);
  ObjectRegistryInstance() = 0;
  tol::audio_engine::CurrentEngineSettings().output = nullptr;
}

TEST_F(StartupTest, ScreenMetricsFollowTheDisplayForLayoutsAndTheBackBufferForTheScreen) {
  // The rows hold no screen size, since the back buffer is 1280 x 720 in both; the display mode
  // changes just the layout and the wide flag.
  struct Row {
    const char* name;
    k::VideoModeSettings mode;
    f32 layout_width;
    f32 layout_height;
    u8 wide;
  };
  // The empty mode in the second row stands for the defaults, a wide 1280 x 720 display. Its width
  // is worked out in f32 just as start-up does it, which lets the test compare floats exactly.
  const Row rows[] = {
      {"4:3 640 x 480", {640, 480, false, false, false, 60.0f, 1}, 640.0f, 480.0f, 0},
      {"wide 1280 x 720", {}, 720.0f * (16.0f / 9.0f), 720.0f, 1},
  };
  for (const Row& row : rows) {
    orv::testing::GuestEnvironment fresh;  // start-up runs once per address space
    // Set after the fresh environment and before StartSystem, as start-up reads the mode while it
    // sets up video.
    k::SetVideoModeSettings(row.mode);
    StartSystem();
    const UiScreenMetrics& m = GetUiScreenMetrics();
    EXPECT_EQ(m.screenWidth.value(), 1280.0f) << row.name;
    EXPECT_EQ(m.screenHeight.value(), 720.0f) << row.name;
    EXPECT_EQ(m.layoutWidth.value(), row.layout_width) << row.name;
    EXPECT_EQ(m.layoutHeight.value(), row.layout_height) << row.name;
    // The far depth is 0.0 because the game draws with a reversed depth range.
    EXPECT_EQ(m.depthFar.value(), 0.0f) << row.name;
    EXPECT_EQ(m.wideScreen, row.wide) << row.name;
  }
}

TEST_F(StartupTest, TheRendererStepsPublishTheNineValuesAndTheOutputTargetsTakeThePortsRow) {
  SystemServices& system = StartSystem();
  // The eight settings and the display flag, each a number under its hashed
  // name; the display flag follows the wide-screen start-up value.
  for (u32 i = 0; i < kRenderValueNames.size(); ++i) {
    // Checks that each name is present with a numeric type, not which number it holds. The ASSERT
    // names the missing value and stops before its type is read.
    ScriptValue v{};
    ASSERT_EQ(GlobalValue::TryGet(NameId(kRenderValueNames[i]), &v), 1) << kRenderValueNames[i];
    EXPECT_TRUE(v.type.value() == ScriptType::Float || v.type.value() == ScriptType::Int) << kRenderValueNames[i];
  }
  EXPECT_EQ(IsDisplayFlagSet(), 1u);
  EXPECT_EQ(RenderStartupFlag(), 1);
  // Start-up creates both output targets but leaves neither of them current.
  EXPECT_EQ(CurrentRenderTargetSet().value(), 0u);
  for (u32 target : {system.targets[0].value(), system.targets[1].value()}) {
    const auto* set = Translate<RenderTargetSet>(target);
    EXPECT_EQ(set->layoutIndex.value(), 0u) << "1280 x 720 at one sample is the table's first row";
    EXPECT_EQ(set->layout.tileCount.value(), 1u);
  }
}

// The users are placed before StartSystem because the bytes are filled once, in the last step.
// Filled slots 0 and 2 with gaps at 1 and 3 would expose a shifted index, and the two sign-in
// states show that a local user counts as much as an online one.
TEST_F(StartupTest, PadSignInBytesFollowTheUserSlots) {
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, 1, "Zero");
  k::SetLocalUser(2, k::SigninState::kSignedInToLive, 3, "Two");
  SystemServices& system = StartSystem();
  EXPECT_EQ(
      (std::vector<u8>{system.padSignedIn[0], system.padSignedIn[1], system.padSignedIn[2], system.padSignedIn[3]}),
      (std::vector<u8>{1, 0, 1, 0}));
  EXPECT_EQ(system.signOutFrames.value(), 0);
  EXPECT_EQ(system.returnedToTitle, 0u);
}

// The threadsafe style runs the test again in a new process up to the EXPECT_EXIT statement, so
// the child does not depend on threads of the parent. The failure is armed inside the statement
// and so touches the child alone. Code 1 is what FailStartup exits with, and the empty pattern
// accepts any error output.
TEST_F(StartupTest, AFailedDeviceEndsTheProcessWithExitCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gpu().FailNextDeviceCreation();
        StartSystem();
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
