#pragma once

// The board puzzle's records: the 1644-byte board with its 20 x 20 grid of
// piece pointers, and the pieces that stand on it. Every piece class begins
// with the BoardPiece base (rotation and heading, position, model, kind,
// board) and keeps its own fields from +128. Pieces reach the board's game
// object for their sounds; every sound a piece starts is keyed by the
// piece's address, so it stops or re-levels only its own.

#include <cstddef>
#include <type_traits>

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

// The kind word a piece keeps at +100. Several factory kinds share a class:
// factory kinds 8, 16, 17, 18 and 19 read back as 0, 2, 7, 2 and 7.
namespace PieceKind {
inline constexpr u32 kBeam = 0;
inline constexpr u32 kTurning = 2;
inline constexpr u32 kProp = 3;
inline constexpr u32 kSwitchFirst = 4;  // 4, 5 and 6
inline constexpr u32 kSwitchLast = 6;
inline constexpr u32 kController = 7;
inline constexpr u32 kGate = 9;
inline constexpr u32 kTimedTurning = 10;
inline constexpr u32 kDecoration = 11;
inline constexpr u32 kLatchSwitchFirst = 13;  // 13, 14 and 15
inline constexpr u32 kLatchSwitchLast = 15;
inline constexpr u32 kBase = 20;
inline constexpr u32 kFactoryKindCount = 20;
}  // namespace PieceKind

// Class-table slots of the piece classes (byte offsets) that the board and
// the beam call.
namespace piece_slot {
inline constexpr u32 kDestroy = 0;     // (piece, flags): bit 0 also frees
inline constexpr u32 kTransform = 4;   // (piece, 16-byte blend vector)
inline constexpr u32 kSetModel = 8;    // (piece, model)
inline constexpr u32 kPreUpdate = 12;  // the group pre-update
inline constexpr u32 kDebugDraw = 16;  // the switch classes' debug marker
inline constexpr u32 kDraw = 20;
inline constexpr u32 kUpdate = 32;  // per frame
inline constexpr u32 kDrawSimple = 36;
inline constexpr u32 kSecondStep = 40;
inline constexpr u32 kActivate = 44;  // the board's cell activation in its second mode
inline constexpr u32 kInteractBeam = 52;
inline constexpr u32 kCount = 14;
}  // namespace piece_slot

struct BoardPiece {
  be<u32> classTable;          // +0
  be<u32> words4[3];           // +4
  u8 column;                   // +16: the first cell (0..19)
  u8 row;                      // +17
  u8 secondColumn;             // +18: two-cell pieces only
  u8 secondRow;                // +19
  be<u32> words20[3];          // +20
  GuestVector4Field rotation;  // +32: unit quaternion
  u8 turning;                  // +48: a turn toward the target is under way
  u8 padding49[3];             // +49
  be<f32> spareHeading;        // +52
  be<f32> targetHeading;       // +56
  be<f32> lastTurnStep;        // +60
  be<f32> heading;             // +64: radians about z, never wrapped
  be<u32> words68[3];          // +68
  GuestVector4Field position;  // +80
  be<u32> model;               // +96: the attached ModelObject, 0 for none
  be<u32> kind;                // +100: PieceKind
  u8 active;                   // +104: the gate's mode byte
  u8 twoCell;                  // +105
  u8 padding106[2];            // +106
  be<u32> word108;             // +108: the prop piece's linked switch
  be<s32> owner;               // +112: its low byte is the owning player (0 or 1)
  be<u32> board;               // +116: the owning Board
  be<u32> words120[2];         // +120

  static constexpr u32 kSize = 128;

  static BoardPiece& At(u32 piece) { return *Translate<BoardPiece>(piece); }
  // The board's game object (board +36), looked up afresh; 0 when none.
  static u32 GameObjectOf(u32 piece);

  // The defaults every constructor writes (board, headings, position,
  // model, cells, rotation, turning, active, two-cell, +108, owner). The
  // class table and the kind are the caller's.
  static void WriteDefaults(u32 piece, u32 board);
  // The plain base piece: the defaults, the base class table, kind 20.
  static u32 Construct(u32 piece, u32 board);

  // Sounds of the board's game object, keyed by this piece.
  static void PlaySound(u32 piece, u32 channel);
  static void PlaySoundOnce(u32 piece, u32 channel);
  static void StopSound(u32 piece, u32 channel);
  // The channel-19 sound keyed by this piece.
  static void SetLoopLevel(u32 piece, f32 level);
  static void ApplySound(u32 piece, u32 channel, f32 value);

  // The model placed at the position with the rotation; nothing without a
  // model.
  static void ApplyTransform(u32 piece);

  // The heading set outright, the quaternion rebuilt from it.
  static void SetHeading(u32 piece, f32 angle);
  // A rotation by the step about z in the piece's own frame; the step is
  // added to the heading.
  static void TurnBy(u32 piece, f32 step);
  // One frame of an eased turn toward the target, snapped at the end.
  static void UpdateTurn(u32 piece);

  // Class slot 8: the kind model the factory made for the piece.
  static void SetModel(u32 piece, u32 model);

  // The three empty operations of the class tables.
  static void EmptyA(u32 piece);
  static void EmptyB(u32 piece);
  static void EmptyC(u32 piece);

  // Class slot +52, the beam's question to the piece it meets (point and
  // direction are 16-byte vectors, the outs two floats each, the state the
  // BeamTraceState): 0 lets the beam pass; otherwise the beam goes on from
  // the out point in the out direction, or ends when the state's stop byte
  // is set. This is the stopping reaction: the beam ends on the piece's
  // model, or without a model where it passes the piece's position
  // (beam_reactions.cpp).
  static u32 BlockBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state);
  // Small setters (piece_operations.cpp).
  static void SetPosition(u32 piece, u32 vector);
  static void SetKind(u32 piece, u32 kind);
  static void SetSpareHeading(u32 piece, f32 value);
  // Starts a turn by one turn step, or lengthens the running one by a
  // step; answers the new target heading.
  static f32 QueueTurnStep(u32 piece);
  // The base destructor body: only the base class table is put back.
  static void Destruct(u32 piece);
  // The satellite placed at orbit position index (0 to 3) around the
  // centre piece. Least form: records "BoardPiece::PlaceInOrbit <index>" in
  // the call log; the satellite stays where it was started.
  static void PlaceInOrbit(u32 centre, u8 index, u32 satellite);
};
static_assert(sizeof(BoardPiece) == BoardPiece::kSize);
static_assert(offsetof(BoardPiece, column) == 16 && offsetof(BoardPiece, row) == 17);
static_assert(offsetof(BoardPiece, secondColumn) == 18 && offsetof(BoardPiece, secondRow) == 19);
static_assert(offsetof(BoardPiece, rotation) == 32 && offsetof(BoardPiece, turning) == 48);
static_assert(offsetof(BoardPiece, spareHeading) == 52 && offsetof(BoardPiece, targetHeading) == 56);
static_assert(offsetof(BoardPiece, lastTurnStep) == 60 && offsetof(BoardPiece, heading) == 64);
static_assert(offsetof(BoardPiece, position) == 80 && offsetof(BoardPiece, model) == 96);
static_assert(offsetof(BoardPiece, kind) == 100 && offsetof(BoardPiece, active) == 104);
static_assert(offsetof(BoardPiece, twoCell) == 105 && offsetof(BoardPiece, word108) == 108);
static_assert(offsetof(BoardPiece, owner) == 112 && offsetof(BoardPiece, board) == 116);
static_assert(std::is_trivially_copyable_v<BoardPiece>);

inline constexpr u32 kBoardColumns = 20;
inline constexpr u32 kBoardRows = 20;

// The board, embedded in its game object at +1264.
struct Board {
  ObjectLists models;                         // +0: the board's own models
  be<u32> piecesBegin;                        // +12: u32 piece pointers in placement order
  be<u32> piecesEnd;                          // +16
  be<u32> piecesCapacity;                     // +20
  be<u32> word24;                             // +24
  be<u32> definitions;                        // +28: the definition list models come from
  be<u32> field;                              // +32: the BoardField
  be<u32> gameObject;                         // +36: owner of the sounds and tallies, may be 0
  be<u32> cells[kBoardColumns * kBoardRows];  // +40: column-major, 0 = empty
  be<u32> word1640;                           // +1640

  static constexpr u32 kSize = 1644;
  static constexpr u32 kOffsetInGameObject = 1264;

  static Board& At(u32 board) { return *Translate<Board>(board); }
  static constexpr u32 CellOffset(u32 column, u32 row) { return 40 + 80 * column + 4 * row; }
  be<u32>& cell(u32 column, u32 row) { return cells[kBoardRows * column + row]; }

  // Placement (board_assembly.cpp): a new piece of the factory kind on the
  // cell, appended to the piece array and entered in the grid when the
  // cell is empty. The game object becomes the board's (+36). Null without
  // a definition list, for a cell outside the grid or when the factory
  // fails.
  static u32 PlacePiece(u32 board, u32 kind, u32 column, u32 row, u32 game_object);
  // The same over two cells; the position is the first cell's.
  static u32 PlaceTwoCellPiece(u32 board, u32 kind, u32 column, u32 row, u32 second_column, u32 second_row,
                               u32 game_object);
  // The factory: the piece of the kind with its model. Column and row only
  // name the model. Null for a kind of 20 or more or when no memory is left.
  static u32 CreatePiece(u32 board, u32 kind, u32 column, u32 row);
  // Every piece in array order, then the board's own models.
  static void Draw(u32 board);
  static void DrawSimple(u32 board);

  // Queries and removal (board_queries.cpp).
  // The piece of the cell, 0 for an empty cell or one outside the grid.
  static u32 GetPieceAt(u32 board, u32 column, u32 row);
  // Destroys the pieces whose first cell is the cell, with their kind
  // models; a two-cell piece carries the search on to its second cell.
  // The remaining pieces' references to a destroyed piece are cleared.
  static void RemovePiecesAt(u32 board, u32 column, u32 row);
  // A null definition list keeps the one the board has.
  static void SetContext(u32 board, u32 definitions, u32 field);
  // The beam-draw byte of the pieces of kind words 0, 1 and 12.
  static void SetBeamDrawEnable(u32 board, u32 value);
  // Class slots +16 and +28 of every piece in array order; the first skips
  // empty entries.
  static void ForEachPieceCallSlot16(u32 board);
  static void ForEachPieceCallSlot28(u32 board);
  // 1 when the switches say the game is over; with `award` the winning side
  // or sides are credited a win.
  static u32 CheckGameOver(u32 board, u32 award);

  // Acts on the piece of the cell (board_activation.cpp): in mode 0 a gate
  // opens by the amount and a controller or turning piece is tallied for
  // its player and taken off; otherwise a gate is finished and hands out
  // the tuning values, and any other piece is taken off.
  static void ActivateCell(u32 board, u32 column, u32 row, u32 mode, f32 amount);

  // The frame pass (board_update.cpp): the group pre-updates, the pieces'
  // updates by kind, the areas around gates that completed this frame, the
  // second steps with the latch tallies, then the board's own models.
  static void Update(u32 board);
  // The blend vector to every piece's transform and the board's models.
  static void ApplyTransforms(u32 board, u32 vector);
  // Class slot +12 of the switch kinds and of the blocking kinds.
  static void PreUpdateSwitchGroup(u32 board);
  static void PreUpdateBlockGroup(u32 board);

  // Every word empty (+24 left as it is).
  static void Init(u32 board);
  // Destroys every piece and board model and empties the grid; the array
  // storage and the links to definitions, field and game object stay.
  static void Clear(u32 board);
};
static_assert(sizeof(Board) == Board::kSize);
static_assert(offsetof(Board, piecesBegin) == 12 && offsetof(Board, piecesEnd) == 16);
static_assert(offsetof(Board, piecesCapacity) == 20 && offsetof(Board, definitions) == 28);
static_assert(offsetof(Board, field) == 32 && offsetof(Board, gameObject) == 36);
static_assert(offsetof(Board, cells) == Board::CellOffset(0, 0) && offsetof(Board, word1640) == 1640);
static_assert(Board::CellOffset(19, 19) == 1636);
static_assert(std::is_trivially_copyable_v<Board>);

// Kind 3: a decoration with one of seven models.
struct PropPiece {
  BoardPiece base;    // +0; base.word108 is the linked SwitchPiece
  u8 finishing;       // +128: set by Finish
  u8 finished;        // +129: the finishing animation has run far enough
  u8 padding130[14];  // +130

  static constexpr u32 kSize = 144;
  static PropPiece& At(u32 piece) { return *Translate<PropPiece>(piece); }

  static u32 Construct(u32 piece, u32 board);
  static void Update(u32 piece);
  static u32 Finish(u32 piece);
  // Stops the beam; a beam of variant 3 starts the finishing.
  static u32 InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state);
};
static_assert(sizeof(PropPiece) == PropPiece::kSize);
static_assert(offsetof(PropPiece, finishing) == 128 && offsetof(PropPiece, finished) == 129);

// Kind 11: a decoration with one of two models.
struct DecorationPiece {
  BoardPiece base;    // +0
  u8 byte128;         // +128
  u8 byte129;         // +129
  u8 padding130[14];  // +130
  u8 finishing;       // +144
  u8 finished;        // +145
  u8 padding146[14];  // +146

  static constexpr u32 kSize = 160;
  static DecorationPiece& At(u32 piece) { return *Translate<DecorationPiece>(piece); }

  static void Construct(u32 piece, u32 board);
  static u32 Finish(u32 piece);
  // Stops the beam on either cell until the piece is finished.
  static u32 InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state);
  static u32 InteractBeamFirstCell(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state);
  // Class slot +32 (piece_nodes.cpp): the turn, then the finished byte
  // once the finishing animation has run far enough.
  static void Update(u32 piece);
};
static_assert(sizeof(DecorationPiece) == DecorationPiece::kSize);
static_assert(offsetof(DecorationPiece, finishing) == 144 && offsetof(DecorationPiece, finished) == 145);

// Kind 9: opened by pushes or by the beam. base.active is the mode byte:
// 0 push mode, non-zero beam mode.
struct GatePiece {
  BoardPiece base;           // +0
  u8 requested;              // +128: an opening requested or under way
  u8 pushActive;             // +129: away from the closed pose in push mode
  u8 finished;               // +130
  u8 padding131;             // +131
  be<f32> contact;           // +132: beam contact gathered
  be<f32> divisor;           // +136: the track-value divisor
  be<f32> closingTime;       // +140: divides the length into the wind-back rate
  be<f32> ownCellContact;    // +144: contact per beam in the gate's own cell
  be<f32> neighbourContact;  // +148: contact per beam passing a neighbour
  be<u32> words152[2];       // +152

  static constexpr u32 kSize = 160;
  static GatePiece& At(u32 piece) { return *Translate<GatePiece>(piece); }

  static u32 Construct(u32 piece, u32 board);
  static void RequestOpen(u32 piece, f32 amount);
  static void Update(u32 piece);
  // 1 when it reported a completed opening.
  static u32 Cancel(u32 piece);
  static u32 Finish(u32 piece);
  // Stops the beam and gathers its contact; the first contact opens the
  // gate, once.
  static u32 InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state);
  // Class slot +12: back to push mode with no contact gathered, before
  // the frame's beams.
  static void ResetRequestMode(u32 piece);
};
static_assert(sizeof(GatePiece) == GatePiece::kSize);
static_assert(offsetof(GatePiece, requested) == 128 && offsetof(GatePiece, pushActive) == 129);
static_assert(offsetof(GatePiece, finished) == 130 && offsetof(GatePiece, contact) == 132);
static_assert(offsetof(GatePiece, divisor) == 136 && offsetof(GatePiece, closingTime) == 140);
static_assert(offsetof(GatePiece, ownCellContact) == 144 && offsetof(GatePiece, neighbourContact) == 148);

// Kinds 7, 17 and 19: catches the beam on its sides.
struct ControllerPiece {
  BoardPiece base;          // +0
  be<u32> markerModel;      // +128
  be<u32> linkedPieces[4];  // +132: one per side
  be<u32> words148[4];      // +148
  be<u32> caughtSides;      // +164: mask of the beam reaction
  be<u32> linkResetValue;   // +168
  u8 linkFlag;              // +172
  u8 byte173;               // +173
  u8 markerState[3];        // +174
  u8 padding177[3];         // +177
  be<u32> markerCountdown;  // +180: frames
  ObjectLists ownModels;    // +184
  be<u32> words196[3];      // +196

  static constexpr u32 kSize = 208;
  static ControllerPiece& At(u32 piece) { return *Translate<ControllerPiece>(piece); }

  static u32 Construct(u32 piece, u32 board, u32 definitions);
  static void DrawOwnModels(u32 piece);
  // Makes the beam piece the side beam of side 0 to 3 (piece_links.cpp):
  // kind 8, inactive, turned to face the side at its own height.
  static void LinkSideBeam(u32 piece, u32 side, u32 beam);
  // Catches a beam passing close to its centre and re-emits its variant
  // through the side beams of the sides that caught nothing.
  static u32 InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state);
  // The marker cycle (piece_markers.cpp): the per-frame step is class slot
  // +12; a retract takes effect only once the countdown has run out.
  static void ShowMarker(u32 piece);
  static void RetractMarker(u32 piece);
  static void UpdateMarker(u32 piece);
  // Class slot +12: no side caught, no variant, no marker hold, before the
  // frame's beams.
  static void ResetLinks(u32 piece);
  // Class slot +4 (piece_nodes.cpp): the model, the marker at the model's
  // place without turning, and the vector to the own models.
  static void ApplyTransform(u32 piece, u32 vector);
  // Class slot +32: the turn, the own models, and the links switched off
  // unless a beam held them this frame.
  static void Update(u32 piece);
  static void Destruct(u32 piece);
};
static_assert(sizeof(ControllerPiece) == ControllerPiece::kSize);
static_assert(offsetof(ControllerPiece, markerModel) == 128 && offsetof(ControllerPiece, linkedPieces) == 132);
static_assert(offsetof(ControllerPiece, caughtSides) == 164 && offsetof(ControllerPiece, linkResetValue) == 168);
static_assert(offsetof(ControllerPiece, linkFlag) == 172 && offsetof(ControllerPiece, markerState) == 174);
static_assert(offsetof(ControllerPiece, markerCountdown) == 180 && offsetof(ControllerPiece, ownModels) == 184);

// Kinds 4, 5 and 6: pressed by the beam, released when it leaves.
struct SwitchPiece {
  BoardPiece base;           // +0
  u8 pressed;                // +128
  u8 rumbleHeld;             // +129: holds a share of vibration pattern 3
  u8 padding130[2];          // +130
  be<u32> variant;           // +132
  u8 activated;              // +136
  u8 fullyPressed;           // +137
  u8 padding138[6];          // +138
  be<f32> nodeMatrix[16];    // +144
  u8 pressUnderWay;          // +208
  u8 padding209[3];          // +209
  be<f32> pressTime;         // +212: divides the length into the forward rate
  be<f32> releaseTime;       // +216: divides the length into the backward rate
  u8 holdInPlace;            // +220
  u8 shownPressed;           // +221
  u8 padding222[2];          // +222
  be<u32> switchModel;       // +224
  ObjectLists ownModels;     // +228
  be<u32> currentAnimation;  // +240: the animation last started, -1 for none
  be<s32> nodeIndex;         // +244
  be<u32> words248[2];       // +248

  static constexpr u32 kSize = 256;
  static SwitchPiece& At(u32 piece) { return *Translate<SwitchPiece>(piece); }

  static u32 Construct(u32 piece, u32 board, u32 definitions, u32 kind);
  static void UpdateCycle(u32 piece);
  static void ReleaseRumble(u32 piece);
  static void DrawOwnModels(u32 piece);
  // Class slot 8 (piece_links.cpp): the kind model and the index of its
  // switch node, -1 without one.
  static void SetModel(u32 piece, u32 model);
  // Stops the beam; one arriving within the facing window presses the
  // switch when it has the switch's variant.
  static u32 InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state);
  // Class slot +16 (piece_markers.cpp): a short line up from the switch
  // node while the switch shows itself pressed.
  static void DrawDebugMarker(u32 piece);
  // 1 while a press is under way.
  static u32 IsPressing(u32 piece);
  // Class slot +12: the pressed and fully pressed bytes cleared before the
  // frame's beams press again.
  static void ClearPress(u32 piece);
  // Class slot +4 (piece_nodes.cpp): as the controller's, with the kind
  // model as the second model.
  static void ApplyTransform(u32 piece, u32 vector);
  // Class slot +32: the turn and the own models.
  static void UpdateNodes(u32 piece);
  // Also stops the looping sound the constructor started.
  static void Destruct(u32 piece);
};
static_assert(sizeof(SwitchPiece) == SwitchPiece::kSize);
static_assert(offsetof(SwitchPiece, pressed) == 128 && offsetof(SwitchPiece, rumbleHeld) == 129);
static_assert(offsetof(SwitchPiece, variant) == 132 && offsetof(SwitchPiece, activated) == 136);
static_assert(offsetof(SwitchPiece, fullyPressed) == 137 && offsetof(SwitchPiece, nodeMatrix) == 144);
static_assert(offsetof(SwitchPiece, pressUnderWay) == 208 && offsetof(SwitchPiece, pressTime) == 212);
static_assert(offsetof(SwitchPiece, releaseTime) == 216 && offsetof(SwitchPiece, holdInPlace) == 220);
static_assert(offsetof(SwitchPiece, shownPressed) == 221 && offsetof(SwitchPiece, switchModel) == 224);
static_assert(offsetof(SwitchPiece, ownModels) == 228 && offsetof(SwitchPiece, currentAnimation) == 240);
static_assert(offsetof(SwitchPiece, nodeIndex) == 244);

// Kinds 13, 14 and 15: a switch that latches once per full press.
struct LatchSwitchPiece {
  SwitchPiece base;     // +0
  u8 latch;             // +256
  u8 padding257[3];     // +257
  be<s32> tallySource;  // +260: the beam source's +112, kind 15
  be<u32> words264[2];  // +264

  static constexpr u32 kSize = 272;
  static LatchSwitchPiece& At(u32 piece) { return *Translate<LatchSwitchPiece>(piece); }

  static u32 Construct(u32 piece, u32 board, u32 definitions, u32 kind);
  static void Update(u32 piece);
  // Once per full press by a player's beam: the player's word into `out`,
  // the latch set, 1; else 0 with `out` untouched.
  static u32 ClaimTally(u32 piece, u32 out);
};
static_assert(sizeof(LatchSwitchPiece) == LatchSwitchPiece::kSize);
static_assert(offsetof(LatchSwitchPiece, latch) == 256 && offsetof(LatchSwitchPiece, tallySource) == 260);

// Kinds 2, 16 and 18: turns the beam.
struct TurningPiece {
  BoardPiece base;          // +0
  be<u32> markerModel;      // +128
  be<u32> words132[3];      // +132
  be<f32> firstNode[16];    // +144
  be<f32> secondNode[16];   // +208
  ObjectLists ownModels;    // +272
  u8 markerState[3];        // +284: +284 is the hold byte
  u8 padding287;            // +287
  be<u32> markerCountdown;  // +288: frames
  be<u32> words292[3];      // +292

  static constexpr u32 kSize = 304;
  static TurningPiece& At(u32 piece) { return *Translate<TurningPiece>(piece); }

  static u32 Construct(u32 piece, u32 board, u32 definitions);
  static void DrawOwnModels(u32 piece);
  // Its body stops the beam, its two faces reflect it; each touch takes the
  // marker down. The entry is a second way in to the same reaction.
  static u32 InteractBeam(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state);
  static u32 InteractBeamEntry(u32 piece, u32 point, u32 direction, u32 out_point, u32 out_direction, u32 state);
  // The marker cycle, as the controller's (piece_markers.cpp).
  static void ShowMarker(u32 piece);
  static void RetractMarker(u32 piece);
  static void UpdateMarker(u32 piece);
  // Class slot +12: the marker hold released before the frame's beams.
  static void ReleaseHold(u32 piece);
  // Class slot +4 (piece_nodes.cpp), as the controller's.
  static void ApplyTransform(u32 piece, u32 vector);
  // Class slot +32: the turn and the own models.
  static void UpdateNodes(u32 piece);
  static void Destruct(u32 piece);
};
static_assert(sizeof(TurningPiece) == TurningPiece::kSize);
static_assert(offsetof(TurningPiece, markerModel) == 128 && offsetof(TurningPiece, firstNode) == 144);
static_assert(offsetof(TurningPiece, secondNode) == 208 && offsetof(TurningPiece, ownModels) == 272);
static_assert(offsetof(TurningPiece, markerState) == 284 && offsetof(TurningPiece, markerCountdown) == 288);

// Kind 10: a turning piece on a timer.
struct TimedTurningPiece {
  TurningPiece base;    // +0
  be<f32> timer;        // +304
  be<f32> interval;     // +308: the timer's reload
  be<u32> words312[2];  // +312

  static constexpr u32 kSize = 320;
  static TimedTurningPiece& At(u32 piece) { return *Translate<TimedTurningPiece>(piece); }

  static u32 Construct(u32 piece, u32 board, u32 definitions);
  // Class slot +32 (piece_nodes.cpp): the turn, the marker kept hidden,
  // and one turn step queued each time the timer runs out.
  static void Update(u32 piece);
};
static_assert(sizeof(TimedTurningPiece) == TimedTurningPiece::kSize);
static_assert(offsetof(TimedTurningPiece, timer) == 304 && offsetof(TimedTurningPiece, interval) == 308);

static_assert(std::is_trivially_copyable_v<PropPiece> && std::is_trivially_copyable_v<DecorationPiece>);
static_assert(std::is_trivially_copyable_v<GatePiece> && std::is_trivially_copyable_v<ControllerPiece>);
static_assert(std::is_trivially_copyable_v<SwitchPiece> && std::is_trivially_copyable_v<LatchSwitchPiece>);
static_assert(std::is_trivially_copyable_v<TurningPiece> && std::is_trivially_copyable_v<TimedTurningPiece>);

// The class tables of the piece classes, built on first use.
namespace piece_class {
u32 Base();
u32 Prop();
u32 Decoration();
u32 Gate();
u32 Controller();
u32 Switch();
u32 LatchSwitch();
u32 Turning();
u32 TimedTurning();
}  // namespace piece_class

// The number of switches holding a share of vibration pattern 3.
be<u32>& HeldRumbleCount();

// Starts vibration pattern 3 on the player's pads and makes the held count
// one, whatever it was.
void PieceForceHeldRumble(u32 piece);

// The deleting destructor every piece class shares: the class's destructor
// body, then the block itself when bit 0 of the flags is set; answers the
// piece.
template <void (*Destruct)(u32)>
u32 PieceDeletingDestructor(u32 piece, u32 flags) {
  Destruct(piece);
  if ((flags & 1) != 0) {
    FreeMemory(piece);
  }
  return piece;
}
