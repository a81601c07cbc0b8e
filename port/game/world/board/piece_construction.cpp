// The constructors of the prop, controller, switch and turning pieces, the
// finish actions of the two decorations, and the own-list draws.

#include <cstddef>

#include "port/game/render/components/object_sounds.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/node_transform.h"
#include "port/game/world/board/piece_animator.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace anim = board_animation;
namespace k = board_constants;

constexpr u32 kMarkerDefinition = 0xA91BE183;
constexpr u32 kSwitchNode = 0x35B6BD26;
constexpr u32 kTurningFirstNode = 0xCE0DA35B;
constexpr u32 kTurningSecondNode = 0xD9F1995F;
constexpr u32 kFinishingCue = 0x86A1366A;
constexpr u32 kFinishingPattern = 0;
constexpr u32 kMarkerCountdown = 60;

// A new model at the head of the piece's own list, or 0.
u32 InstantiateInto(ObjectLists& own, u32 definitions, u32 identifier, u32 name) {
  const u32 model = InstantiateByName(definitions, identifier, name);
  if (model != 0) {
    // The old head is linked behind the new model before the head moves, so models already on the
    // list stay reachable. A failed instantiation leaves the list as it was.
    ModelObject::At(model).next = own.models;
    own.models = model;
  }
  return model;
}

// The hidden marker of the controller and turning pieces.
u32 CreateMarker(ObjectLists& own, u32 definitions) {
  const u32 model = InstantiateInto(own, definitions, kMarkerDefinition, k::MarkerModelName());
  if (model != 0) {
    ModelObject& m = ModelObject::At(model);
    m.flags = (m.flags & ~model_flag::kShown) | model_flag::kSnapPending;
    // The instance is hidden as well as the model's flag being cleared; a model without an
    // instance has just the flag to change.
    if (const u32 instance = m.firstInstance; instance != 0) {
      RenderInstance::Hide(instance);
    }
  }
  return model;
}

// The constructors run this before they instantiate a model, because InstantiateInto takes the
// current head as the new model's next link. With uninitialised memory there, the list would run
// on into a meaningless address.
void ClearLists(ObjectLists& lists) {
  lists.models = 0;
  lists.replacement = 0;
  lists.instances = 0;
}

void Identity(be<f32> (&matrix)[16]) {
  for (u32 i = 0; i < 16; ++i) {
    // Indexes 0, 5, 10 and 15 form the diagonal of the 4 by 4 matrix.
    matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
}

// The finish action of a decoration: its finishing animation once, the
// finishing vibration and, once the clock allows, the finishing cue.
u32 FinishDecoration(u32 piece, u8& finishing) {
  const u32 model = BoardPiece::At(piece).model;
  // A decoration without a model has nothing to finish with.
  if (model == 0) {
    return 1;
  }
  const u32 instance = ModelObject::At(model).firstInstance;
  if (instance == 0) {
    return 1;
  }
  const u32 definition = RenderInstance::At(instance).definition;
  // The finishing byte is the caller's own and makes the action run once: when it is set, a
  // further call returns here. The result is 1 on all paths, so it does not tell whether anything
  // was started.
  if (definition == 0 || ResourceTable::FindById(definition, anim::kFinishing) == 0 || finishing != 0) {
    return 1;
  }
  PlayfieldMode::BindVibrationSlot(piece_animator::PlayerObject(), kFinishingPattern);
  // A cue held back by the clock is not tried again later, since the finishing byte is set below
  // in either case.
  if (GameClock::HasElapsed(1) != 0) {
    PlayStateHandle(kFinishingCue);
  }
  // The byte is set even when there is no animator to play the animation.
  if (const u32 animator = piece_animator::Of(piece); animator != 0) {
    piece_animator::Play(animator, anim::kFinishing, 0, PoolOne(), PoolZero(), PoolZero());
  }
  finishing = 1;
  return 1;
}

}  // namespace

u32 PropPiece::Construct(u32 piece, u32 board) {
  // The base defaults go in first, so the class table and kind written after them are the ones
  // that stay.
  BoardPiece::WriteDefaults(piece, board);
  PropPiece& p = At(piece);
  p.base.classTable = piece_class::Prop();
  p.base.kind = PieceKind::kProp;
  p.finishing = 0;
  p.finished = 0;
  return piece;
}

// Works in two phases divided by the finishing byte. Before Finish has taken effect it watches the
// linked switch and raises active while a press is under way, without ever lowering it. After that
// it compares the animation's time with its length and sets finished.
void PropPiece::Update(u32 piece) {
  PropPiece& p = At(piece);
  if (p.finishing == 0) {
    if (const u32 linked = p.base.word108; linked != 0 && SwitchPiece::At(linked).pressUnderWay != 0) {
      p.base.active = 1;
    }
    return;
  }
  f32 time = PoolZero();
  f32 length = PoolZero();
  if (const u32 animator = piece_animator::Of(piece); animator != 0) {
    // The model is not zero here, because Of gives an animator only for a piece that has a model.
    time = ModelObject::GetTrackTime(p.base.model);
    length = piece_animator::Length(animator);
  }
  const f32 threshold = k::FinishFraction() * length;
  // The comparison is strict, so a piece without an animator, whose time and length are both zero,
  // does not become finished.
  if (threshold < time) {
    p.finished = 1;
  }
}

// Both classes share one action and differ in the finishing byte they hand to it.
u32 PropPiece::Finish(u32 piece) { return FinishDecoration(piece, At(piece).finishing); }
u32 DecorationPiece::Finish(u32 piece) { return FinishDecoration(piece, At(piece).finishing); }

u32 ControllerPiece::Construct(u32 piece, u32 board, u32 definitions) {
  BoardPiece::WriteDefaults(piece, board);
  ControllerPiece& c = At(piece);
  c.base.classTable = piece_class::Controller();
  c.base.kind = PieceKind::kController;
  ClearLists(c.ownModels);
  c.caughtSides = 0;
  c.linkResetValue = 4;
  c.linkFlag = 0;
  // The marker is kept twice: on the own list, through which it is drawn, and in this field for
  // direct access. The field is 0 if it could not be instantiated.
  c.markerModel = CreateMarker(c.ownModels, definitions);
  c.markerState[0] = c.markerState[1] = c.markerState[2] = 0;
  c.markerCountdown = kMarkerCountdown;
  return piece;
}

u32 SwitchPiece::Construct(u32 piece, u32 board, u32 definitions, u32 kind) {
  BoardPiece::WriteDefaults(piece, board);
  SwitchPiece& s = At(piece);
  s.base.classTable = piece_class::Switch();
  s.base.kind = kind;
  ClearLists(s.ownModels);
  s.pressed = 0;
  s.rumbleHeld = 0;
  s.activated = 0;
  s.fullyPressed = 0;
  s.pressUnderWay = 0;
  s.holdInPlace = 0;
  s.switchModel = 0;
  s.currentAnimation = 0xFFFFFFFF;
  s.nodeIndex = -1;
  s.pressTime = k::SwitchTime();
  s.releaseTime = k::SwitchTime();

  // The identity must be in place before the node lookup. The lookup writes x, y and z of the four
  // rows and leaves the w lanes, so the final 1 at index 15 comes from here. If the kind's
  // definition or the node is not found, the whole identity remains.
  for (u32 i = 0; i < 16; ++i) {
    s.nodeMatrix[i] = Load<f32>(kIdentityMatrix + 4 * i);
  }
  // The lookup stores through guest addresses, so the matrix is passed as the piece's address plus
  // the field's offset.
  FindNodeTransform(definitions, kSwitchNode, piece + offsetof(SwitchPiece, nodeMatrix), kind);

  u32 identifier = 0;
  // Kinds 4, 5 and 6 have a switch model of their own. Another kind, such as the latch kinds 13 to
  // 15, keeps identifier 0, so switchModel stays 0 and no default animation is started.
  switch (kind) {
    case 4:
      identifier = 0x4334DFE3;
      break;
    case 5:
      identifier = 0x3A687B83;
      break;
    case 6:
      identifier = 0x2362E1C0;
      break;
    default:
      break;
  }
  if (identifier != 0) {
    s.switchModel = InstantiateInto(s.ownModels, definitions, identifier, k::SwitchModelName());
  }
  if (const u32 model = s.switchModel; model != 0) {
    if (const u32 animator = ModelObject::At(model).animator(); animator != 0) {
      piece_animator::Play(animator, anim::kDefault, anim::kForever, PoolOne(), PoolZero(), PoolZero());
    }
  }
  // The sound is started first and then put at level zero, so the piece holds its channel from
  // construction on.
  BoardPiece::PlaySound(piece, ObjectSounds::kLevelChannel);
  BoardPiece::SetLoopLevel(piece, PoolZero());
  return piece;
}

u32 LatchSwitchPiece::Construct(u32 piece, u32 board, u32 definitions, u32 kind) {
  // The switch constructor writes the plain switch's class table, so the latch table has to be
  // written after it. The kind passed in stays as it is.
  SwitchPiece::Construct(piece, board, definitions, kind);
  At(piece).latch = 0;
  At(piece).base.base.classTable = piece_class::LatchSwitch();
  return piece;
}

u32 TurningPiece::Construct(u32 piece, u32 board, u32 definitions) {
  BoardPiece::WriteDefaults(piece, board);
  TurningPiece& t = At(piece);
  t.base.classTable = piece_class::Turning();
  t.base.kind = PieceKind::kTurning;
  ClearLists(t.ownModels);
  // As with the switch, the identity supplies the w lanes and is what remains if a node is
  // missing.
  Identity(t.firstNode);
  Identity(t.secondNode);
  t.markerModel = CreateMarker(t.ownModels, definitions);
  // Both nodes come from the kind-2 definition, whatever the factory kind.
  FindNodeTransform(definitions, kTurningFirstNode, piece + offsetof(TurningPiece, firstNode), PieceKind::kTurning);
  FindNodeTransform(definitions, kTurningSecondNode, piece + offsetof(TurningPiece, secondNode), PieceKind::kTurning);
  // Only the height of each node is kept. This must follow the lookups, which write x and y: a
  // summed offset of (5, 7, 9) ends as (0, 0, 9).
  for (be<f32>* matrix : {t.firstNode, t.secondNode}) {
    matrix[12] = 0.0f;
    matrix[13] = 0.0f;
  }
  BoardPiece::SetHeading(piece, k::InitialTurningAngle());
  t.markerState[0] = t.markerState[1] = t.markerState[2] = 0;
  t.markerCountdown = kMarkerCountdown;
  return piece;
}

u32 TimedTurningPiece::Construct(u32 piece, u32 board, u32 definitions) {
  // The turning constructor does all the shared work, marker and nodes included, and writes its
  // own table and kind, which are then replaced here.
  TurningPiece::Construct(piece, board, definitions);
  TimedTurningPiece& t = At(piece);
  t.base.base.classTable = piece_class::TimedTurning();
  t.base.base.kind = PieceKind::kTimedTurning;
  // Timer and interval take the same value, so the timer starts at one full period.
  t.timer = k::TurningPeriod();
  t.interval = k::TurningPeriod();
  return piece;
}

// The models on these lists belong to the piece itself and are separate from its kind model in the
// base.
void ControllerPiece::DrawOwnModels(u32 piece) { ObjectLists::DrawAll(&At(piece).ownModels); }
void SwitchPiece::DrawOwnModels(u32 piece) { ObjectLists::DrawAll(&At(piece).ownModels); }
void TurningPiece::DrawOwnModels(u32 piece) { ObjectLists::DrawAll(&At(piece).ownModels); }

namespace a = orv::addr;
GUEST_FUNCTION(a::kPropPieceUpdate, PropPiece::Update);
GUEST_FUNCTION(a::kPropPieceFinish, PropPiece::Finish);
GUEST_FUNCTION(a::kDecorationPieceFinish, DecorationPiece::Finish);
GUEST_FUNCTION(a::kControllerPieceDrawOwnModels, ControllerPiece::DrawOwnModels);
GUEST_FUNCTION(a::kSwitchPieceDrawOwnModels, SwitchPiece::DrawOwnModels);
GUEST_FUNCTION(a::kTurningPieceDrawOwnModels, TurningPiece::DrawOwnModels);
