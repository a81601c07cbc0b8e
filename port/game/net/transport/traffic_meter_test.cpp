#include "port/game/net/transport/traffic_meter.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/system/system_services_base.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

u32 g_now = 0;
u32 Clock(u32) { return g_now; }

class TrafficMeterTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // A system object whose millisecond clock (its fifth operation) the test sets.
    std::vector<u32> slots(system_slot::kGetTimeMs / 4 + 1, 0);
    slots[system_slot::kGetTimeMs / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&Clock>, "Clock");
    SystemServicesInstance() = image_.Object(image_.DispatchTable(slots), kSystemServicesBaseSize);
    meter_ = TrafficMeter::SendMeter();
  }
  void TearDown() override {
    SystemServicesInstance() = 0;
    GuestTest::TearDown();
  }
  void At(u32 ms, u32 bytes) {
    g_now = ms;
    TrafficMeter::Add(meter_, bytes);
  }
  std::array<u32, 5> Counts() {
    std::array<u32, 5> c;
    for (u32 i = 0; i < 5; ++i) c[i] = TrafficMeter::At(meter_).counts[i];
    return c;
  }
  u32 Start() { return TrafficMeter::At(meter_).windowStart; }

  orv::testing::ImageBuilder image_;
  u32 meter_ = 0;
};

TEST_F(TrafficMeterTest, TheTwoMetersSitSideBySideAndStartAtZero) {
  EXPECT_EQ(TrafficMeter::ReceiveMeter(), TrafficMeter::SendMeter() + sizeof(TrafficMeter));
  EXPECT_EQ(Counts(), (std::array<u32, 5>{}));
  At(300, 5);
  TrafficMeter::Reset(meter_);
  EXPECT_EQ(Counts(), (std::array<u32, 5>{}));
  EXPECT_EQ(Start(), 0u);
}

TEST_F(TrafficMeterTest, AWindowEndsOnlyWhenMoreThanASecondHasPassed) {
  struct Step {
    u32 ms, bytes;
    std::array<u32, 5> counts;
    u32 start;
  };
  const Step steps[] = {
      {500, 10, {10, 0, 0, 0, 0}, 0},
      {1000, 1, {11, 0, 0, 0, 0}, 0},  // exactly 1000 ms: the window stays
      {1001, 20, {20, 11, 0, 0, 0}, 1000},
      {5500, 7, {7, 0, 0, 0, 20}, 5000},   // 4500 ms later the old count is fourth back
      {11600, 1, {1, 0, 0, 0, 0}, 11000},  // a pause of more than five seconds clears them all
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    At(s.ms, s.bytes);
    EXPECT_EQ(Counts(), s.counts);
    EXPECT_EQ(Start(), s.start);
  }
}

// Differences are unsigned: the clock may wrap, and a meter first used
// late catches up on whole seconds from its start of 0.
TEST_F(TrafficMeterTest, TheWindowsFollowAWrappingClockAndCatchUpLate) {
  TrafficMeter::At(meter_).windowStart = 0xFFFFFFFFu - 999;  // 1000 ms before the wrap
  At(0xFFFFFFFFu - 500, 3);
  At(600, 4);  // 1100 ms after the window began
  EXPECT_EQ(Counts(), (std::array<u32, 5>{4, 3, 0, 0, 0}));
  EXPECT_EQ(Start(), 0u);

  TrafficMeter::Reset(meter_);
  At(4000000123u, 9);
  EXPECT_EQ(Start(), 4000000000u) << "every whole second in 1000 ms steps";
  EXPECT_EQ(Counts(), (std::array<u32, 5>{9, 0, 0, 0, 0}));
  At(4000001000u, 1);
  EXPECT_EQ(Start(), 4000000000u) << "1000 ms later, exactly";
}

TEST_F(TrafficMeterTest, WithoutASystemObjectTheClockReadsZero) {
  SystemServicesInstance() = 0;
  EXPECT_EQ(SystemClockMs(), 0u);
  TrafficMeter::Add(meter_, 12);
  EXPECT_EQ(Counts()[0], 12u);
}

}  // namespace
