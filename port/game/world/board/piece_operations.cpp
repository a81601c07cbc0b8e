// The short operations the piece classes fill their tables with: setters,
// the resets each frame's pre-update runs before the beams, a turn request,
// and the records of the beam piece's end-effect list.

#include <string>

#include "kit/system/call_log.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/world/board/animated_model_list.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/piece_animator.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kPressedPattern = 3;
constexpr s32 kNoVariant = 4;
constexpr s32 kNoPlayer = -1;

// A started record's model, when it has one, takes the vector as the object
// chains pass it.
void TransformStarted(u32 record, u32 vector) {
  const AnimatedModelRecord& r = AnimatedModelRecord::At(record);
  // The state is signed and only values above 1 count as started, so 1, 0 and negative states are
  // passed over.
  if (const u32 model = r.animated.model; r.animated.state > 1 && model != 0) {
    GuestVirtualCall<void>(model, model_slot::kUpdateAndDrawNoHook, 0u, vector);
  }
}

}  // namespace

void BoardPiece::SetPosition(u32 piece, u32 vector) { At(piece).position = LoadVector4(vector); }

void BoardPiece::SetKind(u32 piece, u32 kind) { At(piece).kind = kind; }

void BoardPiece::SetSpareHeading(u32 piece, f32 value) { At(piece).spareHeading = value; }

void BoardPiece::PlaceInOrbit(u32 /*centre*/, u8 index, u32 /*satellite*/) {
  tol::system::CallLog::Record("BoardPiece::PlaceInOrbit " + std::to_string(index));
}

// While a turn runs, the step is added to its target, not to the heading reached so far. With a
// step of 0.75, a request at heading 0.5 gives 1.25; a second at heading 0.75 gives 2.0, not 1.5.
f32 BoardPiece::QueueTurnStep(u32 piece) {
  BoardPiece& p = At(piece);
  const f32 base = p.turning != 0 ? f32{p.targetHeading} : f32{p.heading};
  const f32 target = base + board_constants::TurnStep();
  p.targetHeading = target;
  p.turning = 1;
  p.lastTurnStep = p.heading;
  return target;
}

// Only the class table changes; no memory is freed here. Later virtual calls reach the base class.
void BoardPiece::Destruct(u32 piece) { At(piece).classTable = piece_class::Base(); }

// Leaves linkFlag alone, since ControllerPiece::Update reads and clears it, and the second
// markerState byte too.
void ControllerPiece::ResetLinks(u32 piece) {
  ControllerPiece& c = At(piece);
  c.caughtSides = 0;
  c.linkResetValue = kNoVariant;
  c.byte173 = 0;
  c.markerState[0] = 0;
}

u32 SwitchPiece::IsPressing(u32 piece) { return At(piece).pressUnderWay != 0 ? 1u : 0u; }

// pressUnderWay stays, so IsPressing still answers 1 for a press that spans frames.
void SwitchPiece::ClearPress(u32 piece) {
  SwitchPiece& s = At(piece);
  s.fullyPressed = 0;
  s.pressed = 0;
}

// Answers 1 once per latch: the claim sets the latch, and further calls answer 0 until it is
// cleared elsewhere. A refused claim leaves the out word untouched. Player 0 is a valid source, as
// none is -1.
u32 LatchSwitchPiece::ClaimTally(u32 piece, u32 out) {
  LatchSwitchPiece& l = At(piece);
  if (l.tallySource == kNoPlayer || l.base.fullyPressed == 0 || l.latch != 0) {
    return 0;
  }
  Store<s32>(out, l.tallySource);
  l.latch = 1;
  return 1;
}

void TurningPiece::ReleaseHold(u32 piece) { At(piece).markerState[0] = 0; }

// The requested byte is kept, so a request outlives the frame that made it.
void GatePiece::ResetRequestMode(u32 piece) {
  GatePiece& g = At(piece);
  g.base.active = 0;
  g.contact = PoolZero();
}

void BeamPiece::SetFrame(u32 piece, u32 matrix) {
  BeamPiece& b = At(piece);
  for (u32 i = 0; i < 16; ++i) {
    b.frame[i] = Load<f32>(matrix + 4 * i);
  }
}

void PieceForceHeldRumble(u32 /*piece*/) {
  PlayfieldMode::BindVibrationSlot(piece_animator::PlayerObject(), kPressedPattern);
  // Set, not incremented: a count of 5 becomes 1.
  HeldRumbleCount() = 1;
}

// Only overwrites the links and counters; records the list still holds are not released.
void AnimatedModelList::Init(u32 list) {
  AnimatedModelList& l = At(list);
  l.definitions = 0;
  l.head = 0;
  l.tail = 0;
  l.pending = 0;
  l.count = 0;
  l.waiting = 0;
}

void AnimatedModelList::ApplyTransform(u32 list, u32 vector) {
  // The pending record is not part of the chain from head, so it needs a step of its own, and it
  // goes first.
  if (const u32 pending = At(list).pending; pending != 0) {
    TransformStarted(pending, vector);
  }
  for (u32 r = At(list).head; r != 0; r = AnimatedModelRecord::At(r).next()) {
    TransformStarted(r, vector);
  }
}

// The model word is overwritten without a release, so a record that owns a model needs
// ReleaseModel beforehand.
void AnimatedModelRecord::Reset(u32 record) {
  AnimatedModelRecord& r = At(record);
  r.next() = 0;
  r.previous() = 0;
  r.animated.state = 0;
  r.animated.ownTransform = 1;
  r.animated.animationId = 0xFFFFFFFF;
  r.animated.model = 0;
  r.mode = 0;
}

namespace a = orv::addr;
GUEST_FUNCTION(a::kControllerPieceResetLinks, ControllerPiece::ResetLinks);
GUEST_FUNCTION(a::kSwitchPieceClearPress, SwitchPiece::ClearPress);
GUEST_FUNCTION(a::kTurningPieceReleaseHold, TurningPiece::ReleaseHold);
GUEST_FUNCTION(a::kGatePieceResetRequestMode, GatePiece::ResetRequestMode);
