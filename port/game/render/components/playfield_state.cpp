/*
 * Creates the playfield's state objects and supplies the behaviour of the countdown and of a
 * player's turn. CreateStateObject picks a size and a class table by kind, and the owner's
 * component then links the object to the playfield mode, whose scene group and board the
 * operations reach by fixed offsets. A table installed for a kind replaces the built-in one, and
 * operations without a body only log their names. A state finishes by clearing its owner's root
 * state record. The component must be set before an operation that needs the owner runs.
 */
#include "port/game/render/components/playfield_state.h"

#include <array>

#include "kit/system/call_log.h"
#include "platform/crt/crt_random.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/objects/game_object.h"

// The operations find the scene group, board, clock and slots by adding offsets to the mode's
// address, so these checks stop the build if a structure's size or an offset moves on its own.
static_assert(PlayfieldMode::kSceneGroup + sizeof(BoardField) == PlayfieldMode::kBoard);
static_assert(PlayfieldMode::kBoard == Board::kOffsetInGameObject);
static_assert(PlayfieldMode::kBoard + Board::kSize + 16 == PlayfieldMode::kShowClock);
static_assert(PlayfieldMode::kSlots + 6 * PlayfieldMode::kSlotSize + 16 == PlayfieldMode::kTwoPlayers);

namespace {

// The kinds' display texts stand in for the game's, which name what each
// state does.
constexpr std::array<const char*, kLastStateKind> kKindNames = {
    "State 1",  "State 2",   "State 3",  "State 4",  "State 5",  "State 6",  "State 7",  "State 8",
    "State 9",  "State 10",  "State 11", "State 12", "State 13", "State 14", "State 15", "State 16",
    "State 17", "Turn",      "State 19", "State 20", "State 21", "State 22", "State 23", "State 24",
    "State 25", "Countdown", "State 27", "State 28", "State 29", "State 30", "State 31"};
constexpr char kUnknownKindName[] = "Unknown state";

// The sizes by kind, from the extra fields each carries.
constexpr u32 SizeOf(u32 kind) {
  // Kinds not listed carry no fields beyond the common header. A kind that gains fields needs its
  // size here and its initial values in CreateStateObject, or the writes there would run past the
  // allocation.
  switch (kind) {
    case 6:
    case 8:
    case 10:
      return sizeof(PlayfieldStateWord);
    case 17:
      return sizeof(PlayfieldStateTwoWords);
    case 18:
      return sizeof(TurnState);
    case 19:
    case 21:
    case 27:
      return sizeof(PlayerState);
    case 20:
      return sizeof(PlayerStateWords);
    case 26:
      return sizeof(CountdownState);
    default:
      return sizeof(PlayfieldState);
  }
}

// Shared by the tables built here; it does no teardown of its own before the common finish.
u32 DeletingDestructor(u32 state, u32 flags) { return FinishDeletingDestructor(state, flags); }

// What a kind does in the operations its data does not give stays unknown
// until its table is installed; until then they only record their names.
template <const char* kName>
void Record(u32 /*state*/) {
  tol::system::CallLog::Record(kName);
}
// Named arrays are needed because a string literal cannot be a template argument. Each name makes
// its own Record function, so the log tells the operations apart.
constexpr char kUpdate[] = "PlayfieldState::Update";
constexpr char kEnter[] = "PlayfieldState::Enter";
constexpr char kTick[] = "PlayfieldState::Tick";
constexpr char kEvent1[] = "PlayfieldState::Event1";
constexpr char kEvent2[] = "PlayfieldState::Event2";
constexpr char kEvent3[] = "PlayfieldState::Event3";
constexpr char kEvent4[] = "PlayfieldState::Event4";
constexpr char kLeave[] = "PlayfieldState::Leave";
constexpr char kResume[] = "PlayfieldState::Resume";
constexpr char kSuspend[] = "PlayfieldState::Suspend";

// Fills a whole table in slot order, so the position of each entry decides which operation it
// answers. Only the update and enter entries vary between the built-in tables; the others are the
// shared destructor and the recorders.
std::array<GuestClassEntry, state_slot::kCount> Entries(GuestClassEntry update,
                                                        GuestClassEntry enter = GUEST_CLASS_ENTRY(Record<kEnter>)) {
  return {GUEST_CLASS_ENTRY(DeletingDestructor),
          update,
          enter,
          GUEST_CLASS_ENTRY(Record<kTick>),
          GUEST_CLASS_ENTRY(Record<kEvent1>),
          GUEST_CLASS_ENTRY(Record<kEvent2>),
          GUEST_CLASS_ENTRY(Record<kEvent3>),
          GUEST_CLASS_ENTRY(Record<kEvent4>),
          GUEST_CLASS_ENTRY(Record<kLeave>),
          GUEST_CLASS_ENTRY(Record<kResume>),
          GUEST_CLASS_ENTRY(Record<kSuspend>)};
}

const GuestClassTable<state_slot::kCount> g_base_table("PlayfieldState class table",
                                                       Entries(GUEST_CLASS_ENTRY(Record<kUpdate>)));
const GuestClassTable<state_slot::kCount> g_countdown_table("PlayfieldState countdown class table",
                                                            Entries(GUEST_CLASS_ENTRY(PlayfieldState::Countdown)));
// The turn state places the cursors when it is entered and plays every frame.
const GuestClassTable<state_slot::kCount> g_turn_table("PlayfieldState turn class table",
                                                       Entries(GUEST_CLASS_ENTRY(PlayfieldState::Play),
                                                               GUEST_CLASS_ENTRY(PlayfieldState::PlaceCursors)));

// Holds installed tables at index kind - 1, so kind 31 uses the last element, 30. A 0 means that
// none is installed and the built-in choice applies.
GuestGlobal<std::array<be<u32>, kLastStateKind>> g_kind_tables("PlayfieldStateKindTables");
// The port's values until the game's are known.
GuestGlobal<PlayfieldStateConstants> g_constants("PlayfieldStateConstants",
                                                 PlayfieldStateConstants{be<f32>(3.0f), be<f32>(0.5f), be<f32>(0.5f)});

// The object that owns the state's component is the playfield mode block itself, so the mode's
// offsets can be added to the result directly.
u32 ModeOf(u32 state) { return PlayfieldState::GetObject(state); }

// The piece under the acting player's cursor, 0 for none; the column and
// row (the board's names for the cursor bytes) come back for the removal.
u32 PieceAtCursor(u32 state, u8* column, u8* row) {
  // Reads the state through the PlayerState layout, so callers must pass a state that carries a
  // player word. Only its low byte is used, and only 0 and 1 index the two players' markers. For
  // other values the column and row stay as the caller set them.
  const u32 player = Translate<PlayerState>(state)->value & 0xFF;
  if (player > 1) {
    return 0;
  }
  const u32 mode = ModeOf(state);
  const BoardField& field = *BoardField::At(mode + PlayfieldMode::kSceneGroup);
  *column = field.markerColumn[player];
  *row = field.markerRow[player];
  return Board::GetPieceAt(mode + PlayfieldMode::kBoard, *column, *row);
}

}  // namespace

PlayfieldStateConstants& GetPlayfieldStateConstants() { return g_constants.get(); }

u32 PlayfieldState::BaseTable() { return g_base_table.address(); }

// An installed table wins over the built-in one, even for the countdown and turn kinds. Kinds
// outside the range give 0, and the range check has to come before the lookup because the index is
// kind - 1.
u32 PlayfieldState::KindTable(u32 kind) {
  if (kind < kFirstStateKind || kind > kLastStateKind) {
    return 0;
  }
  if (const u32 table = g_kind_tables.get()[kind - 1]; table != 0) {
    return table;
  }
  switch (kind) {
    case kCountdownKind:
      return g_countdown_table.address();
    case kTurnStateKind:
      return g_turn_table.address();
    default:
      return BaseTable();
  }
}

// Affects states created afterwards, since each object stores its table's address when it is made.
// Installing 0 brings the built-in table back, and a kind outside the range is ignored.
void PlayfieldState::SetKindTable(u32 kind, u32 table) {
  if (kind >= kFirstStateKind && kind <= kLastStateKind) {
    g_kind_tables.get()[kind - 1] = table;
  }
}

// Never returns null: an unknown kind, 0 included, gets the fallback text. Kind 18 reads index 17,
// "Turn".
const char* PlayfieldState::GetKindName(u32 kind) {
  return kind >= kFirstStateKind && kind <= kLastStateKind ? kKindNames[kind - 1] : kUnknownKindName;
}

// Goes from the state to its component and on to the component's owner, so the component must
// already be set.
u32 PlayfieldState::GetObject(u32 state) { return Translate<StateMachineComponent>(At(state).component)->owner; }

void PlayfieldState::EndState(u32 state) { GameObject::SetRootStateRecord(GetObject(state), 0); }

void PlayfieldState::Diagnostic(u32 /*state*/) {}

// Runs as the countdown's update and takes the frame value off the remaining time on each call.
void PlayfieldState::Countdown(u32 state) {
  CountdownState& s = *Translate<CountdownState>(state);
  s.countdown = f32{s.countdown} - f32{GetFrameStep().frameValue};
  // Ends only below zero, not at it. From 3.0 with a frame value of 0.5, the sixth update reaches
  // 0.0 and keeps waiting, and the seventh reaches -0.5 and ends the state.
  if (!(s.countdown < 0.0f)) {
    return;
  }
  EndState(state);
  const u32 object = GetObject(state);
  GameObject::SetRootState(object, 1);
  // Root flag 1 is set only while the mode's show clock is still above zero; root state 1 is set
  // either way.
  if (Load<f32>(object + PlayfieldMode::kShowClock) > 0.0f) {
    GameObject::SetRootFlag(object, 1);
  }
}

// Puts the first cursor pair in the middle of the board. The started flag makes this happen once
// per state object, so entering again keeps a cursor that has since moved.
void PlayfieldState::PlaceCursors(u32 state) {
  TurnState& s = *Translate<TurnState>(state);
  if (s.started != 0) {
    return;
  }
  s.started = 1;
  // The scene group's two size words, whose low bytes the cursors halve;
  // the board code calls the first one its columns.
  const BoardField& field = *BoardField::At(GetObject(state) + PlayfieldMode::kSceneGroup);
  // The casts drop the fraction. With a half of 0.5, a 12 by 10 board gives 6 and 5, and a size of
  // 11 would give 5.
  const f32 half = g_constants.get().half;
  s.cursorRow0 = static_cast<u8>(static_cast<s32>(static_cast<f32>(field.columns & 0xFF) * half));
  s.cursorCol0 = static_cast<u8>(static_cast<s32>(static_cast<f32>(field.rows & 0xFF) * half));
}

// Knocks the piece under the cursor off its heading and lets it turn back. The state goes on
// afterwards, as nothing here ends it.
void PlayfieldState::BumpPiece(u32 state) {
  u8 column = 0;
  u8 row = 0;
  const u32 piece = PieceAtCursor(state, &column, &row);
  if (piece != 0) {
    // The piece's turn fields: the heading bumped off its rest heading,
    // turning back to it.
    BoardPiece& p = BoardPiece::At(piece);
    // A piece still turning is bumped from where it is now, so quick bumps add up. With a rest
    // heading of 1.0 and a bump of 0.5, the first bump gives 1.5; another at 1.2 on the way back
    // gives 1.7. The target remains the rest heading.
    const f32 base = p.turning != 0 ? f32{p.heading} : f32{p.spareHeading};
    p.heading = base + g_constants.get().bump;
    p.turning = 1;
    p.targetHeading = p.spareHeading;
  }
  // Picks one of sounds 2, 3 and 4 at random. It plays for an empty cell too, with 0 passed as the
  // piece.
  ObjectSounds::PlayNext(ModeOf(state), 2 + static_cast<u32>(crt::rand()) % 3, piece);
}

// Applies the player's action to the piece under the cursor: kinds 3 and 11 are activated, and
// other kinds are removed from the board. An empty cell changes nothing on the board but still
// ends the state.
void PlayfieldState::UsePiece(u32 state) {
  u8 column = 0;
  u8 row = 0;
  const u32 piece = PieceAtCursor(state, &column, &row);
  const u32 mode = ModeOf(state);
  const u32 player = Translate<PlayerState>(state)->value;
  if (piece != 0) {
    const BoardPiece& p = BoardPiece::At(piece);
    const u32 kind = p.kind;
    if (kind == 3 || kind == 11) {
      PlayfieldMode::UseCharge0(mode, player);
      // Only the low byte of the answer counts. When it is 0 the state stays current, though the
      // charge has already been used; otherwise control falls through to EndState.
      if ((GuestVirtualCall<u32>(piece, piece_slot::kActivate) & 0xFF) == 0) {
        return;
      }
    } else {
      const u32 owner = static_cast<u32>(p.owner.value());
      // With two players, removing a piece that belongs to the other one costs the acting player a
      // charge. With one player the owner is not compared and removal is free.
      if (Load<u8>(mode + PlayfieldMode::kTwoPlayers) != 0 && owner != player) {
        PlayfieldMode::UseCharge0(mode, player);
      }
      // The charge goes to the piece's owner, not to the player who removed it: if player 0
      // removes player 1's kind 7 piece, player 1 gains it.
      if (kind == 7) {
        PlayfieldMode::AddCharge1(mode, owner);
      } else if (kind == 2) {
        PlayfieldMode::AddCharge2(mode, owner);
      }
      // Played before the removal because the sound call is given the piece, which RemovePiecesAt
      // takes off the board.
      ObjectSounds::PlayNext(mode, 5, piece);
      Board::RemovePiecesAt(mode + PlayfieldMode::kBoard, column, row);
    }
  }
  EndState(state);
}

// A size of 0 marks a kind outside the range, and CreateStateObject relies on it to refuse such
// kinds.
u32 StateObjectSize(u32 kind) { return kind >= kFirstStateKind && kind <= kLastStateKind ? SizeOf(kind) : 0u; }

// Returns 0 for an unknown kind or a failed allocation, so callers must check the result. The
// component is stored as given.
u32 CreateStateObject(u32 kind, u32 component) {
  const u32 size = StateObjectSize(kind);
  if (size == 0) {
    return 0;
  }
  const u32 state = AllocateMemory(size);
  if (state == 0) {
    return 0;
  }
  PlayfieldState& s = PlayfieldState::At(state);
  s.classTable = PlayfieldState::KindTable(kind);
  s.kind = kind;
  s.next = 0;
  s.component = component;
  switch (kind) {
    case 18: {
      TurnState& t = *Translate<TurnState>(state);
      t.cursorRow0 = 0;
      t.cursorCol0 = 0;
      t.cursorRow1 = 0;
      t.cursorCol1 = 0;
      t.repeatTimer0 = 0.0f;
      t.repeatTimer1 = 0.0f;
      t.started = 0;
      break;
    }
    case 19:
    case 20:
    case 21:
    case 27:
      // Kind 20 has a larger type than the other three but is written through PlayerState too, so
      // its player word must stay at the same offset.
      Translate<PlayerState>(state)->value = 0;
      break;
    case 26:
      // The start value is copied here, so a later change to the constants does not alter a
      // countdown already created.
      Translate<CountdownState>(state)->countdown = g_constants.get().countdownStart;
      break;
    default:
      break;
  }
  return state;
}
GUEST_FUNCTION(0x82484B28, CreateStateObject);

// Builds a countdown in memory the caller provides, which must hold a whole CountdownState.
// Component and kind start at 0, so the caller must attach a component before the update runs,
// because ending the countdown looks up the owner through it.
u32 ConstructCountdownState(u32 memory) {
  CountdownState& s = *Translate<CountdownState>(memory);
  s.base.classTable = PlayfieldState::KindTable(kCountdownKind);
  s.base.kind = 0;
  s.base.next = 0;
  s.base.component = 0;
  s.countdown = g_constants.get().countdownStart;
  return memory;
}
