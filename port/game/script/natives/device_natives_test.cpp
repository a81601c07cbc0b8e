/*
 * Drives the device natives by guest address and compares the result's type and payload with state
 * the tests set up beforehand. That state lives in several places: the present parameters, the
 * kernel's region setting, the fixture's system object, the online state and the recorder of
 * graphics calls. The Call, Type and Payload helpers come from the shared fixture, so each test
 * only prepares its source and reads the answer.
 */
#include "port/game/script/natives/device_natives.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "kit/system/system_settings.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/system/video_device.h"
#include "port/game/net/online/online_state.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/natives/natives_test_support.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::NativeCallBuilder;
namespace st = orv::testing::script_type;

class DeviceNativesTest : public natives_test::SystemObjectTest {};

TEST_F(DeviceNativesTest, ScreenExtentsAreFloats) {
  PresentParameters()->backBufferWidth = 1280;
  PresentParameters()->backBufferHeight = 720;
  const u32 x = Call(0x8243FB48);
  EXPECT_EQ(Type(x), st::kFloat);
  // The payload is the float's bit pattern: 1280 is 1.25 times 2 to the power 10, which is
  // 0x44A00000 in single precision.
  EXPECT_EQ(Payload(x), 0x44A00000u) << "1280.0";
  EXPECT_EQ(Payload(Call(0x8243FAD8)), 0x44340000u) << "720.0";
}

TEST_F(DeviceNativesTest, IdentifiersBytesAndSwitches) {
  tol::kernel::SetGameRegion(0x0101);
  const u32 region = Call(0x8243FC20);
  EXPECT_EQ(Type(region), st::kId);
  EXPECT_EQ(Payload(region), 0x8A6241B3u);
  // The region is set outside the system object, so it is switched to the North American value
  // again once the answer has been checked.
  tol::kernel::SetGameRegion(tol::kernel::kGameRegionNorthAmerica);
  EXPECT_EQ(Type(Call(0x8243FBB8)), st::kId);

  auto& base = *Translate<SystemServicesBase>(system_);
  base.wideScreen = 1;
  EXPECT_EQ(Payload(Call(0x8243FC88)), 1u);
  // Only the top bit is set here, so a native that kept just the low byte of the payload would
  // store 0 and fail.
  Call(0x8243F820, {0x80000000u});
  EXPECT_EQ(base.flagA, 1) << "any non-zero payload";
  Call(0x8243F820, {0});
  EXPECT_EQ(base.flagA, 0);

  const u32 zero = Call(0x8243FA98);
  EXPECT_EQ(Type(zero), st::kInt);
  EXPECT_EQ(Payload(zero), 0u);
}

TEST_F(DeviceNativesTest, TheNotificationObjectsFlag) {
  GetOnlineState().notifications = 0;
  EXPECT_EQ(Payload(Call(0x8243F970)), 0u) << "no object";
  // The flag byte lies at +0x60, so 0x64 bytes are enough to hold it.
  const u32 object = image_.Reserve(0x64, 16);
  GetOnlineState().notifications = object;
  // The bit alone, the bit among all others, all others without it, and none: the answer must
  // follow bit 0x20 only and be 1, not 0x20.
  for (u8 byte : {u8{0x20}, u8{0xFF}, u8{0xDF}, u8{0}}) {
    Store<u8>(object + 0x60, byte);
    EXPECT_EQ(Payload(Call(0x8243F970)), (byte & 0x20) != 0 ? 1u : 0u) << int{byte};
  }
}

TEST_F(DeviceNativesTest, CyclingOwnershipReleasesAndRetakesTheGamesDevice) {
  *DeviceInstance() = 0x8DE00000;
  // Calls recorded before this point are dropped, so the two counted below come from the native
  // alone.
  GpuRecorder::Get().ClearCalls();
  const u32 record = Call(0x8243F840);
  EXPECT_EQ(Type(record), st::kNil) << "no result";
  const std::vector<GpuCall> calls = GpuRecorder::Get().calls();
  // The size is asserted, not just expected, because the lines below index both entries. Their
  // order matters too: the release has to come before the take.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "GpuReleaseDeviceOwnership");
  EXPECT_EQ(calls[1].name, "GpuTakeDeviceOwnership");
  for (const GpuCall& call : calls) {
    EXPECT_EQ(call.args, std::vector<u64>{0x8DE00000}) << call.name << ": the device word";
  }
}

}  // namespace
