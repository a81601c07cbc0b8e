/*
 * Drives an input controller one row update at a time and checks the flags byte each channel ends
 * up with. Most tests go through Step, which writes a channel's state word and updates row 0. The
 * byte carries over between updates, so the order of the steps is part of each test. The rest
 * cover the blocking done by ReleaseAllButtons, injected values, channel resets and the end of a
 * recording.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "port/game/core/input/input_globals.h"
#include "port/game/core/input/input_test_support.h"

namespace {

using input_test::InputTest;

constexpr u32 kChannel = 5;  // the pad maps channel 5 to state index 5, the d-pad axis

// SetUp and Step are public so that the free function ExpectSteps can drive the fixture.
class ButtonFlagsTest : public InputTest {
 public:
  void SetUp() override {
    InputTest::SetUp();
    c_ = &NewController();
    state_ = c_->StateBuffer(0);
  }
  // One row update of row 0 with the channel's state word set or cleared.
  u8 Step(bool pressed, u32 channel = kChannel) {
    // The channel goes through the map, because state words are stored by state index: channel 35,
    // for instance, sits at index 22.
    c_->SetWord(state_, c_->MappedIndex(channel), pressed ? 1.0f : 0.0f);
    c_->UpdateButtonRow(0, state_);
    return c_->buttonFlags[0][channel];
  }
  InputController* c_ = nullptr;
  u32 state_ = 0;
};

struct FlagStep {
  bool pressed;
  u8 expected;
};

// Checks one update per entry, each building on the byte left by the one before, so a wrong step
// can make later ones fail too.
void ExpectSteps(ButtonFlagsTest& t, const std::vector<FlagStep>& steps, const char* what) {
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(t.Step(steps[i].pressed), steps[i].expected) << what << ", update " << i;
  }
}

// The press value 0x3D and the release value 0x4C each last for one update, with 0x01 while held
// and 0 at rest.
TEST_F(ButtonFlagsTest, PressHoldAndReleaseWithoutAutoRepeat) {
  ExpectSteps(*this, {{true, 0x3D}, {true, 0x01}, {true, 0x01}, {false, 0x4C}, {false, 0x00}, {true, 0x3D}},
              "plain button");
}

TEST_F(ButtonFlagsTest, AutoRepeatComesSeventeenUpdatesAfterThePressThenEveryFive) {
  // The auto-repeat bit (0x02) is set in the byte beforehand and survives every update, so each
  // value here is the plain button's with 0x02 added, as in 0x3D and 0x3F.
  c_->buttonFlags[0][kChannel] = button_flag::kAutoRepeat;
  EXPECT_EQ(Step(true), 0x3F) << "press";
  for (int update = 1; update <= 30; ++update) {
    const bool repeat = update == 17 || update == 22 || update == 27;
    EXPECT_EQ(Step(true), repeat ? 0x17 : 0x03) << "update " << update << " after the press";
  }
  EXPECT_EQ(Step(false), 0x4E) << "release keeps the auto-repeat bit";
  EXPECT_EQ(Step(false), 0x02);
}

// A held byte turns into a release with the blocked bit 0x80 added and its auto-repeat bit kept:
// 0x03 gives 0x4C + 0x80 + 0x02 = 0xCE. An idle byte only gains 0x80.
TEST_F(ButtonFlagsTest, ReleaseTransformBlocksEveryByte) {
  struct Row {
    u8 before;
    u8 after;
  };
  const Row rows[] = {
      {0x03, 0xCE},  // held with auto-repeat
      {0x01, 0xCC},  // held
      {0x00, 0x80},  // idle
      {0x4C, 0xCC},  // just released
      {0x3F, 0xCE},  // just pressed with auto-repeat
      {0x82, 0x82},  // already blocked
  };
  for (const Row& r : rows) {
    c_->buttonFlags[1][7] = r.before;
    c_->ReleaseAllButtons();
    EXPECT_EQ(c_->buttonFlags[1][7], r.after) << "byte " << int{r.before};
  }
  EXPECT_EQ(c_->buttonFlags[2][45], 0x80) << "all three rows";
}

TEST_F(ButtonFlagsTest, BlockedDigitalButtonWaitsForItsRelease) {
  // Channel 35 is the A button (state index 22), not exempt from consumption.
  constexpr u32 kA = 35;
  Step(true, kA);
  c_->ReleaseAllButtons();
  EXPECT_EQ(c_->buttonFlags[0][kA], 0xCC);
  EXPECT_EQ(Step(true, kA), 0x80) << "still held: blocked, no press";
  EXPECT_EQ(Step(true, kA), 0x80);
  EXPECT_EQ(Step(false, kA), 0x00) << "seen released: unblocked";
  EXPECT_EQ(Step(true, kA), 0x3D);
}

// Unlike the A button above, the axis needs no update in the released state before it can press
// again.
TEST_F(ButtonFlagsTest, ExemptStateIndexPressesAgainAtOnce) {
  // Channel 9 is the left stick's X axis (state index 11), exempt from consumption.
  constexpr u32 kStickX = 9;
  Step(true, kStickX);
  c_->ReleaseAllButtons();
  EXPECT_EQ(Step(true, kStickX), 0x3D);
}

TEST_F(ButtonFlagsTest, RowWithoutStateReleasesHeldChannelsAndKeepsTheTimers) {
  Step(true);
  c_->repeatTimers[kChannel] = 7;
  // A state address of 0 reads as every channel released, so the held channel goes through its
  // normal release.
  c_->UpdateButtonRow(0, 0);
  EXPECT_EQ(c_->buttonFlags[0][kChannel], 0x4C);
  EXPECT_EQ(c_->repeatTimers[kChannel], 7);
  c_->UpdateButtonRow(0, 0);
  EXPECT_EQ(c_->buttonFlags[0][kChannel], 0x00);
}

TEST_F(ButtonFlagsTest, ANanStateWordCountsAsPressed) {
  // A NaN compares unequal to zero. The channel number serves directly as the state index here
  // because channel 5 maps to index 5.
  c_->SetWord(state_, kChannel, std::numeric_limits<f32>::quiet_NaN());
  c_->UpdateButtonRow(0, state_);
  EXPECT_EQ(c_->buttonFlags[0][kChannel], 0x3D);
}

TEST_F(ButtonFlagsTest, RowsOutsideTheThreeAreRefused) {
  orv::testing::ScopedLogCapture log;
  // The word is pressed, so an update that strayed into row 0 would leave 0x3D there.
  c_->SetWord(state_, kChannel, 1.0f);
  c_->UpdateButtonRow(3, state_);
  c_->UpdateButtonRow(-1, state_);
  EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)"));
  EXPECT_EQ(c_->buttonFlags[0][kChannel], 0) << "no row was touched";
}

TEST_F(ButtonFlagsTest, InjectedValuesFollowTheActiveLayer) {
  // Injection writes the value into readBuffer as well as the flags, so the buffer has to be set
  // first.
  c_->readBuffer = c_->StateBuffer(0);
  ActiveInputLayer() = kNoInputLayer;
  c_->InjectChannelValue(9, 1.0f);
  EXPECT_EQ(c_->buttonFlags[0][9], 0) << "no layer active: nothing changes";
  EXPECT_EQ(c_->Word(c_->readBuffer, 11), 0.0f);

  ActiveInputLayer() = 1;
  c_->InjectChannelValue(9, 1.0f);
  // This is the press value 0x3D with the blocked bit 0x80 added.
  EXPECT_EQ(c_->buttonFlags[1][9], 0xBD);
  EXPECT_EQ(c_->Word(c_->readBuffer, 11), 1.0f) << "channel 9 is state index 11";
  EXPECT_EQ(c_->buttonFlags[0][9], 0) << "only the active row";

  c_->buttonFlags[1][10] = 0x03;
  c_->InjectChannelValue(10, 0.0f);
  EXPECT_EQ(c_->buttonFlags[1][10], 0xCE) << "held: a blocked release";
  c_->buttonFlags[1][11] = 0x42;
  c_->InjectChannelValue(11, 0.0f);
  EXPECT_EQ(c_->buttonFlags[1][11], 0xC2) << "idle: blocked";

  c_->InjectChannelValue(7, 1.0f);
  EXPECT_EQ(c_->buttonFlags[1][7], 0) << "channel 7 has no source";

  orv::testing::ScopedLogCapture log;
  c_->InjectChannelValue(46, 1.0f);
  c_->InjectChannelValue(-1, 1.0f);
  EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)")) << "channels outside the 46 are refused";
}

TEST_F(ButtonFlagsTest, StateIndexFlagsMarkIndexZeroTheAnalogIndicesAndTheUnusedTop) {
  std::vector<u32> exempt;
  for (u32 i = 0; i < kInputChannelCount; ++i) {
    if (Load<u8>(c_->stateIndexFlags + i) & 1) {
      exempt.push_back(i);
    }
  }
  // Bit 0 marks a state index as exempt from consumption. Besides index 0 these are the triggers
  // (2, 4), the d-pad axes (5, 6), the stick axes (11 to 14) and 32 to 45, which the pad does not
  // fill.
  std::vector<u32> expected = {0, 2, 4, 5, 6, 11, 12, 13, 14};
  for (u32 i = 32; i < 46; ++i) {
    expected.push_back(i);
  }
  EXPECT_EQ(exempt, expected);
}

TEST_F(ButtonFlagsTest, ResetChannelsZeroesBuffersAndFlagsButNotTimers) {
  for (u32 b = 0; b < kStateBufferCount; ++b) {
    c_->SetWord(c_->StateBuffer(b), 45, 3.0f);
  }
  c_->buttonFlags[2][3] = 0x55;
  c_->repeatTimers[3] = 9;
  c_->ResetChannels();
  for (u32 b = 0; b < kStateBufferCount; ++b) {
    EXPECT_EQ(c_->Word(c_->StateBuffer(b), 45), 0.0f) << "buffer " << b;
  }
  EXPECT_EQ(c_->buttonFlags[2][3], 0);
  EXPECT_EQ(c_->repeatTimers[3], 9);
}

// The end record takes 8 bytes, so the answer is the cursor plus 8. The cursor is then cleared,
// which leaves the return value as the way to learn where the recording ended.
TEST_F(ButtonFlagsTest, StopRecordingAnswersPastTheEndRecord) {
  c_->recordMode = kRecording;
  c_->recordCursor = 0x40001000u;
  c_->recordBytesLeft = 64;
  EXPECT_EQ(c_->StopRecording(), 0x40001008u);
  EXPECT_EQ(c_->recordMode, 0u);
  EXPECT_EQ(c_->recordCursor, 0u);
  EXPECT_EQ(c_->recordBytesLeft, 0);
}

}  // namespace
