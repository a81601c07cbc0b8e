/*
 * Sends test beams at single board pieces and checks how each class answers: whether it takes the
 * beam, where the beam ends or turns, and which fields of the piece change. A test builds a piece,
 * calls Beam to lay down point, direction and a cleared trace state, then Ask to make the piece's
 * virtual beam call. Results come back through the out words, State() and the piece itself. Beam
 * must come before anything a test seeds in State(), because it wipes the state and fills the out
 * words with 99. Pieces keep their fields between calls, so repeated beams build on one another
 * unless a test resets them.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/beam_test_support.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"

namespace {

using board_test::BeamReactionTest;

// The sine and cosine of 45 degrees. It serves both as the z and w of a quaternion for a quarter
// turn and as the components of a unit vector along a diagonal.
constexpr f32 kHalfRoot = 0.70710678f;

// ---------------------------------------------------------------------------
// The stopping reaction.

TEST_F(BeamReactionTest, BlockingWithoutAModelEndsWhereTheBeamPassesThePiece) {
  // The expected end is the start plus the direction times the distance from start to piece. From
  // (0, 5) along (2, 0) the distance is 10, so x is 0 + 10 * 2 = 20, past the piece. From (0, 0)
  // along (0, 1) the distance is sqrt(100 + 25), so the beam ends level with nothing at y = 11.18.
  struct Row {
    const char* name;
    f32 px, py, dx, dy;
    f32 x, y;
  };
  // The piece stands at (10, 5).
  const Row rows[] = {
      {"along x", 0, 5, 1, 0, 10, 5},
      {"the direction is not normalised", 0, 5, 2, 0, 20, 5},
      {"a point on the piece ends at the point", 10, 5, 1, 0, 10, 5},
      {"at the piece's distance off the line", 0, 0, 0, 1, 0, std::sqrt(125.0f)},
  };
  const u32 piece = Piece(BoardPiece::kSize, piece_class::Base(), PieceKind::kBase, 10, 5);
  for (const Row& r : rows) {
    Beam(r.px, r.py, r.dx, r.dy);
    ASSERT_EQ(Ask(piece), 1u) << r.name;
    EXPECT_NEAR(OutX(), r.x, 1e-4f) << r.name;
    EXPECT_NEAR(OutY(), r.y, 1e-4f) << r.name;
    // A stop writes the fixed direction (0, 1), whatever way the beam was travelling.
    EXPECT_EQ(OutDirectionX(), 0.0f) << r.name;
    EXPECT_EQ(OutDirectionY(), 1.0f) << r.name;
    EXPECT_EQ(State().stopped, 1) << r.name;
    EXPECT_EQ(State().endReason, 2u) << r.name;
    EXPECT_EQ(State().endedOnModel, 0) << r.name;
  }
}

TEST_F(BeamReactionTest, BlockingWithAModelEndsOnItsSurfaceOrLetsTheBeamPass) {
  const u32 piece = Piece(BoardPiece::kSize, piece_class::Base(), PieceKind::kBase, 10, 5);
  BoardPiece::At(piece).model = WallModel(9.0f);
  Beam(0, 5, 1, 0);
  ASSERT_EQ(Ask(piece), 1u);
  EXPECT_NEAR(OutX(), 9.0f, 1e-4f) << "on the wall";
  EXPECT_NEAR(OutY(), 5.0f, 1e-4f);
  EXPECT_EQ(State().stopped, 1);
  EXPECT_EQ(State().endReason, 2u);
  EXPECT_EQ(State().endedOnModel, 1);
  // The cross product of the triangle's edges: 100 along y times 130 along z gives 13000, and the
  // sign points it to -x, against the beam.
  EXPECT_NEAR(f32{State().endVector[0]}, -13000.0f, 1e-2f) << "the wall's normal, not normalised";

  // Pointing away, the ray misses: the beam passes and nothing changes.
  Beam(0, 5, -1, 0);
  EXPECT_EQ(Ask(piece), 0u);
  EXPECT_EQ(State().stopped, 0);
  EXPECT_EQ(State().endReason, 0u);
  // 99 is the filler Beam puts in the out words, so finding it again shows that a passing beam
  // writes no end point.
  EXPECT_EQ(OutX(), 99.0f);
}

// Both tables get a block of the larger BeamPiece size, so the one loop body suits either class.
// Neither piece has a model, so the stop is at the distance of the centre.
TEST_F(BeamReactionTest, TheBeamPieceAndTheBaseClassBlock) {
  for (const u32 table : {piece_class::Base(), piece_class::Beam()}) {
    const u32 piece = Piece(BeamPiece::kSize, table, 0, 10, 5);
    Beam(0, 5, 1, 0);
    EXPECT_EQ(Ask(piece), 1u);
    EXPECT_NEAR(OutX(), 10.0f, 1e-4f);
  }
}

// ---------------------------------------------------------------------------
// The controller.

class ControllerReactionTest : public BeamReactionTest {
 protected:
  void SetUp() override {
    BeamReactionTest::SetUp();
    // A squared radius of 0.25 catches beams that pass within 0.5 of the centre.
    BeamImage().catchRadiusSquared = 0.25f;
    MakeController();
  }
  // A fresh controller at (10, 5) with a side beam on every side.
  void MakeController() {
    controller_ = Piece(ControllerPiece::kSize, piece_class::Controller(), PieceKind::kController, 10, 5);
    ControllerPiece& c = ControllerPiece::At(controller_);
    // Starts at 4, a value no catch in these tests produces, so a pass that leaves it alone can be
    // told from a catch that writes 1 or 2.
    c.linkResetValue = 4;
    for (u32 side = 0; side < 4; ++side) {
      links_[side] = Piece(BeamPiece::kSize, piece_class::Beam(), 8, 0, 0);
      c.linkedPieces[side] = links_[side];
    }
  }
  // The side beams' active bytes and variants, in the slot order A, D, B, C.
  std::string Links() const {
    // Each entry reads active:variant with a trailing space, so "0:0 1:1 1:1 1:1 " means that slot
    // A is off and the other three emit variant 1.
    std::string s;
    for (u32 link : links_) {
      s += std::to_string(BoardPiece::At(link).active) + ":" + std::to_string(u32{BeamPiece::At(link).variant}) + " ";
    }
    return s;
  }
  // Clears the active bytes but leaves the variants, so a later Links() still shows which side
  // beams had emitted before.
  void ResetLinks() {
    for (u32 link : links_) BoardPiece::At(link).active = 0;
  }
  // Guest addresses of the controller and its four side beams. MakeController replaces them all,
  // so Links() and ResetLinks() speak of the newest controller.
  u32 controller_ = 0;
  u32 links_[4] = {};
};

TEST_F(ControllerReactionTest, ACaughtBeamMarksItsSideAndReEmitsOnTheOthers) {
  struct Row {
    const char* name;
    f32 dx, dy;
    // The bit and the slot do not follow the same order: A, C, B, D carry bits 1, 2, 4, 8, while
    // the slots run A, D, B, C.
    u32 bit;
    u32 slot;  // in the order A, D, B, C
    const char* links;
  };
  const Row rows[] = {
      {"travelling -y: side A", 0, -1, 1, 0, "0:0 1:1 1:1 1:1 "},
      {"travelling -x: side D", -1, 0, 8, 1, "1:1 0:0 1:1 1:1 "},
      {"travelling +y: side B", 0, 1, 4, 2, "1:1 1:1 0:0 1:1 "},
      {"travelling +x: side C", 1, 0, 2, 3, "1:1 1:1 1:1 0:0 "},
  };
  for (const Row& r : rows) {
    // A new controller for each row, since caughtSides gathers bits over calls and would mix the
    // rows.
    MakeController();
    // Starts three units upstream of the centre. For travel along -y that is (10, 8), so the beam
    // runs straight through (10, 5).
    Beam(10 - 3 * r.dx, 5 - 3 * r.dy, r.dx, r.dy);
    ASSERT_EQ(Ask(controller_), 1u) << r.name;
    const ControllerPiece& c = ControllerPiece::At(controller_);
    EXPECT_EQ(c.caughtSides, r.bit) << r.name;
    EXPECT_EQ(c.words148[r.slot], beam_) << r.name << ": the side remembers its beam";
    EXPECT_EQ(c.linkResetValue, 1u) << r.name;
    EXPECT_EQ(Links(), r.links) << r.name;
    EXPECT_EQ(c.linkFlag, 1) << r.name;
    EXPECT_EQ(c.byte173, 1) << r.name << ": the beam piece's kind word is 1";
    EXPECT_EQ(c.markerState[0], 1) << r.name << ": the marker is held down";
    EXPECT_EQ(State().stopped, 1) << r.name;
    // A caught beam stops with reason 0, unlike a blocked one, which stops with reason 2.
    EXPECT_EQ(State().endReason, 0u) << r.name;
    EXPECT_NEAR(OutX(), 10.0f, 1e-4f) << r.name << ": the beam ends on the centre";
    EXPECT_NEAR(OutY(), 5.0f, 1e-4f) << r.name;
    EXPECT_EQ(OutDirectionY(), 1.0f) << r.name;
  }
}

TEST_F(ControllerReactionTest, ABeamOutsideTheCatchRadiusPassesAndChangesNothing) {
  // The line passes 0.6 from the centre, and 0.36 is above the squared radius 0.25. At 5.4 the
  // offset is 0.4 and 0.16 is below it.
  Beam(0, 5.6f, 1, 0);
  EXPECT_EQ(Ask(controller_), 0u);
  const ControllerPiece& c = ControllerPiece::At(controller_);
  EXPECT_EQ(c.caughtSides, 0u);
  EXPECT_EQ(c.linkResetValue, 4u);
  EXPECT_EQ(c.markerState[0], 0);
  EXPECT_EQ(Links(), "0:0 0:0 0:0 0:0 ");
  EXPECT_EQ(State().stopped, 0);
  // Just inside, it is caught.
  Beam(0, 5.4f, 1, 0);
  EXPECT_EQ(Ask(controller_), 1u);
}

TEST_F(ControllerReactionTest, TwoVariantsInOneFrameReEmitVariantTwo) {
  // The same beam piece is sent twice with different variants. The first, travelling +y, takes
  // side B and makes A, D and C emit 1. The second, travelling +x, takes side C, and the two
  // differing variants, 1 and 3, turn what A and D emit into 2.
  BeamPiece::At(beam_).variant = 1;
  Beam(10, 0, 0, 1);
  Ask(controller_);
  BeamPiece::At(beam_).variant = 3;
  Beam(0, 5, 1, 0);
  Ask(controller_);
  const ControllerPiece& c = ControllerPiece::At(controller_);
  EXPECT_EQ(c.linkResetValue, 2u);
  EXPECT_EQ(c.caughtSides, 4u | 2u);
  EXPECT_EQ(Links(), "1:2 1:2 0:0 0:1 ") << "A and D carry variant 2; B never emitted; C emitted variant 1, then was "
                                            "switched off by its catch";
}

TEST_F(ControllerReactionTest, AControllerCaughtOnEverySideReEmitsNothing) {
  // The directions take sides A, D, B and C in turn, so the bits add up to 1 + 8 + 4 + 2 = 15.
  // Each later catch switches off an arm that an earlier one had switched on.
  for (const auto& d : {std::array<f32, 2>{0, -1}, {-1, 0}, {0, 1}, {1, 0}}) {
    Beam(10 - 3 * d[0], 5 - 3 * d[1], d[0], d[1]);
    Ask(controller_);
  }
  EXPECT_EQ(ControllerPiece::At(controller_).caughtSides, 15u);
  ResetLinks();
  Beam(0, 5, 1, 0);
  // The controller still takes the beam with all its sides caught; it just has no side left to
  // emit from.
  EXPECT_EQ(Ask(controller_), 1u);
  EXPECT_EQ(Links(), "0:0 0:1 0:1 0:1 ") << "every arm stays off; side A, caught first, never emitted";
}

TEST_F(ControllerReactionTest, AModelHitEndsTheBeamOnTheModelWithoutACatch) {
  // The wall at x = 8 stands before the centre at 10, so the beam meets the model first. The
  // marker is still held down, though no side is caught.
  BoardPiece::At(controller_).model = WallModel(8.0f);
  Beam(0, 5, 1, 0);
  ASSERT_EQ(Ask(controller_), 1u);
  EXPECT_NEAR(OutX(), 8.0f, 1e-4f);
  EXPECT_EQ(State().endReason, 2u);
  EXPECT_EQ(State().endedOnModel, 1);
  EXPECT_EQ(ControllerPiece::At(controller_).caughtSides, 0u);
  EXPECT_EQ(ControllerPiece::At(controller_).markerState[0], 1);
}

// ---------------------------------------------------------------------------
// The switch, the gate and the prop.

TEST_F(BeamReactionTest, TheSwitchIsPressedOnlyThroughItsWindowByItsVariant) {
  // Two separate conditions are tried. The direction decides whether the beam enters the window
  // (reason 0) or is blocked (reason 2), and the variant then decides whether the switch is
  // pressed. A wrong variant through the window therefore ends with reason 0 and no press.
  struct Row {
    const char* name;
    f32 qz, qw;  // the switch's turn about z
    f32 dx, dy;
    u32 variant;
    u8 pressed;
    u32 reason;
  };
  const Row rows[] = {
      {"facing the beam, its variant", 0, 1, 0, -1, 1, 1, 0},
      {"facing the beam, another variant", 0, 1, 0, -1, 2, 0, 0},
      {"from the side", 0, 1, 1, 0, 1, 0, 2},
      {"from behind", 0, 1, 0, 1, 1, 0, 2},
      {"turned a quarter, from -x", kHalfRoot, kHalfRoot, 1, 0, 1, 1, 0},
      {"turned a quarter, from -y", kHalfRoot, kHalfRoot, 0, -1, 1, 0, 2},
  };
  for (const Row& r : rows) {
    const u32 piece = Piece(SwitchPiece::kSize, piece_class::Switch(), 4, 10, 5);
    SwitchPiece& s = SwitchPiece::At(piece);
    // Indices 0, 5, 10 and 15 are the diagonal, which makes this the identity matrix. It stays the
    // same in every row, so only the rotation below turns the switch.
    for (u32 i = 0; i < 16; ++i) s.nodeMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    // Unturned, the switch takes a beam travelling -y, so its window looks to +y. A quarter turn
    // about z carries +y to -x, and it then takes a beam travelling +x.
    s.base.rotation = GuestVector4{0.0f, 0.0f, r.qz, r.qw};
    s.variant = r.variant;
    Beam(10 - 3 * r.dx, 5 - 3 * r.dy, r.dx, r.dy);
    ASSERT_EQ(Ask(piece), 1u) << r.name;
    EXPECT_EQ(s.pressed, r.pressed) << r.name;
    EXPECT_EQ(State().endReason, r.reason) << r.name;
    EXPECT_EQ(State().stopped, 1) << r.name;
    EXPECT_NEAR(OutX(), 10.0f, 1e-4f) << r.name;
    EXPECT_NEAR(OutY(), 5.0f, 1e-4f) << r.name;
  }
}

TEST_F(BeamReactionTest, TheGateOpensOnItsFirstContactAndGathersEveryContact) {
  BeamImage().gateMarginFactor = 1.5f;
  const u32 gate = Piece(GatePiece::kSize, piece_class::Gate(), PieceKind::kGate, 10, 5);
  GatePiece& g = GatePiece::At(gate);
  // The two amounts differ so that the sum in contact tells which kind of contact was added: 1 for
  // a beam with its piece and field, 0.25 for a notification.
  g.ownCellContact = 1.0f;
  g.neighbourContact = 0.25f;
  g.base.board = board_;
  g.base.model = WallModel(9.0f);
  // Starting from 7 shows that opening adds one to the count instead of setting it.
  GateOpenCount() = 7;
  SetClockElapsed(true);

  Beam(0, 5, 1, 0);
  ASSERT_EQ(Ask(gate), 1u);
  EXPECT_EQ(GateOpenCount(), 8u);
  EXPECT_EQ(g.requested, 1);
  EXPECT_EQ(g.base.active, 1);
  EXPECT_EQ(f32{g.contact}, 1.0f);
  EXPECT_EQ(TakeCue(), 0x41BAEB6Cu);
  ASSERT_EQ(animator_->plays().size(), 1u);
  EXPECT_EQ(animator_->plays()[0].animation, 0xF7050A5Bu);
  EXPECT_EQ(animator_->plays()[0].repeat, 0);
  EXPECT_EQ(animator_->plays()[0].rate, 0.0f) << "it stands at its time; the gate's update drives it";
  EXPECT_EQ(sounds_->Starts(12, gate), 1u) << "the movement sound, keyed by the gate";
  EXPECT_NEAR(OutX(), 9.0f, 1e-4f) << "on the gate's model";
  EXPECT_EQ(State().endedOnModel, 1);
  EXPECT_EQ(State().stopped, 1);
  EXPECT_EQ(State().endReason, 2u);

  // Later contacts gather, but the gate is opened once.
  Beam(0, 5, 1, 0);
  Ask(gate);
  Beam(0, 5, 1, 0, true);
  Ask(gate);
  EXPECT_EQ(GateOpenCount(), 8u);
  // One from the first contact, one from the second and 0.25 from the notification.
  EXPECT_EQ(f32{g.contact}, 2.25f) << "a neighbour notification adds its own amount";
  EXPECT_EQ(animator_->plays().size(), 1u);

  g.finished = 1;
  Beam(0, 5, 1, 0);
  // Set after Beam, which clears the state, so that the zero below can only come from the gate.
  State().stopped = 1;
  EXPECT_EQ(Ask(gate), 0u);
  EXPECT_EQ(State().stopped, 0) << "a finished gate lets the beam pass";
  EXPECT_EQ(f32{g.contact}, 2.25f);
}

TEST_F(BeamReactionTest, AGateWithoutAModelEndsTheBeamShortOfItsCentre) {
  BeamImage().gateMarginFactor = 1.5f;
  const u32 gate = Piece(GatePiece::kSize, piece_class::Gate(), PieceKind::kGate, 10, 5);
  Beam(0, 5, 1, 0);
  ASSERT_EQ(Ask(gate), 1u);
  // The margin: Kb |(ox + Ka w) - (ox + Kb w)| with Kb the closed-loop
  // rate (2), Ka 1.5 and w 2 is 2.
  EXPECT_NEAR(OutX(), 8.0f, 1e-4f);
  EXPECT_NEAR(OutY(), 5.0f, 1e-4f);
  EXPECT_EQ(State().endedOnModel, 0);
  EXPECT_EQ(State().stopped, 1);
  // The open count rises and the beam is stopped even with no model to animate, so opening does
  // not depend on the animation.
  EXPECT_EQ(GateOpenCount(), 1u) << "opened without a track to play";
  EXPECT_TRUE(animator_->plays().empty());
}

TEST_F(BeamReactionTest, ANotifiedGateStartsOpeningWithoutAModelTest) {
  const u32 gate = Piece(GatePiece::kSize, piece_class::Gate(), PieceKind::kGate, 10, 5);
  GatePiece& g = GatePiece::At(gate);
  g.neighbourContact = 0.5f;
  g.ownCellContact = 1.0f;
  // The wall stands at x = -40, behind a beam that starts at x = 0 and travels +x, so a ray test
  // against it must miss.
  g.base.model = WallModel(-40.0f);
  Beam(0, 5, 1, 0, true);
  EXPECT_EQ(Ask(gate), 1u) << "a notification carries no field, so the wall behind is not tested";
  EXPECT_EQ(f32{g.contact}, 0.5f);
  EXPECT_EQ(GateOpenCount(), 1u);
  Beam(0, 5, 1, 0);
  EXPECT_EQ(Ask(gate), 0u) << "with the field the test misses the wall behind";
  // The missed beam adds nothing: ownCellContact is 1, yet the sum stays at the 0.5 from the
  // notification.
  EXPECT_EQ(f32{g.contact}, 0.5f);
}

// Every variant is stopped at the prop's centre. Variant 3 sets finishing and ends with reason 0,
// while variants 0 and 1 end with reason 2 like a plain block.
TEST_F(BeamReactionTest, APropFinishesOnlyForVariantThree) {
  struct Row {
    u32 variant;
    u8 finishing;
    u32 reason;
  };
  for (const Row r : {Row{3, 1, 0}, Row{0, 0, 2}, Row{1, 0, 2}}) {
    const u32 prop = Piece(PropPiece::kSize, piece_class::Prop(), PieceKind::kProp, 10, 5);
    BeamPiece::At(beam_).variant = r.variant;
    Beam(0, 5, 1, 0);
    ASSERT_EQ(Ask(prop), 1u) << "variant " << r.variant;
    EXPECT_EQ(PropPiece::At(prop).finishing, r.finishing) << "variant " << r.variant;
    EXPECT_EQ(State().endReason, r.reason) << "variant " << r.variant;
    EXPECT_EQ(State().stopped, 1);
    EXPECT_NEAR(OutX(), 10.0f, 1e-4f);
  }
}

// ---------------------------------------------------------------------------
// The turning piece: a 45-degree mirror whose first face looks to (-1, 1)
// and whose second to (1, -1), both through the piece's centre.

class TurningReactionTest : public BeamReactionTest {
 protected:
  void SetUp() override {
    BeamReactionTest::SetUp();
    BeamImage().faceVector = {2.0f, 2.0f, 2.0f, 2.0f};
    // A beam along an axis into a 45-degree face has a dot product of -0.707 with its normal, and
    // one along the mirror has 0, so -0.5 lies between the two.
    BeamImage().facingThreshold = {-0.5f, -0.5f, 0.0f, 0.0f};
    piece_ = Piece(TurningPiece::kSize, piece_class::Turning(), PieceKind::kTurning, 10, 5);
    TurningPiece& t = TurningPiece::At(piece_);
    Face(t.firstNode, -kHalfRoot, kHalfRoot);
    Face(t.secondNode, kHalfRoot, -kHalfRoot);
  }
  // Writes a rotation about z whose second row is the face's normal (nx, ny) and whose first row
  // is the direction along the face. For the first face the rows are (0.707, 0.707) and (-0.707,
  // 0.707).
  static void Face(be<f32>* m, f32 nx, f32 ny) {
    for (u32 i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    m[0] = ny;
    m[1] = -nx;
    m[4] = nx;
    m[5] = ny;
  }
  u32 piece_ = 0;
};

// The turned direction is d - 2 (d . n) n. For (1, 0) on the first face the dot product is -0.707,
// which gives (1, 0) + (-1, 1) = (0, 1). Off centre, the mirror is the line x - y = 5, so a beam
// going up at x = 10.5 meets it at y = 5.5.
TEST_F(TurningReactionTest, EachFaceReflectsTheBeamFromWhereItMeetsTheFace) {
  struct Row {
    const char* name;
    f32 px, py, dx, dy;
    f32 x, y, ox, oy;
  };
  const Row rows[] = {
      {"first face, from -x", 0, 5, 1, 0, 10, 5, 0, 1},
      {"first face, from +y", 10, 9, 0, -1, 10, 5, -1, 0},
      {"second face, from +x", 20, 5, -1, 0, 10, 5, 0, -1},
      {"second face, off centre", 10.5f, 0, 0, 1, 10.5f, 5.5f, 1, 0},
  };
  for (const Row& r : rows) {
    // The piece is shared by the rows, so the marker must be cleared for the check below to prove
    // that this beam set it.
    TurningPiece::At(piece_).markerState[0] = 0;
    Beam(r.px, r.py, r.dx, r.dy);
    ASSERT_EQ(Ask(piece_), 1u) << r.name;
    EXPECT_NEAR(OutX(), r.x, 1e-4f) << r.name;
    EXPECT_NEAR(OutY(), r.y, 1e-4f) << r.name;
    EXPECT_NEAR(OutDirectionX(), r.ox, 1e-5f) << r.name;
    EXPECT_NEAR(OutDirectionY(), r.oy, 1e-5f) << r.name;
    EXPECT_EQ(State().stopped, 0) << r.name << ": the trace goes on";
    EXPECT_EQ(TurningPiece::At(piece_).markerState[0], 1) << r.name << ": the marker is held down";
  }
}

TEST_F(TurningReactionTest, ABeamMissingBothFacesOrTheirRangePasses) {
  // Along the mirror: neither face looks at it.
  Beam(0, 0, kHalfRoot, kHalfRoot);
  EXPECT_EQ(Ask(piece_), 0u);
  EXPECT_EQ(OutX(), 99.0f);
  EXPECT_EQ(TurningPiece::At(piece_).markerState[0], 0);
  // Facing the first face, but meeting its plane 3 * sqrt(2) from the
  // centre, beyond the squared radius 2.
  Beam(0, 8, 1, 0);
  // The beam at y = 8 meets the mirror line at (13, 8), which is (3, 3) from the centre. The
  // squared distance of 18 exceeds 2, whereas the off-centre hit of the test above has only 0.5.
  State().stopped = 1;
  EXPECT_EQ(Ask(piece_), 0u);
  EXPECT_EQ(State().stopped, 0) << "out of range clears the stop";
}

TEST_F(TurningReactionTest, ABeamAlongTheFacePlaneMeetsNoFaceAndPasses) {
  // With a threshold that takes every face, a beam running along the plane
  // finds no point on it.
  BeamImage().facingThreshold = {1.0f, 1.0f, 1.0f, 1.0f};
  Beam(0, 0, kHalfRoot, kHalfRoot);
  // Both fields are given non-zero values because this kind of miss must leave them alone, in
  // contrast to the out-of-range miss, which clears the stop.
  State().stopped = 1;
  State().endReason = 2;
  EXPECT_EQ(Ask(piece_), 0u);
  EXPECT_EQ(State().stopped, 1) << "the state stays as it was";
  EXPECT_EQ(State().endReason, 2u);
  EXPECT_EQ(OutX(), 99.0f);
}

TEST_F(TurningReactionTest, ItsBodyStopsTheBeamOnTheModel) {
  // The wall at x = 9 comes before the mirror at x = 10, so the beam ends on the body and is not
  // reflected.
  BoardPiece::At(piece_).model = WallModel(9.0f);
  Beam(0, 5, 1, 0);
  ASSERT_EQ(Ask(piece_), 1u);
  EXPECT_NEAR(OutX(), 9.0f, 1e-4f);
  EXPECT_EQ(State().stopped, 1);
  EXPECT_EQ(State().endedOnModel, 1);
  EXPECT_EQ(TurningPiece::At(piece_).markerState[0], 1);
  // The timed turning class reacts the same way through the second entry.
  BoardPiece::At(piece_).classTable = piece_class::TimedTurning();
  Beam(0, 5, 1, 0);
  EXPECT_EQ(Ask(piece_), 1u);
  EXPECT_NEAR(OutX(), 9.0f, 1e-4f);
}

// ---------------------------------------------------------------------------
// The decoration: two cells, (3, 4) and (4, 4), its position the first
// cell's centre (7, -9) on a field of 2-unit cells at the origin.

class DecorationReactionTest : public BeamReactionTest {
 protected:
  void SetUp() override {
    BeamReactionTest::SetUp();
    // With an offset of 0.5, cell (3, 4) has its centre at (3.5 * 2, 4.5 * -2) = (7, -9), and the
    // second cell has its centre at (9, -9).
    board_constants::CellCentreOffset() = 0.5f;
    BeamImage().gridFactor = 1.5f;
    BeamImage().faceVector = {2.0f, 2.0f, 2.0f, 2.0f};
    BeamImage().facingThreshold = {-0.5f, -0.5f, 0.0f, 0.0f};
    piece_ = Piece(DecorationPiece::kSize, piece_class::Decoration(), PieceKind::kDecoration, 7, -9);
    BoardPiece& p = BoardPiece::At(piece_);
    p.column = 3;
    p.row = 4;
    p.secondColumn = 4;
    p.secondRow = 4;
    // Marks the piece as covering its second cell too. The trace state's cell, set with InCell,
    // then tells which half a beam is asking about.
    p.twoCell = 1;
  }
  u32 piece_ = 0;
};

TEST_F(DecorationReactionTest, ItStopsTheBeamShortOfEitherCellsCentre) {
  struct Row {
    const char* name;
    u32 column;
    f32 x;
  };
  // The margin is h |(ox + G w) - (ox + h w)| = 0.5 * 2 = 1.
  const Row rows[] = {{"first cell", 3, 6.0f}, {"second cell", 4, 8.0f}};
  for (const Row& r : rows) {
    InCell(r.column, 4);
    Beam(0, -9, 1, 0);
    ASSERT_EQ(Ask(piece_), 1u) << r.name;
    EXPECT_NEAR(OutX(), r.x, 1e-4f) << r.name;
    EXPECT_NEAR(OutY(), -9.0f, 1e-4f) << r.name;
    EXPECT_EQ(OutDirectionY(), 1.0f) << r.name;
    EXPECT_EQ(State().stopped, 1) << r.name;
    EXPECT_EQ(State().endReason, 2u) << r.name;
  }
}

TEST_F(DecorationReactionTest, ItLetsTheBeamThroughOnceFinished) {
  struct Row {
    const char* name;
    u8 first_pass;
    u8 finished;
    u32 first, second;  // the answers on the two cells
  };
  const Row rows[] = {
      {"standing", 0, 0, 1, 1},
      {"first cell passed", 1, 0, 0, 1},
      {"finished", 0, 1, 0, 0},
  };
  for (const Row& r : rows) {
    // byte129 opens the first cell alone and finished opens both, so the second cell still blocks
    // in the middle row.
    DecorationPiece::At(piece_).byte129 = r.first_pass;
    DecorationPiece::At(piece_).finished = r.finished;
    InCell(3, 4);
    Beam(0, -9, 1, 0);
    State().stopped = 1;
    EXPECT_EQ(Ask(piece_), r.first) << r.name;
    if (r.first == 0) {
      EXPECT_EQ(State().stopped, 0) << r.name << ": the stop is cleared";
    }
    InCell(4, 4);
    Beam(0, -9, 1, 0);
    EXPECT_EQ(Ask(piece_), r.second) << r.name;
  }
}

TEST_F(DecorationReactionTest, ItsModelStopsTheBeamOnEitherCell) {
  // One surface serves both cells: the beam ends at 5.5 whichever cell asks, and not at the 6 or 8
  // that the margins would give.
  BoardPiece::At(piece_).model = WallModel(5.5f);
  for (const u32 column : {3u, 4u}) {
    InCell(column, 4);
    Beam(0, -9, 1, 0);
    ASSERT_EQ(Ask(piece_), 1u) << "cell " << column;
    EXPECT_NEAR(OutX(), 5.5f, 1e-4f) << "cell " << column;
    EXPECT_EQ(State().endedOnModel, 1);
  }
  InCell(4, 4);
  // Travelling -x leaves the wall behind. With a model present a miss is final, and the piece does
  // not fall back to stopping the beam short of the centre.
  Beam(0, -9, -1, 0);
  EXPECT_EQ(Ask(piece_), 0u) << "a miss lets the beam pass";
}

}  // namespace
