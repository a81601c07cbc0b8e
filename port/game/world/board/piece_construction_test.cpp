/*
 * Builds each kind of board piece in guest memory and checks the fields its constructor leaves,
 * the models it makes for itself, and the functions its class table leads to. One fixture prepares
 * tuning values and a small definition list, because the controller, switch and turning
 * constructors look up models and nodes in it. A second, plainer fixture serves the finish and
 * update tests of the prop and the decoration. Many checks go through the call log and the sound,
 * animator and pad doubles, so a test that counts calls clears or filters the log first.
 */
#include <gtest/gtest.h>

#include <functional>

#include "port/game/render/components/object_sounds.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/board_test_support.h"
#include "testing/definition_list_builder.h"
#include "testing/instance_group_double.h"

namespace {

using board_test::BoardTest;
using orv::testing::DefinitionListBuilder;
namespace anim = board_animation;

// These identifiers repeat constants that piece_construction.cpp keeps in an unnamed namespace, so
// a change there has to be made here too.
constexpr u32 kMarker = 0xA91BE183;
// In the order of kinds 4, 5 and 6.
constexpr u32 kSwitchModels[3] = {0x4334DFE3, 0x3A687B83, 0x2362E1C0};
constexpr u32 kSwitchNode = 0x35B6BD26;
constexpr u32 kTurningFirstNode = 0xCE0DA35B;
constexpr u32 kTurningSecondNode = 0xD9F1995F;

class PieceConstructionTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // The tuning values are set before a piece is built, because the constructors copy them into
    // the piece. The switch time and the turning period differ, so a mix-up of the two would show.
    board_constants::SwitchTime() = 0.75f;
    board_constants::TurningPeriod() = 3.5f;
    board_constants::InitialTurningAngle() = 0.0f;
    DefinitionListBuilder builder(AllocateMemory);
    // The rotation is left at the builder's default; the tests below expect ones on the diagonal
    // from it.
    const auto node = [](u32 name, u16 parent, std::array<float, 4> offset) {
      DefinitionListBuilder::Node n;
      n.name = name;
      n.parent = parent;
      n.offset = offset;
      return n;
    };
    // The marker and switch-model definitions need no nodes, as they are just instantiated and not
    // searched.
    builder.Add({kMarker, {}, {}});
    for (u32 id : kSwitchModels) {
      builder.Add({id, {}, {}});
    }
    // The kind-2 definition with the turning nodes, and kind 4's with the switch node.
    builder.Add({board_constants::PieceDefinitionHashes()[2],
                 {node(kTurningFirstNode, DefinitionListBuilder::kNoParent, {1.0f, 2.0f, 3.0f, 0.0f}),
                  node(kTurningSecondNode, 0, {4.0f, 5.0f, 6.0f, 0.0f})},
                 {}});
    // The switch node is given to kind 4 alone, which leaves kind 5 as the case where the lookup
    // finds nothing.
    builder.Add({board_constants::PieceDefinitionHashes()[4],
                 {node(kSwitchNode, DefinitionListBuilder::kNoParent, {7.0f, 8.0f, 9.0f, 0.0f})},
                 {}});
    definitions_ = builder.Build();
  }

  // The address of the built list, handed to the constructors that look up models and nodes.
  u32 definitions_ = 0;
};

TEST_F(PieceConstructionTest, EachClassGetsItsSizeKindTableAndDefaults) {
  struct Row {
    const char* name;
    u32 size;
    u32 kind;
    u32 table;
    u8 active;
    // One signature for all the classes; the rows whose constructors need no definition list
    // ignore the third argument.
    std::function<void(u32 piece, u32 board, u32 definitions)> construct;
  };
  // The gate is the one row that starts inactive. The two switch rows pass their kind in, while
  // the other constructors set it themselves.
  const Row rows[] = {
      {"base", BoardPiece::kSize, 20, piece_class::Base(), 1, [](u32 p, u32 b, u32) { BoardPiece::Construct(p, b); }},
      {"prop", PropPiece::kSize, 3, piece_class::Prop(), 1, [](u32 p, u32 b, u32) { PropPiece::Construct(p, b); }},
      {"gate", GatePiece::kSize, 9, piece_class::Gate(), 0, [](u32 p, u32 b, u32) { GatePiece::Construct(p, b); }},
      {"decoration", DecorationPiece::kSize, 11, piece_class::Decoration(), 1,
       [](u32 p, u32 b, u32) { DecorationPiece::Construct(p, b); }},
      {"controller", ControllerPiece::kSize, 7, piece_class::Controller(), 1,
       [](u32 p, u32 b, u32 d) { ControllerPiece::Construct(p, b, d); }},
      {"switch kind 5", SwitchPiece::kSize, 5, piece_class::Switch(), 1,
       [](u32 p, u32 b, u32 d) { SwitchPiece::Construct(p, b, d, 5); }},
      {"latch switch kind 14", LatchSwitchPiece::kSize, 14, piece_class::LatchSwitch(), 1,
       [](u32 p, u32 b, u32 d) { LatchSwitchPiece::Construct(p, b, d, 14); }},
      {"turning", TurningPiece::kSize, 2, piece_class::Turning(), 1,
       [](u32 p, u32 b, u32 d) { TurningPiece::Construct(p, b, d); }},
      {"timed turning", TimedTurningPiece::kSize, 10, piece_class::TimedTurning(), 1,
       [](u32 p, u32 b, u32 d) { TimedTurningPiece::Construct(p, b, d); }},
  };
  // Taken before the first piece is built, so a marker or switch model left behind by a destructor
  // would show as a difference at the end.
  const u32 before = UsedBlocks();
  for (const Row& row : rows) {
    // One spare word past the class's size shows that nothing writes beyond it.
    const u32 piece = Block(row.size + 4);
    row.construct(piece, board_, definitions_);
    const BoardPiece& p = BoardPiece::At(piece);
    EXPECT_EQ(p.kind, row.kind) << row.name;
    EXPECT_EQ(p.classTable, row.table) << row.name;
    EXPECT_EQ(p.active, row.active) << row.name;
    EXPECT_EQ(p.owner, -1) << row.name;
    EXPECT_EQ(p.board, board_) << row.name;
    EXPECT_EQ(p.model, 0u) << row.name << ": the kind model comes from the factory";
    EXPECT_EQ(p.turning, 0) << row.name;
    EXPECT_EQ(p.twoCell, 0) << row.name;
    // The check relies on Block filling its memory with 0xA5 bytes. The same fill makes the zero
    // checks above meaningful, since a field that a constructor skipped would not read as 0.
    EXPECT_EQ(Load<u32>(piece + row.size), 0xA5A5A5A5u) << row.name << ": written past its size";
    // The call goes through the piece's own class table, so each row also exercises the destroy
    // entry of its class.
    GuestVirtualCall<u32>(piece, piece_slot::kDestroy, 1u);
  }
  EXPECT_EQ(UsedBlocks(), before) << "the pieces and their own models are freed with them";
}

TEST_F(PieceConstructionTest, TheGatesTuningDefaults) {
  // The three tuning values differ from one another, so a constructor that stored one in the wrong
  // field would fail below.
  board_constants::TrackValueDivisor() = 0.25f;
  board_constants::GateClosingTime() = 1.5f;
  board_constants::CellCentreOffset() = 0.5f;
  const u32 piece = Block(GatePiece::kSize);
  GatePiece::Construct(piece, board_);
  const GatePiece& g = GatePiece::At(piece);
  EXPECT_EQ(g.requested, 0);
  EXPECT_EQ(g.pushActive, 0);
  EXPECT_EQ(g.finished, 0);
  EXPECT_EQ(g.contact, 0.0f);
  EXPECT_EQ(g.divisor, 0.25f);
  EXPECT_EQ(g.closingTime, 1.5f);
  EXPECT_EQ(g.ownCellContact, 1.0f);
  EXPECT_EQ(g.neighbourContact, 0.5f);
}

TEST_F(PieceConstructionTest, MarkersAreHiddenAndCountDownSixtyFrames) {
  const u32 controller = Block(ControllerPiece::kSize);
  ControllerPiece::Construct(controller, board_, definitions_);
  const u32 turning = Block(TurningPiece::kSize);
  TurningPiece::Construct(turning, board_, definitions_);
  // The two classes hold their marker fields in different structures, so the rows copy the values
  // out and one loop checks both.
  struct Row {
    const char* name;
    u32 marker;
    u32 list_head;
    u32 countdown;
    const u8* state;
  };
  const ControllerPiece& c = ControllerPiece::At(controller);
  const TurningPiece& t = TurningPiece::At(turning);
  const Row rows[] = {
      {"controller", c.markerModel, c.ownModels.models, c.markerCountdown, c.markerState},
      {"turning", t.markerModel, t.ownModels.models, t.markerCountdown, t.markerState},
  };
  for (const Row& row : rows) {
    ASSERT_NE(row.marker, 0u) << row.name;
    EXPECT_EQ(row.list_head, row.marker) << row.name << ": the marker heads the own list";
    const ModelObject& m = ModelObject::At(row.marker);
    EXPECT_EQ(m.flags & model_flag::kShown, 0u) << row.name;
    EXPECT_NE(m.flags & model_flag::kSnapPending, 0u) << row.name;
    EXPECT_EQ(row.countdown, 60u) << row.name << ": the integer 60";
    // The OR of the three bytes is 0 only when all of them are 0.
    EXPECT_EQ(row.state[0] | row.state[1] | row.state[2], 0) << row.name;
  }
  EXPECT_EQ(c.caughtSides, 0u);
  EXPECT_EQ(c.linkResetValue, 4u);
  EXPECT_EQ(c.linkFlag, 0);
  // One call is expected for each marker, the controller's and the turning piece's.
  EXPECT_EQ(Only({"RenderInstance::Hide"}).size(), 2u) << "both markers' instances are hidden";
}

TEST_F(PieceConstructionTest, TheSwitchModelFollowsTheKindAndTheLatchKindsHaveNone) {
  struct Row {
    u32 kind;
    u32 model_id;  // 0: none
  };
  // Kinds 4 to 6 each expect their own model. The latch kinds 13 to 15 expect none, which covers
  // the default branch of the constructor's switch.
  const Row rows[] = {{4, kSwitchModels[0]}, {5, kSwitchModels[1]}, {6, kSwitchModels[2]}, {13, 0}, {14, 0}, {15, 0}};
  for (const Row& row : rows) {
    const bool latch = row.kind >= 13;
    const u32 piece = Block(latch ? LatchSwitchPiece::kSize : SwitchPiece::kSize);
    animator_->ClearPlays();
    if (latch) {
      LatchSwitchPiece::Construct(piece, board_, definitions_, row.kind);
      EXPECT_EQ(LatchSwitchPiece::At(piece).latch, 0) << row.kind;
    } else {
      SwitchPiece::Construct(piece, board_, definitions_, row.kind);
    }
    // A latch piece can be read as a switch because the switch is its first part; the latch
    // constructor itself relies on this when it runs the switch constructor on the same address.
    const SwitchPiece& s = SwitchPiece::At(piece);
    EXPECT_EQ(s.currentAnimation, 0xFFFFFFFFu) << row.kind;
    EXPECT_EQ(s.nodeIndex, -1) << row.kind;
    EXPECT_EQ(s.pressTime, 0.75f) << row.kind;
    EXPECT_EQ(s.releaseTime, 0.75f) << row.kind;
    // The assertion ends the test if the sound is missing, as the next line asks for the
    // attenuation of that same sound.
    ASSERT_TRUE(sounds_->Holds(19, piece)) << row.kind << ": channel 19 started for the piece";
    EXPECT_EQ(sounds_->LastAttenuation(19, piece), sounds_->Attenuation(0.0f)) << row.kind << ": at level zero";
    if (row.model_id == 0) {
      EXPECT_EQ(s.switchModel, 0u) << row.kind;
      continue;
    }
    ASSERT_NE(s.switchModel, 0u) << row.kind;
    EXPECT_EQ(s.ownModels.models, s.switchModel) << row.kind;
    const u32 instance = ModelObject::At(s.switchModel).firstInstance;
    // Follows the instance's word at +36 to the named record it was made from. The name stored
    // there must be the expected identifier, which proves the right definition was used and not
    // merely that some model exists.
    EXPECT_EQ(Load<u32>(NodeList::NamedRecord(Load<u32>(instance + 36)) + NodeList::kRecordNameOffset), row.model_id)
        << row.kind << ": made from its definition";
  }
}

TEST_F(PieceConstructionTest, TheSwitchModelLoopsItsDefaultAnimation) {
  // The double has to exist before the piece is built, because the play call it records is made
  // inside the constructor.
  orv::testing::InstanceGroupDouble player(InstanceGroupClassTable());
  const u32 piece = Block(SwitchPiece::kSize);
  SwitchPiece::Construct(piece, board_, definitions_, 5);
  ASSERT_NE(SwitchPiece::At(piece).switchModel, 0u);
  std::vector<std::string> plays;
  // The log also holds calls of other kinds, so the plays are picked out by their prefix.
  for (const std::string& call : Calls()) {
    if (call.starts_with("InstanceGroup::Play")) {
      plays.push_back(call);
    }
  }
  // Comparing the whole vector also proves there was exactly one play. The logged arguments are
  // the animation, the floats 1 and 0, the repeat count 7FFFFFFF and the last float 0, so the
  // count stands between the floats as piece_animator::Play passes it.
  EXPECT_EQ(plays, std::vector<std::string>{"InstanceGroup::Play F7050A5B 1 0 7FFFFFFF 0"});
}

TEST_F(PieceConstructionTest, NodeMatricesComeFromTheKindTwoDefinitionWithXAndYCleared) {
  // The turning factory kinds 16 and 18 share this constructor: it always
  // reads the kind-2 definition.
  {
    // The first node's offset is (1, 2, 3). The second node's is (4, 5, 6) and the first is its
    // parent, so its sum is (5, 7, 9). Clearing x and y leaves heights of 3 and 9. The 1 at index
    // 15 comes from the identity written beforehand, as the lookup leaves the w lanes alone.
    const u32 piece = Block(TurningPiece::kSize);
    TurningPiece::Construct(piece, board_, definitions_);
    const TurningPiece& t = TurningPiece::At(piece);
    EXPECT_EQ(t.firstNode[12], 0.0f);
    EXPECT_EQ(t.firstNode[13], 0.0f);
    EXPECT_EQ(t.firstNode[14], 3.0f) << "the height stays";
    EXPECT_EQ(t.firstNode[15], 1.0f);
    EXPECT_EQ(t.secondNode[12], 0.0f);
    EXPECT_EQ(t.secondNode[13], 0.0f);
    EXPECT_EQ(t.secondNode[14], 9.0f) << "its own offset plus its parent's";
    EXPECT_EQ(t.firstNode[0], 1.0f) << "the node's rotation";
    EXPECT_EQ(t.secondNode[5], 1.0f);
    EXPECT_EQ(t.base.heading, 0.0f);
  }
  const u32 piece = Block(SwitchPiece::kSize);
  // Unlike the turning piece, the switch keeps x and y of its node, so the whole offset (7, 8, 9)
  // is expected.
  SwitchPiece::Construct(piece, board_, definitions_, 4);
  const SwitchPiece& s = SwitchPiece::At(piece);
  EXPECT_EQ(s.nodeMatrix[12], 7.0f) << "kind 4's node, translation kept";
  EXPECT_EQ(s.nodeMatrix[13], 8.0f);
  EXPECT_EQ(s.nodeMatrix[14], 9.0f);
  EXPECT_EQ(s.nodeMatrix[15], 1.0f);
  const u32 other = Block(SwitchPiece::kSize);
  SwitchPiece::Construct(other, board_, definitions_, 5);
  EXPECT_EQ(SwitchPiece::At(other).nodeMatrix[12], 0.0f) << "kind 5 has no such node: the identity stays";
  EXPECT_EQ(SwitchPiece::At(other).nodeMatrix[15], 1.0f);
}

TEST_F(PieceConstructionTest, TheClassTablesReachTheirOperations) {
  // The draw slot of the own-list classes draws their own models.
  struct DrawRow {
    const char* name;
    u32 size;
    std::function<void(u32 piece)> construct;
  };
  const DrawRow draws[] = {
      {"controller", ControllerPiece::kSize, [this](u32 p) { ControllerPiece::Construct(p, board_, definitions_); }},
      {"switch", SwitchPiece::kSize, [this](u32 p) { SwitchPiece::Construct(p, board_, definitions_, 4); }},
      {"latch switch", LatchSwitchPiece::kSize,
       [this](u32 p) { LatchSwitchPiece::Construct(p, board_, definitions_, 13); }},
      {"turning", TurningPiece::kSize, [this](u32 p) { TurningPiece::Construct(p, board_, definitions_); }},
      {"timed turning", TimedTurningPiece::kSize,
       [this](u32 p) { TimedTurningPiece::Construct(p, board_, definitions_); }},
  };
  for (const DrawRow& row : draws) {
    const u32 piece = Block(row.size);
    row.construct(piece);
    // Drops the calls made during construction, so the count below is that of the draw slot alone.
    ClearCalls();
    GuestVirtualCall<void>(piece, piece_slot::kDraw);
    EXPECT_EQ(Only({"ObjectLists::DrawAll"}).size(), 1u) << row.name;

    // Every class places its model through the transform slot.
    const u32 model = Model({}, false);
    // The constructors leave the kind model at 0, so the test attaches one before it calls the
    // transform slot.
    BoardPiece::At(piece).model = model;
    BoardPiece::At(piece).position = GuestVector4{1.0f, 2.0f, 3.0f, 1.0f};
    GuestVirtualCall<void>(piece, piece_slot::kTransform, image_.Floats({1, 1, 1, 1}));
    EXPECT_EQ(ModelObject::At(model).position.y, 2.0f) << row.name;
  }

  // The per-frame and activation slots.
  const u32 gate = Block(GatePiece::kSize);
  GatePiece::Construct(gate, board_);
  // The request is made by hand and the slot called through the class table, so the result shows
  // which update the table leads to.
  GatePiece::At(gate).requested = 1;
  GuestVirtualCall<void>(gate, piece_slot::kUpdate);
  EXPECT_EQ(GatePiece::At(gate).pushActive, 1) << "the gate's update took the push";
  BoardPiece::At(gate).model = Model({anim::kFinishing}, false);
  EXPECT_EQ(GuestVirtualCall<u32>(gate, piece_slot::kActivate), 1u);
  EXPECT_EQ(GatePiece::At(gate).finished, 1) << "the gate's activation finishes it";

  const u32 prop = Block(PropPiece::kSize);
  PropPiece::Construct(prop, board_);
  // The model must carry the finishing animation, or the finish action would return before it sets
  // the byte checked here.
  BoardPiece::At(prop).model = Model({anim::kFinishing}, false);
  GuestVirtualCall<u32>(prop, piece_slot::kActivate);
  EXPECT_EQ(PropPiece::At(prop).finishing, 1);
  const u32 decoration = Block(DecorationPiece::kSize);
  DecorationPiece::Construct(decoration, board_);
  BoardPiece::At(decoration).model = Model({anim::kFinishing}, false);
  GuestVirtualCall<u32>(decoration, piece_slot::kActivate);
  EXPECT_EQ(DecorationPiece::At(decoration).finishing, 1);

  const u32 sw = Block(SwitchPiece::kSize);
  SwitchPiece::Construct(sw, board_, definitions_, 4);
  // The per-frame slot is called first and must leave pressUnderWay at 0. In the other order the
  // second step would already have set it and the first check would prove nothing.
  SwitchPiece::At(sw).pressed = 1;
  GuestVirtualCall<void>(sw, piece_slot::kUpdate);
  EXPECT_EQ(SwitchPiece::At(sw).pressUnderWay, 0) << "the per-frame slot only turns and updates the nodes";
  GuestVirtualCall<void>(sw, piece_slot::kSecondStep);
  EXPECT_EQ(SwitchPiece::At(sw).pressUnderWay, 1) << "the switch's cycle runs in the second step";
  const u32 latch = Block(LatchSwitchPiece::kSize);
  LatchSwitchPiece::Construct(latch, board_, definitions_, 13);
  // The latch has to survive the per-frame slot and be cleared by the second step, which tells the
  // two table entries apart.
  LatchSwitchPiece::At(latch).latch = 1;
  GuestVirtualCall<void>(latch, piece_slot::kUpdate);
  EXPECT_EQ(LatchSwitchPiece::At(latch).latch, 1);
  GuestVirtualCall<void>(latch, piece_slot::kSecondStep);
  EXPECT_EQ(LatchSwitchPiece::At(latch).latch, 0) << "the latch switch's own update is its second step";
}

TEST_F(PieceConstructionTest, TheTimedPiecesTimerEqualsItsPeriod) {
  const u32 piece = Block(TimedTurningPiece::kSize);
  TimedTurningPiece::Construct(piece, board_, definitions_);
  // The period was set to 3.5 in SetUp, and both fields take it.
  EXPECT_EQ(TimedTurningPiece::At(piece).timer, 3.5f);
  EXPECT_EQ(TimedTurningPiece::At(piece).interval, 3.5f);
}

// The prop and decoration constructors take no definition list, so this fixture does without the
// one built above.
class DecorationFinishTest : public BoardTest {};

TEST_F(DecorationFinishTest, FinishAndUpdateOfTheProp) {
  board_constants::FinishFraction() = 0.5f;
  const u32 prop = Block(PropPiece::kSize);
  PropPiece::Construct(prop, board_);
  // The reference points into guest memory, so fields set through it are what Finish and Update
  // read, and their changes are seen here.
  PropPiece& p = PropPiece::At(prop);
  // The result is 1 whether or not anything happened, so the finishing byte is what shows that the
  // call did nothing.
  EXPECT_EQ(PropPiece::Finish(prop), 1u) << "no model";
  EXPECT_EQ(p.finishing, 0);

  // This model has an animation, but not the finishing one, so the finish action gets as far as
  // looking it up and then stops.
  p.base.model = Model({0x22222222});
  EXPECT_EQ(PropPiece::Finish(prop), 1u);
  EXPECT_EQ(p.finishing, 0) << "the model lacks the finishing animation";
  EXPECT_TRUE(animator_->plays().empty());

  // A linked switch that presses makes the prop active.
  const u32 linked = Block(SwitchPiece::kSize);
  // The switch is a bare block that was not constructed. Update reads just this byte of it, which
  // must be cleared first because the block does not start as zeros.
  SwitchPiece::At(linked).pressUnderWay = 0;
  // The constructor leaves the prop active, so the flag is lowered to make the switch's effect
  // visible.
  p.base.active = 0;
  p.base.word108 = linked;
  PropPiece::Update(prop);
  EXPECT_EQ(p.base.active, 0);
  SwitchPiece::At(linked).pressUnderWay = 1;
  PropPiece::Update(prop);
  EXPECT_EQ(p.base.active, 1);

  p.base.model = Model({anim::kFinishing});
  // The cue is played only when the clock allows it, so the clock is set before the call that
  // should start the finish.
  SetClockElapsed(true);
  EXPECT_EQ(PropPiece::Finish(prop), 1u);
  EXPECT_EQ(p.finishing, 1);
  EXPECT_EQ(TakeCue(), 0x86A1366Au);
  EXPECT_EQ(pads_->Bound(0, 0), pads_->Records(0));
  // Marks the pads after the first finish, so the check for untouched pads below covers the second
  // call alone.
  pads_->Mark();
  PropPiece::Finish(prop);
  EXPECT_EQ(animator_->plays().size(), 1u) << "a second finish does nothing";
  EXPECT_EQ(pads_->TouchOf(0, 0), pad_rig_test::PadRig::kUntouched);

  // The threshold is 0.5 * 2 = 1. A time of 1 fails the strict comparison and 1.0001 passes it.
  animator_->SetLength(2.0f);
  animator_->SetTime(1.0f);
  PropPiece::Update(prop);
  EXPECT_EQ(p.finished, 0) << "equal to the fraction is not past it";
  animator_->SetTime(1.0001f);
  PropPiece::Update(prop);
  EXPECT_EQ(p.finished, 1);
}

TEST_F(DecorationFinishTest, TheDecorationFinishesThroughItsOwnByte) {
  const u32 piece = Block(DecorationPiece::kSize);
  DecorationPiece::Construct(piece, board_);
  EXPECT_EQ(DecorationPiece::Finish(piece), 1u) << "no model: nothing happens";
  DecorationPiece::At(piece).base.model = Model({anim::kFinishing});
  // With the clock held back just the cue is missing; the animation still plays and the finishing
  // byte is still set.
  SetClockElapsed(false);
  EXPECT_EQ(DecorationPiece::Finish(piece), 1u);
  EXPECT_EQ(DecorationPiece::At(piece).finishing, 1);
  // The finish action receives the finishing byte alone, so this other byte keeps the 0 it had.
  EXPECT_EQ(DecorationPiece::At(piece).byte128, 0);
  EXPECT_EQ(TakeCue(), kNoHandle) << "the clock has not elapsed";
  // The count is asserted because the next line reads the first entry.
  ASSERT_EQ(animator_->plays().size(), 1u);
  EXPECT_EQ(animator_->plays()[0].animation, anim::kFinishing);
}

}  // namespace
