// The pieces that own models of their own (a marker or kind model and the
// child lists): their transform, their per-frame updates, the timed and
// decoration pieces' updates, and their destructor bodies.

#include "port/game/render/components/object_sounds.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/piece_animator.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kTimedStepChannel = 18;

// The piece's model at its place, the second model at the model's place
// without turning (markers never turn with the piece), then the vector to
// the child models.
void PlaceWithSecondModel(u32 piece, u32 second, ObjectLists* own, u32 vector) {
  BoardPiece& p = BoardPiece::At(piece);
  const u32 model = p.model;
  if (model != 0) {
    const GuestVector4 position = p.position;
    const GuestVector4 rotation = p.rotation;
    ModelObject::SetTransform(&ModelObject::At(model), &position, &rotation, 1);
    if (second != 0) {
      ModelObject::SetTransform(&ModelObject::At(second), &ModelObject::At(model).position,
                                Translate<GuestVector4>(kIdentityRotation), 1);
    }
  }
  ObjectLists::BroadcastVector(own, vector);
}

void UpdateTurnAndNodes(u32 piece, ObjectLists* own) {
  BoardPiece::UpdateTurn(piece);
  ObjectChain::UpdateEnabled(own);
}

// The own lists destroyed, then destroyed again as the member ends.
void DestroyOwnLists(ObjectLists* own) {
  ObjectLists::DestroyAll(own);
  ObjectLists::DestroyAll(own);
}

}  // namespace

void ControllerPiece::ApplyTransform(u32 piece, u32 vector) {
  ControllerPiece& c = At(piece);
  PlaceWithSecondModel(piece, c.markerModel, &c.ownModels, vector);
}

void SwitchPiece::ApplyTransform(u32 piece, u32 vector) {
  SwitchPiece& s = At(piece);
  PlaceWithSecondModel(piece, s.switchModel, &s.ownModels, vector);
}

void TurningPiece::ApplyTransform(u32 piece, u32 vector) {
  TurningPiece& t = At(piece);
  PlaceWithSecondModel(piece, t.markerModel, &t.ownModels, vector);
}

void SwitchPiece::UpdateNodes(u32 piece) { UpdateTurnAndNodes(piece, &At(piece).ownModels); }

void TurningPiece::UpdateNodes(u32 piece) { UpdateTurnAndNodes(piece, &At(piece).ownModels); }

void ControllerPiece::Update(u32 piece) {
  UpdateTurnAndNodes(piece, &At(piece).ownModels);
  ControllerPiece& c = At(piece);
  // A link state the beams wrote lasts into this update only.
  if (c.linkFlag == 0) {
    for (const be<u32>& linked : c.linkedPieces) {
      if (linked != 0) {
        BoardPiece::At(linked).active = 0;
      }
    }
  }
  c.linkFlag = 0;
}

void TimedTurningPiece::Update(u32 piece) {
  BoardPiece::UpdateTurn(piece);
  TimedTurningPiece& t = At(piece);
  if (const u32 marker = t.base.markerModel; marker != 0) {
    ModelObject& m = ModelObject::At(marker);
    m.flags = (m.flags & ~model_flag::kShown) | model_flag::kSnapPending;
    if (const u32 instance = m.firstInstance; instance != 0) {
      RenderInstance::Hide(instance);
    }
  }
  t.timer = t.timer - GetFrameStep().frameValue;
  if (PoolZero() > t.timer) {
    BoardPiece::PlaySound(piece, kTimedStepChannel);
    // A step falling due while a turn runs adds to its target.
    BoardPiece::QueueTurnStep(piece);
    t.timer = t.interval;
  }
}

void DecorationPiece::Update(u32 piece) {
  BoardPiece::UpdateTurn(piece);
  DecorationPiece& d = At(piece);
  if (d.finishing == 0) {
    return;
  }
  f32 time = PoolZero();
  f32 length = PoolZero();
  if (const u32 animator = piece_animator::Of(piece); animator != 0) {
    time = ModelObject::GetTrackTime(d.base.model);
    length = piece_animator::Length(animator);
  }
  const f32 threshold = board_constants::FinishFraction() * length;
  if (threshold < time) {
    d.finished = 1;
  }
}

void ControllerPiece::Destruct(u32 piece) {
  At(piece).base.classTable = piece_class::Controller();
  DestroyOwnLists(&At(piece).ownModels);
  BoardPiece::Destruct(piece);
}

void SwitchPiece::Destruct(u32 piece) {
  At(piece).base.classTable = piece_class::Switch();
  ObjectLists::DestroyAll(&At(piece).ownModels);
  BoardPiece::StopSound(piece, ObjectSounds::kLevelChannel);
  ObjectLists::DestroyAll(&At(piece).ownModels);
  BoardPiece::Destruct(piece);
}

void TurningPiece::Destruct(u32 piece) {
  At(piece).base.classTable = piece_class::Turning();
  DestroyOwnLists(&At(piece).ownModels);
  BoardPiece::Destruct(piece);
}

namespace a = orv::addr;
GUEST_FUNCTION(a::kControllerPieceApplyTransform, ControllerPiece::ApplyTransform);
GUEST_FUNCTION(a::kSwitchPieceApplyTransform, SwitchPiece::ApplyTransform);
GUEST_FUNCTION(a::kTurningPieceApplyTransform, TurningPiece::ApplyTransform);
GUEST_FUNCTION(a::kControllerPieceUpdate, ControllerPiece::Update);
GUEST_FUNCTION(a::kSwitchPieceUpdateNodes, SwitchPiece::UpdateNodes);
GUEST_FUNCTION(a::kTurningPieceUpdateNodes, TurningPiece::UpdateNodes);
GUEST_FUNCTION(a::kTimedTurningPieceUpdate, TimedTurningPiece::Update);
GUEST_FUNCTION(a::kDecorationPieceUpdate, DecorationPiece::Update);
