#pragma once

// The beam piece (kinds 0, 1, 8 and 12): the board piece that sends a beam
// across the board field. It owns the beam's path (points the beam passes),
// the segment records whose models draw the beam, one matrix per segment,
// the glow models and the animated models of its end effect. The trace
// step walks the beam cell by cell and lets the pieces it meets react.

#include <cstddef>
#include <type_traits>

#include "port/game/render/layers/object_lists.h"
#include "port/game/world/board/animated_model_list.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/scene_types/animated_model.h"
#include "port/generated/default/orvendrake_pch.h"

// A segment of the visible beam: an animated model following its matrix.
using BeamSegmentRecord = AnimatedModel;

// What the caller of the trace step keeps between steps.
struct BeamTraceState {
  u8 stopped;  // +0: the beam has left the field
  u8 bytes1[3];
  be<u32> piece;         // +4
  be<u32> field;         // +8
  be<u32> cell;          // +12: during a step, the current (column, row) as two floats
  be<f32> endVector[4];  // +16: the closest hit's last vector when the beam ends on a model
  be<u32> endReason;     // +32: 2 once the beam has left the field
  u8 endedOnModel;       // +36
  u8 bytes37[11];

  static constexpr u32 kLeftField = 2;
};
static_assert(sizeof(BeamTraceState) == 48);
static_assert(offsetof(BeamTraceState, cell) == 12 && offsetof(BeamTraceState, endVector) == 16);
static_assert(offsetof(BeamTraceState, endReason) == 32 && offsetof(BeamTraceState, endedOnModel) == 36);
static_assert(std::is_trivially_copyable_v<BeamTraceState>);

struct BeamPiece {
  BoardPiece base;            // +0
  be<f32> frame[16];          // +128: the beam frame, translation row last (its z at +184)
  be<u32> pathBegin;          // +192: 8-byte points {x, y}
  be<u32> pathEnd;            // +196
  be<u32> pathCapacity;       // +200
  be<u32> word204;            // +204
  be<u32> field;              // +208: the board field, written by the factory
  be<u32> variant;            // +212: the colour of the path drawing
  u8 beamState;               // +216
  u8 bytes217[3];             // +217
  ObjectLists ownModels;      // +220: the glow models
  be<u32> segmentCount;       // +232
  be<u32> segments;           // +236: BeamSegmentRecords after a count word, or 0
  be<u32> segmentMatrices;    // +240: one 64-byte matrix per segment, or 0
  AnimatedModelList effects;  // +244: its first word is the definition list
  u8 drawEnabled;             // +268
  u8 bytes269[3];             // +269
  be<u32> beamWord;           // +272: the owning controller of a side beam
  be<u32> words276[3];        // +276

  static constexpr u32 kSize = 288;
  static constexpr u32 kSmallSegmentCount = 20;
  static constexpr u32 kLargeSegmentCount = 80;
  static BeamPiece& At(u32 piece) { return *Translate<BeamPiece>(piece); }

  static u32 Construct(u32 piece, u32 board, u32 definitions, u32 variant);
  // Frees the tables, the path and the models the piece owns; leaves the
  // base class table.
  static void Destruct(u32 piece);
  // Class slot 0: Destruct, then the block itself when bit 0 of the flags
  // is set.
  static u32 DeletingDestructor(u32 piece, u32 flags);
  // The path as lines in the variant's colour, at the beam's height.
  static void DrawPathDebug(u32 piece);
  // One step of the beam from the point along the direction: walks cell by
  // cell until a piece deflects it (answers with the piece in hit_out and
  // the continuation in point and direction) or the beam leaves the field
  // (hit_out 0, the state's stop flag set, the point on a field model or
  // the field's edge). Always answers 1.
  static u32 TraceStep(u32 piece, u32 point, u32 direction, u32 column, u32 row, u32 hit_out, u32 source, u32 state);
  // The segment records, their matrices and models: 80 in four colour
  // groups when large, else 20 of the piece's variant.
  static void CreateSegments(u32 piece, u32 definitions, u32 large);

  // The beam's frame (beam_draw.cpp). Class slot +32: the turn, then the
  // beam traced from the piece's cell for at most 20 steps; the path holds
  // its corners, a segment record turns at every turning piece, the unused
  // records are rewound, and the end effect shows where the beam ends.
  static void Update(u32 piece);
  // Class slot +20: the glow models, the live segments and the end effects.
  static void Draw(u32 piece);
  // Class slot +4: the glow models laid out along the path (the own colour
  // group of a four-group piece), the kind model placed, and the blend
  // vector passed on to the glow models, segments and end effects.
  static void ApplyTransform(u32 piece, u32 vector);
  // The end effect of the end reason (beam_end_effects.cpp) in the frame
  // the end point and the end normal give.
  static void ShowEndEffect(u32 piece, u32 end_reason, const GuestVector4* point, const GuestVector4* normal);
  // The 64-byte matrix becomes the beam frame.
  static void SetFrame(u32 piece, u32 matrix);
};
static_assert(sizeof(BeamPiece) == BeamPiece::kSize);
static_assert(offsetof(BeamPiece, frame) == 128 && offsetof(BeamPiece, pathBegin) == 192);
static_assert(offsetof(BeamPiece, field) == 208 && offsetof(BeamPiece, variant) == 212);
static_assert(offsetof(BeamPiece, beamState) == 216 && offsetof(BeamPiece, ownModels) == 220);
static_assert(offsetof(BeamPiece, segmentCount) == 232 && offsetof(BeamPiece, segments) == 236);
static_assert(offsetof(BeamPiece, segmentMatrices) == 240 && offsetof(BeamPiece, effects) == 244);
static_assert(offsetof(BeamPiece, drawEnabled) == 268 && offsetof(BeamPiece, beamWord) == 272);
static_assert(std::is_trivially_copyable_v<BeamPiece>);

namespace piece_class {
u32 Beam();
}  // namespace piece_class

namespace PieceAnimation {
// Places segment record `index` of the beam piece at the position facing
// the direction, and keeps its idle animation running.
void Align(u32 piece, u32 index, const GuestVector4* position, const GuestVector4* direction);
}  // namespace PieceAnimation

// The beam's emitter node in the kind-0 definition.
inline constexpr u32 kBeamEmitterNode = 0x77AC565B;
