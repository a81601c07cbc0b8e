#pragma once

// The board the end-to-end test and the frame benchmark share: a 12 x 10
// field of unit cells with a beam emitter at (1, 8), mirrors at (5, 8) and
// (5, 2), a controller at (8, 2) with a side beam on each side, a gate at
// (8, 6) and a switch at (8, 0) facing down, whose variant is the
// emitter's. The definitions give the emitter its direction (+x), the
// mirrors their faces, and the gate and switch walls the beam meets.

#include <array>

#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/objects/model_object.h"
#include "testing/definition_list_builder.h"
#include "testing/image_builder.h"

namespace beam_board_scenario {

inline constexpr u32 kMarkerDefinition = 0xA91BE183;
inline constexpr u32 kTurningFirstNode = 0xCE0DA35B;
inline constexpr u32 kTurningSecondNode = 0xD9F1995F;
inline constexpr u32 kFinishing = 0xB363364E;
inline constexpr u32 kGlow[4] = {0x00A5F90F, 0x67FA1884, 0x359A81B7, 0x948B1B25};
inline constexpr u32 kSegment[3] = {0xC291F535, 0x8D8E7D11, 0xDC14A5B9};
inline constexpr f32 kSin225 = 0.38268343f;  // sin 22.5 degrees
inline constexpr f32 kCos225 = 0.92387953f;

// The gate's finishing animation data: a clip whose length slot answers.
inline u32 ClipLength(u32 /*clip*/) { return 30; }

using orv::testing::DefinitionListBuilder;

// Where the switch's and the gate's walls stand in their models.
inline constexpr f32 kSwitchWallY = 0.3f;
inline constexpr f32 kGateWallY = 0.3f;

// A wall across the model's own y at `y`, facing -y (the switch's) or +y
// (the gate's): a beam meets a wall from its front only.
inline DefinitionListBuilder::Triangle Wall(f32 y) { return {{{-5, y, -5}, {5, y, -5}, {0, y, 5}}}; }
inline DefinitionListBuilder::Triangle WallFacingUp(f32 y) { return {{{-5, y, -5}, {0, y, 5}, {5, y, -5}}}; }
// The switch is turned to face down its column, so its wall, facing +y at
// 0.3 in its own space, meets a beam coming up the column 0.3 below the
// cell's centre. The gate is not turned: its wall faces up the column.
inline DefinitionListBuilder::Triangle SwitchWall() { return WallFacingUp(kSwitchWallY); }
inline DefinitionListBuilder::Triangle GateWall() { return WallFacingUp(kGateWallY); }

struct Scenario {
  u32 definitions = 0;
  u32 field = 0;
  u32 emitter = 0, firstTurn = 0, secondTurn = 0, controller = 0, gate = 0, switchPiece = 0;
  std::array<u32, 4> sides{};
};

// The image values the reactions read, the definitions and the field.
inline Scenario Prepare(orv::testing::ImageBuilder& image) {
  board_constants::CellCentreOffset() = 0.5f;
  BeamImage().facingThreshold = {-0.5f, -0.5f, 0.0f, 0.0f};
  BeamImage().sideThreshold = {0.5f, 0.5f, 0.5f, 0.5f};
  BeamImage().faceVector = {2.0f, 2.0f, 2.0f, 2.0f};
  BeamImage().catchRadiusSquared = 0.25f;
  Scenario s;
  const auto& hashes = board_constants::PieceDefinitionHashes();
  DefinitionListBuilder builder(AllocateMemory);
  const u32 clip = image.Object(
      image.DispatchTable({0, 0, orv::testing::ImageBuilder::Bind(GuestEntry<&ClipLength>, "ClipLength")}), 16);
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
    if (kind == PieceKind::kGate) {
      d.animations = {kFinishing};
    }
    const u32 item = builder.Add(d);
    if (kind == 4) {
      builder.AddCollisionMesh(item, {SwitchWall()}, 0);
    }
    if (kind == PieceKind::kGate) {
      builder.AddCollisionMesh(item, {GateWall()}, 0);
      Store<u32>(Load<u32>(item + DefinitionListBuilder::kItemAnimations), clip);
    }
  }
  builder.Add({kMarkerDefinition, {}, {}});
  for (u32 v = 0; v < 4; ++v) {
    builder.Add({kGlow[v], {}, {}});
    if (v < 3) {
      builder.Add({kSegment[v], {}, {}});
    }
    builder.Add({BeamImage().endEffectsA[v], {}, {}});
    builder.Add({BeamImage().endEffectsB[v], {}, {}});
  }
  s.definitions = builder.Build();

  s.field = image.Reserve(sizeof(BoardField));
  BoardField* f = BoardField::At(s.field);
  BoardField::Init(f);
  f->columns = 12;
  f->rows = 10;
  f->origin = {0, 0, 0, 1};
  f->farCorner = {12, -10, 0, 1};
  f->cellWidth = 1.0f;
  f->cellHeight = -1.0f;
  f->reach = 60.0f;
  return s;
}

// A piece of the factory kind on the cell; its transform pass places its
// model's instances there. 0 when placement fails.
inline u32 Place(u32 board, u32 owner, u32 kind, u32 column, u32 row) {
  return Board::PlacePiece(board, kind, column, row, owner);
}

// The pieces on a freshly initialised board.
inline void Build(Scenario& s, u32 board, u32 owner) {
  Board::Init(board);
  Board::SetContext(board, s.definitions, s.field);
  s.emitter = Place(board, owner, 1, 1, 8);
  s.firstTurn = Place(board, owner, 2, 5, 8);
  s.secondTurn = Place(board, owner, 2, 5, 2);
  s.controller = Place(board, owner, 7, 8, 2);
  for (u32 side = 0; side < 4; ++side) {
    s.sides[side] = Place(board, owner, 8, 8, 2);
    ControllerPiece::LinkSideBeam(s.controller, side, s.sides[side]);
  }
  s.gate = Place(board, owner, 9, 8, 6);
  s.switchPiece = Place(board, owner, 4, 8, 0);
  BoardPiece::SetHeading(s.switchPiece, 3.14159265f);  // facing down the column
  SwitchPiece::At(s.switchPiece).variant = 1;
}

}  // namespace beam_board_scenario
