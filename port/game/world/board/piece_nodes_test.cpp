/*
 * Checks what the update, transform and destroy slots of the board's piece classes do to models,
 * child lists, links, timers and sounds. Tables of rows let one test body cover several classes: a
 * row constructs its piece, the body sets the fields that matter, calls a slot through the class
 * table or an Update directly, and reads the outcome from the piece, the call log or a recorder.
 * The fixture sets the frame value and the turn step, and the expected headings and timers follow
 * from them. Helpers push children and models onto a piece, so a test knows what its lists hold.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "port/game/render/components/object_sounds.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/board_test_support.h"
#include "testing/recording_class.h"

namespace {

using board_test::BoardTest;
using orv::testing::RecordedCall;
using orv::testing::RecordingClass;

// The timer rows below count in this unit: a period of 0.6 lasts into the third update, since two
// frames take off only 0.5.
constexpr float kFrame = 0.25f;

// Pieces built without a definition list, so they own no models but the
// ones a test gives them.
class PieceNodesTest : public BoardTest {
 protected:
  // The base setup comes first, because the constants and the recorder are placed in what it
  // prepares.
  void SetUp() override {
    BoardTest::SetUp();
    GetFrameStep().frameValue = kFrame;
    // 0.75 has an exact binary form, so sums such as three steps = 2.25 can be compared with
    // EXPECT_EQ.
    board_constants::TurnStep() = 0.75f;
    board_constants::TrackValueDivisor() = 0.5f;
    // The neutral rotation callers pass, unlike any piece's.
    for (u32 i = 0; i < 4; ++i) {
      // Writes the quaternion (0, 0, 0, 1), one float every four bytes.
      image_.FloatAt(kIdentityRotation + 4 * i, i == 3 ? 1.0f : 0.0f);
    }
    children_ = std::make_unique<RecordingClass>(image_);
  }
  // The recorder was built over the image, so it goes before the base class tears down.
  void TearDown() override {
    children_.reset();
    BoardTest::TearDown();
  }

  // Offsets stand in for member names, so that one loop body can reach the same part of unrelated
  // piece classes by adding them to the piece's address.
  struct Kind {
    const char* name;
    u32 size;
    u32 second;  // offset of the second model, 0 for none
    u32 own;     // offset of the child lists, 0 for none
    std::function<void(u32 piece, u32 board)> construct;
  };
  // The latch switch and the timed turning piece take their offsets from SwitchPiece and
  // TurningPiece, which holds as long as that base part sits at the start of their blocks.
  static std::vector<Kind> NodeOwners() {
    return {
        {"controller", ControllerPiece::kSize, offsetof(ControllerPiece, markerModel),
         offsetof(ControllerPiece, ownModels), [](u32 p, u32 b) { ControllerPiece::Construct(p, b, 0); }},
        {"switch", SwitchPiece::kSize, offsetof(SwitchPiece, switchModel), offsetof(SwitchPiece, ownModels),
         [](u32 p, u32 b) { SwitchPiece::Construct(p, b, 0, 6); }},
        {"latch switch", LatchSwitchPiece::kSize, offsetof(SwitchPiece, switchModel), offsetof(SwitchPiece, ownModels),
         [](u32 p, u32 b) { LatchSwitchPiece::Construct(p, b, 0, 15); }},
        {"turning", TurningPiece::kSize, offsetof(TurningPiece, markerModel), offsetof(TurningPiece, ownModels),
         [](u32 p, u32 b) { TurningPiece::Construct(p, b, 0); }},
        {"timed turning", TimedTurningPiece::kSize, offsetof(TurningPiece, markerModel),
         offsetof(TurningPiece, ownModels), [](u32 p, u32 b) { TimedTurningPiece::Construct(p, b, 0); }},
    };
  }
  u32 Make(const Kind& kind) {
    const u32 piece = Block(kind.size);
    kind.construct(piece, board_);
    return piece;
  }
  // A child node that records what it is given, at the head of the lists.
  u32 AddRecordingChild(u32 lists) {
    // The object carries the recorder's class table, so a virtual call on it is noted instead of
    // running a real node.
    const u32 child = image_.Object(children_->table(), 64);
    // Offset 40 is the child's next link. The old head has to be saved there before the head is
    // overwritten, or the rest of the list would be lost.
    Store<u32>(child + 40, Load<u32>(lists));
    Store<u32>(lists, child);
    return child;
  }
  // A model of the piece's own, at the head of the lists: a bare one, with
  // no render instance to release.
  u32 AddOwnModel(u32 lists) {
    // Taken from the allocator rather than reserved in the image, so that destroying the piece can
    // free it and UsedBlocks shows the difference.
    const u32 model = AllocateMemory(sizeof(ModelObject));
    ModelObject::Construct(model, 0);
    ModelObject::At(model).next = Load<u32>(lists);
    Store<u32>(lists, model);
    return model;
  }

  std::unique_ptr<RecordingClass> children_;
};

// Each class runs twice, with and without a model of its own. The second model follows only when
// the first exists, while the child nodes get the vector in both passes.
TEST_F(PieceNodesTest, TheSecondModelStandsAtTheModelsPlaceWithoutTurningAndChildrenTakeTheVector) {
  const u32 vector = image_.Floats({0.5f, 0.5f, 0.5f, 0.5f});
  for (const Kind& kind : NodeOwners()) {
    for (bool with_model : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (with_model ? "" : ", no piece model"));
      const u32 piece = Make(kind);
      BoardPiece& p = BoardPiece::At(piece);
      p.position = GuestVector4{1.0f, 2.0f, 3.0f, 1.0f};
      // A unit quaternion (0.36 + 0.64 = 1) that differs from the neutral one in z and w, so the
      // checks can tell which of the two reached the second model.
      p.rotation = GuestVector4{0.0f, 0.0f, 0.6f, 0.8f};
      const u32 model = with_model ? Model({}, false) : 0;
      p.model = model;
      const u32 second = Model({}, false);
      // Nine matches no coordinate of the piece, so an untouched second model is told apart from a
      // moved one.
      ModelObject::At(second).position = GuestVector4{9.0f, 9.0f, 9.0f, 1.0f};
      Store<u32>(piece + kind.second, second);
      const u32 child = AddRecordingChild(piece + kind.own);
      // One recorder serves all the passes. Without the clear, the count of one below would
      // include calls from earlier passes.
      children_->Clear();

      // Going through the class table runs the transform that the class itself installed.
      GuestVirtualCall<void>(piece, piece_slot::kTransform, vector);

      const ModelObject& s = ModelObject::At(second);
      if (with_model) {
        EXPECT_EQ(ModelObject::At(model).position.y, 2.0f);
        EXPECT_EQ(ModelObject::At(model).rotation.z, 0.6f);
        EXPECT_EQ(s.position.x, 1.0f) << "at the model's position";
        EXPECT_EQ(s.position.z, 3.0f);
        EXPECT_EQ(s.rotation.z, 0.0f) << "the neutral rotation, not the piece's";
        EXPECT_EQ(s.rotation.w, 1.0f);
        EXPECT_EQ(s.previousPosition.x, 1.0f) << "snapped";
      } else {
        EXPECT_EQ(s.position.x, 9.0f) << "no piece model moves no second model";
      }
      // Slot 4 is the one that takes the vector; other calls a child may get are left out of the
      // count.
      const std::vector<RecordedCall> calls = children_->CallsTo(4);
      ASSERT_EQ(calls.size(), 1u) << "the child nodes receive the vector either way";
      EXPECT_EQ(calls[0].object, child);
      // The same address is expected, not a copy of the four floats.
      EXPECT_EQ(calls[0].r[1], vector);
    }
  }
}

// The per-frame slot of each class: every one runs the eased turn; the
// node owners also update their child lists.
TEST_F(PieceNodesTest, EveryPerFrameUpdateTurnsAndTheNodeOwnersUpdateTheirLists) {
  struct Row {
    const char* name;
    u32 size;
    std::function<void(u32 piece, u32 board)> construct;
    bool updates_lists;
  };
  // The timed turning piece has child lists and passes the transform on to them, yet its row
  // expects no list update from the per-frame slot.
  const Row rows[] = {
      {"controller", ControllerPiece::kSize, [](u32 p, u32 b) { ControllerPiece::Construct(p, b, 0); }, true},
      {"switch", SwitchPiece::kSize, [](u32 p, u32 b) { SwitchPiece::Construct(p, b, 0, 4); }, true},
      {"latch switch", LatchSwitchPiece::kSize, [](u32 p, u32 b) { LatchSwitchPiece::Construct(p, b, 0, 13); }, true},
      {"turning", TurningPiece::kSize, [](u32 p, u32 b) { TurningPiece::Construct(p, b, 0); }, true},
      {"timed turning", TimedTurningPiece::kSize, [](u32 p, u32 b) { TimedTurningPiece::Construct(p, b, 0); }, false},
      {"decoration", DecorationPiece::kSize, [](u32 p, u32 b) { DecorationPiece::Construct(p, b); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 piece = Block(row.size);
    row.construct(piece, board_);
    BoardPiece& p = BoardPiece::At(piece);
    if (p.kind == PieceKind::kController) {
      // The constructor leaves the links to the board's link step: none here.
      for (be<u32>& linked : ControllerPiece::At(piece).linkedPieces) {
        // Zero means no link. The update writes to the pieces named here, so a leftover word would
        // be taken for a piece's address.
        linked = 0;
      }
    }
    // The turn runs from 0 to 1, and the heading must end strictly between them: a piece that
    // stood still or jumped to its target would fail.
    p.heading = 0.0f;
    p.targetHeading = 1.0f;
    p.turning = 1;
    // Drops whatever construction logged, so the count below belongs to the one update.
    ClearCalls();
    GuestVirtualCall<void>(piece, piece_slot::kUpdate);
    EXPECT_GT(p.heading, 0.0f) << "the turn stepped";
    EXPECT_LT(p.heading, 1.0f);
    EXPECT_EQ(Only({"ObjectChain::UpdateEnabled"}).size(), row.updates_lists ? 1u : 0u);
  }
}

// Traces the hold over two frames: flag 1 gives active 1 and flag 0, then flag 0 gives active 0.
// The update uses the flag up, so a link stays on only while something sets the flag again each
// frame.
TEST_F(PieceNodesTest, AHeldLinkSurvivesExactlyOneUpdate) {
  const u32 controller = Block(ControllerPiece::kSize);
  ControllerPiece::Construct(controller, board_, 0);
  ControllerPiece& c = ControllerPiece::At(controller);
  const u32 a = Block(BoardPiece::kSize);
  const u32 b = Block(BoardPiece::kSize);
  BoardPiece::Construct(a, board_);
  BoardPiece::Construct(b, board_);
  // Entries 0 and 2 are filled and 1 is empty, so the update has to step over a gap and go on to
  // the later link.
  c.linkedPieces[0] = a;
  c.linkedPieces[2] = b;
  c.linkedPieces[1] = 0;
  c.linkedPieces[3] = 0;

  c.linkFlag = 1;
  ControllerPiece::Update(controller);
  EXPECT_EQ(BoardPiece::At(a).active, 1) << "a beam held the links this frame";
  EXPECT_EQ(BoardPiece::At(b).active, 1);
  EXPECT_EQ(c.linkFlag, 0);

  ControllerPiece::Update(controller);
  EXPECT_EQ(BoardPiece::At(a).active, 0) << "a frame without a catch switches the links off";
  EXPECT_EQ(BoardPiece::At(b).active, 0);

  // Without links only the hold is cleared.
  const u32 lone = Block(ControllerPiece::kSize);
  ControllerPiece::Construct(lone, board_, 0);
  for (be<u32>& link : ControllerPiece::At(lone).linkedPieces) {
    link = 0;
  }
  ControllerPiece::At(lone).linkFlag = 1;
  ControllerPiece::Update(lone);
  EXPECT_EQ(ControllerPiece::At(lone).linkFlag, 0);
}

// The timer counts down by the frame value and queues at most one turn step per update, however
// many periods fit into the frame.
TEST_F(PieceNodesTest, ATimedPieceStepsOncePerFrameAtMostAndItsStepsAddUp) {
  struct Row {
    const char* name;
    float period;
    int updates;
    float target;  // after the updates
    u32 sounds;
  };
  // With 0.001, each 0.25 frame spans 250 periods but still gives one step, so three updates reach
  // 3 * 0.75 = 2.25. With 0.6 the timer goes 0.35, 0.1, then below zero, so only the third update
  // steps.
  const Row rows[] = {
      {"a period shorter than a frame: one step per update", 0.001f, 3, 2.25f, 3},
      {"a period of two and a half frames: the third update steps", 0.6f, 3, 0.75f, 1},
      {"the same period: two updates do not step", 0.6f, 2, 0.0f, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 piece = Block(TimedTurningPiece::kSize);
    TimedTurningPiece::Construct(piece, board_, 0);
    TimedTurningPiece& t = TimedTurningPiece::At(piece);
    t.timer = row.period;
    t.interval = row.period;
    BoardPiece::SetHeading(piece, 0.0f);
    // The row without a step expects the target to be still zero, so it has to start there
    // whatever construction left.
    BoardPiece::At(piece).targetHeading = 0.0f;
    const u32 marker = Model({}, false);
    // Only the shown bit is set, so a snap bit found afterwards must come from the update.
    ModelObject::At(marker).flags = model_flag::kShown;
    t.base.markerModel = marker;
    for (int i = 0; i < row.updates; ++i) {
      TimedTurningPiece::Update(piece);
    }
    EXPECT_EQ(BoardPiece::At(piece).targetHeading, row.target) << "steps queued onto the running target";
    EXPECT_EQ(BoardPiece::At(piece).turning, row.sounds != 0 ? 1 : 0);
    EXPECT_EQ(sounds_->Starts(18, piece), row.sounds) << "one channel-18 sound per step";
    // Both bits are masked and compared at once: shown must be cleared and snap pending set, even
    // in the row where no step happens.
    EXPECT_EQ(ModelObject::At(marker).flags & (model_flag::kShown | model_flag::kSnapPending), model_flag::kSnapPending)
        << "the marker is kept hidden";
    if (row.sounds != 0) {
      // The full period is expected, so the overshoot of the last frame (about 0.15 in the 0.6
      // row) is not carried into the next one.
      EXPECT_EQ(t.timer, row.period) << "the timer reloads";
    }
  }
}

// The comparison is strict, and it is made only while the finishing byte is set.
TEST_F(PieceNodesTest, ADecorationIsFinishedOncePastTheFinishFractionOfItsTrack) {
  struct Row {
    const char* name;
    u8 finishing;
    bool animator;
    float time;
    float fraction;
    u8 finished;
  };
  const Row rows[] = {
      {"not finishing: the track is not watched", 0, true, 0.95f, 0.9f, 0},
      {"past the fraction", 1, true, 0.95f, 0.9f, 1},
      {"at the fraction exactly", 1, true, 0.9f, 0.9f, 0},
      {"no track component: zero against the fraction of zero", 1, false, 0.0f, 0.9f, 0},
  };
  // With a length of one, a track time and a fraction of the track are the same number, so 0.95 is
  // past 0.9 and 0.9 is not.
  animator_->SetLength(1.0f);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    board_constants::FinishFraction() = row.fraction;
    animator_->SetTime(row.time);
    const u32 piece = Block(DecorationPiece::kSize);
    DecorationPiece::Construct(piece, board_);
    // The second argument decides whether the model gets a track component; without one, time and
    // length both count as zero, and zero is not past zero.
    BoardPiece::At(piece).model = Model({}, row.animator);
    DecorationPiece::At(piece).finishing = row.finishing;
    DecorationPiece::Update(piece);
    EXPECT_EQ(DecorationPiece::At(piece).finished, row.finished);
  }
}

TEST_F(PieceNodesTest, DestroyingAPieceFreesItsOwnModelsAndTheBlockOnlyWithTheFlag) {
  for (const Kind& kind : NodeOwners()) {
    for (u32 own_models : {0u, 2u}) {
      SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(own_models) + " own models");
      // Taken before the piece is made, so a piece left alone counts as one block more.
      const u32 before = UsedBlocks();
      const u32 piece = Make(kind);
      for (u32 i = 0; i < own_models; ++i) {
        AddOwnModel(piece + kind.own);
      }
      // Flag 0 runs the destructor only. With two own models the count must fall back to the
      // piece's single block, and the piece's address is the answer.
      EXPECT_EQ(GuestVirtualCall<u32>(piece, piece_slot::kDestroy, 0u), piece);
      EXPECT_EQ(UsedBlocks(), before + 1) << "the models are freed, the piece is not";
      EXPECT_EQ(BoardPiece::At(piece).classTable, piece_class::Base()) << "ends as a base piece";
      // Covers the three list heads, at +0, +4 and +8; a stale head would lead to freed models.
      for (u32 w = 0; w < 12; w += 4) {
        EXPECT_EQ(Load<u32>(piece + kind.own + w), 0u) << "list head +" << w;
      }
      // The block is still allocated after flag 0, so the piece is built in it again. A new block
      // here would leave the first one in the count.
      kind.construct(piece, board_);
      AddOwnModel(piece + kind.own);
      EXPECT_EQ(GuestVirtualCall<u32>(piece, piece_slot::kDestroy, 1u), piece);
      EXPECT_EQ(UsedBlocks(), before) << "with the flag the piece goes too";
    }
  }
}

TEST_F(PieceNodesTest, ADestroyedSwitchStopsOnlyItsOwnLoopingSound) {
  const u32 first = Block(SwitchPiece::kSize);
  const u32 second = Block(SwitchPiece::kSize);
  // Constructing a switch already starts its loop on channel 19, which is why only the controller
  // needs PlaySound.
  SwitchPiece::Construct(first, board_, 0, 4);
  SwitchPiece::Construct(second, board_, 0, 5);
  const u32 controller = Block(ControllerPiece::kSize);
  ControllerPiece::Construct(controller, board_, 0);
  BoardPiece::PlaySound(controller, 19);
  // Guards the check after the destroy, which would pass without meaning if the loop had not been
  // running.
  ASSERT_TRUE(sounds_->Holds(19, first));

  GuestVirtualCall<u32>(first, piece_slot::kDestroy, 1u);
  EXPECT_FALSE(sounds_->Holds(19, first));
  EXPECT_TRUE(sounds_->Holds(19, second)) << "the other switch's loop";

  GuestVirtualCall<u32>(controller, piece_slot::kDestroy, 1u);
  EXPECT_TRUE(sounds_->Holds(19, controller)) << "only the switch stops a sound";
}

}  // namespace
