/*
 * Builds the class tables through which the board and the beam reach a piece's operations, and
 * holds the base operations the piece classes share. A constructor writes the defaults first, then
 * stores its class table address and kind; from then on the slot offsets pick the function to run.
 * The heading and the rotation quaternion describe one pose, so the turn functions write both
 * together: one sets it outright, one adds a step, and the per-frame turn uses the two to ease
 * toward the target. Sounds go through the board's game object, with the piece's address as the
 * key.
 */
#include "port/game/world/board/board_piece.h"

#include <array>
#include <cmath>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

GuestGlobal<be<u32>> g_held_rumble_count("HeldRumbleCount");

// The z rotation by the angle whose sine and cosine are given, as the three
// rows the quaternion conversion reads.
std::array<GuestVector4, 3> ZRotation(f32 c, f32 s) {
  // Each row is where an axis ends up: at a quarter turn c is 0 and s is 1, so the x row becomes
  // (0, 1, 0) and the y row (-1, 0, 0).
  return {GuestVector4{c, s, 0.0f, 0.0f}, GuestVector4{-s, c, 0.0f, 0.0f}, GuestVector4{0.0f, 0.0f, 1.0f, 0.0f}};
}

// The sine comes first here, while ZRotation takes the cosine first. Both are f32, so a swapped
// pair would compile and turn the piece to a wrong angle.
struct SineCosine {
  f32 s;
  f32 c;
};
// Sine and cosine in double precision, rounded before use.
SineCosine SinCos(f32 angle) {
  // Widening first selects the double overloads; with an f32 argument std::sin and std::cos would
  // work in single precision and could differ in the last bit.
  const double d = angle;
  return {static_cast<f32>(std::sin(d)), static_cast<f32>(std::cos(d))};
}

// The prop, decoration and gate tables name no destroy slot of their own, so this pairing with the
// base destructor body serves them too.
GUEST_FUNCTION(a::kBoardPieceDeletingDestructor, PieceDeletingDestructor<&BoardPiece::Destruct>);
GUEST_FUNCTION(a::kBoardPieceApplyTransform, BoardPiece::ApplyTransform);
GUEST_FUNCTION(a::kBoardPieceEmptyA, BoardPiece::EmptyA);
GUEST_FUNCTION(a::kBoardPieceSetModel, BoardPiece::SetModel);
GUEST_FUNCTION(a::kBoardPieceEmptyB, BoardPiece::EmptyB);
GUEST_FUNCTION(a::kBoardPieceEmptyC, BoardPiece::EmptyC);

// The own-list classes free their models with the piece.
GUEST_FUNCTION(a::kControllerPieceDeletingDestructor, PieceDeletingDestructor<&ControllerPiece::Destruct>);
// Also the destroy entry of the latch switch table.
GUEST_FUNCTION(a::kSwitchPieceDeletingDestructor, PieceDeletingDestructor<&SwitchPiece::Destruct>);
// Also the destroy entry of the timed turning table, whose extra fields are plain numbers with
// nothing to release.
GUEST_FUNCTION(a::kTurningPieceDeletingDestructor, PieceDeletingDestructor<&TurningPiece::Destruct>);

using Entries = std::array<GuestClassEntry, piece_slot::kCount>;

// A piece class table: the base operations, then the class's own slots.
Entries PieceEntries(std::initializer_list<std::pair<u32, GuestClassEntry>> own) {
  Entries e;
  // Every slot gets an empty operation first, so a slot that no class claims can still be called
  // and does nothing.
  for (auto& entry : e) {
    entry = GUEST_CLASS_ADDRESS(a::kBoardPieceEmptyA, "BoardPiece::EmptyA");
  }
  // Slots are byte offsets and entries are four bytes wide: kInteractBeam, 52, lands at index 13,
  // the last of the 14. The index is not checked, so a slot must be a multiple of 4 below 56.
  auto put = [&e](u32 slot, GuestClassEntry entry) { e[slot / 4] = entry; };
  put(piece_slot::kDestroy, GUEST_CLASS_ADDRESS(a::kBoardPieceDeletingDestructor, "BoardPiece::DeletingDestructor"));
  put(piece_slot::kTransform, GUEST_CLASS_ADDRESS(a::kBoardPieceApplyTransform, "BoardPiece::ApplyTransform"));
  put(piece_slot::kSetModel, GUEST_CLASS_ADDRESS(a::kBoardPieceSetModel, "BoardPiece::SetModel"));
  put(piece_slot::kPreUpdate, GUEST_CLASS_ADDRESS(a::kBoardPieceEmptyB, "BoardPiece::EmptyB"));
  // A class that names no beam reaction therefore stops the beam instead of letting it pass.
  put(piece_slot::kInteractBeam, GUEST_CLASS_ADDRESS(a::kBoardPieceBlockBeam, "BoardPiece::BlockBeam"));
  // Written after the base operations so that a class's own entry replaces the base one; if a list
  // named a slot twice, the later entry would win.
  for (const auto& [slot, entry] : own) {
    put(slot, entry);
  }
  return e;
}

namespace s = piece_slot;

// One frame of the board runs the pre-updates (+12), the per-frame updates
// (+32, the beams among them), then the second steps (+40). So the
// pre-updates clear what the beams set each frame (presses, caught sides,
// contact, marker holds), and the switch's cycle runs in the second step,
// after the beams pressed it and just before the board tallies latches.
// The marker watch of the controller and turning classes runs in their
// second step too: the hold a beam sets this frame reaches it before the
// next pre-update releases it.
const GuestClassTable<s::kCount> kBaseClass("BoardPiece class", PieceEntries({}));
const GuestClassTable<s::kCount> kPropClass(
    "PropPiece class",
    PieceEntries({{s::kUpdate, GUEST_CLASS_ADDRESS(a::kPropPieceUpdate, "PropPiece::Update")},
                  {s::kActivate, GUEST_CLASS_ADDRESS(a::kPropPieceFinish, "PropPiece::Finish")},
                  {s::kInteractBeam, GUEST_CLASS_ADDRESS(a::kPropPieceInteractBeam, "PropPiece::InteractBeam")}}));
const GuestClassTable<s::kCount> kDecorationClass(
    "DecorationPiece class",
    PieceEntries({{s::kUpdate, GUEST_CLASS_ADDRESS(a::kDecorationPieceUpdate, "DecorationPiece::Update")},
                  {s::kActivate, GUEST_CLASS_ADDRESS(a::kDecorationPieceFinish, "DecorationPiece::Finish")},
                  {s::kInteractBeam,
                   GUEST_CLASS_ADDRESS(a::kDecorationPieceInteractBeam, "DecorationPiece::InteractBeam")}}));
// Beam contact is gathered per frame, so the gate needs a real pre-update, unlike the prop and the
// decoration, which keep the empty one.
const GuestClassTable<s::kCount> kGateClass(
    "GatePiece class",
    PieceEntries({{s::kPreUpdate, GUEST_CLASS_ADDRESS(a::kGatePieceResetRequestMode, "GatePiece::ResetRequestMode")},
                  {s::kUpdate, GUEST_CLASS_ADDRESS(a::kGatePieceUpdate, "GatePiece::Update")},
                  {s::kActivate, GUEST_CLASS_ADDRESS(a::kGatePieceFinish, "GatePiece::Finish")},
                  {s::kInteractBeam, GUEST_CLASS_ADDRESS(a::kGatePieceInteractBeam, "GatePiece::InteractBeam")}}));
// Replaces destroy, transform and draw because this piece has a marker and a list of own models
// besides the kind model. SetModel stays the base's.
const GuestClassTable<s::kCount> kControllerClass(
    "ControllerPiece class",
    PieceEntries(
        {{s::kDestroy,
          GUEST_CLASS_ADDRESS(a::kControllerPieceDeletingDestructor, "ControllerPiece::DeletingDestructor")},
         {s::kTransform, GUEST_CLASS_ADDRESS(a::kControllerPieceApplyTransform, "ControllerPiece::ApplyTransform")},
         {s::kPreUpdate, GUEST_CLASS_ADDRESS(a::kControllerPieceResetLinks, "ControllerPiece::ResetLinks")},
         {s::kDraw, GUEST_CLASS_ADDRESS(a::kControllerPieceDrawOwnModels, "ControllerPiece::DrawOwnModels")},
         {s::kUpdate, GUEST_CLASS_ADDRESS(a::kControllerPieceUpdate, "ControllerPiece::Update")},
         {s::kSecondStep, GUEST_CLASS_ADDRESS(a::kControllerPieceUpdateMarker, "ControllerPiece::UpdateMarker")},
         {s::kInteractBeam, GUEST_CLASS_ADDRESS(a::kControllerPieceInteractBeam, "ControllerPiece::InteractBeam")}}));
// Replaces SetModel as well, since the switch must look up its node index whenever it is given a
// kind model.
const GuestClassTable<s::kCount> kSwitchClass(
    "SwitchPiece class",
    PieceEntries({{s::kDestroy,
                   GUEST_CLASS_ADDRESS(a::kSwitchPieceDeletingDestructor, "SwitchPiece::DeletingDestructor")},
                  {s::kTransform, GUEST_CLASS_ADDRESS(a::kSwitchPieceApplyTransform, "SwitchPiece::ApplyTransform")},
                  {s::kSetModel, GUEST_CLASS_ADDRESS(a::kSwitchPieceSetModel, "SwitchPiece::SetModel")},
                  {s::kPreUpdate, GUEST_CLASS_ADDRESS(a::kSwitchPieceClearPress, "SwitchPiece::ClearPress")},
                  {s::kDraw, GUEST_CLASS_ADDRESS(a::kSwitchPieceDrawOwnModels, "SwitchPiece::DrawOwnModels")},
                  {s::kUpdate, GUEST_CLASS_ADDRESS(a::kSwitchPieceUpdateNodes, "SwitchPiece::UpdateNodes")},
                  {s::kSecondStep, GUEST_CLASS_ADDRESS(a::kSwitchPieceUpdateCycle, "SwitchPiece::UpdateCycle")},
                  {s::kDebugDraw, GUEST_CLASS_ADDRESS(a::kSwitchPieceDrawDebugMarker, "SwitchPiece::DrawDebugMarker")},
                  {s::kInteractBeam, GUEST_CLASS_ADDRESS(a::kSwitchPieceInteractBeam, "SwitchPiece::InteractBeam")}}));
// Differs from the switch table only in the second step. The tables do not inherit from each
// other, so a change to a shared slot has to be made in both. The shared functions work here
// because the SwitchPiece part sits at +0.
const GuestClassTable<s::kCount> kLatchSwitchClass(
    "LatchSwitchPiece class",
    PieceEntries({{s::kDestroy,
                   GUEST_CLASS_ADDRESS(a::kSwitchPieceDeletingDestructor, "SwitchPiece::DeletingDestructor")},
                  {s::kTransform, GUEST_CLASS_ADDRESS(a::kSwitchPieceApplyTransform, "SwitchPiece::ApplyTransform")},
                  {s::kSetModel, GUEST_CLASS_ADDRESS(a::kSwitchPieceSetModel, "SwitchPiece::SetModel")},
                  {s::kPreUpdate, GUEST_CLASS_ADDRESS(a::kSwitchPieceClearPress, "SwitchPiece::ClearPress")},
                  {s::kDraw, GUEST_CLASS_ADDRESS(a::kSwitchPieceDrawOwnModels, "SwitchPiece::DrawOwnModels")},
                  {s::kUpdate, GUEST_CLASS_ADDRESS(a::kSwitchPieceUpdateNodes, "SwitchPiece::UpdateNodes")},
                  {s::kSecondStep, GUEST_CLASS_ADDRESS(a::kLatchSwitchPieceUpdate, "LatchSwitchPiece::Update")},
                  {s::kDebugDraw, GUEST_CLASS_ADDRESS(a::kSwitchPieceDrawDebugMarker, "SwitchPiece::DrawDebugMarker")},
                  {s::kInteractBeam, GUEST_CLASS_ADDRESS(a::kSwitchPieceInteractBeam, "SwitchPiece::InteractBeam")}}));
const GuestClassTable<s::kCount> kTurningClass(
    "TurningPiece class",
    PieceEntries(
        {{s::kDestroy, GUEST_CLASS_ADDRESS(a::kTurningPieceDeletingDestructor, "TurningPiece::DeletingDestructor")},
         {s::kTransform, GUEST_CLASS_ADDRESS(a::kTurningPieceApplyTransform, "TurningPiece::ApplyTransform")},
         {s::kPreUpdate, GUEST_CLASS_ADDRESS(a::kTurningPieceReleaseHold, "TurningPiece::ReleaseHold")},
         {s::kDraw, GUEST_CLASS_ADDRESS(a::kTurningPieceDrawOwnModels, "TurningPiece::DrawOwnModels")},
         {s::kUpdate, GUEST_CLASS_ADDRESS(a::kTurningPieceUpdateNodes, "TurningPiece::UpdateNodes")},
         {s::kSecondStep, GUEST_CLASS_ADDRESS(a::kTurningPieceUpdateMarker, "TurningPiece::UpdateMarker")},
         {s::kInteractBeam, GUEST_CLASS_ADDRESS(a::kTurningPieceInteractBeam, "TurningPiece::InteractBeam")}}));
// Names no second step, so the turning piece's marker watch does not run for this class; its own
// update keeps the marker hidden instead.
const GuestClassTable<s::kCount> kTimedTurningClass(
    "TimedTurningPiece class",
    PieceEntries({{s::kDestroy,
                   GUEST_CLASS_ADDRESS(a::kTurningPieceDeletingDestructor, "TurningPiece::DeletingDestructor")},
                  {s::kTransform, GUEST_CLASS_ADDRESS(a::kTurningPieceApplyTransform, "TurningPiece::ApplyTransform")},
                  {s::kPreUpdate, GUEST_CLASS_ADDRESS(a::kTurningPieceReleaseHold, "TurningPiece::ReleaseHold")},
                  {s::kDraw, GUEST_CLASS_ADDRESS(a::kTurningPieceDrawOwnModels, "TurningPiece::DrawOwnModels")},
                  {s::kUpdate, GUEST_CLASS_ADDRESS(a::kTimedTurningPieceUpdate, "TimedTurningPiece::Update")},
                  {s::kInteractBeam,
                   GUEST_CLASS_ADDRESS(a::kTurningPieceInteractBeamEntry, "TurningPiece::InteractBeamEntry")}}));

}  // namespace

namespace piece_class {
// These addresses are what a constructor stores in the piece's first word.
u32 Base() { return kBaseClass.address(); }
u32 Prop() { return kPropClass.address(); }
u32 Decoration() { return kDecorationClass.address(); }
u32 Gate() { return kGateClass.address(); }
u32 Controller() { return kControllerClass.address(); }
u32 Switch() { return kSwitchClass.address(); }
u32 LatchSwitch() { return kLatchSwitchClass.address(); }
u32 Turning() { return kTurningClass.address(); }
u32 TimedTurning() { return kTimedTurningClass.address(); }
}  // namespace piece_class

// Hands out a reference, so callers read and change the one shared count in place.
be<u32>& HeldRumbleCount() { return g_held_rumble_count.get(); }

u32 BoardPiece::GameObjectOf(u32 piece) {
  // A piece without a board and a board without a game object both answer 0, so a caller cannot
  // tell the two apart.
  const u32 board = At(piece).board;
  return board != 0 ? u32{Board::At(board).gameObject} : 0u;
}

// The second cell's column and row, the class table, the kind and the unnamed words are not
// written and keep what the memory held. The second cell may be read only after twoCell is set and
// the cell filled in.
void BoardPiece::WriteDefaults(u32 piece, u32 board) {
  BoardPiece& p = At(piece);
  const f32 zero = PoolZero();
  p.board = board;
  p.heading = zero;
  p.targetHeading = zero;
  p.lastTurnStep = zero;
  p.spareHeading = zero;
  p.word108 = 0;
  p.position = GuestVector4{0.0f, 0.0f, 0.0f, 0.0f};
  p.model = 0;
  p.column = 0;
  p.row = 0;
  // The identity rotation matches the zero heading above; changing one default without the other
  // would show the piece at an angle its heading denies.
  p.rotation = *Translate<GuestVector4>(kIdentityQuaternion);
  p.turning = 0;
  // In a gate this is the mode byte, where 1 reads as beam mode.
  p.active = 1;
  p.twoCell = 0;
  // The low byte of -1 is 255, which matches neither player 0 nor player 1.
  p.owner = -1;
}

u32 BoardPiece::Construct(u32 piece, u32 board) {
  WriteDefaults(piece, board);
  At(piece).classTable = piece_class::Base();
  // Kind 20 is one past the last factory kind, 19, so it cannot be confused with a kind the
  // factory accepts.
  At(piece).kind = PieceKind::kBase;
  return piece;
}

void DecorationPiece::Construct(u32 piece, u32 board) {
  // The base sits at +0, so the same address serves as the BoardPiece. The class table and kind
  // are still unset after this call and follow below.
  BoardPiece::WriteDefaults(piece, board);
  DecorationPiece& d = At(piece);
  d.byte128 = 0;
  d.byte129 = 0;
  d.base.classTable = piece_class::Decoration();
  d.base.kind = PieceKind::kDecoration;
  // Cleared so that the piece starts out stopping the beam, which it does until it is finished.
  d.finished = 0;
  d.finishing = 0;
}

// With the piece as the last argument, two pieces playing the same channel on one game object stay
// separate, and StopSound ends only the caller's sound.
void BoardPiece::PlaySound(u32 piece, u32 channel) { ObjectSounds::PlayNext(GameObjectOf(piece), channel, piece); }

void BoardPiece::PlaySoundOnce(u32 piece, u32 channel) {
  ObjectSounds::PlayUnique(GameObjectOf(piece), channel, piece);
}

void BoardPiece::StopSound(u32 piece, u32 channel) { ObjectSounds::StopValue(GameObjectOf(piece), channel, piece); }

// Takes no channel, and passes the piece second where the other sound calls pass the channel. Both
// are u32, so the compiler would not notice a mix-up.
void BoardPiece::SetLoopLevel(u32 piece, f32 level) {
  ObjectSounds::SetChannelLevel(GameObjectOf(piece), piece, level);
}

void BoardPiece::ApplySound(u32 piece, u32 channel, f32 value) {
  ObjectSounds::ApplyToObjectById(GameObjectOf(piece), channel, piece, value);
}

// The transform slot is called with a blend vector too; this base version has no use for it and
// takes only the piece.
void BoardPiece::ApplyTransform(u32 piece) {
  BoardPiece& p = At(piece);
  if (const u32 model = p.model; model != 0) {
    // Position and rotation are copied out of the record's fields because SetTransform is given
    // pointers to plain vectors.
    const GuestVector4 position = p.position;
    const GuestVector4 rotation = p.rotation;
    ModelObject::SetTransform(&ModelObject::At(model), &position, &rotation, 1);
  }
}

// Leaves the target and the turning byte alone, so a turn under way goes on from the new heading.
// The quaternion is rebuilt from the angle alone, which discards any tilt and the rounding
// gathered by repeated TurnBy calls.
void BoardPiece::SetHeading(u32 piece, f32 angle) {
  const SineCosine sc = SinCos(angle);
  const std::array<GuestVector4, 3> rows = ZRotation(sc.c, sc.s);
  BoardPiece& p = At(piece);
  GuestVector4 q;
  QuaternionFromMatrix(&q, rows.data());
  p.rotation = q;
  p.heading = angle;
}

// Turns the current matrix by the step and converts back, instead of rebuilding from the heading,
// so a rotation that is not purely about z keeps its tilt.
void BoardPiece::TurnBy(u32 piece, f32 step) {
  BoardPiece& p = At(piece);
  std::array<GuestVector4, 4> q{};
  const GuestVector4 rotation = p.rotation;
  MatrixFromQuaternion(q.data(), &rotation);
  const SineCosine sc = SinCos(step);
  const std::array<GuestVector4, 3> s = ZRotation(sc.c, sc.s);
  // Only x, y and z take part in the product; the fourth component is not read.
  auto lane = [](const GuestVector4& v, u32 j) -> f32 { return j == 0 ? v.x : j == 1 ? v.y : v.z; };
  std::array<GuestVector4, 3> n{};
  // The step's rows multiply the current matrix from the left, which makes the turn happen about
  // the piece's own z axis; the other order would use the outer one. Row 0 becomes c times the old
  // x row plus s times the old y row, and row 2 stays the old z row.
  for (u32 i = 0; i < 3; ++i) {
    f32 row[3];
    for (u32 j = 0; j < 3; ++j) {
      const f32 a0 = lane(s[i], 0) * lane(q[0], j);
      const f32 a1 = lane(s[i], 1) * lane(q[1], j);
      const f32 a2 = lane(s[i], 2) * lane(q[2], j);
      row[j] = a0 + a1 + a2;
    }
    n[i] = GuestVector4{row[0], row[1], row[2], 0.0f};
  }
  GuestVector4 turned;
  QuaternionFromMatrix(&turned, n.data());
  p.rotation = turned;
  // Added up, not read back from the quaternion, so whole turns are kept: 6.2 plus 0.2 gives 6.4,
  // past a full circle. Wrapping it would make the gap to an unwrapped target jump by a turn.
  p.heading = p.heading + step;
}

void BoardPiece::UpdateTurn(u32 piece) {
  BoardPiece& p = At(piece);
  // The target counts only while this byte is set; writing targetHeading alone does not start a
  // turn.
  if (p.turning == 0) {
    return;
  }
  const f32 rate = GetFrameStep().frameValue * board_constants::TrackValueDivisor();
  // The step is a fraction of the gap that remains, so the turn slows as it nears the target. At a
  // rate of 0.25 a gap of 1 shrinks to 0.75, then 0.5625. The target is read again each frame, so
  // one moved during the turn is followed at once.
  const f32 step = rate * (p.targetHeading - p.heading);
  // Keeps its value after the turn ends and does not include the final snap.
  p.lastTurnStep = step;
  TurnBy(piece, step);
  // The shrinking steps alone would only creep toward the target, so the rest is closed in one
  // jump once it is small. The absolute value makes this work for turns in either direction.
  if (std::fabs(p.heading - p.targetHeading) < board_constants::SnapTolerance()) {
    p.turning = 0;
    // Makes the heading exactly the target, so the next turn does not inherit a small remainder.
    SetHeading(piece, p.targetHeading);
  }
}

// Only stores the address: an earlier model is not freed here, and the new one is not placed until
// ApplyTransform runs.
void BoardPiece::SetModel(u32 piece, u32 model) { At(piece).model = model; }

// This one fills the slots no class claims, while EmptyB is the base pre-update. The bodies are
// alike, but each is bound to its own address, so they stay separate functions.
void BoardPiece::EmptyA(u32 /*piece*/) {}
void BoardPiece::EmptyB(u32 /*piece*/) {}
void BoardPiece::EmptyC(u32 /*piece*/) {}
