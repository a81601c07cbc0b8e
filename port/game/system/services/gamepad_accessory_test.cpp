// The accessory channel: it opens only when the pad reports an accessory
// and every call succeeds, is serviced at most every 128 ms, and sends the
// level limited to 31.
#include "port/game/system/services/gamepad_accessory.h"

#include <gtest/gtest.h>

#include "platform/os/platform_sync.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/system/services/system_test_support.h"

namespace {

using system_test::SystemTest;

// One call as a fake saw it. Arguments that a fake leaves unnamed are not kept, and addresses are
// dropped too, so a test can compare `args` with plain numbers.
struct Recorded {
  std::string name;
  std::vector<u32> args;
};
// Shared by the eight fakes, so an index gives a call's place in the whole sequence. It outlives
// each test, which is why SetUp clears it.
std::vector<Recorded> g_calls;
u32 g_present_bit = 1;

u32 FakeQuery(u32 pad, u32 record) {
  g_calls.push_back({"query", {pad}});
  // Open goes past the query when this word is 1 and stops there when it is 0.
  Store<u32>(record + 12, g_present_bit);
  return 0;
}
u32 FakeReset(u32 pad, u32 a) {
  g_calls.push_back({"reset", {pad, a}});
  return 0;
}
u32 FakeLevel(u32 pad, u32 level, u32 a) {
  g_calls.push_back({"level", {pad, level, a}});
  return 0;
}
u32 FakeMode(u32 pad, u32 mode, u32 a) {
  g_calls.push_back({"mode", {pad, mode, a}});
  return 0;
}
u32 FakeStart(u32 pad) {
  g_calls.push_back({"start", {pad}});
  return 0;
}
u32 FakeRead(u32 pad, u32, u32) {
  g_calls.push_back({"read", {pad}});
  return 0;
}
u32 FakeWrite(u32 pad, u32 buffer, u32 count, u32 count2, u32) {
  // The two buffer words are read during the call, so the check does not depend on what the buffer
  // holds later.
  g_calls.push_back({"write", {pad, Load<u32>(buffer), Load<u32>(buffer + 4), count, count2}});
  return 0;
}
u32 FakeCommand(u32 pad, u32 code, u32) {
  g_calls.push_back({"command", {pad, code}});
  return 0;
}

class GamepadAccessoryTest : public SystemTest {
 protected:
  // The fakes go in before StartSystem, and the pad is fetched after it, since start-up creates
  // the input manager and its gamepads. Pad 2 is used so that an index wrongly passed as 0 or 1
  // shows up in the recorded arguments.
  void SetUp() override {
    SystemTest::SetUp();
    g_calls.clear();
    g_present_bit = 1;
    SetAccessoryFunctions({FakeQuery, FakeReset, FakeLevel, FakeMode, FakeStart, FakeRead, FakeWrite, FakeCommand});
    system_ = &StartSystem();
    system_test::UseTestClock(*system_, image_);
    pad_ = reinterpret_cast<GamepadController*>(Translate<InputManager>(system_->base.inputManager)->ControllerAt(2));
  }
  void TearDown() override {
    SetAccessoryFunctions({});
    SystemTest::TearDown();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Recorded& c : g_calls) {
      names.push_back(c.name);
    }
    return names;
  }
  SystemServices* system_ = nullptr;
  GamepadController* pad_ = nullptr;
};

TEST_F(GamepadAccessoryTest, APadWithoutTheAccessoryBitStaysClosedAfterTheQuery) {
  g_present_bit = 0;
  GamepadAccessory::Open(*pad_);
  EXPECT_EQ(pad_->extendedActive, 0u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"query"}));
  EXPECT_EQ(g_calls[0].args[0], 2u) << "the pad's index";
}

TEST_F(GamepadAccessoryTest, TheOpenGivesEachCompletionAnEventAndStartsTheChannel) {
  GamepadAccessory::Open(*pad_);
  EXPECT_EQ(Names(), (std::vector<std::string>{"query", "reset", "level", "mode", "start"}));
  EXPECT_EQ(g_calls[2].args, (std::vector<u32>{2, 31, 0}));
  EXPECT_EQ(g_calls[3].args, (std::vector<u32>{2, 1, 0}));
  const AccessoryBlock& block = AccessoryOf(*pad_);
  EXPECT_TRUE(PlatformIsSyncHandle(block.completions[0].event));
  EXPECT_TRUE(PlatformIsSyncHandle(block.completions[1].event));
  EXPECT_NE(block.completions[0].event.value(), block.completions[1].event.value());
  EXPECT_EQ(pad_->extendedActive, 1u);
}

TEST_F(GamepadAccessoryTest, WithoutResolvedFunctionsEveryCallFailsAndTheChannelStaysClosed) {
  SetAccessoryFunctions({});
  GamepadAccessory::Open(*pad_);
  EXPECT_EQ(pad_->extendedActive, 0u);
  // Opened by hand, since Open has just left it closed. Clock 0 against 1000 ms is well past the
  // 128 ms gap, so the gap is not what keeps the calls away.
  pad_->extendedActive = 1;
  pad_->extendedClock = 0;
  system_test::g_test_clock_ms = 1000;
  pad_->extendedLevel = 1.0f;
  GamepadAccessory::Service(*pad_);  // reaches nothing, but does not fail
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(GamepadAccessoryTest, ServicesComeAtMostEvery128MillisecondsAndSendTheLimitedLevel) {
  pad_->extendedActive = 1;
  pad_->extendedClock = 1000;
  pad_->extendedSpare = 0;
  pad_->extendedWord = 7;
  pad_->extendedLevel = 40.0f / 31.0f;

  // 1128 - 1000 is exactly 128 and still too soon; 1129 gives 129 and is served.
  system_test::g_test_clock_ms = 1128;
  GamepadAccessory::Service(*pad_);
  EXPECT_TRUE(g_calls.empty()) << "128 ms apart";

  system_test::g_test_clock_ms = 1129;
  GamepadAccessory::Service(*pad_);
  EXPECT_EQ(Names(), (std::vector<std::string>{"level", "read", "write"}));
  EXPECT_EQ(g_calls[0].args[1], 31u) << "a scaled level of about 40 is sent as 31";
  EXPECT_EQ(g_calls[2].args, (std::vector<u32>{2, 7, 3, 1, 1})) << "the previous toggle and 3";
  // The level last sent is kept here for the second round to compare with. The level itself falls
  // back to 0, so unless it is set again the next service sends 0.
  EXPECT_EQ(pad_->extendedSpare.value(), 31u);
  EXPECT_EQ(pad_->extendedWord.value(), 1u);
  EXPECT_EQ(pad_->extendedLevel.value(), 0.0f);
  EXPECT_EQ(pad_->extendedClock.value(), 1129u);

  g_calls.clear();
  // Service may not start another read or write while these are pending. 1300 - 1129 is 171 ms, so
  // the gap does not hold them back, and the level still goes out.
  AccessoryOf(*pad_).completions[0].words[0] = kAccessoryPending;
  AccessoryOf(*pad_).completions[1].words[0] = kAccessoryPending;
  system_test::g_test_clock_ms = 1300;
  GamepadAccessory::Service(*pad_);
  EXPECT_EQ(Names(), (std::vector<std::string>{"level"})) << "level 0 differs from 31; pending requests wait";
}

// The closed call must record nothing, or the two codes below would move up one index. Mode 0 is
// sent as 6 and mode 1 as 5.
TEST_F(GamepadAccessoryTest, TheModeCommandNeedsAnOpenChannel) {
  GamepadAccessory::SetMode(*pad_, 1);
  EXPECT_TRUE(g_calls.empty());
  pad_->extendedActive = 1;
  GamepadAccessory::SetMode(*pad_, 0);
  GamepadAccessory::SetMode(*pad_, 1);
  EXPECT_EQ(g_calls[0].args[1], 6u);
  EXPECT_EQ(g_calls[1].args[1], 5u);
}

}  // namespace
