// The turn state, which reads the acting player's controller every frame,
// moves the cursor and starts the action the cell under it allows, and the
// piece states, which start pieces on the mode's board.
//
// The board code names the cells by (column, row) with the column counted
// in the scene group's first size word; the playfield counts that axis as
// its rows. So the playfield's row is the board's column throughout.

#include <array>

#include "platform/crt/crt_random.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/objects/game_object.h"

namespace {

using P = PlayfieldMode;

// The port's values until the game's are known.
GuestGlobal<PlayfieldTurnConstants> g_turn_constants("PlayfieldTurnConstants",
                                                     PlayfieldTurnConstants{be<f32>(-0.5f), be<f32>(0.5f),
                                                                            be<f32>(0.2f), be<f32>(10.0f),
                                                                            be<f32>(0.0f)});

constexpr u32 kBusyState = 1;
// CursorCell returns this or 0 as its verdict; the cell itself comes back through the two
// pointers.
constexpr u32 kNoCell = 0xFFFFFFFFu;

// The mark bytes the turn state reads: the pair at +128 of a kind-3 piece
// and the pair at +144 of a kind-11 piece.
constexpr u32 kMarkA = 128;
constexpr u32 kMarkB = 144;

// Returned by reference, so the marker flags Play sets go directly into the mode's scene group.
BoardField& Field(u32 mode) { return *BoardField::At(mode + P::kSceneGroup); }
u32 BoardOf(u32 mode) { return mode + P::kBoard; }
u8 ModeByte(u32 mode, u32 offset) { return Load<u8>(mode + offset); }
bool TwoPlayers(u32 mode) { return ModeByte(mode, P::kTwoPlayers) != 0; }
// Just the low byte of the word names the player. Play writes the cut value back and so clears the
// upper bytes.
u32 ActingPlayer(u32 mode) { return Load<u32>(mode + P::kActivePlayer) & 0xFF; }

// Only players 0 and 1 have charge slots; any other has none to use.
bool SlotUsable(u32 mode, u32 player, u32 index) {
  if (player > 1) {
    return false;
  }
  const ModelSlot& s = ModelSlot::At(P::Slot(mode, player, index));
  return s.locked == 0 && static_cast<s32>(s.count.value()) > 0;
}
// Differs from SlotUsable in the count: any value but 0 passes here, while SlotUsable wants a
// positive signed one. This one decides how the marker looks, SlotUsable whether an action may
// start.
bool SlotHasCharges(u32 mode, u32 player, u32 index) {
  if (player > 1) {
    return false;
  }
  const ModelSlot& s = ModelSlot::At(P::Slot(mode, player, index));
  return s.locked == 0 && s.count != 0u;
}

// The piece on the cell, 0 for an empty cell or one off the board.
u32 PieceAt(u32 mode, s32 row, s32 column) {
  // The casts fold both bounds into one test: -1 becomes 0xFFFFFFFF and fails like a cell past the
  // end. The row is held against kBoardColumns because it is the board's column.
  if (static_cast<u32>(row) >= kBoardColumns || static_cast<u32>(column) >= kBoardRows) {
    return 0;
  }
  return Board::GetPieceAt(BoardOf(mode), static_cast<u32>(row), static_cast<u32>(column));
}

bool MarksClear(u32 piece, u32 offset) { return Load<u8>(piece + offset) == 0 && Load<u8>(piece + offset + 1) == 0; }

// Enters the state on the root; a state with a value word learns the player.
void Enter(u32 mode, u32 kind, u32 player) {
  // The state can come back as 0, so it is checked before the player is stored. ValuePlayer reads
  // that word later, when the turn may already have gone to the other player.
  const u32 state = GameObject::EnterRootState(mode, static_cast<s32>(kind));
  if (state != 0 && kind != turn_state::kEnd) {
    Translate<PlayerState>(state)->value = player;
  }
}

// A null result is allowed: Pressed answers false for it, so a player without a pad simply presses
// nothing.
InputController* PadOf(u32 mode, u32 player) {
  const u32 system = SystemServicesInstance();
  if (system == 0) {
    return nullptr;
  }
  const InputManager* manager = Translate<SystemServicesBase>(system)->Manager();
  return manager != nullptr ? manager->ControllerAt(static_cast<s32>(P::GetPlayerLayer(mode, player))) : nullptr;
}

bool Pressed(const InputController* pad, u32 input) {
  return pad != nullptr && (pad->buttonFlags[0][input] & button_flag::kActivated) != 0;
}

f32 Axis(u32 mode, u32 player, u32 input) {
  const u32 system = SystemServicesInstance();
  if (system == 0) {
    return 0.0f;
  }
  const InputManager* manager = Translate<SystemServicesBase>(system)->Manager();
  return manager != nullptr
             ? manager->GetChannelValue(static_cast<s32>(P::GetPlayerLayer(mode, player)), static_cast<s32>(input))
             : 0.0f;
}

bool CellActive(u32 mode, u32 player, u32 piece) {
  if (piece == 0) {
    // An empty cell offers the two actions that Play starts there: slot 2 pays for a placed piece,
    // slot 1 for the special one.
    return SlotHasCharges(mode, player, 1) || SlotHasCharges(mode, player, 2);
  }
  switch (static_cast<u32>(BoardPiece::At(piece).kind)) {
    case 2:
    case 7:
    case 8:
      return true;
    case 3:
      return SlotHasCharges(mode, player, 0) && Load<u8>(piece + kMarkA + 1) == 0;
    case 11:
      return SlotHasCharges(mode, player, 0) && Load<u8>(piece + kMarkB + 1) == 0;
    default:
      return false;
  }
}

// The cursor cell of player 0 or 1; kNoCell for any other player.
u32 CursorCell(u32 mode, u32 player, u8* row, u8* column) {
  if (player > 1) {
    return kNoCell;
  }
  *row = Field(mode).markerColumn[player];
  *column = Field(mode).markerRow[player];
  return 0;
}

// Returns 0 both for a player without a cursor and when PlacePiece answers 0, so callers need a
// single check before they touch the piece.
u32 Spawn(u32 mode, u32 player, u32 kind) {
  u8 row = 0;
  u8 column = 0;
  if (CursorCell(mode, player, &row, &column) == kNoCell) {
    return 0;
  }
  return Board::PlacePiece(BoardOf(mode), kind, row, column, mode);
}

// Good only for states that carry a value word, which Enter fills in with the player.
u32 ValuePlayer(u32 state) { return Translate<PlayerState>(state)->value & 0xFF; }

// A player's piece of the logical kind: the one-player kind, or the
// two-player kind of the player.
u32 PlaceOwned(u32 state, u32 logical, u32 two_player_kind_of_1, u32 two_player_kind_of_0) {
  const u32 mode = PlayfieldState::GetObject(state);
  const u32 player = ValuePlayer(state);
  // PlacePlayerPiece passes 2, 16 and 18: one player gets kind 2, and of two players, player 1
  // gets 16 and player 0 gets 18. Note that player 1's kind comes first.
  const u32 kind = !TwoPlayers(mode) ? logical : (player == 1 ? two_player_kind_of_1 : two_player_kind_of_0);
  const u32 piece = Spawn(mode, player, kind);
  if (piece != 0) {
    BoardPiece& p = BoardPiece::At(piece);
    // Overwrites the kind the piece was placed with, so Play's tests for kinds 2 and 7 hold for
    // both players. The owner set next is what tells the two apart.
    p.kind = logical;
    p.owner = static_cast<s32>(player);
  }
  return piece;
}

}  // namespace

PlayfieldTurnConstants& GetPlayfieldTurnConstants() { return g_turn_constants.get(); }

void PlayfieldState::Play(u32 state) {
  TurnState& s = *Translate<TurnState>(state);
  const u32 mode = GetObject(state);
  // Sampled once at the start, so a state entered further down does not change what the rest of
  // this call may do.
  const bool busy = GameObject::At(mode).state == static_cast<s32>(kBusyState);
  const bool two = TwoPlayers(mode);
  const PlayfieldTurnConstants& k = g_turn_constants.get();

  if (ModeByte(mode, P::kTurnSoundOn) != 0 && two) {
    P::ShowTurnClock(mode, ActingPlayer(mode));
    // An exact comparison works because FrameTick stops the clock at 0.
    if (Load<f32>(mode + P::kTurnClock) == 0.0f) {
      P::SwitchTurn(mode);
    }
  }
  // Read after the clock's switch, so that storing the player back below
  // keeps the switched turn.
  const u32 p = ActingPlayer(mode);
  BoardField& field = Field(mode);
  if (two && p < 2) {
    // For players 0 and 1, p ^ 1 is the other one, so only the acting player's marker shows.
    field.showMarker[p ^ 1] = 0;
  }
  if (p < 2) {
    field.showMarker[p] = 1;
  }

  s32 row = p == 0 ? s.cursorRow0 : s.cursorRow1;
  s32 column = p == 0 ? s.cursorCol0 : s.cursorCol1;
  f32 column_axis = Axis(mode, p, turn_input::kColumnAxis);
  f32 row_axis = Axis(mode, p, turn_input::kRowAxis);
  const f32 step = GetFrameStep().frameValue;
  // Both timers run, whoever acts. A player who has just got the turn has usually waited out the
  // delay and can move at once.
  s.repeatTimer0 = f32{s.repeatTimer0} + step;
  s.repeatTimer1 = f32{s.repeatTimer1} + step;
  be<f32>& timer = p == 0 ? s.repeatTimer0 : s.repeatTimer1;
  if (p < 2) {
    // The stick counts once per repeatDelay; with a delay of 0.2 and steps of 0.05 that is about
    // every fourth frame. The timer restarts even when the stick is centred, so a push can wait up
    // to one delay. The direction buttons are not held back.
    if (f32{timer} < f32{k.repeatDelay}) {
      column_axis = 0.0f;
      row_axis = 0.0f;
    } else {
      timer = 0.0f;
    }
  }
  Store<u32>(mode + P::kActivePlayer, p);

  const InputController* pad = PadOf(mode, p);
  if (ModeByte(mode, P::kTurnLocked) == 0) {
    // Button and stick share one condition, so using both still moves a single cell. Opposite
    // directions pressed together cancel out.
    if (Pressed(pad, turn_input::kColumnUp) || column_axis < f32{k.lowThreshold}) {
      ++column;
    }
    if (Pressed(pad, turn_input::kColumnDown) || column_axis > f32{k.highThreshold}) {
      --column;
    }
    if (Pressed(pad, turn_input::kRowDown) || row_axis < f32{k.lowThreshold}) {
      --row;
    }
    if (Pressed(pad, turn_input::kRowUp) || row_axis > f32{k.highThreshold}) {
      ++row;
    }
  }
  const s32 rows = field.columns & 0xFF;
  const s32 columns = field.rows & 0xFF;
  if (row < 0) {
    row = 0;
  }
  if (column < 0) {
    column = 0;
  }
  // Testing for equality is enough at the far edge, since the cursor moves at most one cell per
  // frame and is stored clamped.
  if (row == rows) {
    row = rows - 1;
  }
  if (column == columns) {
    column = columns - 1;
  }

  // Looked up after the move, so the buttons below act on the cell the cursor has just reached.
  const u32 piece = PieceAt(mode, row, column);
  const bool select = !busy && Pressed(pad, turn_input::kSelect);
  // Select shuts out special for this frame, even when the cell allows nothing to be selected.
  if (select) {
    if (piece != 0) {
      const BoardPiece& b = BoardPiece::At(piece);
      if (b.kind == 2u && static_cast<u32>(b.owner.value()) == p) {
        Enter(mode, turn_state::kSelectPiece, p);
      }
    } else if (SlotUsable(mode, p, 2)) {
      Enter(mode, turn_state::kPlace, p);
      P::UseCharge2(mode, p);
      // Placing does not pass the turn on. With two players it locks the cursor where it is and
      // gives the clock a fresh turnTime.
      if (two) {
        Store<u8>(mode + P::kTurnLocked, 1);
        Store<f32>(mode + P::kTurnClock, k.turnTime);
      }
    }
  } else if (!busy && Pressed(pad, turn_input::kSpecial)) {
    if (SlotUsable(mode, p, 1) && piece == 0) {
      // The state is entered before the switch, and p keeps the old player, so the state and the
      // charge both belong to the one who pressed.
      Enter(mode, turn_state::kSpecial, p);
      P::UseCharge1(mode, p);
      P::SwitchTurn(mode);
    }
  }

  // kUseAlways works while the mode is busy, kUse does not; both need a piece under the cursor.
  if (((!busy && Pressed(pad, turn_input::kUse)) || Pressed(pad, turn_input::kUseAlways)) && piece != 0) {
    const BoardPiece& b = BoardPiece::At(piece);
    const u32 kind = b.kind;
    const bool own = static_cast<u32>(b.owner.value()) == p;
    const bool fresh = (kind == 3 && MarksClear(piece, kMarkA)) || (kind == 11 && MarksClear(piece, kMarkB));
    // A kind-2 piece of another owner counts only in a two-player game, a kind-7 one in either.
    // Own pieces are handled by kAlternateUse below.
    const bool opponents = ((kind == 2 && two) || kind == 7) && !own;
    if ((fresh || opponents) && SlotUsable(mode, p, 0)) {
      Enter(mode, turn_state::kUsePiece, p);
      P::SwitchTurn(mode);
    }
  }

  // For the player's own pieces of kind 2 or 7. No charge slot is asked for, but a locked turn
  // rules it out.
  if (!busy && Pressed(pad, turn_input::kAlternateUse) && ModeByte(mode, P::kTurnLocked) == 0 && piece != 0) {
    const BoardPiece& b = BoardPiece::At(piece);
    if (static_cast<u32>(b.owner.value()) == p && (b.kind == 2u || b.kind == 7u)) {
      Enter(mode, turn_state::kUsePiece, p);
      P::SwitchTurn(mode);
    }
  }

  // Worked out after the actions, so the slots are read as this frame's use of charges has left
  // them.
  const u8 active = CellActive(mode, p, piece) ? 1 : 0;
  // Any player past 1 has read player 1's cursor above; this check keeps such a player from
  // writing it back.
  if (p < 2) {
    BoardField::SetMarkerCell(&field, p, static_cast<u8>(row), static_cast<u8>(column), active);
    if (p == 0) {
      s.cursorRow0 = static_cast<u8>(row);
      s.cursorCol0 = static_cast<u8>(column);
    } else {
      s.cursorRow1 = static_cast<u8>(row);
      s.cursorCol1 = static_cast<u8>(column);
    }
  }

  if (!busy) {
    const u32 board = BoardOf(mode);
    // The clock has to be below 0; at exactly 0 the game still goes on. FrameTick lets it fall
    // past 0 for this purpose.
    if (Board::CheckGameOver(board, 0) != 0 || Load<f32>(mode + P::kShowClock) < 0.0f) {
      if (two) {
        Board::CheckGameOver(board, 1);
        GameObject::SetRootFlag(mode, 1);
      }
      Enter(mode, turn_state::kEnd, p);
    }
  }
}

void PlayfieldState::SpawnKind3(u32 state) {
  const u32 mode = GetObject(state);
  // Uses the player acting now, not one stored in the state, so a switch of turn before this call
  // moves the piece to the other cursor.
  Spawn(mode, ActingPlayer(mode), 3);
}

void PlayfieldState::SpawnSpinningKind10(u32 state) {
  const u32 mode = GetObject(state);
  if (const u32 piece = Spawn(mode, ActingPlayer(mode), 10); piece != 0) {
    // The same value goes into both headings, so they start out equal.
    const f32 spin = g_turn_constants.get().spin;
    BoardPiece::SetSpareHeading(piece, spin);
    BoardPiece::SetHeading(piece, spin);
  }
}

void PlayfieldState::SpawnPairKind11(u32 state) {
  const u32 mode = GetObject(state);
  u8 row = 0;
  u8 column = 0;
  if (CursorCell(mode, ActingPlayer(mode), &row, &column) == kNoCell) {
    return;
  }
  // The second cell is the next one along the playfield's column axis. Its number is cut to a
  // byte, and whether it lies on the board is not tested here.
  Board::PlaceTwoCellPiece(BoardOf(mode), 11, row, column, row, static_cast<u8>(column + 1), mode);
}

void PlayfieldState::SpawnKind9WithCue(u32 state) {
  const u32 mode = GetObject(state);
  const u32 piece = Spawn(mode, ActingPlayer(mode), 9);
  // Picks cue 0 or 1. It is called even when no piece was placed, with 0 as the piece.
  ObjectSounds::PlayNext(mode, static_cast<u32>(crt::rand()) % 2, piece);
}

// The logical kind 2 is what Play looks for when it selects or uses a piece.
void PlayfieldState::PlacePlayerPiece(u32 state) { PlaceOwned(state, 2, 16, 18); }

void PlayfieldState::PlaceRingPiece(u32 state) {
  // Without a ring there is nothing to orbit, so the satellites and the cue are skipped as well.
  const u32 ring = PlaceOwned(state, 7, 17, 19);
  if (ring == 0) {
    return;
  }
  const u32 mode = GetObject(state);
  const u32 player = ValuePlayer(state);
  for (u8 i = 0; i < 4; ++i) {
    // Each satellite is placed on the cursor's cell and then moved into orbit position i. One that
    // fails leaves its position empty, and the others keep theirs.
    if (const u32 satellite = Spawn(mode, player, 8); satellite != 0) {
      BoardPiece::PlaceInOrbit(ring, i, satellite);
    }
  }
  if (GameClock::HasElapsed(1) != 0) {
    // The random number is drawn only when the cue may play, so a silent ring does not advance the
    // generator here.
    PlayStateHandle(kRingHandles[RandomNext() % 3]);
  }
}

void PlayfieldState::HidePlayfield(u32 state) {
  const u32 mode = GetObject(state);
  // From the next check of this flag on, FrameTick leaves the board and both clocks alone.
  Store<u8>(mode + P::kHiddenFlag, 1);
  P::HidePlayfield(mode);
}

void PlayfieldState::ReturnToRecord(u32 state) {
  const u32 mode = GetObject(state);
  if (ModeByte(mode, P::kHiddenSuppress) != 0) {
    return;
  }
  const u32 root = GameObject::Root(mode);
  if (const u32 table = GameObject::At(root).recordTable; table != 0) {
    // The first record lies right behind the table's header, and its kind is the key to look up. A
    // root without a table is left as it is.
    const u32 key = Translate<StateRecord>(table + kStateRecordTableHeader)->kind;
    GameObject::FindRootStateRecord(root, static_cast<s32>(key));
  }
}

// Does nothing on purpose of its own: a state that runs it changes neither the mode nor the board.
void PlayfieldState::Idle(u32 /*state*/) {}
