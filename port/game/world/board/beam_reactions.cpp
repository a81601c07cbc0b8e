// How the pieces a beam meets react to it (class slot +52): the stopping
// reaction every plain piece shares, the controller's catch and
// re-emission, the switch's press window, the gate's opening, the prop's
// finishing, the turning piece's mirror faces and the decoration's two
// cells. Every reaction first tests the beam against the piece's own model,
// so that a beam striking the model ends exactly on its surface.

#include <array>
#include <cmath>
#include <cstddef>

#include "port/game/render/matrix/matrix_math.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_math.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_geometry.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/model_ray_query.h"
#include "port/game/world/board/piece_animator.h"
#include "port/game/world/board/rotated_frame.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;
using beam_math::Vec;

GUEST_FUNCTION(a::kBoardPieceBlockBeam, BoardPiece::BlockBeam);
GUEST_FUNCTION(a::kControllerPieceInteractBeam, ControllerPiece::InteractBeam);
GUEST_FUNCTION(a::kSwitchPieceInteractBeam, SwitchPiece::InteractBeam);
GUEST_FUNCTION(a::kGatePieceInteractBeam, GatePiece::InteractBeam);
GUEST_FUNCTION(a::kPropPieceInteractBeam, PropPiece::InteractBeam);
GUEST_FUNCTION(a::kTurningPieceInteractBeam, TurningPiece::InteractBeam);
GUEST_FUNCTION(a::kTurningPieceInteractBeamEntry, TurningPiece::InteractBeamEntry);
GUEST_FUNCTION(a::kDecorationPieceInteractBeam, DecorationPiece::InteractBeam);
GUEST_FUNCTION(a::kDecorationPieceInteractBeamFirstCell, DecorationPiece::InteractBeamFirstCell);

// The cue of a gate the beam starts opening, and its movement channel.
constexpr u32 kGateOpeningCue = 0x41BAEB6C;
constexpr u32 kGateMovementChannel = 12;

BeamTraceState& State(u32 state) { return *Translate<BeamTraceState>(state); }

void WriteOutPoint(u32 out_point, f32 x, f32 y) {
  Store<f32>(out_point, x);
  Store<f32>(out_point + 4, y);
}
// Every answer that takes the beam points the way on along +y.
void WriteOutDirection(u32 out_direction) {
  Store<f32>(out_direction, PoolZero());
  Store<f32>(out_direction + 4, PoolOne());
}

enum class ModelTest { kSkipped, kMiss, kHit };

// The beam against the piece's model (a ray of the field's reach from the
// point raised by `raise`); on a hit the beam ends on the model's surface.
ModelTest TestPieceModel(u32 piece, u32 point, u32 direction, u32 out_point, u32 state, f32 raise) {
  const u32 model = BoardPiece::At(piece).model;
  const u32 field = State(state).field;
  if (model == 0 || field == 0) {
    return ModelTest::kSkipped;
  }
  GuestStackFrame frame(sizeof(ModelRayQuery) + 16);
  ModelRayQuery* query = Translate<ModelRayQuery>((frame.address() + 15) & ~15u);
  const GuestVector4& p = *Translate<GuestVector4>(point);
  const GuestVector4 origin{p.x, p.y, f32{p.z} + raise, p.w};
  BuildRay(query, &origin, Translate<GuestVector4>(direction), BoardField::At(field)->reach);
  ModelRayQuery::TestModelChain(query, model);
  if (query->hit == 0) {
    return ModelTest::kMiss;
  }
  WriteOutPoint(out_point, query->closest.point.x, query->closest.point.y);
  BeamTraceState& s = State(state);
  const GuestVector4& v = query->closest.normal;
  s.endVector[0] = v.x;
  s.endVector[1] = v.y;
  s.endVector[2] = v.z;
  s.endVector[3] = v.w;
  s.endedOnModel = 1;
  s.stopped = 1;
  s.endReason = BeamTraceState::kLeftField;
  return ModelTest::kHit;
}

// The point along the beam as far from the beam point as the reference is,
// less the margin (the direction is not normalised here).
void WriteStopShort(u32 out_point, const Vec& p, const Vec& d, f32 distance, f32 margin_x, f32 margin_y) {
  WriteOutPoint(out_point, p.x + (distance - margin_x) * d.x, p.y + (distance - margin_y) * d.y);
}

// The continuation point: where the beam passes the piece's position.
void WriteContinuation(u32 piece, u32 point, u32 direction, u32 out_point, f32 margin) {
  const Vec p = beam_math::ReadAt(point);
  const Vec d = beam_math::ReadAt(direction);
  const f32 distance = beam_math::Distance(beam_math::Read(BoardPiece::At(piece).position), p, BeamImage().nearLimit);
  WriteStopShort(out_point, p, d, distance, margin, margin);
}

// The beam piece's variant, or -1 for a notification without one.
s32 BeamVariant(u32 state) {
  const u32 beam = State(state).piece;
  return beam != 0 ? static_cast<s32>(static_cast<u32>(BeamPiece::At(beam).variant)) : -1;
}

// The piece frame's rotation from its quaternion, the fourth row the
// identity's, and the node matrix carried into it: out = node x frame.
void NodeInPieceFrame(u32 out, u32 piece, u32 node) {
  GuestStackFrame frame(kMatrixSize + 16);
  const u32 w = (frame.address() + 15) & ~15u;
  RotatedNodeFrame(out, w, BoardPiece::At(piece).rotation, node);
}

Vec Row(u32 matrix, u32 row) { return beam_math::ReadAt(matrix + 16 * row); }

// |ox + f1·w − (ox + f2·w)| scaled, the stop margins of the gate and the
// decoration, in single precision at every step.
f32 CellMargin(u32 field, f32 f1, f32 f2, f32 scale) {
  const BoardField* f = BoardField::At(field);
  const f32 ox = f->origin.x;
  const f32 w = f->cellWidth;
  const f32 xa = ox + f1 * w;
  const f32 xb = ox + f2 * w;
  return scale * std::fabs(xa - xb);
}

// The decoration's stop short of its cell: a lane of C without a field.
struct Margin {
  f32 x, y;
};
Margin DecorationMargin(u32 state) {
  const u32 field = State(state).field;
  if (field == 0) {
    const GuestVector4& c = BeamImage().facingThreshold;
    return {c.x, c.y};
  }
  const f32 h = board_constants::CellCentreOffset();
  const f32 m = CellMargin(field, BeamImage().gridFactor, h, h);
  return {m, m};
}

void StopWithoutModel(u32 state) {
  BeamTraceState& s = State(state);
  s.stopped = 1;
  s.endReason = BeamTraceState::kLeftField;
  s.endedOnModel = 0;
}

// The end of a reaction that stopped the beam on the piece: where the beam
// met no model face it goes on from the piece's continuation point.
u32 EndOnPiece(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state, ModelTest test) {
  if (test != ModelTest::kHit) {
    State(state).endedOnModel = 0;
    WriteContinuation(piece, point, direction, out_point, 0.0f);
  }
  WriteOutDirection(out_direction);
  return 1;
}

}  // namespace

u32 BoardPiece::BlockBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state) {
  switch (TestPieceModel(piece, point, direction, out_point, state, 0.0f)) {
    case ModelTest::kMiss:
      return 0;
    case ModelTest::kHit:
      WriteOutDirection(out_direction);
      return 1;
    case ModelTest::kSkipped:
      break;
  }
  StopWithoutModel(state);
  WriteContinuation(piece, point, direction, out_point, 0.0f);
  WriteOutDirection(out_direction);
  return 1;
}

u32 ControllerPiece::InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state) {
  ControllerPiece& c = At(piece);
  const BeamImageConstants& k = BeamImage();
  if (TestPieceModel(piece, point, direction, out_point, state, k.catchHeight) != ModelTest::kHit) {
    // The catch: the beam's line passes close enough to the centre.
    const Vec p = beam_math::ReadAt(point);
    const Vec u = beam_math::ReadAt(direction);
    const Vec e = beam_math::Sub(p, beam_math::Read(c.base.position));
    const f32 ee = e.x * e.x + e.y * e.y;
    const f32 eu = e.x * u.x + e.y * u.y;
    const f32 uu = u.x * u.x + u.y * u.y;
    const f32 distance_squared = ee - (eu * eu) / uu;
    if (f32{k.catchRadiusSquared} < distance_squared) {
      return 0;
    }
    BeamTraceState& s = State(state);
    s.endReason = 0;
    const u32 beam = s.piece;
    if (beam != 0) {
      const u32 kind = BoardPiece::At(beam).kind;
      if (kind == 0 || kind == 1 || kind == 12) {
        c.byte173 = 1;
      }
    }
    c.linkFlag = 1;

    // Side slots: linked pieces and sources are kept in the order A, D, B, C.
    struct Side {
      bool caught;
      u32 bit;
      u32 slot;
    };
    const std::array<Side, 4> sides{{
        {beam_math::BelowAll(u.y, k.facingThreshold), 1, 0},  // A
        {beam_math::AboveAll(u.y, k.sideThreshold), 4, 2},    // B
        {beam_math::AboveAll(u.x, k.sideThreshold), 2, 3},    // C
        {beam_math::BelowAll(u.x, k.facingThreshold), 8, 1},  // D
    }};
    for (const Side& side : sides) {
      if (!side.caught) {
        continue;
      }
      c.caughtSides = c.caughtSides | side.bit;
      if (const u32 linked = c.linkedPieces[side.slot]; linked != 0) {
        BoardPiece::At(linked).active = 0;
      }
      c.words148[side.slot] = beam;
    }
    if (beam != 0) {
      const u32 variant = BeamPiece::At(beam).variant;
      if (c.linkResetValue == 4u) {
        c.linkResetValue = variant;
      } else if (c.linkResetValue != variant) {
        c.linkResetValue = 2;
      }
    }
    // The arms that caught nothing carry the caught variant on.
    constexpr std::array<std::array<u32, 2>, 4> kEmitOrder{{{1, 0}, {8, 1}, {4, 2}, {2, 3}}};
    for (const auto& [bit, slot] : kEmitOrder) {
      if ((c.caughtSides & bit) != 0) {
        continue;
      }
      if (const u32 linked = c.linkedPieces[slot]; linked != 0) {
        BeamPiece::At(linked).variant = c.linkResetValue;
        BoardPiece::At(linked).active = 1;
      }
    }
    s.endedOnModel = 0;
    s.stopped = 1;
    WriteContinuation(piece, point, direction, out_point, 0.0f);
  }
  WriteOutDirection(out_direction);
  c.markerState[0] = 1;
  RetractMarker(piece);
  return 1;
}

u32 PropPiece::InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state) {
  const ModelTest test = TestPieceModel(piece, point, direction, out_point, state, 0.0f);
  if (test == ModelTest::kMiss) {
    return 0;
  }
  BeamTraceState& s = State(state);
  s.stopped = 1;
  s.endReason = BeamTraceState::kLeftField;
  if (BeamVariant(state) == 3) {
    At(piece).finishing = 1;
    s.endReason = 0;
  }
  return EndOnPiece(piece, point, direction, out_point, out_direction, state, test);
}

u32 SwitchPiece::InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state) {
  const ModelTest test = TestPieceModel(piece, point, direction, out_point, state, 0.0f);
  if (test == ModelTest::kMiss) {
    return 0;
  }
  BeamTraceState& s = State(state);
  s.stopped = 1;
  s.endReason = BeamTraceState::kLeftField;
  GuestStackFrame frame(kMatrixSize + 16);
  const u32 f = (frame.address() + 15) & ~15u;
  NodeInPieceFrame(f, piece, piece + offsetof(SwitchPiece, nodeMatrix));
  const f32 facing = beam_math::Dot3(beam_math::ReadAt(direction), Row(f, 1));
  if (beam_math::BelowAll(facing, BeamImage().facingThreshold)) {
    SwitchPiece& sw = At(piece);
    if (BeamVariant(state) == static_cast<s32>(static_cast<u32>(sw.variant))) {
      sw.pressed = 1;
    }
    s.endReason = 0;
  }
  return EndOnPiece(piece, point, direction, out_point, out_direction, state, test);
}

u32 GatePiece::InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state) {
  GatePiece& g = At(piece);
  BeamTraceState& s = State(state);
  if (g.finished != 0) {
    s.stopped = 0;
    return 0;
  }
  const ModelTest test = TestPieceModel(piece, point, direction, out_point, state, 0.0f);
  if (test == ModelTest::kMiss) {
    return 0;
  }
  s.stopped = 1;
  if (test != ModelTest::kHit) {
    s.endedOnModel = 0;
  }
  s.endReason = BeamTraceState::kLeftField;
  // A notification from a neighbouring cell carries no beam piece.
  const f32 amount = s.piece == 0u ? f32{g.neighbourContact} : f32{g.ownCellContact};
  g.contact = g.contact + amount;
  if (g.base.active == 0 && g.requested == 0) {
    g.requested = 1;
    GateOpenCount() = GateOpenCount() + 1;
    const u32 model = g.base.model;
    const u32 track = piece_animator::Of(piece);
    const f32 time = track != 0 ? ModelObject::GetTrackTime(model) : PoolZero();
    if (track != 0) {
      // Played at its current time: the gate's own update drives it on.
      piece_animator::Play(track, board_animation::kDefault, 0, PoolZero(), PoolZero(), time);
    }
    if (GameClock::HasElapsed(1) != 0) {
      PlayStateHandle(kGateOpeningCue);
    }
    BoardPiece::PlaySoundOnce(piece, kGateMovementChannel);
  }
  g.base.active = 1;
  if (test != ModelTest::kHit) {
    // The beam ends short of the gate's centre. A notification has no
    // field to measure the margin by; its answer is not used.
    const u32 field = s.field;
    const f32 kb = board_constants::ClosedLoopRate();
    const f32 margin = field != 0 ? CellMargin(field, BeamImage().gateMarginFactor, kb, kb) : 0.0f;
    WriteContinuation(piece, point, direction, out_point, margin);
  }
  WriteOutDirection(out_direction);
  return 1;
}

u32 TurningPiece::InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state) {
  TurningPiece& t = At(piece);
  const BeamImageConstants& k = BeamImage();
  if (TestPieceModel(piece, point, direction, out_point, state, k.turningHeight) == ModelTest::kHit) {
    WriteOutDirection(out_direction);
    t.markerState[0] = 1;
    RetractMarker(piece);
    return 1;
  }
  GuestStackFrame frame(2 * kMatrixSize + 2 * sizeof(GuestVector4) + 16);
  const u32 f1 = (frame.address() + 15) & ~15u;
  const u32 f2 = f1 + kMatrixSize;
  NodeInPieceFrame(f1, piece, piece + offsetof(TurningPiece, firstNode));
  NodeInPieceFrame(f2, piece, piece + offsetof(TurningPiece, secondNode));
  const Vec d = beam_math::ReadAt(direction);
  u32 chosen = 0;
  if (beam_math::BelowAll(beam_math::Dot3(d, Row(f1, 1)), k.facingThreshold)) {
    chosen = f1;
  } else if (beam_math::BelowAll(beam_math::Dot3(d, Row(f2, 1)), k.facingThreshold)) {
    chosen = f2;
  } else {
    return 0;
  }
  const Vec p = beam_math::ReadAt(point);
  Vec face = beam_math::Add(beam_math::Read(t.base.position), Row(chosen, 3));
  face.z = p.z;
  const Vec n = Row(chosen, 1);
  const GuestVector4 face_point = beam_math::ToGuest(face);
  const GuestVector4 normal = beam_math::ToGuest(n);
  GuestVector4 hit;
  // A beam running along the face plane meets no face: it passes, and the
  // state stays as it was.
  if (IntersectRayPlane(&hit, Translate<GuestVector4>(point), Translate<GuestVector4>(direction), &face_point,
                        &normal) == 0) {
    return 0;
  }
  const Vec x = beam_math::Read(hit);
  const Vec off = beam_math::Sub(x, face);
  const f32 range = beam_math::Dot3(off, off);
  if (beam_math::AboveAll(range, k.faceVector)) {
    State(state).stopped = 0;
    return 0;
  }
  const f32 s = beam_math::Dot3(d, n);
  WriteOutPoint(out_point, x.x, x.y);
  Store<f32>(out_direction, d.x - (s * n.x) * f32{k.faceVector.x});
  Store<f32>(out_direction + 4, d.y - (s * n.y) * f32{k.faceVector.y});
  t.markerState[0] = 1;
  RetractMarker(piece);
  return 1;
}

u32 TurningPiece::InteractBeamEntry(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state) {
  return InteractBeam(piece, point, direction, out_point, out_direction, state);
}

u32 DecorationPiece::InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state) {
  DecorationPiece& dp = At(piece);
  BeamTraceState& s = State(state);
  if (dp.finished != 0) {
    s.stopped = 0;
    return 0;
  }
  bool first_cell = true;
  if (const u32 cell = s.cell; cell != 0) {
    const u32 column = static_cast<u32>(static_cast<s32>(Load<f32>(cell))) & 0xFF;
    const u32 row = static_cast<u32>(static_cast<s32>(Load<f32>(cell + 4))) & 0xFF;
    first_cell = column == dp.base.column && row == dp.base.row;
  }
  if (first_cell) {
    return InteractBeamFirstCell(piece, point, direction, out_point, out_direction, state);
  }
  switch (TestPieceModel(piece, point, direction, out_point, state, 0.0f)) {
    case ModelTest::kMiss:
      return 0;
    case ModelTest::kHit:
      WriteOutDirection(out_direction);
      return 1;
    case ModelTest::kSkipped:
      break;
  }
  StopWithoutModel(state);
  const Margin m = DecorationMargin(state);
  // The reference point: the centre of the second cell.
  const BeamImageConstants& k = BeamImage();
  const f32 columns = static_cast<f32>(static_cast<s32>(dp.base.secondColumn) - static_cast<s32>(dp.base.column));
  const f32 rows = static_cast<f32>(static_cast<s32>(dp.base.row) - static_cast<s32>(dp.base.secondRow));
  const Vec shift{(f32{k.faceVector.x} * m.x) * columns, (f32{k.faceVector.y} * m.y) * rows, k.facingThreshold.z,
                  k.facingThreshold.w};
  const Vec reference = beam_math::Add(beam_math::Read(dp.base.position), shift);
  const Vec p = beam_math::ReadAt(point);
  const Vec d = beam_math::ReadAt(direction);
  WriteStopShort(out_point, p, d, beam_math::Distance(reference, p, k.nearLimit), m.x, m.y);
  WriteOutDirection(out_direction);
  return 1;
}

u32 DecorationPiece::InteractBeamFirstCell(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction,
                                           u32 state) {
  BeamTraceState& s = State(state);
  if (At(piece).byte129 != 0) {
    s.stopped = 0;
    return 0;
  }
  switch (TestPieceModel(piece, point, direction, out_point, state, 0.0f)) {
    case ModelTest::kMiss:
      return 0;
    case ModelTest::kHit:
      WriteOutDirection(out_direction);
      return 1;
    case ModelTest::kSkipped:
      break;
  }
  const Margin m = DecorationMargin(state);
  const Vec p = beam_math::ReadAt(point);
  const Vec d = beam_math::ReadAt(direction);
  const f32 distance = beam_math::Distance(beam_math::Read(BoardPiece::At(piece).position), p, BeamImage().nearLimit);
  WriteStopShort(out_point, p, d, distance, m.x, m.y);
  WriteOutDirection(out_direction);
  StopWithoutModel(state);
  return 1;
}
