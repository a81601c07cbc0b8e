// The beam piece's frame: its update traces the beam step by step from the
// piece's cell and facing, collecting the path's corners, turning a segment
// record at every turning piece and showing the end effect where the beam
// ends; its transform lays the glow models out along the path; its draw
// shows the glow models, the live segments and the end effects.

#include <cmath>
#include <cstddef>

#include "kit/core/guest_call_inline.h"
#include "kit/system/call_log.h"
#include "port/game/core/lists/growable_array.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/object_chain_next.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_math.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/rotated_frame.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;
using beam_math::Vec;

GUEST_FUNCTION(a::kBeamPieceApplyTransform, BeamPiece::ApplyTransform);
GUEST_FUNCTION(a::kBeamPieceDraw, BeamPiece::Draw);
GUEST_FUNCTION(a::kBeamPieceUpdate, BeamPiece::Update);

// The segment's idle animation.
constexpr u32 kSegmentIdle = 0x8836A4BD;
// A beam takes at most this many steps; its path holds one point more.
constexpr u32 kMostSteps = 20;
// The glow models of one colour group, and the factory's four-group kind.
constexpr u32 kGroupSize = BeamPiece::kSmallSegmentCount;
constexpr u32 kFourGroupKind = 8;
constexpr u32 kMatrixSize = 64;
constexpr u32 kPointSize = 8;

BeamSegmentRecord& Segment(const BeamPiece& b, u32 index) {
  return BeamSegmentRecord::At(b.segments + sizeof(BeamSegmentRecord) * index);
}

// The beam's height: the field's ground plus the beam frame's height.
f32 BeamHeight(const BeamPiece& b) {
  const u32 field = b.field;
  const f32 ground = (field != 0 ? f32{BoardField::At(field)->origin.z} : 0.0f) + PoolZero();
  return ground + f32{b.frame[14]};
}

// Locked and hidden, as the pieces hide a model. The instance's hide
// clears its parts and takes it out of the lit views; an instance with no
// part table that is not lit is left as it is, and while no call is
// recorded it is not called (most glow models are hidden already).
void HideModel(u32 model) {
  ModelObject& m = ModelObject::At(model);
  m.flags = (m.flags & ~model_flag::kShown) | model_flag::kSnapPending;
  if (const u32 instance = m.firstInstance; instance != 0) {
    const RenderInstance& r = RenderInstance::At(instance);
    if (r.parts != 0u || (r.flags & kRenderInstanceLightsFlag) != 0 || tol::system::CallLog::recording()) {
      RenderInstance::Hide(instance);
    }
  }
}

// One glow model from path point p to q at the height.
void LayOutSegment(u32 model, u32 p, u32 q, f32 height) {
  ModelObject::UpdateAndShow(model);
  const Vec p0{Load<f32>(p), Load<f32>(p + 4), height, PoolOne()};
  const Vec p1{Load<f32>(q), Load<f32>(q + 4), height, PoolOne()};
  const Vec d = beam_math::Sub(p1, p0);
  const f32 squared = beam_math::Dot3(d, d);
  f32 length = 0.0f;
  Vec n{};
  if (squared > 0.0f) {
    const f32 r = beam_math::RefinedRsqrt(squared);
    length = squared * r;
    n = beam_math::Scale(d, r);
  }
  ModelObject& m = ModelObject::At(model);
  m.scale = GuestVector4{PoolOne(), length, PoolOne(), PoolOne()};
  f32 angle = static_cast<f32>(std::atan2(static_cast<double>(-n.x), static_cast<double>(n.y)));
  if (angle == f32{BeamImage().segmentAngleLimit}) {
    angle = PoolZero();
  }
  const f32 c = static_cast<f32>(std::cos(static_cast<double>(angle)));
  const f32 s = static_cast<f32>(std::sin(static_cast<double>(angle)));
  const GuestVector4 rows[3] = {{c, s, 0.0f, 0.0f}, {-s, c, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
  GuestVector4 rotation;
  QuaternionFromMatrix(&rotation, rows);
  const GuestVector4 position = beam_math::ToGuest(p0);
  ModelObject::SetTransform(&m, &position, &rotation, 1);
  ModelObject::SetPartsLength(model, length);
}

// The work area of one update on the guest stack: the trace's point and
// direction, the cell words, the hit piece, the trace state and a path
// point to append.
struct alignas(16) TraceScratch {
  GuestVector4 point;      // +0
  GuestVector4 direction;  // +16
  GuestVector4 normal;     // +32
  be<s32> column;          // +48
  be<s32> row;             // +52
  be<u32> hit;             // +56
  be<u32> word60;
  BeamTraceState state;  // +64
  be<f32> pathPoint[2];  // +112
  be<u32> words120[2];
  be<f32> frame[16];     // +128: the beam frame in the piece's frame
  be<f32> rotation[16];  // +192
};
static_assert(sizeof(TraceScratch) == 256);

void PushPathPoint(u32 piece, TraceScratch& t, const GuestVector4& point) {
  t.pathPoint[0] = point.x;
  t.pathPoint[1] = point.y;
  Vector8::PushBack(piece + offsetof(BeamPiece, pathBegin), tol::memory::HostToGuest(&t.pathPoint[0]));
}

}  // namespace

void PieceAnimation::Align(u32 piece, u32 index, const GuestVector4* position, const GuestVector4* direction) {
  const BeamPiece& b = BeamPiece::At(piece);
  if (b.segments == 0u || index >= b.segmentCount) {
    return;
  }
  // A direction without length, or one along z, has no frame: the segment
  // keeps its previous matrix.
  GuestVector4 rows[3];
  const u32 matrix = b.segmentMatrices + kMatrixSize * index;
  if (BeamSegmentRows(*direction, rows)) {
    GuestVector4* m = Translate<GuestVector4>(matrix);
    m[0] = rows[0];
    m[1] = rows[1];
    m[2] = rows[2];
    m[3] = GuestVector4{position->x, position->y, position->z, 1.0f};
  }
  const u32 record = b.segments + sizeof(BeamSegmentRecord) * index;
  BeamSegmentRecord& r = BeamSegmentRecord::At(record);
  if (r.state > 0 && r.animationId != kSegmentIdle) {
    AnimatedModel::StartAnimation(record, kSegmentIdle, kRepeatForever, 0);
  }
  if (r.state >= 2) {
    AnimatedModel::UpdateAnimationState(record);
  }
}

void BeamPiece::Update(u32 piece) {
  BoardPiece::UpdateTurn(piece);
  BeamPiece& b = At(piece);
  if (b.pathEnd != b.pathBegin) {
    b.pathEnd = b.pathBegin;
  }
  b.beamState = 0;
  if (b.base.active == 0) {
    return;
  }
  GuestStackFrame frame(sizeof(TraceScratch) + 16);
  const u32 scratch = (frame.address() + 15) & ~15u;
  TraceScratch& t = *Translate<TraceScratch>(scratch);
  const u32 point = scratch + offsetof(TraceScratch, point);
  const u32 direction = scratch + offsetof(TraceScratch, direction);
  const u32 state = scratch + offsetof(TraceScratch, state);

  // The beam frame carried into the piece's rotation.
  const u32 rotation = scratch + offsetof(TraceScratch, rotation);
  const u32 beam_frame = scratch + offsetof(TraceScratch, frame);
  RotatedNodeFrame(beam_frame, rotation, b.base.rotation, piece + offsetof(BeamPiece, frame));
  const Vec start = beam_math::Add(beam_math::Read(b.base.position), beam_math::ReadAt(beam_frame + 48));
  t.point = GuestVector4{start.x, start.y, BeamHeight(b), start.w};
  t.direction = *Translate<GuestVector4>(beam_frame + 16);
  PushPathPoint(piece, t, t.point);
  t.column = b.base.column;
  t.row = b.base.row;
  t.state = BeamTraceState{};
  t.state.piece = piece;
  t.state.field = b.field;

  const u32 count = b.segmentCount;
  u32 next_record = count < 21 ? 0u : kGroupSize * static_cast<u32>(b.variant);
  u32 source = 0;
  for (u32 step = 0; step < kMostSteps; ++step) {
    const Vec before = beam_math::Read(t.direction);
    t.hit = 0;
    if (TraceStep(piece, point, direction, scratch + offsetof(TraceScratch, column),
                  scratch + offsetof(TraceScratch, row), scratch + offsetof(TraceScratch, hit), source, state) == 0) {
      break;
    }
    const u32 hit = t.hit;
    if (hit != 0 && BoardPiece::At(hit).owner >= 0) {
      source = hit;
    }
    PushPathPoint(piece, t, t.point);
    if (hit != 0 && BoardPiece::At(hit).kind == PieceKind::kTurning && next_record < count) {
      Vec turn{};
      beam_math::Normalise3(beam_math::Sub(beam_math::Read(t.direction), before), &turn);
      const GuestVector4 n = beam_math::ToGuest(turn);
      PieceAnimation::Align(piece, next_record, &t.point, &n);
      ++next_record;
    }
    if (t.state.stopped != 0) {
      break;
    }
  }

  if (t.state.stopped != 0 && t.state.endReason != 0u) {
    if (t.state.endedOnModel != 0) {
      t.normal = GuestVector4{t.state.endVector[0], t.state.endVector[1], t.state.endVector[2], t.state.endVector[3]};
    } else {
      const Vec d = beam_math::Read(t.direction);
      t.normal = beam_math::ToGuest({-d.x, -d.y, -d.z, -d.w});
    }
    ShowEndEffect(piece, t.state.endReason, &t.point, &t.normal);
  }
  // Rewinding a record never moves the table.
  // The table is one allocation, translated once.
  const u32 segments = b.segments;
  const BeamSegmentRecord* const records = count != 0 ? &BeamSegmentRecord::At(segments) : nullptr;
  for (u32 i = next_record; i < count; ++i) {
    if (records[i].state >= 2) {
      AnimatedModel::ResetAnimation(segments + sizeof(BeamSegmentRecord) * i, 0);
    }
  }
  AnimatedModelList::Update(piece + offsetof(BeamPiece, effects));
}

void BeamPiece::Draw(u32 piece) {
  BeamPiece& b = At(piece);
  if (b.base.active == 0 || b.drawEnabled == 0) {
    return;
  }
  ObjectLists::DrawAll(&b.ownModels);
  for (u32 i = 0; i < b.segmentCount; ++i) {
    if (Segment(b, i).state > 1) {
      DrawNodeChildren(Segment(b, i).model);
    }
  }
  AnimatedModelList::Draw(piece + offsetof(BeamPiece, effects));
}

void BeamPiece::ApplyTransform(u32 piece, u32 vector) {
  BeamPiece& b = At(piece);
  if (b.base.active == 0) {
    return;
  }
  const f32 height = BeamHeight(b);
  u32 model = b.ownModels.models;
  if (b.base.kind == kFourGroupKind) {
    // The groups sit in the list from variant 3 down: skip to the own one.
    const u32 variant = b.variant;
    const u32 skipped = variant <= 3 ? kGroupSize * (3 - variant) : 0u;
    for (u32 i = 0; i < skipped && model != 0; ++i) {
      HideModel(model);
      model = ObjectChain::NextOf(model);
    }
  }
  const u32 begin = b.pathBegin;
  const u32 points = (static_cast<u32>(b.pathEnd) - begin) / kPointSize;
  for (u32 i = 0; model != 0; ++i) {
    if (i + 1 < points && i < kGroupSize) {
      LayOutSegment(model, begin + kPointSize * i, begin + kPointSize * (i + 1), height);
    } else {
      HideModel(model);
    }
    model = ObjectChain::NextOf(model);
  }
  if (const u32 kind_model = b.base.model; kind_model != 0) {
    const GuestVector4 position = b.base.position;
    const GuestVector4 rotation = b.base.rotation;
    ModelObject::SetTransform(&ModelObject::At(kind_model), &position, &rotation, 1);
  }
  ObjectLists::BroadcastVector(&b.ownModels, vector);
  // The table and its count held in locals: a segment model's advance
  // never reaches the beam piece.
  // The table is one allocation, translated once.
  const u32 segments = b.segments;
  const u32 segment_count = b.segmentCount;
  const BeamSegmentRecord* const records = segment_count != 0 ? &BeamSegmentRecord::At(segments) : nullptr;
  for (u32 i = 0; i < segment_count; ++i) {
    const BeamSegmentRecord& r = records[i];
    if (r.state >= 2) {
      tol::abi::GuestVirtualCallInline<void>(r.model, model_slot::kAdvance, 0u, vector);
    }
  }
  AnimatedModelList::ApplyTransform(piece + offsetof(BeamPiece, effects), vector);
}
