#pragma once

// What the beam reaction tests share: a board field, a beam piece whose
// trace state asks the pieces, vectors and out words in guest memory, and
// models whose one collision triangle stands upright across the board.

#include <gtest/gtest.h>

#include <cmath>

#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/mesh_geometry_query.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_test_support.h"
#include "testing/mesh_geometry_builder.h"

namespace board_test {

class BeamReactionTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    field_ = Zeroed(sizeof(BoardField));
    BoardField& f = *BoardField::At(field_);
    f.cellWidth = 2.0f;
    f.cellHeight = -2.0f;
    f.reach = 100.0f;
    beam_ = Zeroed(BeamPiece::kSize);
    BeamPiece::At(beam_).base.classTable = piece_class::Beam();
    BeamPiece::At(beam_).variant = 1;
    BeamPiece::At(beam_).base.kind = 1;
    point_ = Zeroed(16);
    direction_ = Zeroed(16);
    out_ = Zeroed(16);
    state_ = Zeroed(sizeof(BeamTraceState));
    cell_ = Zeroed(8);
    matrices_ = Zeroed(64);
    for (u32 i = 0; i < 16; i += 5) Store<f32>(matrices_ + 4 * i, 1.0f);
  }

  static u32 Zeroed(u32 size) {
    const u32 block = AllocateMemory(size);
    for (u32 b = 0; b < size; b += 4) Store<u32>(block + b, 0);
    return block;
  }
  // A zeroed piece of the class at the position.
  static u32 Piece(u32 size, u32 table, u32 kind, f32 x, f32 y) {
    const u32 piece = Zeroed(size);
    BoardPiece& p = BoardPiece::At(piece);
    p.classTable = table;
    p.kind = kind;
    p.position = GuestVector4{x, y, 0.0f, 1.0f};
    p.rotation = GuestVector4{0.0f, 0.0f, 0.0f, 1.0f};
    p.owner = -1;
    return piece;
  }
  // A model whose one triangle stands in the plane x = at, facing -x.
  u32 WallModel(f32 at) {
    const u32 resource = Zeroed(0x30);
    const u32 list = Zeroed(4);
    orv::testing::MeshGeometryBuilder b;
    b.Add({{at, -50, -50}, {at, 0, 80}, {at, 50, -50}, 0});
    Store<u32>(list, b.Place([](u32 size) { return Zeroed(size); }));
    Store<u32>(resource + 8, 1);
    Store<u32>(resource + kResourceCollisionMeshCountOffset, 1);
    Store<u32>(resource + kResourceCollisionMeshListOffset, list);
    const u32 model = Model({});
    const u32 instance = ModelObject::At(model).firstInstance;
    RenderInstance::At(instance).definition = resource;
    RenderInstance::At(instance).worldMatrices = matrices_;
    return model;
  }

  // The beam at the point along the direction, asked by the beam piece
  // (or, with `notification`, by a copy without piece and field).
  void Beam(f32 px, f32 py, f32 dx, f32 dy, bool notification = false) {
    Store<f32>(point_, px);
    Store<f32>(point_ + 4, py);
    Store<f32>(point_ + 8, 0.0f);
    Store<f32>(point_ + 12, 1.0f);
    Store<f32>(direction_, dx);
    Store<f32>(direction_ + 4, dy);
    Store<f32>(direction_ + 8, 0.0f);
    Store<f32>(direction_ + 12, 0.0f);
    for (u32 b = 0; b < 16; b += 4) Store<f32>(out_ + b, 99.0f);
    BeamTraceState& s = State();
    s = BeamTraceState{};
    s.piece = notification ? 0u : beam_;
    s.field = notification ? 0u : field_;
    s.cell = cell_;
  }
  void InCell(u32 column, u32 row) {
    Store<f32>(cell_, static_cast<f32>(column));
    Store<f32>(cell_ + 4, static_cast<f32>(row));
  }
  u32 Ask(u32 piece) {
    return GuestVirtualCall<u32>(piece, piece_slot::kInteractBeam, point_, direction_, out_, out_ + 8, state_) & 0xFF;
  }
  BeamTraceState& State() { return *Translate<BeamTraceState>(state_); }
  f32 OutX() const { return Load<f32>(out_); }
  f32 OutY() const { return Load<f32>(out_ + 4); }
  f32 OutDirectionX() const { return Load<f32>(out_ + 8); }
  f32 OutDirectionY() const { return Load<f32>(out_ + 12); }

  u32 field_ = 0;
  u32 beam_ = 0;
  u32 point_ = 0;
  u32 direction_ = 0;
  u32 out_ = 0;
  u32 state_ = 0;
  u32 cell_ = 0;
  u32 matrices_ = 0;
};

}  // namespace board_test
