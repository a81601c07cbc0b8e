/*
 * Checks the sign-in monitor on a state block constructed anew for each test, with recording
 * operations at all 36 positions of its class table. Each recorder notes its position and argument
 * and returns an answer the test can set, so the tests can follow the order of virtual calls and
 * steer the monitor's checks. Most tests prepare the fields, send a message or start a step, then
 * compare the calls, the state, the parameters and the request status.
 */
#include "port/game/core/signin/sign_in_monitor.h"

#include <array>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/core/state/state_block_test_support.h"
#include "port/game/net/storage/storage_manager.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using S = StateBlockState;

// A state as a state parameter: the state after the open.
constexpr s32 After(S state) { return static_cast<s32>(state); }

// Calls of the monitor's class operations: {position, argument}.
std::vector<std::pair<u32, u32>> g_calls;
// Indexed by position, which counts from 1; entry 0 is unused, hence 37 entries for 36 operations.
std::array<u32, 37> g_answers{};

// Every position gets a function of its own, because an operation is not told through which slot
// it was called.
template <u32 Position>
u32 Operation(u32 /*monitor*/, u32 argument) {
  g_calls.emplace_back(Position, argument);
  return g_answers[Position];
}

template <u32... P>
std::vector<u32> RecordingSlots(std::integer_sequence<u32, P...>) {
  // P runs from 0 to 35, so the entry at index 0 records position 1 and the last one position 36.
  return {ImageBuilder::Bind(::GuestEntry<&Operation<P + 1>>, "monitor test operation")...};
}

class SignInMonitorTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    g_answers.fill(0);
    StateBlock::Construct(kStateBlockAddress);
    // The recording table goes in after Construct, so nothing that Construct writes can replace
    // it.
    monitor().classTable = image_.DispatchTable(RecordingSlots(std::make_integer_sequence<u32, 36>()));
    monitor().state = S::kSelectingDevice;
    // A marker value: a test that finds it unchanged knows that no state change took place.
    monitor().previousState = S{77};
  }

  StateBlock& monitor() { return GetStateBlock(); }
  static constexpr u32 kMonitor = kStateBlockAddress;

  // Showing a message is a state change of its own, so the state it interrupted must end up as the
  // previous one. The pending flag is expected to be set although HandleStateBlockMessage clears
  // it on entry, which means the clearing has to come before the showing.
  void ExpectMessageShown(u32 message, S left_state) {
    EXPECT_EQ(monitor().messageId, message);
    EXPECT_EQ(monitor().state, S::kMessage);
    EXPECT_EQ(monitor().previousState, left_state);
    EXPECT_EQ(monitor().messagePending, 1u);
    EXPECT_EQ(monitor().byte12, 0u);
    EXPECT_EQ(monitor().messageCountdown, 180);
    EXPECT_EQ(monitor().messageSlot, -1);
  }

  ImageBuilder image_;
};

using Calls = std::vector<std::pair<u32, u32>>;

TEST_F(SignInMonitorTest, RequestMessagesReachTheirClassOperations) {
  // The identifiers are written out instead of taken from monitor_message, so an accidentally
  // changed constant fails here.
  const struct {
    u32 message;
    u32 position;
    u32 argument;
  } rows[] = {
      {0x5E216227, 6, 0},  {0x718D764E, 26, 0}, {0x27471F0C, 27, 1}, {0x4DCF8C97, 28, 0},
      {0x8BE46CC2, 29, 0}, {0x2835F172, 30, 0}, {0x0B6D395D, 31, 0}, {0x2D3C67E9, 32, 0},
      {0xD803FEB3, 33, 0}, {0x975B6370, 34, 0}, {0x940A8FDF, 35, 0}, {0x56A37D1E, 36, 0},
  };
  for (const auto& row : rows) {
    g_calls.clear();
    // Status and pending flag start out opposite to what is expected, so each row proves that the
    // handler wrote them.
    monitor().status = 0;
    monitor().messagePending = 1;
    HandleStateBlockMessage(row.message);
    ASSERT_EQ(g_calls.size(), 1u) << std::hex << row.message;
    EXPECT_EQ(g_calls[0].first, row.position) << std::hex << row.message;
    // Operations without an argument see whatever r4 held; only C and D get one.
    if (row.position == 27 || row.position == 28) {
      EXPECT_EQ(g_calls[0].second, row.argument) << std::hex << row.message;
    }
    EXPECT_EQ(monitor().status, 1);
    EXPECT_EQ(monitor().messagePending, 0u);
    EXPECT_EQ(monitor().state, S::kSelectingDevice) << "requests leave the state to the class";
  }
}

TEST_F(SignInMonitorTest, UnknownMessageOnlyMarksTheRequestBusy) {
  monitor().messagePending = 1;
  HandleStateBlockMessage(0x12345678);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(monitor().status, 1);
  EXPECT_EQ(monitor().messagePending, 0u);
  EXPECT_EQ(monitor().state, S::kSelectingDevice);
  EXPECT_EQ(monitor().previousState, S{77});
}

TEST_F(SignInMonitorTest, TheSaveTimeCheckOpensWithThePreviousStateKeptWhateverTheReadyFlag) {
  for (u8 ready : {1, 0}) {
    monitor().permittedFlag = ready;
    // The first pass leaves the monitor in the open state, so the starting state is set again for
    // the second.
    monitor().state = S::kSelectingDevice;
    monitor().parameterB = 99;
    HandleStateBlockMessage(monitor_message::kCheckSaveTime);
    EXPECT_EQ(monitor().state, S::kOpenContent);
    EXPECT_EQ(monitor().previousState, S::kSelectingDevice);
    EXPECT_EQ(monitor().parameterA, After(S::kCheckSaveTime));
    EXPECT_EQ(monitor().parameterB, 0) << "counter cleared";
  }
  // Neither prepare nor stop and reset may run on this path, even with the ready flag at 0.
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(SignInMonitorTest, TheSaveStateWhenReadyElseStopResetAndMessage) {
  // The ready flag is not set beforehand, so this half relies on Construct leaving it on.
  HandleStateBlockMessage(monitor_message::kSave);
  EXPECT_EQ(monitor().state, S::kSave);
  EXPECT_EQ(monitor().parameterA, 0);
  EXPECT_TRUE(g_calls.empty());

  monitor().permittedFlag = 0;
  monitor().state = S::kSelectingDevice;
  HandleStateBlockMessage(monitor_message::kSave);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].first, 9u) << "stop first";
  EXPECT_EQ(g_calls[1].first, 11u) << "then reset";
  ExpectMessageShown(0xFBAE730F, S::kSelectingDevice);
}

TEST_F(SignInMonitorTest, StopMessageAndCheckAndReport) {
  HandleStateBlockMessage(monitor_message::kStopWithMessage);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].first, 9u);
  EXPECT_EQ(g_calls[1].first, 11u);
  ExpectMessageShown(0xFF8D5D96, S::kSelectingDevice);

  // Nothing to report: the request succeeded.
  g_calls.clear();
  // The message shown above has changed the state. A state other than the fixture's starting one
  // also makes clear, in the last check, which state the second message interrupted.
  monitor().state = S::kWriteSave;
  g_answers[7] = 0x5421CAC8;
  HandleStateBlockMessage(monitor_message::kCheckAndReport);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].first, 7u);
  EXPECT_EQ(monitor().status, 2);
  EXPECT_EQ(monitor().state, S::kWriteSave);

  // Anything else is shown, after stopping, and the request ends in a message.
  g_calls.clear();
  // The check's own answer is used as the message identifier, which is why the same number is
  // expected as the shown message below.
  g_answers[7] = 0x21BEDA9C;
  HandleStateBlockMessage(monitor_message::kCheckAndReport);
  // One call for the check at position 7, then the stop and reset pair at 9 and 11.
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[1].first, 9u);
  EXPECT_EQ(g_calls[2].first, 11u);
  EXPECT_EQ(monitor().status, 0xF0);
  ExpectMessageShown(0x21BEDA9C, S::kWriteSave);
}

TEST_F(SignInMonitorTest, FlowStepsStartWhenReadyAndShowAMessageOtherwise) {
  using Step = void (*)(u32);
  // The load and the direct save both enter the open state. What tells them apart is the argument
  // to prepare and the parameter, which names the state to follow the open: reading for one,
  // writing for the other.
  const struct {
    const char* name;
    Step step;
    bool prepares;
    u32 prepareArgument;
    S state;
    s32 parameter;
    u32 refusal;
  } rows[] = {
      {"load", StorageManager::BeginLoad, true, 1, S::kOpenContent, After(S::kReadSave), 0x55FB17AC},
      {"B", SignInMonitor::BeginStepB, false, 0, S::kStepB, 0, 0xFBAE730F},
      {"direct save", StorageManager::BeginSaveDirect, true, 0, S::kOpenContent, After(S::kWriteSave), 0xFBAE730F},
  };
  for (const auto& row : rows) {
    g_calls.clear();
    monitor().permittedFlag = 1;
    monitor().state = S::kSelectingDevice;
    row.step(kMonitor);
    if (row.prepares) {
      EXPECT_EQ(g_calls, (Calls{{8, row.prepareArgument}})) << row.name;
    } else {
      EXPECT_TRUE(g_calls.empty()) << row.name;
    }
    EXPECT_EQ(monitor().state, row.state) << row.name;
    EXPECT_EQ(monitor().previousState, S::kSelectingDevice) << row.name;
    EXPECT_EQ(monitor().parameterA, row.parameter) << row.name;

    g_calls.clear();
    monitor().permittedFlag = 0;
    monitor().state = S::kSelectingDevice;
    row.step(kMonitor);
    // Exactly two calls means that prepare at position 8 was not reached: a refused step must not
    // have begun any of its work.
    ASSERT_EQ(g_calls.size(), 2u) << row.name;
    EXPECT_EQ(g_calls[0].first, 9u);
    EXPECT_EQ(g_calls[1].first, 11u);
    ExpectMessageShown(row.refusal, S::kSelectingDevice);
  }
}

TEST_F(SignInMonitorTest, StateAndModeSetters) {
  // The pending flag is not touched before this call, so clearing the state relies on Construct
  // leaving it at 0.
  SignInMonitor::ClearStateUnlessMessage(kMonitor);
  EXPECT_EQ(monitor().state, S::kIdle);
  EXPECT_EQ(monitor().previousState, S::kSelectingDevice);

  monitor().state = S::kMessage;
  monitor().messagePending = 1;
  SignInMonitor::ClearStateUnlessMessage(kMonitor);
  EXPECT_EQ(monitor().state, S::kMessage) << "a showing message holds the state";

  // A leftover value, so that the zero expected below shows the setter clearing it.
  monitor().parameterB = 4;
  SignInMonitor::SetStateWithParameter(kMonitor, S::kEnsuringDevice, 33);
  EXPECT_EQ(monitor().state, S::kEnsuringDevice);
  EXPECT_EQ(monitor().previousState, S::kMessage);
  EXPECT_EQ(monitor().parameterA, 33);
  EXPECT_EQ(monitor().parameterB, 0);

  // 0x100 has a zero low byte; testing only that byte would wrongly give mode 2, so the whole word
  // has to count.
  for (auto [flag, mode] : {std::pair{0u, 2u}, {1u, 3u}, {0x100u, 3u}}) {
    SignInMonitor::SetMode(kMonitor, flag);
    EXPECT_EQ(Load<u32>(kMonitor + SignInMonitor::kModeWordOffset), mode) << flag;
  }
}

}  // namespace
