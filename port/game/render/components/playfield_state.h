#pragma once

// The state objects a state-machine component stacks, made by kind (1 to
// 31) with CreateStateObject. A state knows its kind, the state below it
// and its component, whose owner is the game object it drives (the
// playfield mode). Each kind has its own class table; which operation sits
// in which kind's table is the game's data, installed with SetKindTable.
// Kinds without an installed table get the port's: the countdown's update
// for kind 26, the cursor placing on entry and the turn's play every frame
// for kind 18; every other operation of
// such a table is a least form that records "PlayfieldState::<operation>".

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct PlayfieldState {
  be<u32> classTable;  // +0
  be<u32> kind;        // +4: 1 to 31
  be<u32> next;        // +8: the state below on the stack
  be<u32> component;   // +12: the owning component

  static PlayfieldState& At(u32 state) { return *Translate<PlayfieldState>(state); }

  // The class table of every kind without one installed, and the kind's
  // table as CreateStateObject uses it.
  static u32 BaseTable();
  static u32 KindTable(u32 kind);
  // The game's table for the kind (0: the port's again); kinds outside 1
  // to 31 are ignored.
  static void SetKindTable(u32 kind, u32 table);

  // The kind's display text, a fixed text for kinds outside 1 to 31.
  static const char* GetKindName(u32 kind);
  // The state's game object: its component's owner.
  static u32 GetObject(u32 state);

  // The kind operations, for the kinds' class tables.
  // Ends the state: the root of its game object processes its flags and
  // posts a pop.
  static void EndState(u32 state);
  // The four diagnostic defaults: each hands a fixed text to the engine's
  // debug print, which prints nothing (one only when a byte of its state is
  // set), so one empty operation stands for all four.
  static void Diagnostic(u32 state);
  // Kind 26's update: counts down by the frame's time and ends the match.
  static void Countdown(u32 state);
  // Kind 18, on its first run: both cursors of player 0 to the middle.
  static void PlaceCursors(u32 state);
  // The piece at the acting player's cursor bumped, with a random cue.
  static void BumpPiece(u32 state);
  // The piece at the acting player's cursor used.
  static void UsePiece(u32 state);

  // The turn state and the piece states (playfield_turn.cpp).
  // Kind 18, every frame: the acting player's controller moves the cursor,
  // the cell under it decides which action the inputs start, and the board's
  // end or the run-out show clock ends the match.
  static void Play(u32 state);
  // Pieces started at the active player's cursor cell.
  static void SpawnKind3(u32 state);
  static void SpawnSpinningKind10(u32 state);
  static void SpawnPairKind11(u32 state);
  static void SpawnKind9WithCue(u32 state);
  // Pieces started at the cursor of the player the state's value names,
  // owned by that player.
  static void PlacePlayerPiece(u32 state);
  static void PlaceRingPiece(u32 state);
  static void HidePlayfield(u32 state);
  static void ReturnToRecord(u32 state);
  // The group's operation with nothing to do.
  static void Idle(u32 state);
};
static_assert(sizeof(PlayfieldState) == 16);
static_assert(offsetof(PlayfieldState, kind) == 4);
static_assert(std::is_trivially_copyable_v<PlayfieldState>);

// Kinds 6, 8 and 10.
struct PlayfieldStateWord {
  PlayfieldState base;
  be<u32> word;  // +16: not set at creation
};
// Kind 17.
struct PlayfieldStateTwoWords {
  PlayfieldState base;
  be<u32> words[2];  // +16: not set at creation
};
// Kind 18, the turn state.
struct TurnState {
  PlayfieldState base;
  u8 cursorRow0;         // +16
  u8 cursorCol0;         // +17
  u8 cursorRow1;         // +18
  u8 cursorCol1;         // +19
  be<u32> word;          // +20: not set at creation
  be<f32> repeatTimer0;  // +24
  be<f32> repeatTimer1;  // +28
  u8 started;            // +32
  u8 padding[3];
};
// Kinds 19, 21 and 27: the acting player, set by the state that enters it.
struct PlayerState {
  PlayfieldState base;
  be<u32> value;  // +16
};
// Kind 20.
struct PlayerStateWords {
  PlayfieldState base;
  be<u32> value;     // +16
  be<u32> words[2];  // +20: not set at creation
};
// Kind 26.
struct CountdownState {
  PlayfieldState base;
  be<f32> countdown;  // +16
};
static_assert(sizeof(PlayfieldStateWord) == 20 && sizeof(PlayfieldStateTwoWords) == 24);
static_assert(sizeof(TurnState) == 36 && offsetof(TurnState, started) == 32);
static_assert(sizeof(PlayerState) == 20 && sizeof(PlayerStateWords) == 28 && sizeof(CountdownState) == 20);

inline constexpr u32 kFirstStateKind = 1;
inline constexpr u32 kLastStateKind = 31;
inline constexpr u32 kCountdownKind = 26;
inline constexpr u32 kTurnStateKind = 18;

// The values the kinds' operations use, the game's data: the countdown's
// start, the bump of a bumped piece, and one half.
struct PlayfieldStateConstants {
  be<f32> countdownStart;
  be<f32> bump;
  be<f32> half;
};
PlayfieldStateConstants& GetPlayfieldStateConstants();

// The game's values the turn state and piece states use: the analog axis
// thresholds (below the low one moves one way, above the high one the
// other), the analog repeat delay in seconds, the two-player placement's
// turn time and the spawned spinning piece's heading.
struct PlayfieldTurnConstants {
  be<f32> lowThreshold;
  be<f32> highThreshold;
  be<f32> repeatDelay;
  be<f32> turnTime;
  be<f32> spin;
};
PlayfieldTurnConstants& GetPlayfieldTurnConstants();

// The controller inputs the turn state reads.
namespace turn_input {
inline constexpr u32 kUse = 3;
inline constexpr u32 kRowAxis = 9;
inline constexpr u32 kColumnAxis = 10;
inline constexpr u32 kColumnDown = 23;
inline constexpr u32 kColumnUp = 24;
inline constexpr u32 kRowDown = 25;
inline constexpr u32 kRowUp = 26;
inline constexpr u32 kUseAlways = 30;  // also while the mode is busy
inline constexpr u32 kSelect = 31;
inline constexpr u32 kSpecial = 32;
inline constexpr u32 kAlternateUse = 33;
}  // namespace turn_input

// The states the turn state enters.
namespace turn_state {
inline constexpr u32 kPlace = 19;
inline constexpr u32 kSelectPiece = 20;
inline constexpr u32 kUsePiece = 21;
inline constexpr u32 kEnd = 26;
inline constexpr u32 kSpecial = 27;
}  // namespace turn_state

// The state handles a ring placement picks from once the game clock allows.
inline constexpr u32 kRingHandles[3] = {0xD919F191, 0xDE4F358A, 0x38629695};

// Byte offsets of a state's class-table operations.
namespace state_slot {
inline constexpr u32 kDeletingDestructor = 0;
inline constexpr u32 kUpdate = 4;
inline constexpr u32 kEnter = 8;
inline constexpr u32 kTick = 12;
inline constexpr u32 kEvent1 = 16;
inline constexpr u32 kEvent2 = 20;
inline constexpr u32 kEvent3 = 24;
inline constexpr u32 kEvent4 = 28;
inline constexpr u32 kLeave = 32;
inline constexpr u32 kResume = 36;
inline constexpr u32 kSuspend = 40;
inline constexpr u32 kCount = 11;
}  // namespace state_slot

// guest 0x82484B28: a state of the kind for the component, with its extra
// fields, or 0 for a kind outside 1 to 31 or when memory runs out.
u32 CreateStateObject(u32 kind, u32 component);
// The kind-26 state's own constructor: its table, the base words cleared,
// the countdown at its start.
u32 ConstructCountdownState(u32 memory);
// The size of a kind's state, 0 outside 1 to 31.
u32 StateObjectSize(u32 kind);

// The base class table (every kind's until its table is installed).
inline u32 PlayfieldStateClassTable() { return PlayfieldState::BaseTable(); }
