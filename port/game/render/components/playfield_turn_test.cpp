// The turn state on a scripted controller, and the piece states on a board
// that can make pieces.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/playfield_state_test_support.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/board_constants.h"
#include "testing/definition_list_builder.h"

namespace {

using namespace playfield_state_test;
using orv::testing::ImageBuilder;
using C = StateMachineComponent;

// Stands in for the system object's language query; it ignores its argument and gives the same
// answer on every call.
u32 AnswerEnglish(u32) { return state_sound::kEnglish; }

// Each test writes pad flags, mode bytes and board cells, runs one frame with
// PlayfieldState::Play(turn_), and then reads the results from the turn state, the mode, the scene
// group and the component's pending request. The table tests run many rows on one fixture, so
// whatever a frame changes carries over: a row has to set or clear everything it depends on.
class PlayfieldTurnTest : public PlayfieldStateFixture {
 protected:
  void SetUp() override {
    PlayfieldStateFixture::SetUp();
    // A system object whose input manager holds the two players' pads in
    // slots 3 and 5, each mapping every channel to its own word.
    const u32 manager = image_.Reserve(sizeof(InputManager));
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    // Slot constants are byte offsets, hence the division by 4. The table ends at the language
    // slot, and every slot before it is bound to a function that does nothing.
    std::vector<u32> slots(system_slot::kGetLanguageId / 4 + 1, ImageBuilder::Bind(GuestEntry<&Nothing>));
    slots[system_slot::kGetLanguageId / 4] = ImageBuilder::Bind(GuestEntry<&AnswerEnglish>);
    Translate<SystemServicesBase>(system)->classTable = image_.DispatchTable(slots);
    Translate<SystemServicesBase>(system)->inputManager = manager;
    // The instance is a global that outlives the fixture, so the old value is kept for TearDown to
    // put back.
    saved_system_ = SystemServicesInstance();
    SystemServicesInstance() = system;
    for (u32 p = 0; p < 2; ++p) {
      pads_[p] = image_.Reserve(sizeof(InputController));
      InputController& pad = Pad(p);
      pad.channelCount = kInputChannelCount;
      for (u32 ch = 0; ch < kInputChannelCount; ++ch) {
        pad.channelMap[ch] = ch;
      }
      // One 32-bit value per channel: with the identity map above, input n is read at byte n * 4,
      // which SetAxis relies on.
      pad.readBuffer = image_.Reserve(kInputChannelCount * 4);
      Translate<InputManager>(manager)->controllers[kPadSlots[p]] = pads_[p];
      // One byte per player names the pad slot, 3 for player 0 and 5 for player 1. Neither equals
      // a player number, so using the player number as the slot would find no pad of this fixture.
      Store<u8>(mode_ + PlayfieldMode::kPlayerLayer + p, static_cast<u8>(kPadSlots[p]));
    }
    // The step and the delay below are exact in binary, so the timer sums have no rounding: from 0
    // one frame gives 0.125, short of the 0.25 delay, and from 0.125 it gives exactly 0.25, which
    // counts as reached.
    GetFrameStep().frameValue = 0.125f;
    PlayfieldTurnConstants& k = GetPlayfieldTurnConstants();
    k.lowThreshold = -0.5f;
    k.highThreshold = 0.5f;
    k.repeatDelay = 0.25f;
    // Differs from the 3.0 that the tests store in the turn clock, so a reloaded clock can be told
    // from an untouched one.
    k.turnTime = 7.0f;
    k.spin = 1.25f;
    // The names are crossed against the cursor's: columns limits the cursor's row to 0..7 and rows
    // limits its column to 0..9.
    Field().columns = 8;  // the playfield's rows
    Field().rows = 10;    // its columns
    // Every slot usable with one charge.
    for (u32 p = 0; p < 2; ++p) {
      for (u32 i = 0; i < 3; ++i) {
        Slot(p, i).limit = 5;
        Slot(p, i).count = 1;
        Slot(p, i).locked = 0;
      }
    }
    turn_ = CreateStateObject(kTurnStateKind, component_);
  }
  // Undoes SetUp from the derived part outwards: the state object and the global system pointer
  // first, the base fixture last.
  void TearDown() override {
    FreeMemory(turn_);
    SystemServicesInstance() = saved_system_;
    PlayfieldStateFixture::TearDown();
  }

  InputController& Pad(u32 p) { return *Translate<InputController>(pads_[p]); }
  // Sets the flags of a press that is new this frame. They stay set until ReleaseAll, so a second
  // Play without it sees the same press again.
  void Press(u32 p, const std::vector<u32>& inputs) {
    for (u32 input : inputs) {
      Pad(p).buttonFlags[0][input] = button_flag::kActivated | button_flag::kHeld;
    }
  }
  // An axis counts as held but not as activated; its value comes from the read buffer. ReleaseAll
  // clears only the flag and leaves the value in the buffer.
  void SetAxis(u32 p, u32 input, f32 value) {
    Pad(p).buttonFlags[0][input] = button_flag::kHeld;
    Store<f32>(Pad(p).readBuffer + input * 4, value);
  }
  void ReleaseAll() {
    for (u32 p = 0; p < 2; ++p) {
      for (u8& f : Pad(p).buttonFlags[0]) f = 0;
    }
  }
  TurnState& Turn() { return *Translate<TurnState>(turn_); }
  void SetCursor(u32 p, u8 row, u8 column) {
    if (p == 0) {
      Turn().cursorRow0 = row;
      Turn().cursorCol0 = column;
    } else {
      Turn().cursorRow1 = row;
      Turn().cursorCol1 = column;
    }
  }
  void Player(u32 p) { Store<u32>(mode_ + PlayfieldMode::kActivePlayer, p); }
  void TwoPlayers(bool two) { Store<u8>(mode_ + PlayfieldMode::kTwoPlayers, two ? 1 : 0); }
  // The state the last frame entered (its kind, 0 for none) and its value,
  // the request cleared and the state freed.
  struct Entered {
    u32 kind = 0;
    u32 value = 0;
  };
  // Kind and value must be read before the state is freed. The value is read through PlayerState
  // whatever the kind, so it means something only for states that carry a player. Clearing the
  // request lets the next row start without one; anything else a test wants from the pending state
  // has to be read before this call.
  Entered TakeEntered() {
    Entered e;
    if (const u32 pending = Comp().pending; pending != 0) {
      e.kind = PlayfieldState::At(pending).kind;
      e.value = Translate<PlayerState>(pending)->value;
      FreeMemory(pending);
    }
    Comp().pending = 0;
    Comp().flags = 0;
    return e;
  }

  static constexpr u32 kPadSlots[2] = {3, 5};
  u32 pads_[2] = {};
  u32 saved_system_ = 0;
  u32 turn_ = 0;
};

// Each row is one frame, run for both players, with the cursor and both timers set afresh.
TEST_F(PlayfieldTurnTest, TheCursorMovesByPressesEveryFrameAndByTheAxesOncePerRepeatDelay) {
  struct Row {
    const char* what;
    std::vector<u32> pressed;
    // The column axis is inverted and the row axis is not: with thresholds of -0.5 and 0.5, a
    // column axis of -0.9 takes column 4 to 5, while a row axis of 0.9 takes row 3 to 4. A 0 here
    // means the axis is not set at all.
    f32 columnAxis;
    f32 rowAxis;
    f32 timer;  // the repeat timer before the frame
    u8 row, column;
    u8 expectRow, expectColumn;
    // The timer grows by the 0.125 step and returns to 0 once it reaches 0.25, even if no axis
    // passes a threshold: the row that starts at 0.5 reaches 0.625 and ends at 0 with the cursor
    // unmoved.
    f32 expectTimer;
  };
  // The last four rows pin the edges: the cursor stops there and does not wrap. The coordinates
  // are unsigned bytes, so a step below 0 would otherwise become 255.
  const Row rows[] = {
      {"column + 1", {turn_input::kColumnUp}, 0, 0, 0, 3, 4, 3, 5, 0.125f},
      {"column - 1", {turn_input::kColumnDown}, 0, 0, 0, 3, 4, 3, 3, 0.125f},
      {"row - 1", {turn_input::kRowDown}, 0, 0, 0, 3, 4, 2, 4, 0.125f},
      {"row + 1", {turn_input::kRowUp}, 0, 0, 0, 3, 4, 4, 4, 0.125f},
      {"opposite columns cancel", {turn_input::kColumnUp, turn_input::kColumnDown}, 0, 0, 0, 3, 4, 3, 4, 0.125f},
      {"opposite rows cancel", {turn_input::kRowUp, turn_input::kRowDown}, 0, 0, 0, 3, 4, 3, 4, 0.125f},
      {"a held axis waits for the delay", {}, -0.9f, 0.9f, 0.0f, 3, 4, 3, 4, 0.125f},
      {"a held axis moves once the delay is reached", {}, -0.9f, 0.9f, 0.125f, 3, 4, 4, 5, 0.0f},
      {"a high column axis moves down, a low row axis up", {}, 0.9f, -0.9f, 0.5f, 3, 4, 2, 3, 0.0f},
      {"an axis within the thresholds does nothing", {}, 0.5f, -0.5f, 0.5f, 3, 4, 3, 4, 0.0f},
      {"row 0 stays 0", {turn_input::kRowDown}, 0, 0, 0, 0, 4, 0, 4, 0.125f},
      {"column 0 stays 0", {turn_input::kColumnDown}, 0, 0, 0, 3, 0, 3, 0, 0.125f},
      {"the last of 8 rows is 7", {turn_input::kRowUp}, 0, 0, 0, 7, 4, 7, 4, 0.125f},
      {"the last of 10 columns is 9", {turn_input::kColumnUp}, 0, 0, 0, 3, 9, 3, 9, 0.125f},
  };
  for (u32 p = 0; p < 2; ++p) {
    for (const Row& r : rows) {
      SCOPED_TRACE(fmt::format("player {}: {}", p, r.what));
      ReleaseAll();
      Press(p, r.pressed);
      if (r.columnAxis != 0.0f) SetAxis(p, turn_input::kColumnAxis, r.columnAxis);
      if (r.rowAxis != 0.0f) SetAxis(p, turn_input::kRowAxis, r.rowAxis);
      Player(p);
      SetCursor(p, r.row, r.column);
      // Both timers start equal so that the two can be compared afterwards: from 0.5 the acting
      // player's goes back to 0 while the other's runs on to 0.625.
      Turn().repeatTimer0 = r.timer;
      Turn().repeatTimer1 = r.timer;
      // The other pad's inputs are not this player's.
      Press(p ^ 1, {turn_input::kColumnUp, turn_input::kRowUp});
      PlayfieldState::Play(turn_);
      EXPECT_EQ(p == 0 ? Turn().cursorRow0 : Turn().cursorRow1, r.expectRow);
      EXPECT_EQ(p == 0 ? Turn().cursorCol0 : Turn().cursorCol1, r.expectColumn);
      // The scene group's names are crossed as well: markerColumn takes the cursor's row and
      // markerRow its column.
      EXPECT_EQ(Field().markerColumn[p], r.expectRow) << "the scene group's cursor row";
      EXPECT_EQ(Field().markerRow[p], r.expectColumn);
      EXPECT_FLOAT_EQ(p == 0 ? f32{Turn().repeatTimer0} : f32{Turn().repeatTimer1}, r.expectTimer);
      EXPECT_FLOAT_EQ(p == 0 ? f32{Turn().repeatTimer1} : f32{Turn().repeatTimer0}, r.timer + 0.125f)
          << "the other player's timer only counts";
      // No row presses an action input, so moving alone must not request a state.
      EXPECT_EQ(TakeEntered().kind, 0u);
    }
  }
  // A locked turn keeps the cursor.
  ReleaseAll();
  Press(0, {turn_input::kColumnUp});
  Player(0);
  SetCursor(0, 3, 4);
  // Without the lock the same press takes column 4 to 5, as in the first row of the table.
  Store<u8>(mode_ + PlayfieldMode::kTurnLocked, 1);
  PlayfieldState::Play(turn_);
  EXPECT_EQ(Turn().cursorCol0, 4);
}

// Each row puts at most one piece under the cursor at (2, 6), presses one input for one frame and
// checks the state entered, the player it carries and whose turn it is afterwards.
TEST_F(PlayfieldTurnTest, TheActionsEnterTheirStatesByKindOwnerAndPlayers) {
  struct Row {
    const char* what;
    u32 input;
    u32 kind;  // 0: an empty cell
    // Relative to the acting player: 0 is that player and 1 the other, so when player 1 acts,
    // owner 0 becomes piece owner 1.
    s32 owner;
    bool two;
    bool busy;
    u32 slot;  // the slot the action needs, emptied for the "no charge" rows; 3: none
    bool emptySlot;
    u8 marks;  // written to both mark pairs
    u32 entered;
    bool switched;  // the turn went to the other player
  };
  using namespace turn_input;
  // Select enters 20 on an own kind 2 and 19 on an empty cell, special enters 27 on an empty cell,
  // and both use inputs and the alternate use enter 21. Alternate use wants an own piece where use
  // wants the opponent's; a fresh kind 3 is used by its owner. In these rows the turn passes on
  // after 21 and 27 with two players and stays after 19 and 20. Being busy stops every input tried
  // with it except the always-use one.
  const Row rows[] = {
      {"select an own kind-2 piece", kSelect, 2, 0, false, false, 3, false, 0, 20, false},
      {"select an opponent's kind-2 piece does nothing", kSelect, 2, 1, true, false, 3, false, 0, 0, false},
      {"select another kind does nothing", kSelect, 7, 0, false, false, 3, false, 0, 0, false},
      {"select an empty cell places", kSelect, 0, 0, false, false, 2, false, 0, 19, false},
      {"select an empty cell without charges", kSelect, 0, 0, false, false, 2, true, 0, 0, false},
      {"select while busy", kSelect, 2, 0, false, true, 3, false, 0, 0, false},
      {"special on an empty cell", kSpecial, 0, 0, true, false, 1, false, 0, 27, true},
      {"special without charges", kSpecial, 0, 0, true, false, 1, true, 0, 0, false},
      {"special on a piece", kSpecial, 7, 1, true, false, 1, false, 0, 0, false},
      {"use a fresh kind 3", kUse, 3, 0, true, false, 0, false, 0, 21, true},
      {"use a marked kind 3", kUse, 3, 0, true, false, 0, false, 1, 0, false},
      {"use a fresh kind 11 without charges", kUse, 11, 0, true, false, 0, true, 0, 0, false},
      {"use an opponent's kind 7", kUse, 7, 1, true, false, 0, false, 0, 21, true},
      {"use an own kind 7", kUse, 7, 0, true, false, 0, false, 0, 0, false},
      {"use an opponent's kind 2 with two players", kUse, 2, 1, true, false, 0, false, 0, 21, true},
      {"with one player a kind 2 of another owner is no target", kUse, 2, 1, false, false, 0, false, 0, 0, false},
      {"with one player a kind 7 of another owner is", kUse, 7, 1, false, false, 0, false, 0, 21, false},
      {"use while busy", kUse, 7, 1, true, true, 0, false, 0, 0, false},
      {"the always-use input acts while busy", kUseAlways, 7, 1, true, true, 0, false, 0, 21, true},
      {"alternate use of an own kind 2", kAlternateUse, 2, 0, true, false, 3, false, 0, 21, true},
      {"alternate use of an own kind 7", kAlternateUse, 7, 0, true, false, 3, false, 0, 21, true},
      {"alternate use of another's kind 7", kAlternateUse, 7, 1, true, false, 3, false, 0, 0, false},
      {"alternate use while busy", kAlternateUse, 7, 0, true, true, 3, false, 0, 0, false},
  };
  for (u32 p = 0; p < 2; ++p) {
    for (const Row& r : rows) {
      SCOPED_TRACE(fmt::format("player {}: {}", p, r.what));
      ReleaseAll();
      Press(p, {r.input});
      TwoPlayers(r.two);
      Player(p);
      Mode().state = r.busy ? 1 : 0;
      Store<u8>(mode_ + PlayfieldMode::kTurnLocked, 0);
      // A clock at 0 switches the turn by itself, which would hide whether the action did it.
      Store<f32>(mode_ + PlayfieldMode::kTurnClock, 3.0f);
      for (u32 i = 0; i < 3; ++i) {
        // Only the slot named by the row is emptied and the others keep a charge, so a "without
        // charges" row shows that the action asks for that very slot. Slot 3 never matches, which
        // leaves all three charged.
        Slot(p, i).count = (i == r.slot && r.emptySlot) ? 0 : 1;
      }
      // Takes the previous row's piece off the board, both from the list and from the cell;
      // otherwise an empty-cell row would still find it.
      Board::At(BoardAt()).piecesEnd = pieces_;
      Board::At(BoardAt()).cell(2, 6) = 0;
      u32 piece = 0;
      if (r.kind != 0) {
        piece = Piece(r.kind, r.owner == 0 ? static_cast<s32>(p) : static_cast<s32>(p ^ 1), 2, 6);
        // The range covers both mark pairs. The row's mark then goes into the second byte of each,
        // 129 and 145, so a row need not know which pair its kind uses.
        for (u32 b = 128; b < 146; ++b) Store<u8>(piece + b, 0);
        Store<u8>(piece + 129, r.marks);
        Store<u8>(piece + 145, r.marks);
      }
      SetCursor(p, 2, 6);
      PlayfieldState::Play(turn_);
      const Entered e = TakeEntered();
      EXPECT_EQ(e.kind, r.entered);
      if (e.kind != 0) {
        EXPECT_EQ(e.value, p) << "the entered state learns the player";
      }
      EXPECT_EQ(Load<u32>(mode_ + PlayfieldMode::kActivePlayer), r.switched ? (p ^ 1) : p);
      if (r.entered == 19) {
        EXPECT_EQ(Slot(p, 2).count, 0u) << "the placement spends a third-slot charge";
      }
      if (r.entered == 27) {
        EXPECT_EQ(Slot(p, 1).count, 0u);
      }
    }
  }
}

// Select acts here on an empty cell, so both passes enter the placement state; only the two-player
// pass touches the lock and the clock.
TEST_F(PlayfieldTurnTest, ATwoPlayerPlacementLocksTheTurnAndLoadsTheTurnClock) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two players" : "one player");
    ReleaseAll();
    Press(0, {turn_input::kSelect});
    TwoPlayers(two);
    Player(0);
    // The first pass spends this charge, and without a new one the second could not place.
    Slot(0, 2).count = 1;
    Store<u8>(mode_ + PlayfieldMode::kTurnLocked, 0);
    Store<f32>(mode_ + PlayfieldMode::kTurnClock, 3.0f);
    PlayfieldState::Play(turn_);
    EXPECT_EQ(TakeEntered().kind, 19u);
    EXPECT_EQ(Load<u8>(mode_ + PlayfieldMode::kTurnLocked), two ? 1 : 0);
    // With one player the clock is neither loaded nor counted down and still reads 3. With two it
    // is exactly 7, with no frame step taken off in the same frame.
    EXPECT_FLOAT_EQ(Load<f32>(mode_ + PlayfieldMode::kTurnClock), two ? 7.0f : 3.0f);
  }
}

// No input is pressed: the frame only has to judge the cell under the cursor and write the result
// to the player's markerRaised byte.
TEST_F(PlayfieldTurnTest, TheCursorCellIsActiveWhenItAllowsAnAction) {
  struct Row {
    const char* what;
    u32 kind;        // 0: empty
    u8 mark;         // the second mark of both pairs
    // 0b101 empties slots 0 and 2 and so leaves slot 1 as the only one with charges; lockedSlots
    // uses the same bits.
    u32 emptySlots;  // bit i: slot i holds 0 charges
    u32 lockedSlots;
    u8 active;
  };
  // An empty cell needs a charged, unlocked slot 1 or 2. Kinds 2, 7 and 8 are active even with no
  // charges at all. Kinds 3 and 11 need slot 0, and a set mark ends it for kind 3. Kinds 9 and 0
  // stay inactive with every slot charged.
  const Row rows[] = {
      {"an empty cell with the second slot", 0, 0, 0b101, 0, 1},
      {"an empty cell with the third slot", 0, 0, 0b011, 0, 1},
      {"an empty cell with neither", 0, 0, 0b110, 0, 0},
      {"an empty cell with both locked", 0, 0, 0, 0b110, 0},
      {"kind 2", 2, 0, 0b111, 0, 1},
      {"kind 7", 7, 0, 0b111, 0, 1},
      {"kind 8", 8, 0, 0b111, 0, 1},
      {"a fresh kind 3", 3, 0, 0, 0, 1},
      {"a finished kind 3", 3, 1, 0, 0, 0},
      {"a kind 3 without first-slot charges", 3, 0, 0b001, 0, 0},
      {"a fresh kind 11", 11, 0, 0, 0, 1},
      {"a kind 11 with the first slot locked", 11, 0, 0, 0b001, 0},
      {"kind 9", 9, 0, 0, 0, 0},
      {"kind 0", 0xFF, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ReleaseAll();
    Player(1);
    for (u32 i = 0; i < 3; ++i) {
      Slot(1, i).count = (r.emptySlots >> i) & 1 ? 0 : 2;
      Slot(1, i).locked = (r.lockedSlots >> i) & 1;
    }
    Board::At(BoardAt()).piecesEnd = pieces_;
    Board::At(BoardAt()).cell(5, 1) = 0;
    if (r.kind != 0) {
      // 0 already means an empty cell in the table, so 0xFF stands for a real piece of kind 0.
      const u32 piece = Piece(r.kind == 0xFF ? 0 : r.kind, 1, 5, 1);
      for (u32 b = 128; b < 146; ++b) Store<u8>(piece + b, 0);
      Store<u8>(piece + 129, r.mark);
      Store<u8>(piece + 145, r.mark);
    }
    SetCursor(1, 5, 1);
    // 7 is neither of the expected values, so the check fails if the frame leaves the byte
    // unwritten.
    Field().markerRaised[1] = 7;
    PlayfieldState::Play(turn_);
    EXPECT_EQ(Field().markerRaised[1], r.active);
    TakeEntered();
  }
}

TEST_F(PlayfieldTurnTest, TheTurnFlagsFollowTheActingPlayer) {
  for (const bool two : {false, true}) {
    TwoPlayers(two);
    // Both flags are raised before each pass, so a cleared one was cleared by this frame.
    Field().showMarker[0] = 1;
    Field().showMarker[1] = 1;
    Player(1);
    PlayfieldState::Play(turn_);
    EXPECT_EQ(Field().showMarker[1], 1);
    EXPECT_EQ(Field().showMarker[0], two ? 0 : 1) << "only two players clear the other's flag";
  }
  // Another player has no cursor: nothing of the scene group changes.
  Field().markerColumn[0] = 9;
  Player(2);
  PlayfieldState::Play(turn_);
  EXPECT_EQ(Field().markerColumn[0], 9);
  EXPECT_EQ(Turn().cursorRow0, 0);
}

// The clock must be below 0, not just at it: -0.5 enters state 26 and 0.0 enters nothing. A busy
// mode holds the end back, and the root flag is set only when the match ends with two players.
TEST_F(PlayfieldTurnTest, ARunOutShowClockEndsTheMatchAndTwoPlayersSetTheRootFlag) {
  struct Row {
    bool two;
    bool busy;
    f32 showClock;
    u32 entered;
    u8 rootFlag;
  };
  const Row rows[] = {
      {false, false, 1.0f, 0, 0}, {false, false, -0.5f, 26, 0}, {true, false, -0.5f, 26, 1},
      {true, true, -0.5f, 0, 0},  {true, false, 0.0f, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(fmt::format("two {} busy {} clock {}", r.two, r.busy, r.showClock));
    ReleaseAll();
    TwoPlayers(r.two);
    Player(0);
    Mode().state = r.busy ? 1 : 0;
    Mode().rootFlag = 0;
    Store<f32>(mode_ + PlayfieldMode::kShowClock, r.showClock);
    GetPlayfieldStateConstants().countdownStart = 4.5f;
    PlayfieldState::Play(turn_);
    const u32 pending = Comp().pending;
    // Read before TakeEntered, which frees the state that holds it.
    const f32 countdown = pending != 0 ? f32{Translate<CountdownState>(pending)->countdown} : 0.0f;
    EXPECT_EQ(TakeEntered().kind, r.entered);
    EXPECT_EQ(Mode().rootFlag, r.rootFlag);
    if (r.entered != 0) {
      EXPECT_FLOAT_EQ(countdown, 4.5f) << "the countdown keeps its start";
    }
  }
}

// The clock is already at 0, so a single frame switches from player 0 to 1. The marker flags
// belong to player 1 after that same frame, and the turn has not been handed back.
TEST_F(PlayfieldTurnTest, ATimedOutTurnSwitchesAndStaysSwitched) {
  TwoPlayers(true);
  Store<u8>(mode_ + PlayfieldMode::kTurnSoundOn, 1);
  Store<f32>(mode_ + PlayfieldMode::kTurnClock, 0.0f);
  Player(0);
  PlayfieldState::Play(turn_);
  EXPECT_EQ(Load<u32>(mode_ + PlayfieldMode::kActivePlayer), 1u);
  EXPECT_EQ(Field().showMarker[1], 1);
  EXPECT_EQ(Field().showMarker[0], 0);
}

// A board that can make every kind of piece, and the kinds the piece
// states start at the cursors.
class PlayfieldPieceStateTest : public PlayfieldTurnTest {
 protected:
  // The turn state is not played in these tests. The piece operations are called directly and find
  // the cursors in the scene group's marker fields, so those are filled in by hand.
  void SetUp() override {
    PlayfieldTurnTest::SetUp();
    board_constants::CellCentreOffset() = 0.5f;
    orv::testing::DefinitionListBuilder builder(AllocateMemory);
    // One definition for each hash in the piece table, with its other parts left empty, so that a
    // piece can be made from any of them.
    for (u32 kind = 0; kind < board_constants::kPieceDefinitionCount; ++kind) {
      builder.Add({board_constants::PieceDefinitionHashes()[kind], {}, {}});
    }
    Board& b = Board::At(BoardAt());
    b.definitions = builder.Build();
    b.field = mode_ + PlayfieldMode::kSceneGroup;
    // The list starts without storage instead of on the parent's pieces_ array, so whatever it
    // holds later was put there by the state under test.
    b.piecesBegin = 0;
    b.piecesEnd = 0;
    b.piecesCapacity = 0;
    // In the board's names the cells are (2, 3) and (6, 9). All four numbers differ, so a swapped
    // axis or a mixed-up player shows in the piece's position.
    Field().markerColumn[0] = 2;  // player 0's cursor: row 2, column 3
    Field().markerRow[0] = 3;
    Field().markerColumn[1] = 6;  // player 1's: row 6, column 9
    Field().markerRow[1] = 9;
  }
  void TearDown() override {
    // The pieces go while the board and its mode still exist, before the parent fixture is torn
    // down.
    Board::Clear(BoardAt());
    PlayfieldTurnTest::TearDown();
  }
  // Every piece of the board in placement order.
  std::vector<u32> Pieces() {
    std::vector<u32> out;
    // The list is an array of 4-byte addresses; equal ends, both 0 included, give an empty result.
    for (u32 at = Board::At(BoardAt()).piecesBegin; at != Board::At(BoardAt()).piecesEnd; at += 4) {
      out.push_back(Load<u32>(at));
    }
    return out;
  }
  // Kind 21 serves only as a carrier of the player value, whichever operation is then called on
  // it. The caller frees the state.
  u32 StateFor(u32 player) {
    const u32 state = CreateStateObject(21, component_);
    Translate<PlayerState>(state)->value = player;
    return state;
  }
};

TEST_F(PlayfieldPieceStateTest, TheSpawnStatesStartTheirKindAtTheActivePlayersCursor) {
  struct Row {
    const char* what;
    void (*op)(u32);
    u32 player;
    u32 kind;        // 0: nothing started
    u8 column, row;  // the board's names
  };
  const Row rows[] = {
      {"kind 3", PlayfieldState::SpawnKind3, 0, 3, 2, 3},
      {"kind 3 for the second player", PlayfieldState::SpawnKind3, 1, 3, 6, 9},
      {"spinning kind 10", PlayfieldState::SpawnSpinningKind10, 1, 10, 6, 9},
      {"kind 9 with its cue", PlayfieldState::SpawnKind9WithCue, 0, 9, 2, 3},
      {"a third player has no cursor", PlayfieldState::SpawnKind3, 2, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Board::Clear(BoardAt());
    Player(r.player);
    // The state carries player 0 in every row, yet the second player's rows expect (6, 9): these
    // operations go by the mode's active player, not by the state's value.
    const u32 state = StateFor(0);
    r.op(state);
    const std::vector<u32> pieces = Pieces();
    ASSERT_EQ(pieces.size(), r.kind != 0 ? 1u : 0u);
    if (r.kind != 0) {
      const BoardPiece& p = BoardPiece::At(pieces[0]);
      EXPECT_EQ(p.kind, r.kind);
      EXPECT_EQ(p.column, r.column);
      EXPECT_EQ(p.row, r.row);
      // The cell must refer to the same piece as the list does.
      EXPECT_EQ(Board::GetPieceAt(BoardAt(), r.column, r.row), pieces[0]);
      if (r.kind == 10) {
        EXPECT_FLOAT_EQ(f32{p.heading}, 1.25f) << "the spin";
        EXPECT_FLOAT_EQ(f32{p.spareHeading}, 1.25f);
      }
      if (r.kind == 9) {
        const u32 channel = LastStartedChannel();
        // The cue may start on either of two channels, so both are accepted.
        EXPECT_TRUE(channel == 0 || channel == 1) << channel;
      }
    }
    FreeMemory(state);
  }
}

// One piece covers both cells. A step to the right on the playfield is one more in the board's
// row, so from (6, 9) the second cell is (6, 10).
TEST_F(PlayfieldPieceStateTest, ThePairSpansTheCursorCellAndTheCellToItsRight) {
  Player(1);
  const u32 state = StateFor(0);
  PlayfieldState::SpawnPairKind11(state);
  const std::vector<u32> pieces = Pieces();
  ASSERT_EQ(pieces.size(), 1u);
  const BoardPiece& p = BoardPiece::At(pieces[0]);
  EXPECT_EQ(p.kind, 11u);
  EXPECT_EQ(p.column, 6);
  EXPECT_EQ(p.row, 9);
  EXPECT_EQ(p.secondColumn, 6);
  EXPECT_EQ(p.secondRow, 10);
  FreeMemory(state);
}

// Unlike the spawn operations, these take the player from the state's value: it decides both the
// owner and the cursor used.
TEST_F(PlayfieldPieceStateTest, PlayerPiecesTakeTheLogicalKindAndTheOwner) {
  struct Row {
    bool two;
    u32 player;
    u32 logical;
    u8 column;
  };
  const Row rows[] = {{false, 0, 2, 2}, {false, 1, 2, 6}, {true, 0, 2, 2}, {true, 1, 2, 6},
                      {false, 0, 7, 2}, {false, 1, 7, 6}, {true, 0, 7, 2}, {true, 1, 7, 6}};
  for (const Row& r : rows) {
    SCOPED_TRACE(fmt::format("two {} player {} kind {}", r.two, r.player, r.logical));
    Board::Clear(BoardAt());
    TwoPlayers(r.two);
    const u32 state = StateFor(r.player);
    // Leaves only this row's calls in the log for the orbit check below.
    log_->Clear();
    if (r.logical == 2) {
      PlayfieldState::PlacePlayerPiece(state);
    } else {
      PlayfieldState::PlaceRingPiece(state);
    }
    const std::vector<u32> pieces = Pieces();
    // A ring is the main piece followed by four satellites. The main one is placed first, so
    // pieces[0] is the piece with the owner.
    ASSERT_EQ(pieces.size(), r.logical == 2 ? 1u : 5u);
    const BoardPiece& main = BoardPiece::At(pieces[0]);
    EXPECT_EQ(main.kind, r.logical);
    EXPECT_EQ(main.owner, static_cast<s32>(r.player));
    EXPECT_EQ(main.column, r.column);
    for (u32 i = 1; i < pieces.size(); ++i) {
      EXPECT_EQ(BoardPiece::At(pieces[i]).kind, 0u) << "a satellite (factory kind 8 reads back as 0)";
      EXPECT_EQ(BoardPiece::At(pieces[i]).column, r.column);
    }
    if (r.logical == 7) {
      const std::vector<std::string> orbit = {"BoardPiece::PlaceInOrbit 0", "BoardPiece::PlaceInOrbit 1",
                                              "BoardPiece::PlaceInOrbit 2", "BoardPiece::PlaceInOrbit 3"};
      std::vector<std::string> calls;
      // Other calls are logged too; keeping only those with this prefix checks that satellites 0
      // to 3 are put in orbit once each and in that order.
      for (const std::string& c : log_->calls()) {
        if (c.rfind("BoardPiece::PlaceInOrbit", 0) == 0) calls.push_back(c);
      }
      EXPECT_EQ(calls, orbit);
    }
    FreeMemory(state);
  }
  // A player without a cursor starts nothing.
  Board::Clear(BoardAt());
  const u32 state = StateFor(2);
  PlayfieldState::PlaceRingPiece(state);
  EXPECT_TRUE(Pieces().empty());
  FreeMemory(state);
}

TEST_F(PlayfieldPieceStateTest, ARingPlacementPicksItsStateHandleFromTheGameRandom) {
  for (const u32 seed : {1u, 77u, 4096u, 123456789u}) {
    SCOPED_TRACE(seed);
    Board::Clear(BoardAt());
    // Reset for each seed, so a handle left by the previous one cannot pass for a new choice.
    GetStateHandles().stateHandle = kNoHandle;
    GetGameClock().elapsed = 10;
    GetGameClock().duration = 10;
    RandomSeed(seed);
    // A second generator with the same seed predicts the choice: its first output modulo 3 is the
    // index into kRingHandles. One more draw from the game's generator before the choice would
    // shift the sequence and break the match.
    std::mt19937 model(seed);
    const u32 state = StateFor(0);
    PlayfieldState::PlaceRingPiece(state);
    EXPECT_EQ(GetStateHandles().stateHandle, kRingHandles[model() % 3]);
    FreeMemory(state);
  }
  // While the game clock runs with more than the early share left, no
  // handle is asked for.
  image_.FloatAt(state_sound::kEarlyThreshold, 0.95f);
  Board::Clear(BoardAt());
  GetStateHandles().stateHandle = kNoHandle;
  GetGameClock().elapsed = 1;
  GetGameClock().duration = 10;
  const u32 state = StateFor(0);
  PlayfieldState::PlaceRingPiece(state);
  EXPECT_EQ(GetStateHandles().stateHandle, kNoHandle);
  FreeMemory(state);
}

TEST_F(PlayfieldPieceStateTest, HidingAndReturningToTheRecord) {
  const u32 state = StateFor(0);
  PlayfieldState::HidePlayfield(state);
  EXPECT_EQ(Load<u8>(mode_ + PlayfieldMode::kHiddenFlag), 1);
  // The record table: the first record's key (its second word) is 9, which
  // the second record carries too; the first record with the key is taken.
  const u32 table = image_.Reserve(kStateRecordTableHeader + 3 * sizeof(StateRecord));
  Translate<StateRecord>(table + kStateRecordTableHeader)->kind = 9;
  Translate<StateRecord>(table + kStateRecordTableHeader + sizeof(StateRecord))->kind = 9;
  Mode().recordTable = table;
  // The suppressed call has to come first: it is checked by currentRecord still being 0, which no
  // longer holds after a successful return.
  Store<u8>(mode_ + PlayfieldMode::kHiddenSuppress, 1);
  PlayfieldState::ReturnToRecord(state);
  EXPECT_EQ(Mode().currentRecord, 0u) << "suppressed";
  Store<u8>(mode_ + PlayfieldMode::kHiddenSuppress, 0);
  PlayfieldState::ReturnToRecord(state);
  EXPECT_EQ(Mode().currentRecord, table + kStateRecordTableHeader);
  // Returning to a record may leave a request on the component; its state is freed here because
  // this test does not go through TakeEntered.
  Comp().flags = 0;
  if (Comp().pending != 0) {
    FreeMemory(Comp().pending);
    Comp().pending = 0;
  }
  FreeMemory(state);
}

}  // namespace
