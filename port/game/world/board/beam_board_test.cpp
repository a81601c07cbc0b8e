// A whole board in play: a 12 x 10 field with a beam emitter, two turning
// pieces, a controller with its side beams, a gate and a switch, run frame
// by frame through the board's update and transform passes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "port/game/core/util/random.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/board_test_support.h"
#include "testing/definition_list_builder.h"

namespace {

using orv::testing::DefinitionListBuilder;

constexpr u32 kMarkerDefinition = 0xA91BE183;
constexpr u32 kTurningFirstNode = 0xCE0DA35B;
constexpr u32 kTurningSecondNode = 0xD9F1995F;
constexpr u32 kGlow[4] = {0x00A5F90F, 0x67FA1884, 0x359A81B7, 0x948B1B25};
constexpr u32 kSegment[3] = {0xC291F535, 0x8D8E7D11, 0xDC14A5B9};
constexpr f32 kSin225 = 0.38268343f;  // sin 22.5 degrees
constexpr f32 kCos225 = 0.92387953f;
constexpr u32 kFinishing = 0xB363364E;

u32 ClipLength(u32 /*clip*/) { return 30; }

// A wall across the model's own y at `y`, from below and above alike.
DefinitionListBuilder::Triangle Wall(f32 y) { return {{{-5, y, -5}, {5, y, -5}, {0, y, 5}}}; }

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
    board_constants::CellCentreOffset() = 0.5f;
    BeamImage().facingThreshold = {-0.5f, -0.5f, 0.0f, 0.0f};
    BeamImage().sideThreshold = {0.5f, 0.5f, 0.5f, 0.5f};
    BeamImage().faceVector = {2.0f, 2.0f, 2.0f, 2.0f};
    BeamImage().catchRadiusSquared = 0.25f;
    const auto& hashes = board_constants::PieceDefinitionHashes();
    DefinitionListBuilder builder(AllocateMemory);
    for (u32 kind = 0; kind < board_constants::kPieceDefinitionCount; ++kind) {
      DefinitionListBuilder::Definition d{hashes[kind], {}, {}};
      if (kind == 0) {
        // The emitter sends the beam along +x a quarter unit up.
        DefinitionListBuilder::Node emitter;
        emitter.name = kBeamEmitterNode;
        emitter.offset = {0.0f, 0.0f, 0.25f, 0.0f};
        emitter.rotation = {0.0f, 0.0f, -0.70710678f, 0.70710678f};
        d.nodes.push_back(emitter);
      }
      if (kind == PieceKind::kTurning) {
        // A mirror at 45 degrees: faces looking to (-1, 1) and (1, -1).
        DefinitionListBuilder::Node first;
        first.name = kTurningFirstNode;
        first.rotation = {0.0f, 0.0f, kSin225, kCos225};
        DefinitionListBuilder::Node second;
        second.name = kTurningSecondNode;
        second.rotation = {0.0f, 0.0f, kCos225, -kSin225};
        d.nodes = {first, second};
      }
      if (kind == PieceKind::kGate) d.animations = {kFinishing};
      const u32 item = builder.Add(d);
      if (kind == 4) builder.AddCollisionMesh(item, {Wall(-0.3f)}, 0);
      if (kind == PieceKind::kGate) {
        builder.AddCollisionMesh(item, {Wall(0.3f)}, 0);
        // The finishing animation's data: a clip whose length slot answers.
        const u32 clip = image_.Object(
            image_.DispatchTable({0, 0, orv::testing::ImageBuilder::Bind(GuestEntry<&ClipLength>, "ClipLength")}),
            16);
        Store<u32>(Load<u32>(Load<u32>(item + DefinitionListBuilder::kItemRecord) +
                             DefinitionListBuilder::kRecordAnimations),
                   clip);
      }
    }
    builder.Add({kMarkerDefinition, {}, {}});
    for (u32 v = 0; v < 4; ++v) {
      builder.Add({kGlow[v], {}, {}});
      if (v < 3) builder.Add({kSegment[v], {}, {}});
      builder.Add({BeamImage().endEffectsA[v], {}, {}});
      builder.Add({BeamImage().endEffectsB[v], {}, {}});
    }
    definitions_ = builder.Build();

    field_ = image_.Reserve(sizeof(BoardField));
    BoardField* f = BoardField::At(field_);
    BoardField::Init(f);
    f->columns = 12;
    f->rows = 10;
    f->origin = {0, 0, 0, 1};
    f->farCorner = {12, -10, 0, 1};
    f->cellWidth = 1.0f;
    f->cellHeight = -1.0f;
    f->reach = 60.0f;
    owner_ = Block(4096);
    for (u32 b = 0; b < 4096; b += 4) Store<u32>(owner_ + b, 0);
  }

  // The board of the scenario, fresh.
  void Build() {
    Board::Init(board_);
    Board::SetContext(board_, definitions_, field_);
    emitter_ = Place(1, 1, 8);
    first_turn_ = Place(2, 5, 8);
    second_turn_ = Place(2, 5, 2);
    controller_ = Place(7, 8, 2);
    for (u32 side = 0; side < 4; ++side) {
      sides_[side] = Place(8, 8, 2);
      ControllerPiece::LinkSideBeam(controller_, side, sides_[side]);
    }
    gate_ = Place(9, 8, 6);
    switch_ = Place(4, 8, 0);
    BoardPiece::SetHeading(switch_, 3.14159265f);  // facing down the column
    SwitchPiece::At(switch_).variant = 1;
  }
  // A piece of the factory kind on the cell; its model's instance placed at
  // the piece by a world matrix of its own.
  u32 Place(u32 kind, u32 column, u32 row) {
    const u32 piece = Board::PlacePiece(board_, kind, column, row, owner_);
    EXPECT_NE(piece, 0u) << "kind " << kind;
    if (const u32 model = BoardPiece::At(piece).model; model != 0) {
      const u32 matrix = AllocateMemory(64);
      for (u32 i = 0; i < 16; ++i) Store<f32>(matrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
      Store<f32>(matrix + 48, BoardPiece::At(piece).position.x);
      Store<f32>(matrix + 52, BoardPiece::At(piece).position.y);
      RenderInstance::At(ModelObject::At(model).firstInstance).worldMatrices = matrix;
    }
    return piece;
  }
  Outcome Run(u32 frames) {
    RandomSeed(1234);
    GateOpenCount() = 0;
    Build();
    const u32 vector = image_.Reserve(16);
    for (u32 i = 0; i < 4; ++i) Store<f32>(vector + 4 * i, 1.0f);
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
  static void ExpectPath(const std::vector<std::array<f32, 2>>& path,
                         const std::vector<std::array<f32, 2>>& corners, const char* name) {
    ASSERT_EQ(path.size(), corners.size()) << name;
    for (size_t i = 0; i < corners.size(); ++i) {
      EXPECT_NEAR(path[i][0], corners[i][0], 1e-4f) << name << ": corner " << i;
      EXPECT_NEAR(path[i][1], corners[i][1], 1e-4f) << name << ": corner " << i;
    }
  }

  u32 definitions_ = 0;
  u32 field_ = 0;
  u32 owner_ = 0;
  u32 emitter_ = 0, first_turn_ = 0, second_turn_ = 0, controller_ = 0, gate_ = 0, switch_ = 0;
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

TEST_F(BeamBoardTest, TwoRunsWithTheSameSeedAreTheSame) {
  const Outcome first = Run(120);
  const Outcome second = Run(120);
  EXPECT_TRUE(first == second);
}

}  // namespace
