/*
 * Calls the timing natives by guest address through call records and checks the payload and the
 * type tag of what they answer. The tests share live guest state with the natives: they write the
 * pause flags, frame step, frame counters or region and then ask, or call a setter and look at the
 * state it left. Steps within a test build on one another, so their order matters. The region test
 * also installs a small system object of its own for the natives to find.
 */
#include "port/game/script/natives/timing_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "kit/system/system_settings.h"
#include "port/game/core/frame_state/pause_flags.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/layers/frame_step.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
namespace st = orv::testing::script_type;

class TimingNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
  }
  u32 Call(u32 native) {
    NativeCallBuilder call(image_);
    return call.Call(native, 0);
  }
  u32 CallWith(u32 native, s32 argument) {
    NativeCallBuilder call(image_);
    return call.Int(argument).Call(native, 0);
  }
  static u32 Payload(u32 record) { return NativeCallBuilder::ResultPayload(record); }
  static u32 Type(u32 record) { return NativeCallBuilder::ResultType(record); }
  ImageBuilder image_;
};

TEST_F(TimingNativesTest, PauseBytesAndThePadPromptSwitch) {
  // This is a reference to the live flags, so each read below sees what the preceding native
  // wrote.
  PauseFlags& pause = FramePauseFlags();
  ASSERT_EQ(ControllerPausePermitted(), 1) << "the image's switch lets the prompt pause";

  EXPECT_EQ(Type(CallWith(0x8243CC98, 5)), st::kNil);
  EXPECT_EQ(pause.a, 1) << "any non-zero argument sets the byte to 1";
  EXPECT_EQ(Payload(Call(0x8243CDD8)), 1u);
  EXPECT_EQ(Type(Call(0x8243CDD8)), st::kId);
  CallWith(0x8243CC98, 0);
  EXPECT_EQ(pause.a, 0);

  CallWith(0x8243CCB8, 1);
  EXPECT_EQ(pause.b, 1);
  EXPECT_EQ(Payload(Call(0x8243CD88)), 1u);
  EXPECT_EQ(Payload(Call(0x8243CDD8)), 0u) << "byte B alone is not A or C";

  // This native clears the switch that was 1 at the start. The byte B setter then has no effect:
  // called with 0, it leaves B at 1.
  CallWith(0x8243CC78, 0);
  EXPECT_EQ(Payload(Call(0x8243CD38)), 0u);
  EXPECT_EQ(Type(Call(0x8243CD38)), st::kInt);
  CallWith(0x8243CCB8, 0);
  EXPECT_EQ(pause.b, 1) << "with the switch clear byte B stays";

  // A is 0 and B is 1 by now, so an answer of 1 can come only from C.
  pause.c = 1;
  EXPECT_EQ(Payload(Call(0x8243CDD8)), 1u);
}

TEST_F(TimingNativesTest, TheLatchIsTakenOnlyWhenAsked) {
  // The latch is already set when the test begins. The first two calls only look at it, the third
  // returns 1 and clears it, and so the fourth sees 0.
  EXPECT_EQ(Payload(CallWith(0x8243B728, 0)), 1u) << "kept";
  EXPECT_EQ(Payload(Call(0x8243B728)), 1u) << "a call without the argument keeps it";
  EXPECT_EQ(Payload(CallWith(0x8243B728, 1)), 1u) << "the latch as it was";
  const u32 again = CallWith(0x8243B728, 1);
  EXPECT_EQ(Payload(again), 0u);
  EXPECT_EQ(Type(again), st::kInt);
}

TEST_F(TimingNativesTest, ClockReadings) {
  FrameStep& timing = GetFrameStep();
  struct Row {
    u32 frames;
    f32 frame_time;
    f32 expected;
  };
  const std::vector<Row> rows = {
      {0, 1.0f / 60.0f, 0.0f},
      {120, 1.0f / 60.0f, static_cast<f32>(static_cast<f64>(120.0f) * static_cast<f64>(1.0f / 60.0f))},
      // A count past 2^24 rounds to single precision before the product.
      {16777217u, 0.5f, 8388608.0f},
      {0xFFFFFFFFu, 1.0f, 4294967296.0f},
  };
  for (const Row& row : rows) {
    GetFrameCounters().frameCounter = row.frames;
    timing.frameValueRequested = row.frame_time;
    const u32 record = Call(0x8243CE48);
    EXPECT_EQ(Type(record), st::kFloat);
    // The payload holds the float's raw bits. Equality is exact because the expected value is a
    // double product rounded once to single.
    EXPECT_EQ(std::bit_cast<f32>(Payload(record)), row.expected) << row.frames;
    // The integer reading keeps the whole count: 16777217 comes back unchanged although a float
    // cannot hold it.
    EXPECT_EQ(Payload(Call(0x8243CF50)), row.frames);
  }
  GetFrameCounters().frameCounter = 120;
  timing.frameValueRequested = 1.0f / 60.0f;
  EXPECT_NEAR(std::bit_cast<f32>(Payload(Call(0x8243CE48))), 2.0f, 1e-6f);

  // The frame time native reads frameValue, while the clock above multiplies by
  // frameValueRequested.
  timing.frameValue = 0.02f;
  const u32 frame_time = Call(0x8243CEB0);
  EXPECT_EQ(Type(frame_time), st::kFloat);
  EXPECT_EQ(Payload(frame_time), std::bit_cast<u32>(0.02f));

  const u32 rate = Call(0x8243CF00);
  EXPECT_EQ(Type(rate), st::kId);
  EXPECT_EQ(Payload(rate), 60u);

  const u32 before = Payload(Call(0x8243CCE8));
  const u32 after = Payload(Call(0x8243CCE8));
  // The unsigned difference survives a wrap, so 0xFFFFFFFE followed by 3 counts as 5. A stamp that
  // stepped back would give a huge number and fail.
  EXPECT_LE(after - before, 10000u) << "the millisecond stamp moves forward";
}

TEST_F(TimingNativesTest, DefaultRegionByRegionCode) {
  // A system object whose region slot is the system object's own.
  const u32 table = image_.Reserve(0x50);
  // The object's first word points to this table, so a virtual call through the region slot lands
  // on the guest function at this address.
  image_.WordAt(table + system_slot::kGetRegionId, 0x824BE750);
  const u32 system = image_.Reserve(16);
  image_.WordAt(system, table);
  SystemServicesInstance() = system;
  struct Row {
    u32 region;
    u32 expected;
  };
  // The high byte alone does not decide: 0x0200 answers 1 and 0x0201 answers 0.
  const std::vector<Row> rows = {{0x02FF, 1}, {0x0200, 1}, {0, 1}, {0x00FF, 0}, {0x0101, 0}, {0x0201, 0}};
  for (const Row& row : rows) {
    tol::kernel::SetGameRegion(row.region);
    const u32 record = Call(0x8243C220);
    EXPECT_EQ(Type(record), st::kInt);
    EXPECT_EQ(Payload(record), row.expected) << std::hex << row.region;
    EXPECT_EQ(tol::abi::GuestCall<u32>(0x8243B6E0), row.expected) << "the same answer in r3";
    EXPECT_EQ(Type(Call(0x8243B6E0)), st::kNil) << "reached as a native it writes no result";
  }
  // The loop ends with 0x0201 set, so the North American code is put in its place before the test
  // ends.
  tol::kernel::SetGameRegion(tol::kernel::kGameRegionNorthAmerica);
}

}  // namespace
