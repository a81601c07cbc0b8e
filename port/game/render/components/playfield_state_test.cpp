// The playfield's state objects: what the factory makes of each kind, and
// the kind operations on a playfield mode with its component, scene group,
// board, charge slots and sound bank.

#include "port/game/render/components/playfield_state.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/render/components/playfield_state_test_support.h"

namespace {

using namespace playfield_state_test;
using orv::testing::ImageBuilder;
using C = StateMachineComponent;

// Adds nothing to the fixture; googletest names the suite after it and builds a new object for
// each TEST_F, so the mode, board and slots start fresh every time.
class PlayfieldStateTest : public PlayfieldStateFixture {};

TEST_F(PlayfieldStateTest, TheFactoryMakesEachKindWithItsSizeAndFieldsAndNoneOutsideTheRange) {
  GetPlayfieldStateConstants().countdownStart = 4.5f;
  // The probes sit just below the range, just above it and at the largest unsigned value, which
  // would pass as -1 if only the upper bound were tested with a signed comparison.
  EXPECT_EQ(CreateStateObject(0, component_), 0u);
  EXPECT_EQ(CreateStateObject(32, component_), 0u);
  EXPECT_EQ(CreateStateObject(0xFFFFFFFF, component_), 0u);
  struct Row {
    std::vector<u32> kinds;
    u32 size;
  };
  // Kinds are grouped by object size, the 16-byte base plus each kind's extra fields: the turn
  // state adds 4 cursor bytes, a word, two timers and a padded flag, so 16 + 4 + 4 + 8 + 4 = 36.
  const Row rows[] = {
      {{1, 2, 3, 4, 5, 7, 9, 11, 12, 13, 14, 15, 16, 22, 23, 24, 25, 28, 29, 30, 31}, 16},
      {{6, 8, 10}, 20},
      {{17}, 24},
      {{18}, 36},
      {{19, 21, 27}, 20},
      {{20}, 28},
      {{26}, 20},
  };
  u32 kinds_seen = 0;
  for (const Row& row : rows) {
    for (u32 kind : row.kinds) {
      SCOPED_TRACE(kind);
      ++kinds_seen;
      EXPECT_EQ(StateObjectSize(kind), row.size);
      const u32 state = CreateStateObject(kind, component_);
      ASSERT_NE(state, 0u);
      const PlayfieldState& s = PlayfieldState::At(state);
      EXPECT_EQ(s.kind, kind);
      EXPECT_EQ(s.next, 0u);
      EXPECT_EQ(s.component, component_);
      EXPECT_EQ(s.classTable, PlayfieldState::KindTable(kind));
      EXPECT_EQ(PlayfieldState::GetObject(state), mode_);
      if (kind == 18) {
        const TurnState& t = *Translate<TurnState>(state);
        // The OR is 0 only when all five bytes are. The word at +20 is left out because creation
        // does not set it.
        EXPECT_EQ(t.cursorRow0 | t.cursorCol0 | t.cursorRow1 | t.cursorCol1 | t.started, 0);
        EXPECT_EQ(t.repeatTimer0, 0.0f);
        EXPECT_EQ(t.repeatTimer1, 0.0f);
      } else if (kind == 19 || kind == 20 || kind == 21 || kind == 27) {
        // Kind 20 has a larger struct, but its value also lies at +16, so the PlayerState view
        // reads the right field for all four kinds.
        EXPECT_EQ(Translate<PlayerState>(state)->value, 0u);
      } else if (kind == 26) {
        EXPECT_EQ(Translate<CountdownState>(state)->countdown, 4.5f);
      }
      EXPECT_NE(std::string(PlayfieldState::GetKindName(kind)), PlayfieldState::GetKindName(0));
      FreeMemory(state);
    }
  }
  // Guards the table above: a kind dropped from the rows would otherwise go untested unnoticed.
  EXPECT_EQ(kinds_seen, 31u);
  EXPECT_EQ(std::string(PlayfieldState::GetKindName(0)), PlayfieldState::GetKindName(32));

  // The kind-26 constructor of its own, and an installed table.
  const u32 memory = image_.Reserve(sizeof(CountdownState));
  // The nonzero fill makes the zero checks below mean something: a field the constructor skipped
  // would still read 0x77777777.
  tol::memory::Fill(memory, 0x77, sizeof(CountdownState));
  ConstructCountdownState(memory);
  const CountdownState& c = *Translate<CountdownState>(memory);
  // Kind is 0 here, not 26: the constructor on its own only clears the base words, while a state
  // from the factory carries its kind and component.
  EXPECT_EQ(c.base.kind | c.base.next | c.base.component, 0u);
  EXPECT_EQ(c.countdown, 4.5f);
  EXPECT_EQ(c.base.classTable, PlayfieldState::KindTable(26));
  const u32 table = image_.Reserve(state_slot::kCount * 4);
  // The table is only compared, never called through, so its entries can stay unfilled. Kind 5 has
  // no table of its own in the port, which is why clearing it falls back to BaseTable; kinds 18
  // and 26 would not do here.
  PlayfieldState::SetKindTable(5, table);
  EXPECT_EQ(PlayfieldState::KindTable(5), table);
  PlayfieldState::SetKindTable(5, 0);
  EXPECT_EQ(PlayfieldState::KindTable(5), PlayfieldState::BaseTable());
}

TEST_F(PlayfieldStateTest, TheCountdownEndsInTheFirstFrameThatTakesItBelowZeroWithOnePop) {
  // A recording state under the countdown shows how many pops there were.
  const u32 below_table = image_.DispatchTable(
      {ImageBuilder::Bind(GuestEntry<&DeleteState>), ImageBuilder::Bind(GuestEntry<&Nothing>),
       ImageBuilder::Bind(GuestEntry<&Nothing>), ImageBuilder::Bind(GuestEntry<&Nothing>),
       ImageBuilder::Bind(GuestEntry<&Nothing>), ImageBuilder::Bind(GuestEntry<&Nothing>),
       ImageBuilder::Bind(GuestEntry<&Nothing>), ImageBuilder::Bind(GuestEntry<&Nothing>),
       ImageBuilder::Bind(GuestEntry<&Record<kLeave>>), ImageBuilder::Bind(GuestEntry<&Record<kResume>>),
       ImageBuilder::Bind(GuestEntry<&Nothing>)});
  // The entries follow state_slot's order, so index 8 is leave and index 9 is resume. One pop
  // resumes this state; a second would take it off the stack as well, and the event list and depth
  // checked below would differ.
  PlayfieldState::SetKindTable(1, below_table);
  GetPlayfieldStateConstants().countdownStart = 2.0f;
  GetFrameStep().frameValue = 1.0f;
  for (const f32 show_clock : {1.0f, 0.0f}) {
    SCOPED_TRACE(show_clock);
    // The first round ends with the kind-1 state still stacked, so without this the second round
    // would not start from an empty stack and depth 2 would not hold.
    C::DestroyChildren(component_);
    // Both words start at values other than those the end of the match writes, so the checks after
    // the last update see a real change.
    Mode().state = 2;
    Mode().rootFlag = 0;
    Store<f32>(mode_ + PlayfieldMode::kShowClock, show_clock);
    C::EnterState(component_, 1);
    C::EnterState(component_, kCountdownKind);
    C::ProcessFlags(component_);
    const u32 below = Comp().top != 0 ? u32{PlayfieldState::At(Comp().top).next} : 0u;
    ASSERT_NE(below, 0u);
    // Drops the events of the setup, leaving only what the updates cause for the comparison below.
    Take();
    // From 2.0 with a frame of 1.0 the countdown goes to 1.0 and then to 0.0, which is not below
    // zero, so both frames leave the state on the stack.
    C::Update(component_);
    C::Update(component_);
    EXPECT_EQ(Comp().depth, 2u) << "a countdown of exactly 0 has not run out";
    EXPECT_EQ(Mode().state, 2);
    // The third frame reaches -1.0. The pop is also carried out within this same update, hence
    // depth 1 and no flags left.
    C::Update(component_);
    EXPECT_EQ(Take(), (std::vector<std::string>{fmt::format("resume {:08X}", below)})) << "one pop";
    EXPECT_EQ(Comp().top, below);
    EXPECT_EQ(Comp().depth, 1u);
    EXPECT_EQ(Comp().flags, 0u);
    EXPECT_EQ(Mode().state, 1) << "the root's state word";
    EXPECT_EQ(Mode().rootFlag, show_clock > 0.0f ? 1 : 0);
  }
  // SetKindTable is static, so its setting is not tied to this fixture; giving kind 1 back keeps
  // later tests off this test's table.
  PlayfieldState::SetKindTable(1, 0);
}

TEST_F(PlayfieldStateTest, PlaceCursorsCentresPlayerZerosCursorOnItsFirstRunOnly) {
  // Unequal sizes tell the axes apart: the columns decide cursorRow0 and the rows decide
  // cursorCol0 (10 x 0.5 = 5).
  Field().columns = 0x107;  // the low bytes count: 7
  Field().rows = 10;
  const u32 state = CreateStateObject(kTurnStateKind, component_);
  GuestVirtualCall<void>(state, state_slot::kEnter);  // the port's kind-18 table
  const TurnState& t = *Translate<TurnState>(state);
  EXPECT_EQ(t.started, 1);
  EXPECT_EQ(t.cursorRow0, 3) << "7 x 0.5, truncated";
  EXPECT_EQ(t.cursorCol0, 5);
  // A second placement would now give 12 x 0.5 = 6; the started byte set by the first run prevents
  // it.
  Field().columns = 12;
  PlayfieldState::PlaceCursors(state);
  EXPECT_EQ(t.cursorRow0, 3) << "kept from the first run";
  EXPECT_EQ(t.cursorRow1 | t.cursorCol1, 0);
  FreeMemory(state);
}

TEST_F(PlayfieldStateTest, UsingThePieceAtTheCursorSpendsAddsAndRemovesByKind) {
  // Each row checks separate effects: the acting player pays from the first slot, the piece's
  // owner gains in the second or third by kind, up to the limit, and the piece may go and the
  // state end. Player 0 using player 1's kind 7 pays 3 to 2, while player 1's second slot stays at
  // its limit of 2.
  struct Case {
    const char* name;
    u32 kind;  // 0: no piece
    s32 owner;
    u32 player;
    bool twoPlayers;
    // What the piece's kActivate operation answers, through g_query_answer.
    u32 query;
    // The cursor's column only; the piece always stands on column 4, row 6, so 20 makes the cursor
    // miss it.
    u8 column;
    u32 slot0Count[2];  // players 0 and 1, first slot: what the use spent
    bool removed;
    bool ended;
    u32 slot1Count[2];  // players 0 and 1, second slot
    u32 slot2Count[2];
  };
  // First slots: limit 3 and full; second slots: limit 2, player 0 holds 1, player 1 is full; third slots
  // limit 3, both hold 0.
  const Case cases[] = {
      {"a ring of the other player, whose second slot is full",
       7,
       1,
       0,
       true,
       1,
       4,
       {2, 3},
       true,
       true,
       {1, 2},
       {0, 0}},
      {"an own ring adds to the second slot", 7, 0, 0, true, 1, 4, {3, 3}, true, true, {2, 2}, {0, 0}},
      {"with one player another owner costs nothing", 2, 1, 0, false, 1, 4, {3, 3}, true, true, {1, 2}, {0, 1}},
      {"other owners change no slot", 5, 9, 1, true, 1, 4, {3, 2}, true, true, {1, 2}, {0, 0}},
      {"kind 3 whose query answers 0 spends but does not end",
       3,
       0,
       0,
       true,
       0,
       4,
       {2, 3},
       false,
       false,
       {1, 2},
       {0, 0}},
      {"kind 11 whose query answers 1 ends", 11, 1, 0, false, 1, 4, {2, 3}, false, true, {1, 2}, {0, 0}},
      {"an empty cell only ends", 0, 0, 0, true, 1, 4, {3, 3}, false, true, {1, 2}, {0, 0}},
      {"a player without a cursor finds no piece", 7, 0, 2, true, 1, 4, {3, 3}, false, true, {1, 2}, {0, 0}},
      {"a cursor off the board finds no piece", 7, 0, 0, true, 1, 20, {3, 3}, false, true, {1, 2}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the board's piece array again; entries of earlier rounds would otherwise pile up in
    // its 16 places.
    Board::At(BoardAt()).piecesEnd = pieces_;
    for (u32 p = 0; p < 2; ++p) {
      Slot(p, 0).limit = 3;
      Slot(p, 0).count = 3;
      Slot(p, 1).limit = 2;
      Slot(p, 1).count = p == 0 ? 1 : 2;
      Slot(p, 2).limit = 3;
      Slot(p, 2).count = 0;
    }
    Store<u8>(mode_ + PlayfieldMode::kTwoPlayers, c.twoPlayers ? 1 : 0);
    g_query_answer = c.query;
    const u32 piece = c.kind != 0 ? Piece(c.kind, c.owner, 4, 6) : 0u;
    // Both cursors share the cell, so either player finds the same piece and only player 2, who
    // has no cursor, finds none.
    Cursor(0, c.column, 6);
    Cursor(1, c.column, 6);
    // The state is never stacked and nobody processes the flags, so a pop request stays readable
    // after UsePiece. It must be cleared for each round.
    Comp().flags = 0;
    log_->Clear();
    Take();
    const u32 state = PlayerStateFor(21, c.player);
    PlayfieldState::UsePiece(state);
    EXPECT_EQ(Slot(0, 0).count, c.slot0Count[0]);
    EXPECT_EQ(Slot(1, 0).count, c.slot0Count[1]);
    EXPECT_EQ((Comp().flags & C::kPopRequest) != 0, c.ended);
    if (piece != 0) {
      EXPECT_EQ(Board::GetPieceAt(BoardAt(), 4, 6) == 0, c.removed);
      EXPECT_EQ(sounds_->Holds(5, piece), c.removed) << "channel 5 plays for a removed piece";
      const std::vector<std::string> events = Take();
      EXPECT_EQ(std::count(events.begin(), events.end(), fmt::format("destroy {:08X}", piece)), c.removed ? 1 : 0);
      // Kinds 3 and 11 stay on the board after use, and the round after kind 11 needs this cell
      // empty.
      Board::At(BoardAt()).cell(4, 6) = 0;
    }
    EXPECT_EQ(Slot(0, 1).count, c.slot1Count[0]);
    EXPECT_EQ(Slot(1, 1).count, c.slot1Count[1]);
    EXPECT_EQ(Slot(0, 2).count, c.slot2Count[0]);
    EXPECT_EQ(Slot(1, 2).count, c.slot2Count[1]);
    FreeMemory(state);
  }
}

TEST_F(PlayfieldStateTest, ABumpLiftsThePieceOffItsRestAndPlaysARandomOneOfChannelsTwoToFour) {
  GetPlayfieldStateConstants().bump = 0.25f;
  const u32 piece = Piece(7, 0, 3, 3);
  BoardPiece& p = BoardPiece::At(piece);
  // Rest and current heading differ on purpose: a bump from rest gives 1.0 + 0.25 = 1.25, one from
  // the current heading would give 9.25.
  p.spareHeading = 1.0f;
  p.heading = 9.0f;
  Cursor(1, 3, 3);
  const u32 state = PlayerStateFor(27, 1);
  // The run-time library's generator from its start state 1.
  u32 seed = 1;
  // Each call advances the seed once, as each bump draws once, so the two must stay paired. The
  // first step gives 2745024, whose upper bits are 41; 41 % 3 = 2 selects channel 4.
  auto next_channel = [&seed] {
    seed = seed * 214013u + 2531011u;
    return 2 + ((seed >> 16) & 0x7FFF) % 3;
  };
  PlayfieldState::BumpPiece(state);
  EXPECT_EQ(f32{p.heading}, 1.25f) << "from the rest heading while not turning";
  EXPECT_EQ(p.turning, 1);
  EXPECT_EQ(f32{p.targetHeading}, 1.0f);
  EXPECT_EQ(LastStartedChannel(), next_channel());
  EXPECT_EQ(sounds_->Entry(LastStartedChannel(), 0).source, piece);
  for (int i = 0; i < 6; ++i) {
    PlayfieldState::BumpPiece(state);
    EXPECT_EQ(LastStartedChannel(), next_channel());
  }
  EXPECT_FLOAT_EQ(f32{p.heading}, 1.25f + 6 * 0.25f) << "from the current heading while turning";
  EXPECT_EQ(f32{p.targetHeading}, 1.0f);

  // No piece: the cue still plays, for source 0.
  Cursor(1, 8, 8);
  // Forgets the earlier starts, so a bump that plays nothing yields 0xFFFFFFFF instead of the
  // previous channel.
  objects_->calls().clear();
  PlayfieldState::BumpPiece(state);
  const u32 channel = LastStartedChannel();
  EXPECT_EQ(channel, next_channel());
  EXPECT_EQ(Comp().flags & C::kPopRequest, 0u) << "a bump does not end the state";
  FreeMemory(state);
}

TEST_F(PlayfieldStateTest, TheEndOfStatePopsThroughTheRoot) {
  C::EnterState(component_, 3);
  C::ProcessFlags(component_);
  const u32 state = Comp().top;
  PlayfieldState::EndState(state);
  // EndState only posts the request; the state stays on top until ProcessFlags runs.
  EXPECT_EQ(Comp().flags, C::kPopRequest);
  C::ProcessFlags(component_);
  EXPECT_EQ(Comp().top, 0u);
  // A child object's state ends on the root's component.
  const u32 child = image_.Reserve(GameObject::kSize);
  // The parent link is what leads EndState from the child to the mode, so the request lands on the
  // mode's component and the child's flags stay 0.
  Translate<GameObject>(child)->parent = mode_;
  const u32 child_component = child + GameObject::kComponentOffset;
  C::Construct(child_component);
  Translate<C>(child_component)->owner = child;
  const u32 child_state = CreateStateObject(4, child_component);
  PlayfieldState::EndState(child_state);
  EXPECT_EQ(Comp().flags, C::kPopRequest);
  EXPECT_EQ(Translate<C>(child_component)->flags, 0u);
  PlayfieldState::Diagnostic(child_state);
  // This state was never entered, so no stack owns it and the test frees it itself.
  FreeMemory(child_state);
  Comp().flags = 0;
  C::Destroy(child_component);
}

}  // namespace
