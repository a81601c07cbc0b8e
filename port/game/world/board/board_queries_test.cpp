/*
 * Checks the board's lookup, removal, teardown and game-over calls on a board filled through the
 * real placement calls, or with bare blocks where only a few fields matter. Pieces live in three
 * places at once, the ordered piece list, the cell grid and the model list, and the removal tests
 * check that these stay in step. Block counts taken before placing and after clearing show that
 * nothing is left allocated. The game-over tests add a side-to-slot mapping in the game state, so
 * that wins can be read from its counters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "port/game/core/lists/growable_array.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_assembly_test_support.h"
#include "port/game/world/board/board_piece.h"
#include "testing/recording_class.h"

namespace {

using board_test::BoardAssemblyTest;

class BoardQueriesTest : public BoardAssemblyTest {
 protected:
  // The models linked in the board's own list, head first.
  std::vector<u32> BoardModels() const {
    std::vector<u32> models;
    // The limit of 64 ends the walk if a broken link turns the list into a loop.
    for (u32 m = Board::At(board_).models.models; m != 0 && models.size() < 64; m = ModelObject::At(m).next) {
      models.push_back(m);
    }
    return models;
  }
  static bool Holds(const std::vector<u32>& list, u32 value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  }
};

TEST_F(BoardQueriesTest, TheCellLookupKeepsToTheGrid) {
  const u32 last = Board::PlacePiece(board_, 2, 19, 19, owner_);
  const u32 first = Board::PlacePiece(board_, 2, 0, 0, owner_);
  struct Row {
    u32 column;
    u32 row;
    u32 expected;
  };
  // Index 19 is the last valid one and 20 the first outside. The two rows above 0xFF shrink to
  // their low byte: 0x100 becomes 0 and 0x113 becomes 19.
  const Row rows[] = {{19, 19, last}, {0, 0, first},         {20, 0, 0},          {0, 20, 0}, {255, 255, 0},
                      {5, 5, 0},      {0x100, 0x100, first}, {0x113, 0x113, last}};  // used as bytes
  for (const Row& row : rows) {
    EXPECT_EQ(Board::GetPieceAt(board_, row.column, row.row), row.expected) << row.column << "," << row.row;
  }
}

// The list starts as x, a, y, b, with a and b on the same cell but not next to each other. The
// removal therefore has to go on past its first match, and past a piece that stays.
TEST_F(BoardQueriesTest, RemovingACellTakesEveryPieceStartingThereWithItsModel) {
  const u32 before = UsedBlocks();
  const u32 x = Board::PlacePiece(board_, 2, 4, 4, owner_);
  const u32 a = Board::PlacePiece(board_, 9, 2, 2, owner_);
  const u32 y = Board::PlacePiece(board_, 7, 5, 5, owner_);
  const u32 b = Board::PlacePiece(board_, 3, 2, 2, owner_);
  // Model addresses are read now because the pieces that hold them are destroyed by the removal.
  // Later they are only compared, never followed.
  const u32 a_model = BoardPiece::At(a).model;
  const u32 b_model = BoardPiece::At(b).model;
  ASSERT_NE(a_model, 0u);
  ASSERT_NE(b_model, 0u);
  Board::RemovePiecesAt(board_, 2, 2);
  EXPECT_EQ(Pieces(), (std::vector<u32>{x, y})) << "both removed, the order kept";
  EXPECT_EQ(CellAt(2, 2), 0u);
  EXPECT_EQ(CellAt(4, 4), x);
  const std::vector<u32> models = BoardModels();
  EXPECT_FALSE(Holds(models, a_model));
  EXPECT_FALSE(Holds(models, b_model));
  EXPECT_TRUE(Holds(models, BoardPiece::At(x).model));
  Board::RemovePiecesAt(board_, 7, 7);  // nobody there
  EXPECT_EQ(Pieces().size(), 2u);
  Board::RemovePiecesAt(board_, 4, 4);
  Board::RemovePiecesAt(board_, 5, 5);
  EXPECT_TRUE(Pieces().empty());
  EXPECT_TRUE(BoardModels().empty());
  EXPECT_EQ(UsedBlocks(), before) << "pieces and kind models are all freed";
}

// Removing (1, 1) takes the pair, then the walk carries on with (1, 2) and finds the piece placed
// after it. That piece never showed in the grid, as the pair kept the cell, so only the list can
// lead to it.
TEST_F(BoardQueriesTest, ATwoCellPieceCarriesTheRemovalToItsSecondCell) {
  const u32 pair = Board::PlaceTwoCellPiece(board_, 7, 1, 1, 1, 2, owner_);
  const u32 behind = Board::PlacePiece(board_, 2, 1, 2, owner_);  // its first cell is the pair's second
  const u32 other = Board::PlacePiece(board_, 2, 3, 3, owner_);
  ASSERT_NE(behind, 0u);
  ASSERT_EQ(CellAt(1, 2), pair) << "the pair holds its second cell";
  Board::RemovePiecesAt(board_, 1, 1);
  EXPECT_EQ(Pieces(), std::vector<u32>{other});
  EXPECT_EQ(CellAt(1, 1), 0u);
  EXPECT_EQ(CellAt(1, 2), 0u);
  EXPECT_EQ(CellAt(3, 3), other);
}

TEST_F(BoardQueriesTest, RemainingPiecesForgetARemovedPiece) {
  const u32 controller = Board::PlacePiece(board_, 7, 5, 5, owner_);
  const u32 beam = Board::PlacePiece(board_, 0, 6, 6, owner_);
  const u32 kept = Board::PlacePiece(board_, 0, 8, 8, owner_);
  const u32 prop = Board::PlacePiece(board_, 3, 7, 7, owner_);
  ControllerPiece& c = ControllerPiece::At(controller);
  ControllerPiece::LinkSideBeam(controller, 1, beam);
  ControllerPiece::LinkSideBeam(controller, 3, kept);
  // This word and the prop's are set by hand, so that each kind of reference ForgetPiece clears
  // points at the beam before it goes.
  c.words148[2] = beam;
  BoardPiece::At(prop).word108 = beam;
  Board::RemovePiecesAt(board_, 6, 6);
  EXPECT_EQ(c.linkedPieces[1], 0u);
  EXPECT_EQ(c.linkedPieces[3], kept) << "other links stay";
  EXPECT_EQ(c.words148[2], 0u);
  EXPECT_EQ(BoardPiece::At(prop).word108, 0u);
  // The second removal tests the other direction: now the controller goes and the beam still
  // linked to it stays.
  Board::RemovePiecesAt(board_, 5, 5);
  EXPECT_EQ(BeamPiece::At(kept).beamWord, 0u) << "a side beam forgets its removed controller";
}

TEST_F(BoardQueriesTest, ContextAndBeamDrawing) {
  const u32 other_field = AllocateMemory(sizeof(BoardField));
  // A nonzero start value makes the reset by SetContext visible.
  Board::At(board_).word1640 = 9;
  Board::SetContext(board_, 0, other_field);
  EXPECT_EQ(Board::At(board_).definitions, definitions_) << "a null list keeps the one there";
  EXPECT_EQ(Board::At(board_).field, other_field);
  EXPECT_EQ(Board::At(board_).word1640, 0u);
  // The made-up address is only stored and compared; the real definitions go back before any piece
  // is placed.
  Board::SetContext(board_, 0x1234, field_);
  EXPECT_EQ(Board::At(board_).definitions, 0x1234u);
  Board::SetContext(board_, definitions_, field_);

  struct Row {
    u32 kind_word;
    u8 expected;
  };
  // The 7 written below is a marker: kinds 0, 1 and 12 must change to 1, while 8 and 2 must keep
  // it. Kind 8 shares the beam link in ForgetPiece but is not part of this switch.
  const Row rows[] = {{0, 1}, {1, 1}, {12, 1}, {8, 7}, {2, 7}};
  std::vector<u32> beams;
  for (const Row& row : rows) {
    const u32 beam = Board::PlacePiece(board_, 0, 0, 0, owner_);
    // Each piece is placed as a beam and only then relabelled, so its block really has the drawing
    // field whatever its kind says.
    BoardPiece::At(beam).kind = row.kind_word;
    BeamPiece::At(beam).drawEnabled = 7;
    beams.push_back(beam);
  }
  Board::SetBeamDrawEnable(board_, 1);
  for (size_t i = 0; i < beams.size(); ++i) {
    EXPECT_EQ(BeamPiece::At(beams[i]).drawEnabled, rows[i].expected) << rows[i].kind_word;
    // Restores the kind each piece was built with, so later code does not treat it as another
    // class.
    BoardPiece::At(beams[i]).kind = 0;
  }
}

TEST_F(BoardQueriesTest, ThePassesCallEveryPieceInOrder) {
  orv::testing::RecordingClass recording(image_);
  const u32 a = image_.Object(recording.table(), BoardPiece::kSize);
  const u32 b = image_.Object(recording.table(), BoardPiece::kSize);
  // The empty entry sits between two pieces, so the pass must step over it and still reach the
  // second.
  for (u32 piece : {a, 0u, b}) {
    PushPiece(piece);
  }
  Board::ForEachPieceCallSlot16(board_);
  ASSERT_EQ(recording.calls().size(), 2u) << "the empty entry is skipped";
  EXPECT_EQ(recording.calls()[0].object, a);
  EXPECT_EQ(recording.calls()[1].object, b);
  EXPECT_EQ(recording.Slots(), (std::vector<u32>{16, 16}));
}

TEST_F(BoardQueriesTest, InitEmptiesEveryWordButTheSpare) {
  for (u32 b = 0; b < Board::kSize; b += 4) {
    // Filling every word with a pattern first shows which ones Init writes: all must read 0 except
    // the word at +24, which keeps the pattern.
    Store<u32>(board_ + b, 0xA5A5A5A5);
  }
  Board::Init(board_);
  for (u32 b = 0; b < Board::kSize; b += 4) {
    EXPECT_EQ(Load<u32>(board_ + b), b == 24 ? 0xA5A5A5A5u : 0u) << "+" << b;
  }
}

TEST_F(BoardQueriesTest, ClearDestroysPiecesAndModelsAndKeepsTheLinks) {
  // Counted before the first placement, so the comparison after Clear covers everything the pieces
  // brought with them.
  const u32 before = UsedBlocks();
  Board::PlacePiece(board_, 2, 3, 3, owner_);
  Board::PlaceTwoCellPiece(board_, 7, 4, 4, 4, 5, owner_);
  Board::PlacePiece(board_, 11, 6, 6, owner_);
  PushPiece(0);  // an empty entry is skipped
  const u32 begin = Board::At(board_).piecesBegin;
  const u32 capacity = Board::At(board_).piecesCapacity;
  // Set to a nonzero value to show that Clear leaves it alone, unlike SetContext.
  Board::At(board_).word1640 = 5;
  Board::Clear(board_);
  const Board& b = Board::At(board_);
  EXPECT_EQ(b.piecesBegin, begin);
  EXPECT_EQ(b.piecesCapacity, capacity);
  EXPECT_EQ(b.piecesEnd, begin);
  EXPECT_EQ(b.models.models, 0u);
  EXPECT_EQ(b.definitions, definitions_);
  EXPECT_EQ(b.field, field_);
  EXPECT_EQ(b.gameObject, owner_);
  EXPECT_EQ(b.word1640, 5u);
  for (u32 c = 0; c < kBoardColumns * kBoardRows; ++c) {
    ASSERT_EQ(b.cells[c], 0u) << c;
  }
  EXPECT_EQ(UsedBlocks(), before) << "pieces, their lists and the board's models are freed";
  ClearCalls();
  Board::Clear(board_);  // an empty board: nothing destroyed, the lists still torn down
  EXPECT_EQ(UsedBlocks(), before);
}

// The switches of the game-over check: kind word and latched byte only.
class GameOverTest : public BoardQueriesTest {
 protected:
  // Builds the whole path from side to counter. The owner's byte at 2908 is 3, which matches the
  // first pair id and gives slot 0; the byte at 2909 is 7, which matches the second and gives slot
  // 1.
  void SetUp() override {
    BoardQueriesTest::SetUp();
    Board::At(board_).gameObject = owner_;
    Store<u8>(owner_ + 2908, kFirstIndex);
    Store<u8>(owner_ + 2909, kSecondIndex);
    GameStateObject& state = *Translate<GameStateObject>(game_state_);
    state.pairZeroId = kFirstIndex;
    state.pairOneId = kSecondIndex;
    state.pairValues[0] = 0;
    state.pairValues[1] = 1;
    Wins(0) = 0;
    Wins(1) = 0;
  }
  // Appends count switches of one kind, the first latched of them pressed. The blocks are not
  // constructed as pieces, so they suit only code that reads the kind and the pressed byte.
  void Switches(u32 kind, u32 count, u32 latched) {
    for (u32 i = 0; i < count; ++i) {
      const u32 piece = AllocateMemory(LatchSwitchPiece::kSize);
      BoardPiece::At(piece).kind = kind;
      SwitchPiece::At(piece).fullyPressed = i < latched ? 1 : 0;
      PushPiece(piece);
    }
  }
  void Variant(u8 variant) { Translate<BoardField>(field_)->variant = variant; }
  be<u32>& Wins(u32 slot) { return Translate<GameStateObject>(game_state_)->constructorWords[slot]; }

  static constexpr u8 kFirstIndex = 3;
  static constexpr u8 kSecondIndex = 7;
};

// The list grows as the test goes on. Kind 14 lies outside the range and does not count, pressed
// switches of kinds 4 and 6 complete the set, and one unpressed switch of kind 5 undoes it.
TEST_F(GameOverTest, TheSwitchVariantNeedsEverySwitchPressed) {
  Variant(0);
  EXPECT_EQ(Board::CheckGameOver(board_, 1), 0u) << "no switch at all";
  Switches(14, 2, 2);  // not switches of this variant
  EXPECT_EQ(Board::CheckGameOver(board_, 1), 0u);
  Switches(4, 1, 1);
  Switches(6, 1, 1);
  EXPECT_EQ(Board::CheckGameOver(board_, 1), 1u);
  Switches(5, 1, 0);
  EXPECT_EQ(Board::CheckGameOver(board_, 1), 0u);
  EXPECT_EQ(Wins(0), 0u);
  EXPECT_EQ(Wins(1), 0u) << "no award in this variant";
}

TEST_F(GameOverTest, TheTwoSidedVariantCreditsTheSidesAhead) {
  struct Row {
    const char* name;
    u32 count14, latched14, count13, latched13;
    u8 award;
    u32 answer;
    u32 wins_first, wins_second;  // slot 0 (side of kind 14), slot 1 (side of kind 13)
  };
  // In the "3 against 2" row neither 3 of 4 nor 2 of 3 is complete, so the larger number pressed
  // decides and slot 0 gets the win. The same counts without an award answer 0, because then only
  // a complete group ends the game.
  const Row rows[] = {
      {"all 13 latched, no award", 0, 0, 2, 2, 0, 1, 0, 0},
      {"all 13 latched", 0, 0, 2, 2, 1, 1, 0, 1},
      {"all 14 latched", 2, 2, 3, 1, 1, 1, 1, 0},
      {"both groups complete", 1, 1, 1, 1, 1, 1, 1, 1},
      {"3 against 2", 4, 3, 3, 2, 1, 1, 1, 0},
      {"2 against 3", 4, 2, 4, 3, 1, 1, 0, 1},
      {"2 against 2", 3, 2, 3, 2, 1, 1, 1, 1},
      {"0 against 0", 1, 0, 1, 0, 1, 1, 0, 0},
      {"neither complete, no award", 4, 3, 3, 2, 0, 0, 0, 0},
      {"nothing on the board", 0, 0, 0, 0, 0, 0, 0, 0},
  };
  Variant(1);
  for (const Row& row : rows) {
    // Moving the end back to the start drops the previous row's switches, so each row counts only
    // its own.
    Board::At(board_).piecesEnd = static_cast<u32>(Board::At(board_).piecesBegin);
    Wins(0) = 0;
    Wins(1) = 0;
    Switches(14, row.count14, row.latched14);
    Switches(13, row.count13, row.latched13);
    EXPECT_EQ(Board::CheckGameOver(board_, row.award), row.answer) << row.name;
    EXPECT_EQ(Wins(0), row.wins_first) << row.name;
    EXPECT_EQ(Wins(1), row.wins_second) << row.name;
  }
}

// Both groups are complete, so an intact setup would credit both sides. Each row breaks one link
// in the path to the counter: the first two spoil only the first side, the last two take away
// something both sides need. The answer stays 1 throughout, as the result does not depend on
// whether a win could be stored.
TEST_F(GameOverTest, ASideWithoutAPlayerSlotOrOwnerGetsNothing) {
  Variant(1);
  Switches(14, 1, 1);
  Switches(13, 1, 1);
  struct Row {
    const char* name;
    u32 second_wins;  // 1 when only the first side was spoilt
    std::function<void()> change;
    std::function<void()> undo;
  };
  GameStateObject& state = *Translate<GameStateObject>(game_state_);
  // Id 42 matches neither 3 nor 7, and slot 2 is just past the two counters.
  const Row rows[] = {
      {"side byte matching neither index", 1, [&] { Store<u8>(owner_ + 2908, 42); },
       [&] { Store<u8>(owner_ + 2908, kFirstIndex); }},
      {"slot word past the counters", 1, [&] { state.pairValues[0] = 2; }, [&] { state.pairValues[0] = 0; }},
      {"no board game object", 0, [&] { Board::At(board_).gameObject = 0; },
       [&] { Board::At(board_).gameObject = owner_; }},
      {"no game state", 0, [&] { Store<u32>(GameAppInstance() + 0x14, 0); },
       [&] { Store<u32>(GameAppInstance() + 0x14, game_state_); }},
  };
  for (const Row& row : rows) {
    Wins(0) = 0;
    Wins(1) = 0;
    row.change();
    EXPECT_EQ(Board::CheckGameOver(board_, 1), 1u) << row.name;
    EXPECT_EQ(Wins(0), 0u) << row.name;
    EXPECT_EQ(Wins(1), row.second_wins) << row.name;
    // Mends the link before the next row, so that each row tests one break alone.
    row.undo();
  }
}

}  // namespace
