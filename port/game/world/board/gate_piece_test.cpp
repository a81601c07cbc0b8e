/*
 * Drives the gate piece through its static methods against a scripted animator, recorded sounds
 * and a clock the tests set by hand. A typical test builds a gate, requests an opening, sets the
 * animator's time and busy state, runs updates as frames, then checks the recorded plays, the
 * flags and the sound parameter. Since the animator's time comes from the test, each step of the
 * wind-back can be checked with exact numbers. Records are cleared between steps where a later
 * check counts or indexes them.
 */
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "port/game/core/random/random.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/board_test_support.h"

namespace {

using board_test::BoardTest;
using orv::testing::ScriptedAnimator;
namespace anim = board_animation;

constexpr u32 kOpeningCues[3] = {0xFAD84C88, 0x6908DBB9, 0x420E094F};
constexpr u32 kOpenCue = 0x32E2990B;
constexpr u32 kFinishingCue = 0x86A1366A;

class GatePieceTest : public BoardTest {
 protected:
  // With these scales at one and the level base at zero, the movement parameter is simply time
  // divided by length, and the wind-back rate is minus the length.
  void SetUp() override {
    BoardTest::SetUp();
    board_constants::RateScale() = 1.0f;
    board_constants::LevelScale() = 1.0f;
    board_constants::LevelBase() = 0.0f;
    board_constants::GateClosingTime() = 1.0f;
  }
  // Construct takes no model, so it is stored afterwards; passing 0 makes a gate without one.
  u32 Gate(u32 model) {
    const u32 gate = Block(GatePiece::kSize);
    GatePiece::Construct(gate, board_);
    BoardPiece::At(gate).model = model;
    return gate;
  }
  u32 Animator(u32 model) const { return ModelObject::At(model).animator(); }
  bool Moving(u32 gate) const { return sounds_->Holds(12, gate); }
  f32 MovementParameter(u32 gate) const { return sounds_->LastParameter(12, gate); }
};

// Follows one push over three updates: taken, on its way, at rest. The length of 2 and amount of
// 0.25 put the gate at 0.5 first.
TEST_F(GatePieceTest, APushWindsBackFromWhereItLeftTheGateAndRestsAtTimeZero) {
  const u32 model = Model({});
  const u32 gate = Gate(model);
  animator_->SetLength(2.0f);

  GatePiece::RequestOpen(gate, 0.25f);
  ASSERT_EQ(animator_->plays().size(), 1u);
  EXPECT_EQ(animator_->plays()[0].animation, anim::kDefault);
  EXPECT_EQ(animator_->plays()[0].repeat, 0);
  EXPECT_FLOAT_EQ(ScriptedAnimator::EntryPosition(Animator(model)), 0.5f) << "length x amount from time 0";
  EXPECT_EQ(GatePiece::At(gate).requested, 1);
  EXPECT_TRUE(Moving(gate));

  // Frame 1: the push is taken; the gate winds back.
  animator_->SetTime(0.5f);
  animator_->SetBusy(true);
  // The second value must differ from the time, or the start offset would be zero whichever way it
  // was formed: 0.75 - 0.5 gives the 0.25 expected below.
  ScriptedAnimator::SetEntrySecondValue(Animator(model), 0.75f);
  // Drops the play made by RequestOpen, so that entry 0 is the wind-back.
  animator_->ClearPlays();
  GatePiece::Update(gate);
  EXPECT_EQ(GatePiece::At(gate).requested, 0);
  EXPECT_EQ(GatePiece::At(gate).pushActive, 1);
  ASSERT_EQ(animator_->plays().size(), 1u);
  const ScriptedAnimator::Play back = animator_->plays()[0];
  EXPECT_EQ(back.animation, anim::kDefault);
  EXPECT_FLOAT_EQ(back.rate, -2.0f) << "minus length x rate scale / closing time";
  EXPECT_FLOAT_EQ(back.start, 0.25f) << "v - t";
  EXPECT_FLOAT_EQ(MovementParameter(gate), 0.25f) << "the progress follows the time";

  // Frame 2: still on its way.
  animator_->SetTime(0.3f);
  animator_->ClearPlays();
  GatePiece::Update(gate);
  EXPECT_TRUE(animator_->plays().empty());
  EXPECT_FLOAT_EQ(MovementParameter(gate), 0.15f);

  // Frame 3: at time zero the closed loop comes back.
  animator_->SetTime(0.0f);
  GatePiece::Update(gate);
  EXPECT_EQ(GatePiece::At(gate).pushActive, 0);
  EXPECT_FALSE(Moving(gate)) << "the movement sound stops";
  ASSERT_EQ(animator_->plays().size(), 1u);
  EXPECT_EQ(animator_->plays()[0].animation, anim::kClosedLoop);
  EXPECT_EQ(animator_->plays()[0].repeat, anim::kForever);
  EXPECT_EQ(animator_->plays()[0].rate, kEarlyThreshold) << "the closed-loop rate";
}

// The three rows reach 0.5 + 0.5 = 1.0, 1.5 + 1.0 = 2.5 cut to 2.0, and 0.5 - 2.0 = -1.5 raised to
// 0.
TEST_F(GatePieceTest, PushesClampAtTheLengthAndAtZero) {
  struct Row {
    const char* name;
    f32 time;
    f32 amount;
    f32 expected;
  };
  const Row rows[] = {
      {"within the animation", 0.5f, 0.25f, 1.0f},
      {"past the end stops at the length", 1.5f, 0.5f, 2.0f},
      {"a negative amount stops at zero", 0.5f, -1.0f, 0.0f},
  };
  for (const Row& row : rows) {
    const u32 model = Model({});
    const u32 gate = Gate(model);
    animator_->SetLength(2.0f);
    animator_->SetTime(row.time);
    // Busy must be set before the request; an idle animator would restart the default animation
    // and raise the request byte, which the last check expects to be clear.
    animator_->SetBusy(true);
    GatePiece::RequestOpen(gate, row.amount);
    EXPECT_FLOAT_EQ(ScriptedAnimator::EntryPosition(Animator(model)), row.expected) << row.name;
    EXPECT_EQ(GatePiece::At(gate).requested, 0) << row.name << ": a busy animator is pushed, not restarted";
  }
}

TEST_F(GatePieceTest, InBeamModeTheTrackValueIsSetEveryFrameFromTheContact) {
  const u32 model = Model({});
  const u32 gate = Gate(model);
  GatePiece& g = GatePiece::At(gate);
  animator_->SetLength(2.0f);
  animator_->SetTime(0.5f);
  animator_->SetBusy(true);
  // The flags are set by hand, as RequestOpen would leave the request byte clear on a busy
  // animator.
  g.base.active = 1;
  g.requested = 1;
  g.divisor = 0.5f;
  // The contacts give 12, 4 and 0. Falling values show that each update replaces the track value
  // instead of adding to it.
  for (const f32 contact : {3.0f, 1.0f, 0.0f}) {
    g.contact = contact;
    GatePiece::Update(gate);
    EXPECT_FLOAT_EQ(ScriptedAnimator::EntryValue(Animator(model)), 2.0f * 1.0f / 0.5f * contact)
        << "contact " << contact;
    EXPECT_EQ(g.requested, 1) << "beam mode keeps the request";
  }
  EXPECT_TRUE(animator_->plays().empty()) << "no wind-back in beam mode";
}

TEST_F(GatePieceTest, CancelAnswersOneWhileRequestedAndIdleAndZeroOnceFinished) {
  // The finishing animation is needed here: without it Finish would leave the gate unfinished and
  // the last part would prove nothing.
  const u32 model = Model({anim::kFinishing});
  const u32 gate = Gate(model);
  EXPECT_EQ(GatePiece::Cancel(gate), 0u) << "nothing requested";
  // The request comes while the animator is idle, since a busy one would not set the request byte
  // and the next zero would have another cause.
  GatePiece::RequestOpen(gate, 0.1f);
  animator_->SetBusy(true);
  EXPECT_EQ(GatePiece::Cancel(gate), 0u) << "still opening";
  animator_->SetBusy(false);
  EXPECT_EQ(GatePiece::Cancel(gate), 1u);
  EXPECT_FALSE(Moving(gate));
  EXPECT_TRUE(sounds_->Holds(13, gate)) << "the completion sound";
  EXPECT_EQ(GatePiece::Cancel(gate), 1u) << "the request byte stays set";
  EXPECT_EQ(sounds_->Starts(13, gate), 1u) << "played once";
  GatePiece::Finish(gate);
  // The request byte is still set and the animator idle, so only the finished flag can turn this
  // answer to zero.
  EXPECT_EQ(GatePiece::Cancel(gate), 0u) << "finished";
  animator_->ClearPlays();
  GatePiece::RequestOpen(gate, 0.5f);
  GatePiece::Update(gate);
  EXPECT_TRUE(animator_->plays().empty()) << "a finished gate takes no pushes and no updates";
}

TEST_F(GatePieceTest, FinishPlaysTheFinishingAnimationOnlyWhenTheModelHasIt) {
  struct Row {
    const char* name;
    bool has_finishing;
    bool clock_elapsed;
  };
  const Row rows[] = {
      {"no finishing animation", false, true},
      {"finishing, clock running", true, false},
      {"finishing, clock elapsed", true, true},
  };
  for (const Row& row : rows) {
    // Both models hold an unrelated id, so the first row is refused because the finishing id is
    // absent, not because the list is empty.
    const u32 model = row.has_finishing ? Model({0x11111111, anim::kFinishing}) : Model({0x11111111});
    const u32 gate = Gate(model);
    // Started by hand so that there is a movement sound for Finish to stop.
    BoardPiece::PlaySound(gate, 12);
    SetClockElapsed(row.clock_elapsed);
    // The records are reset after the setup, so what is counted below comes from Finish alone.
    animator_->ClearPlays();
    ClearCalls();
    pads_->Mark();
    EXPECT_EQ(GatePiece::Finish(gate), 1u) << row.name;
    EXPECT_FALSE(Moving(gate)) << row.name << ": channel 12 stops in every case";
    EXPECT_EQ(GatePiece::At(gate).finished, row.has_finishing ? 1 : 0) << row.name;
    EXPECT_EQ(pads_->TouchOf(0, 2),
              row.has_finishing ? pad_rig_test::PadRig::kRebound : pad_rig_test::PadRig::kUntouched)
        << row.name;
    if (row.has_finishing) {
      EXPECT_EQ(pads_->Bound(0, 2), pads_->Records(2)) << row.name;
    }
    ASSERT_EQ(animator_->plays().size(), row.has_finishing ? 1u : 0u) << row.name;
    if (row.has_finishing) {
      EXPECT_EQ(animator_->plays()[0].animation, anim::kFinishing);
      EXPECT_EQ(animator_->plays()[0].rate, 1.0f);
      EXPECT_EQ(animator_->plays()[0].repeat, 0);
    }
    // The cue needs both the animation and an elapsed clock, whereas the play, the vibration
    // binding and the finished flag depend on the animation only.
    EXPECT_EQ(TakeCue(), row.has_finishing && row.clock_elapsed ? kFinishingCue : kNoHandle) << row.name;
    GatePiece::Finish(gate);
    EXPECT_EQ(animator_->plays().size(), row.has_finishing ? 1u : 0u) << row.name << ": finished once";
  }
}

// The reference generator starts from the same seed as the game's, so its first number modulo 3
// names the expected cue.
TEST_F(GatePieceTest, TheFirstPushModeCueIsTheGeneratorsDrawModThreeOnceTheClockHasElapsed) {
  for (const u32 seed : {5489u, 1u, 77u, 20261220u}) {
    RandomSeed(seed);
    std::mt19937 reference(seed);
    const u32 gate = Gate(Model({}));
    // Time zero does not end the push here, because the pending request is handled before the rest
    // test.
    animator_->SetTime(0.0f);
    SetClockElapsed(true);
    GatePiece::RequestOpen(gate, 0.5f);
    GatePiece::Update(gate);
    EXPECT_EQ(TakeCue(), kOpeningCues[reference() % 3]) << "seed " << seed << ": the cue restarts the clock";

    // The first cue restarted the clock, so it has to be marked as elapsed again before a second
    // cue can play.
    SetClockElapsed(true);
    // At time zero this update would bring the gate to rest and clear pushActive, and no cue would
    // follow.
    animator_->SetTime(0.5f);  // still away from the closed pose
    GatePiece::Update(gate);
    EXPECT_EQ(TakeCue(), kOpenCue) << "seed " << seed << ": the cue of an active push-mode opening";
  }
  // Reseeding makes the generator's next number known. If the update had drawn one, the comparison
  // at the end would be off by one number.
  RandomSeed(5489);
  const u32 gate = Gate(Model({}));
  SetClockElapsed(false);
  GatePiece::RequestOpen(gate, 0.5f);
  GatePiece::Update(gate);
  EXPECT_EQ(TakeCue(), kNoHandle) << "the clock has not elapsed";
  EXPECT_EQ(GatePiece::At(gate).pushActive, 1) << "the wind-back still starts";
  std::mt19937 reference(5489);
  EXPECT_EQ(RandomNext(), reference()) << "no number was drawn";
}

// Both cases take the push in the first update and rest in the second, since a missing animator
// counts as arrived.
TEST_F(GatePieceTest, AGateWithoutAModelOrAnAnimatorRunsEveryPath) {
  for (const bool has_model : {false, true}) {
    const u32 model = has_model ? Model({anim::kFinishing}, false) : 0u;
    const u32 gate = Gate(model);
    const char* name = has_model ? "model without animator" : "no model";
    GatePiece::RequestOpen(gate, 0.5f);
    EXPECT_EQ(GatePiece::At(gate).requested, 1) << name;
    EXPECT_TRUE(Moving(gate)) << name;
    GatePiece::Update(gate);
    EXPECT_EQ(GatePiece::At(gate).pushActive, 1) << name;
    EXPECT_EQ(MovementParameter(gate), 0.0f) << name << ": the progress is zero";
    GatePiece::Update(gate);
    EXPECT_EQ(GatePiece::At(gate).pushActive, 0) << name << ": back at rest";
    EXPECT_FALSE(Moving(gate)) << name;

    GatePiece::At(gate).base.active = 1;
    GatePiece::At(gate).requested = 1;
    // Coming to rest stopped the movement sound, so it is started again before the beam-mode
    // update.
    BoardPiece::PlaySound(gate, 12);
    GatePiece::Update(gate);
    EXPECT_EQ(MovementParameter(gate), 0.0f) << name << ": beam mode sets the level base";
    EXPECT_EQ(GatePiece::Cancel(gate), 1u) << name << ": no animator counts as idle";

    EXPECT_EQ(GatePiece::Finish(gate), 1u) << name;
    // Finishing looks in the model's resource and not at the animator, so the model without an
    // animator is finished, while the gate without a model never is.
    EXPECT_EQ(GatePiece::At(gate).finished, has_model ? 1 : 0) << name;
  }
}

}  // namespace
