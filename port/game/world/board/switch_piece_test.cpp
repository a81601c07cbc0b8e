/*
 * Runs the switch's update cycle frame by frame against a scripted animator, recorded sounds and a
 * pad rig, and checks what each frame leaves behind. The tests set the piece's input fields by
 * hand, call the update, then read the piece's flags, the recorded plays and the vibration slots.
 * Frames matter: several tests call the update repeatedly on one piece to show that a step happens
 * once. The animator's busy flag decides whether a press is still running or has finished. The
 * shared rumble count is checked with two switches and with activation.
 */
#include <gtest/gtest.h>

#include "port/game/render/components/object_sounds.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/board_test_support.h"

namespace {

using board_test::BoardTest;
using orv::testing::ScriptedAnimator;
namespace anim = board_animation;

// The cue and pattern values repeat those in the switch's source, where an unnamed namespace hides
// them, so both places must change together.
constexpr u32 kPressCue = 0xD919F191;
constexpr u32 kReleaseCue = 0xD9AFB3EE;
using Pads = pad_rig_test::PadRig;
constexpr u32 kPressedPattern = 3;
constexpr u32 kActivationPattern = 0;

class SwitchPieceTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // A rate scale of 1 and a switch time of 0.5 keep the expected rates easy to work out: a
    // length of 2.0 then presses at 4.0.
    board_constants::RateScale() = 1.0f;
    board_constants::SwitchTime() = 0.5f;
  }
  // The model is set after construction, and 0 stands for a switch with no model, which the cycle
  // treats as having no animator.
  u32 Switch(u32 model) {
    const u32 piece = Block(SwitchPiece::kSize);
    SwitchPiece::Construct(piece, board_, 0, 4);
    BoardPiece::At(piece).model = model;
    return piece;
  }
  u32 Latch(u32 model) {
    const u32 piece = Block(LatchSwitchPiece::kSize);
    LatchSwitchPiece::Construct(piece, board_, 0, 13);
    BoardPiece::At(piece).model = model;
    return piece;
  }
  // The loop's last level (as an attenuation) and parameter.
  s64 LoopLevel(u32 piece) const { return sounds_->LastAttenuation(19, piece); }
  f32 LoopParameter(u32 piece) const { return sounds_->LastParameter(19, piece); }
  u32 Starts(u32 piece, u32 channel) const { return sounds_->Starts(channel, piece); }
};

TEST_F(SwitchPieceTest, TwoSwitchesStartThePressedPatternOnceAndResetItAfterTheSecondRelease) {
  // A busy animator keeps both presses from finishing. Otherwise activation would return each
  // share in the same update and the count would never reach 2.
  animator_->SetBusy(true);
  const u32 a = Switch(Model({}));
  const u32 b = Switch(Model({}));
  SwitchPiece::At(a).pressed = 1;
  SwitchPiece::At(b).pressed = 1;
  SwitchPiece::UpdateCycle(a);
  EXPECT_EQ(pads_->Bound(0, kPressedPattern), pads_->Records(kPressedPattern));
  // Marking here makes the next check cover just what the second switch's update does to the pads.
  pads_->Mark();
  SwitchPiece::UpdateCycle(b);
  EXPECT_EQ(pads_->TouchOf(0, kPressedPattern), Pads::kUntouched) << "the second press starts no pattern";
  EXPECT_EQ(HeldRumbleCount(), 2u);

  SwitchPiece::UpdateCycle(a);
  EXPECT_EQ(HeldRumbleCount(), 2u) << "a press under way does not count again";

  SwitchPiece::At(a).pressed = 0;
  SwitchPiece::UpdateCycle(a);
  EXPECT_EQ(HeldRumbleCount(), 1u);
  EXPECT_EQ(pads_->TouchOf(0, kPressedPattern), Pads::kUntouched) << "the other switch still holds the pattern";
  SwitchPiece::At(b).pressed = 0;
  SwitchPiece::UpdateCycle(b);
  EXPECT_EQ(HeldRumbleCount(), 0u);
  EXPECT_EQ(pads_->TouchOf(0, kPressedPattern), Pads::kFaded) << "the last release lets the pattern fade";
  pads_->Mark();
  SwitchPiece::UpdateCycle(b);
  EXPECT_EQ(pads_->TouchOf(0, kPressedPattern), Pads::kUntouched) << "a released switch holds no share";
}

TEST_F(SwitchPieceTest, AReleaseInMidPressPlaysBackFromTheReachedTimeAtTheReleaseRate) {
  const u32 model = Model({});
  const u32 piece = Switch(model);
  SwitchPiece& s = SwitchPiece::At(piece);
  // The length of 2.0 and the time of 0.25 feed the expected values below: 2.0 x 1.0 / 0.5 is the
  // rate 4.0, and 0.25 is where the second play starts.
  animator_->SetLength(2.0f);
  animator_->SetTime(0.25f);
  animator_->SetBusy(true);
  s.pressed = 1;
  SetClockElapsed(true);
  SwitchPiece::UpdateCycle(piece);
  // A press makes two plays, one at rate 1 and then one at the worked-out rate from the reached
  // time.
  ASSERT_EQ(animator_->plays().size(), 2u);
  EXPECT_EQ(animator_->plays()[0].animation, anim::kDefault);
  EXPECT_EQ(animator_->plays()[0].rate, 1.0f);
  EXPECT_FLOAT_EQ(animator_->plays()[1].rate, 4.0f) << "length x rate scale / pressing time";
  EXPECT_EQ(animator_->plays()[1].start, 0.25f) << "forward from where it stood";
  EXPECT_EQ(s.currentAnimation, anim::kDefault);
  EXPECT_EQ(TakeCue(), kPressCue);
  EXPECT_EQ(s.activated, 0) << "still pressing";

  animator_->SetTime(0.8f);
  // The second value of 1.0 less the time of 0.8 gives the playback's start of 0.2, and the
  // release time of 0.25 gives 2.0 / 0.25 = 8, negated to run backwards.
  ScriptedAnimator::SetEntrySecondValue(ModelObject::At(model).animator(), 1.0f);
  SwitchPiece::At(piece).releaseTime = 0.25f;
  animator_->ClearPlays();
  s.pressed = 0;
  SetClockElapsed(true);
  SwitchPiece::UpdateCycle(piece);
  ASSERT_EQ(animator_->plays().size(), 1u) << "busy: no closed loop yet";
  EXPECT_FLOAT_EQ(animator_->plays()[0].rate, -8.0f) << "minus length x rate scale / release time";
  EXPECT_FLOAT_EQ(animator_->plays()[0].start, 0.2f) << "v - t";
  EXPECT_EQ(TakeCue(), kReleaseCue);
  // The release leaves the current animation at the default one while the animator is busy, so
  // progress is still measured: 0.8 / 2.0 = 0.4.
  EXPECT_FLOAT_EQ(LoopParameter(piece), 0.4f + kEarlyThreshold) << "progress plus the offset";
  EXPECT_EQ(LoopLevel(piece), sounds_->Attenuation(0.4f));

  // Once the animator is idle the same update starts the closed loop and progress falls to zero.
  animator_->SetBusy(false);
  animator_->ClearPlays();
  SwitchPiece::UpdateCycle(piece);
  ASSERT_EQ(animator_->plays().size(), 1u);
  EXPECT_EQ(animator_->plays()[0].animation, anim::kClosedLoop);
  EXPECT_EQ(animator_->plays()[0].repeat, anim::kForever);
  EXPECT_EQ(s.currentAnimation, anim::kClosedLoop);
  EXPECT_EQ(LoopLevel(piece), sounds_->Attenuation(0.0f)) << "at rest the loop is silent";
}

TEST_F(SwitchPieceTest, HoldInPlaceNeedsBothBytesAndSkipsActivation) {
  struct Row {
    const char* name;
    u8 no_wait;
    u8 hold;
    bool activated;
  };
  // Just the first row takes the early return. The other two each lack one of the two conditions
  // and must activate as usual.
  const Row rows[] = {
      {"both set: held in place", 1, 1, false},
      {"no request", 1, 0, true},
      {"not allowed", 0, 1, true},
  };
  for (const Row& row : rows) {
    Store<u8>(game_state_ + 1002, row.no_wait);
    // Without a model there is no animator to wait for, so one update is enough to activate.
    const u32 piece = Switch(0);
    SwitchPiece& s = SwitchPiece::At(piece);
    s.holdInPlace = row.hold;
    s.pressed = 1;
    SwitchPiece::UpdateCycle(piece);
    EXPECT_EQ(s.shownPressed, 1) << row.name;
    EXPECT_EQ(s.activated, row.activated ? 1 : 0) << row.name;
    s.pressed = 0;
    // The test clears fullyPressed itself because the cycle doesn't, and deactivation depends on
    // it.
    s.fullyPressed = 0;
    SwitchPiece::UpdateCycle(piece);
    // In the held row the early return sets shownPressed again although pressed is now 0.
    EXPECT_EQ(s.shownPressed, row.activated ? 0 : 1) << row.name << ": held, it stays shown pressed";
    s.activated = 0;
  }
}

TEST_F(SwitchPieceTest, ActivationPlaysChannelEightOnceAndDeactivationChannelNine) {
  const u32 piece = Switch(Model({}));
  SwitchPiece& s = SwitchPiece::At(piece);
  animator_->SetBusy(true);
  s.pressed = 1;
  SwitchPiece::UpdateCycle(piece);
  EXPECT_EQ(s.activated, 0) << "the pressing animation still runs";
  animator_->SetBusy(false);
  // Three idle frames with the switch still pressed show that the activated flag stops the sound
  // from starting again.
  for (u32 frame = 0; frame < 3; ++frame) {
    SwitchPiece::UpdateCycle(piece);
  }
  EXPECT_EQ(s.activated, 1);
  EXPECT_EQ(s.fullyPressed, 1);
  EXPECT_EQ(Starts(piece, 8), 1u) << "once on activation";
  EXPECT_EQ(pads_->Bound(0, kActivationPattern), pads_->Records(kActivationPattern));
  EXPECT_EQ(s.rumbleHeld, 0) << "activation gives back the pressed share";
  EXPECT_EQ(Starts(piece, 9), 0u);

  // Released but still fully pressed: no deactivation until the press is cleared.
  s.pressed = 0;
  SwitchPiece::UpdateCycle(piece);
  EXPECT_EQ(s.activated, 1);
  // Clearing fullyPressed with pressed already 0 is what lets the next update deactivate, and the
  // update after that must stay silent.
  s.fullyPressed = 0;
  SwitchPiece::UpdateCycle(piece);
  EXPECT_EQ(s.activated, 0);
  EXPECT_EQ(Starts(piece, 9), 1u) << "once on deactivation";
  SwitchPiece::UpdateCycle(piece);
  EXPECT_EQ(Starts(piece, 9), 1u);
  EXPECT_EQ(Starts(piece, 8), 1u);
}

TEST_F(SwitchPieceTest, ASwitchWithoutAnAnimatorActivatesInItsFirstPressedFrame) {
  // Both ways of having no animator are covered, a missing model and a model without one, since
  // each must lead to the same branch.
  for (const bool has_model : {false, true}) {
    const u32 piece = Switch(has_model ? Model({}, false) : 0u);
    SwitchPiece& s = SwitchPiece::At(piece);
    s.pressed = 1;
    SwitchPiece::UpdateCycle(piece);
    EXPECT_EQ(s.activated, 1) << (has_model ? "model without animator" : "no model");
    EXPECT_EQ(s.pressUnderWay, 1);
    EXPECT_EQ(LoopParameter(piece), kEarlyThreshold) << "progress zero plus the offset";
    // The press takes a share and activation returns it within the one update, so the count is
    // back at 0.
    EXPECT_EQ(HeldRumbleCount(), 0u);
    s.pressed = 0;
    SwitchPiece::UpdateCycle(piece);
    EXPECT_EQ(s.currentAnimation, anim::kClosedLoop);
  }
}

TEST_F(SwitchPieceTest, TheLatchClearsWhileTheSwitchIsNotFullyPressed) {
  const u32 piece = Latch(0);
  LatchSwitchPiece& l = LatchSwitchPiece::At(piece);
  l.latch = 1;
  // The cycle doesn't clear fullyPressed, so the value set here is still there when the latch is
  // checked after it.
  l.base.fullyPressed = 1;
  LatchSwitchPiece::Update(piece);
  EXPECT_EQ(l.latch, 1) << "fully pressed: the latch stays";
  l.base.fullyPressed = 0;
  LatchSwitchPiece::Update(piece);
  EXPECT_EQ(l.latch, 0);
}

}  // namespace
