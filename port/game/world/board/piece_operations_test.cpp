/*
 * Checks the short piece operations on blocks in the memory image: queued turn steps, the latch's
 * tally claim, each class's pre-update reset, the held rumble, the beam's frame copy and the
 * end-effect records. Most tests fill fields with telling values, run one operation and check both
 * what changed and what had to stay. The resets are reached through the class table, the other
 * operations by direct calls. The record tests build on a second fixture, which links records by
 * hand and gives them models that note their calls.
 */
#include <gtest/gtest.h>

#include <functional>

#include "port/game/world/board/animated_model_list.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/board_test_support.h"
#include "testing/recording_class.h"

namespace {

using board_test::BoardTest;
using orv::testing::RecordedCall;
using orv::testing::RecordingClass;

// Fixes the turn step after the base setup, so the expected headings can be worked out by hand.
class PieceOperationsTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_constants::TurnStep() = 0.75f;
  }
};

// Both requests are compared exactly, as 0.5, 0.75 and their sums have exact binary forms.
TEST_F(PieceOperationsTest, AQueuedTurnStepAddsToTheRunningTarget) {
  const u32 piece = Block(BoardPiece::kSize);
  BoardPiece::Construct(piece, board_);
  BoardPiece& p = BoardPiece::At(piece);
  p.heading = 0.5f;

  // No turn is running yet, so the step starts from the heading: 0.5 + 0.75.
  EXPECT_EQ(BoardPiece::QueueTurnStep(piece), 1.25f);
  EXPECT_EQ(p.targetHeading, 1.25f);
  EXPECT_EQ(p.turning, 1);
  EXPECT_EQ(p.lastTurnStep, 0.5f) << "+60 takes the heading at the request";

  // The turn has gone part of the way when the second request comes.
  p.heading = 0.75f;
  // The running target of 1.25 is the base now, not the heading of 0.75, which would have given
  // 1.5.
  EXPECT_EQ(BoardPiece::QueueTurnStep(piece), 2.0f) << "two quick requests turn twice as far";
  EXPECT_EQ(p.targetHeading, 2.0f);
  EXPECT_EQ(p.lastTurnStep, 0.75f);
}

// The three refusals each break one condition and keep the other two, so each row points at a
// single check. The player 0 row shows that zero is not mistaken for no player.
TEST_F(PieceOperationsTest, ALatchClaimsItsTallyOncePerFullPressByAPlayersBeam) {
  struct Row {
    const char* name;
    s32 source;
    u8 fully_pressed;
    u8 latch;
    u32 answer;
  };
  const Row rows[] = {
      {"no player's beam reached it", -1, 1, 0, 0},  {"not fully pressed", 1, 0, 0, 0},
      {"already tallied in this press", 1, 1, 1, 0}, {"player 1, fully pressed", 1, 1, 0, 1},
      {"player 0, fully pressed", 0, 1, 0, 1},
  };
  const u32 out = image_.Reserve(4);
  for (const Row& row : rows) {
    // No constructor runs here: the claim reads only the three fields set below.
    const u32 piece = Block(LatchSwitchPiece::kSize);
    LatchSwitchPiece& l = LatchSwitchPiece::At(piece);
    l.tallySource = row.source;
    l.base.fullyPressed = row.fully_pressed;
    l.latch = row.latch;
    // 77 is no row's source, so a refused claim that still wrote to the out word would show.
    Store<s32>(out, 77);
    EXPECT_EQ(LatchSwitchPiece::ClaimTally(piece, out), row.answer) << row.name;
    EXPECT_EQ(Load<s32>(out), row.answer != 0 ? row.source : 77) << row.name << ": the out word";
    // A refusal must leave the latch as it was, both set and clear.
    EXPECT_EQ(l.latch, row.answer != 0 ? 1 : row.latch) << row.name << ": the latch";
  }
}

// The pre-update slot clears what the frame's beams set, and nothing else.
TEST_F(PieceOperationsTest, EachClassesPreUpdateClearsWhatTheBeamsSet) {
  // The dirty step also sets fields that the reset must leave alone, so check can catch a reset
  // that clears too much as well as one that clears too little.
  struct Row {
    const char* name;
    u32 size;
    std::function<void(u32)> construct;
    std::function<void(u32)> dirty;
    std::function<void(u32)> check;
  };
  const Row rows[] = {
      {"controller", ControllerPiece::kSize, [this](u32 p) { ControllerPiece::Construct(p, board_, 0); },
       [](u32 p) {
         ControllerPiece& c = ControllerPiece::At(p);
         c.caughtSides = 0xF;
         c.linkResetValue = 2;
         // Not cleared before the beams: ControllerPiece::Update uses this flag up itself.
         c.linkFlag = 1;
         c.byte173 = 1;
         c.markerState[0] = 1;
         c.markerState[1] = 1;
       },
       [](u32 p) {
         const ControllerPiece& c = ControllerPiece::At(p);
         EXPECT_EQ(c.caughtSides, 0u) << "no side caught";
         EXPECT_EQ(c.linkResetValue, 4u) << "no variant caught yet";
         EXPECT_EQ(c.byte173, 0);
         EXPECT_EQ(c.markerState[0], 0) << "the marker hold";
         EXPECT_EQ(c.linkFlag, 1) << "the link hold is the update's";
         EXPECT_EQ(c.markerState[1], 1) << "the shown byte stays";
       }},
      {"switch", SwitchPiece::kSize, [this](u32 p) { SwitchPiece::Construct(p, board_, 0, 5); },
       [](u32 p) {
         SwitchPiece& s = SwitchPiece::At(p);
         s.pressed = 1;
         s.fullyPressed = 1;
         // Set together with the two press bytes to show that only those two are cleared.
         s.pressUnderWay = 1;
         s.activated = 1;
       },
       [](u32 p) {
         const SwitchPiece& s = SwitchPiece::At(p);
         EXPECT_EQ(s.pressed, 0);
         EXPECT_EQ(s.fullyPressed, 0);
         EXPECT_EQ(s.activated, 1) << "the cycle deactivates";
         EXPECT_EQ(SwitchPiece::IsPressing(p), 1u) << "a press under way stays the cycle's";
       }},
      {"latch switch", LatchSwitchPiece::kSize, [this](u32 p) { LatchSwitchPiece::Construct(p, board_, 0, 14); },
       [](u32 p) {
         SwitchPiece::At(p).pressed = 1;
         SwitchPiece::At(p).fullyPressed = 1;
         // If the pre-update cleared this too, ClaimTally could answer again while the same press
         // is held.
         LatchSwitchPiece::At(p).latch = 1;
       },
       [](u32 p) {
         EXPECT_EQ(SwitchPiece::At(p).pressed, 0);
         EXPECT_EQ(SwitchPiece::At(p).fullyPressed, 0);
         EXPECT_EQ(LatchSwitchPiece::At(p).latch, 1) << "the latch is cleared by its own update";
       }},
      {"turning", TurningPiece::kSize, [this](u32 p) { TurningPiece::Construct(p, board_, 0); },
       [](u32 p) {
         TurningPiece::At(p).markerState[0] = 1;
         TurningPiece::At(p).markerState[1] = 1;
       },
       [](u32 p) {
         EXPECT_EQ(TurningPiece::At(p).markerState[0], 0) << "the hold byte";
         EXPECT_EQ(TurningPiece::At(p).markerState[1], 1);
       }},
      {"timed turning", TimedTurningPiece::kSize, [this](u32 p) { TimedTurningPiece::Construct(p, board_, 0); },
       [](u32 p) { TurningPiece::At(p).markerState[0] = 1; },
       [](u32 p) { EXPECT_EQ(TurningPiece::At(p).markerState[0], 0); }},
      {"gate", GatePiece::kSize, [this](u32 p) { GatePiece::Construct(p, board_); },
       [](u32 p) {
         GatePiece& g = GatePiece::At(p);
         g.base.active = 1;
         g.contact = 2.5f;
         // Expected to survive, unlike the active byte and the contact value.
         g.requested = 1;
       },
       [](u32 p) {
         const GatePiece& g = GatePiece::At(p);
         EXPECT_EQ(g.base.active, 0) << "back to push mode";
         EXPECT_EQ(g.contact, 0.0f);
         EXPECT_EQ(g.requested, 1) << "the request stays: a beam opens a gate once";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 piece = Block(row.size);
    row.construct(piece);
    row.dirty(piece);
    // Called through the slot, so the test also fails when a class table holds the wrong reset.
    GuestVirtualCall<void>(piece, piece_slot::kPreUpdate);
    row.check(piece);
  }
}

TEST_F(PieceOperationsTest, ForcingTheHeldRumbleStartsPatternThreeAndCountsOne) {
  // Starting from 5 tells setting from counting: an increment would give 6.
  HeldRumbleCount() = 5;
  PieceForceHeldRumble(0);
  EXPECT_EQ(HeldRumbleCount(), 1u);
  EXPECT_EQ(pads_->Bound(0, 3), pads_->Records(3));
}

// Sixteen different values, 0.5 to 15.5, show an element that is swapped or left out.
TEST_F(PieceOperationsTest, TheBeamFrameIsCopiedWhole) {
  // The block is left unconstructed, so the field after the matrix still holds the fill pattern
  // checked at the end.
  const u32 piece = Block(BeamPiece::kSize);
  const u32 matrix = image_.Reserve(64);
  std::vector<float> values;
  for (u32 i = 0; i < 16; ++i) {
    values.push_back(static_cast<float>(i) + 0.5f);
    Store<f32>(matrix + 4 * i, values.back());
  }
  BeamPiece::SetFrame(piece, matrix);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(BeamPiece::At(piece).frame[i], values[i]) << "element " << i;
  }
  EXPECT_EQ(BeamPiece::At(piece).pathBegin, 0xA5A5A5A5u) << "nothing past the frame";
}

// Records of the end-effect list whose models record their calls.
class AnimatedRecordTest : public PieceOperationsTest {
 protected:
  void SetUp() override {
    // The image and the constants must be ready before the recorder and the list are placed in the
    // image.
    PieceOperationsTest::SetUp();
    models_ = std::make_unique<RecordingClass>(image_);
    list_ = image_.Reserve(sizeof(AnimatedModelList));
    AnimatedModelList::Init(list_);
  }
  void TearDown() override {
    // The recorder refers to the image, so it is dropped before the base class tears down.
    models_.reset();
    PieceOperationsTest::TearDown();
  }
  // Reset goes first, because it would wipe the state and the model set after it. It also leaves
  // both links at zero, which ends the chain for the last record linked.
  u32 Record(s32 state) {
    const u32 record = image_.Reserve(AnimatedModelRecord::kSize);
    AnimatedModelRecord::Reset(record);
    AnimatedModelRecord::At(record).animated.state = state;
    AnimatedModelRecord::At(record).animated.model = image_.Object(models_->table(), 64);
    return record;
  }
  // Links the records from head to tail.
  void Link(std::initializer_list<u32> records) {
    u32 previous = 0;
    for (u32 r : records) {
      AnimatedModelRecord::At(r).previous() = previous;
      if (previous == 0) {
        AnimatedModelList::At(list_).head = r;
      } else {
        AnimatedModelRecord::At(previous).next() = r;
      }
      AnimatedModelList::At(list_).tail = r;
      previous = r;
    }
  }
  static u32 ModelOf(u32 record) { return AnimatedModelRecord::At(record).animated.model; }

  std::unique_ptr<RecordingClass> models_;
  u32 list_ = 0;
};

TEST_F(AnimatedRecordTest, TheTransformReachesStartedRecordsPendingFirst) {
  const u32 vector = image_.Floats({0.5f, 0.5f, 0.5f, 0.5f});
  AnimatedModelList::ApplyTransform(list_, vector);
  // With neither a pending record nor a head, the walk must end without a call.
  EXPECT_TRUE(models_->calls().empty()) << "an empty list";

  const u32 pending = Record(2);
  const u32 negative = Record(-1);
  const u32 stopped = Record(0);
  const u32 one = Record(1);
  const u32 first = Record(3);
  const u32 second = Record(2);
  const u32 modelless = Record(3);
  AnimatedModelRecord::At(modelless).animated.model = 0;
  // The records to be skipped stand between first and second, so a walk that stopped at one of
  // them would miss the last call.
  Link({first, negative, stopped, modelless, one, second});
  // Set on the list only and not linked, so its call can come from nowhere but the pending step.
  AnimatedModelList::At(list_).pending = pending;

  AnimatedModelList::ApplyTransform(list_, vector);
  ASSERT_EQ(models_->calls().size(), 3u) << "states 0, 1 and below are skipped, and so is a record without a model";
  // Pending comes before the chain, and the chain runs from head to tail.
  const u32 order[] = {pending, first, second};
  for (u32 i = 0; i < 3; ++i) {
    const RecordedCall& c = models_->calls()[i];
    EXPECT_EQ(c.object, ModelOf(order[i])) << "call " << i;
    EXPECT_EQ(c.slot, 4u) << "call " << i;
    // The first argument is passed as zero and the vector comes second, as the address the caller
    // gave.
    EXPECT_EQ(c.r[0], 0u) << "call " << i << ": no options";
    EXPECT_EQ(c.r[1], vector) << "call " << i << ": the vector unchanged";
  }

  models_->Clear();
  // State 1 is the highest one that does not count as started, so only first and second are left
  // to be called.
  AnimatedModelRecord::At(pending).animated.state = 1;
  AnimatedModelList::ApplyTransform(list_, vector);
  EXPECT_EQ(models_->calls().size(), 2u) << "a pending record not yet started";
}

TEST_F(AnimatedRecordTest, AResetRecordIsUnlinkedAndStoppedAndReleasingFreesItsModelOnce) {
  const u32 record = image_.Reserve(AnimatedModelRecord::kSize);
  // Fills the record with a pattern that is neither zero nor one of the reset values, so a field
  // that Reset missed is noticed.
  for (u32 b = 0; b < AnimatedModelRecord::kSize; b += 4) {
    Store<u32>(record + b, 0xA5A5A5A5);
  }
  AnimatedModelRecord::Reset(record);
  const AnimatedModelRecord& r = AnimatedModelRecord::At(record);
  // These two words are the next and previous links that Reset clears.
  EXPECT_EQ(r.animated.reserved0, 0u);
  EXPECT_EQ(r.animated.reserved1, 0u);
  EXPECT_EQ(r.animated.state, 0);
  EXPECT_EQ(r.animated.ownTransform, 1u);
  EXPECT_EQ(r.animated.animationId, 0xFFFFFFFFu);
  EXPECT_EQ(r.animated.model, 0u);
  EXPECT_EQ(r.mode, 0);
  // A byte beyond the reset fields keeps the pattern: Reset does not wipe the whole record.
  EXPECT_EQ(Load<u8>(record + 48), 0xA5) << "the rest is the record's own";

  // Releasing a record without a model must be harmless, as this one was just reset.
  AnimatedModelRecord::ReleaseModel(record);
  EXPECT_EQ(r.animated.model, 0u) << "no model: nothing to release";
  // Counted before the allocation, so equality at the end means exactly the model's block was
  // given back.
  const u32 before = UsedBlocks();
  const u32 model = AllocateMemory(sizeof(ModelObject));
  ModelObject::Construct(model, 0);
  AnimatedModelRecord::At(record).animated.model = model;
  AnimatedModelRecord::ReleaseModel(record);
  // The word has to be zero after the release; a leftover address would let a second release free
  // the same block again.
  EXPECT_EQ(r.animated.model, 0u);
  EXPECT_EQ(UsedBlocks(), before) << "the model's block is freed";
}

}  // namespace
