// A whole board in play: a 12 x 10 field with a beam emitter, two turning
// pieces, a controller with its side beams, a gate and a switch, run frame
// by frame through the board's update and transform passes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/random/random.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/beam_board_scenario.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/board_test_support.h"

namespace {

namespace scenario = beam_board_scenario;

// What one run leaves behind, to compare runs by.
struct Outcome {
  std::vector<std::vector<std::array<f32, 2>>> paths;
  u32 gateOpenings = 0;
  u8 gateFinished = 0;
  u8 switchLatched = 0;
  u32 gameOver = 0;
  bool operator==(const Outcome&) const = default;
};

class BeamBoardTest : public board_test::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    scenario_ = scenario::Prepare(image_);
    owner_ = Block(4096);
    for (u32 b = 0; b < 4096; b += 4) Store<u32>(owner_ + b, 0);
  }
  Outcome Run(u32 frames) {
    RandomSeed(1234);
    GateOpenCount() = 0;
    scenario::Build(scenario_, board_, owner_);
    const scenario::Scenario& sc = scenario_;
    emitter_ = sc.emitter;
    first_turn_ = sc.firstTurn;
    controller_ = sc.controller;
    gate_ = sc.gate;
    switch_ = sc.switchPiece;
    for (u32 i = 0; i < 4; ++i) sides_[i] = sc.sides[i];
    const u32 vector = image_.Reserve(16);
    for (u32 i = 0; i < 4; ++i) Store<f32>(vector + 4 * i, 1.0f);
    // The board as it is first shown: one transform pass has placed the
    // pieces' models, so the first update's beams meet them.
    Board::ApplyTransforms(board_, vector);
    for (u32 frame = 0; frame < frames; ++frame) {
      Board::Update(board_);
      Board::ApplyTransforms(board_, vector);
      Board::Draw(board_);
    }
    Outcome o;
    for (u32 beam : {emitter_, sides_[0], sides_[1], sides_[2], sides_[3]}) o.paths.push_back(Path(beam));
    o.gateOpenings = GateOpenCount();
    o.gateFinished = GatePiece::At(gate_).finished;
    o.switchLatched = SwitchPiece::At(switch_).fullyPressed;
    o.gameOver = Board::CheckGameOver(board_, 0);
    return o;
  }
  static std::vector<std::array<f32, 2>> Path(u32 piece) {
    std::vector<std::array<f32, 2>> points;
    const BeamPiece& b = BeamPiece::At(piece);
    for (u32 at = b.pathBegin; at != b.pathEnd; at += 8) points.push_back({Load<f32>(at), Load<f32>(at + 4)});
    return points;
  }
  static void ExpectPath(const std::vector<std::array<f32, 2>>& path, const std::vector<std::array<f32, 2>>& corners,
                         const char* name) {
    ASSERT_EQ(path.size(), corners.size()) << name;
    for (size_t i = 0; i < corners.size(); ++i) {
      EXPECT_NEAR(path[i][0], corners[i][0], 1e-4f) << name << ": corner " << i;
      EXPECT_NEAR(path[i][1], corners[i][1], 1e-4f) << name << ": corner " << i;
    }
  }

  scenario::Scenario scenario_;
  u32 owner_ = 0;
  u32 emitter_ = 0, first_turn_ = 0, controller_ = 0, gate_ = 0, switch_ = 0;
  u32 sides_[4] = {};
};

TEST_F(BeamBoardTest, TheBeamOpensTheGateLatchesTheSwitchAndEndsTheGame) {
  const Outcome o = Run(120);
  // The emitter's beam: along row 8, up column 5 by the two mirrors, then
  // along row 2 into the controller's centre.
  // The catch ends the beam as far along as the controller's centre is
  // from the beam point, measured in three dimensions: the beam runs a
  // quarter unit above the pieces.
  const f32 caught = 5.5f + std::sqrt(9.0f + 0.0625f);
  ExpectPath(o.paths[0], {{1.5f, -8.5f}, {5.5f, -8.5f}, {5.5f, -2.5f}, {caught, -2.5f}}, "emitter");
  // Caught on side C, the controller re-emits through A (up), D (back
  // along row 2) and B (down); C's own arm stays dark.
  ExpectPath(o.paths[1], {{8.5f, -2.5f}, {8.5f, -0.8f}}, "side A: onto the switch's face");
  ExpectPath(o.paths[2], {{8.5f, -2.5f}, {5.5f, -2.5f}, {5.5f, -8.5f}, {0.0f, -8.5f}},
             "side D: back through both mirrors, past the emitter to the field's edge");
  ExpectPath(o.paths[3], {{8.5f, -2.5f}, {8.5f, -10.0f}}, "side B: through the finished gate to the edge");
  EXPECT_TRUE(o.paths[4].empty()) << "side C is not emitting";
  EXPECT_EQ(BeamPiece::At(sides_[1]).variant, 1u) << "the arms carry the caught variant";

  EXPECT_EQ(o.gateOpenings, 1u) << "the gate is opened by beams once";
  EXPECT_EQ(o.gateFinished, 1) << "its opening completed and its area was activated";
  EXPECT_EQ(o.switchLatched, 1);
  EXPECT_EQ(o.gameOver, 1u);
  EXPECT_EQ(ControllerPiece::At(controller_).caughtSides, 2u);
  EXPECT_EQ(TurningPiece::At(first_turn_).markerState[0], 1) << "the beams hold the mirrors' markers down";
  EXPECT_EQ(s32(u32{TurningPiece::At(first_turn_).markerCountdown}), 30);
}

TEST_F(BeamBoardTest, TheGateStopsTheDownwardArmUntilItIsFinished) {
  const Outcome o = Run(1);
  ExpectPath(o.paths[3], {{8.5f, -2.5f}, {8.5f, -6.2f}}, "side B: on the gate's face");
  EXPECT_EQ(o.gateOpenings, 1u);
  EXPECT_EQ(GatePiece::At(gate_).requested, 1);
}

TEST_F(BeamBoardTest, ASteadyFrameAllocatesNothing) {
  Run(10);
  const u32 vector = image_.Reserve(16);
  for (u32 i = 0; i < 4; ++i) Store<f32>(vector + 4 * i, 1.0f);
  allocation_failure_testing::CountRequests();
  for (u32 frame = 0; frame < 5; ++frame) {
    Board::Update(board_);
    Board::ApplyTransforms(board_, vector);
  }
  const u32 requests = allocation_failure_testing::RequestsCounted();
  allocation_failure_testing::Disarm();
  EXPECT_EQ(requests, 0u) << "paths keep their storage, and no gate completes";
}

TEST_F(BeamBoardTest, TwoRunsWithTheSameSeedAreTheSame) {
  const Outcome first = Run(120);
  const Outcome second = Run(120);
  EXPECT_TRUE(first == second);
}

}  // namespace
