/*
 * Checks board placement, the piece factory and the two draws on a board prepared by the shared
 * fixture. Most tests make pieces through Board and then read the result back from guest memory:
 * the piece's fields, the grid cells, the piece array and the model list. Animation starts are
 * compared as recorded call texts, so a test that makes several pieces clears the record between
 * them. Random choices are predicted by running a standard generator in step with the game's,
 * which makes the number and order of draws part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "port/game/core/lists/growable_array.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/random/random.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_assembly_test_support.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "testing/instance_group_double.h"
#include "testing/recording_class.h"

namespace {

using board_test::BoardAssemblyTest;
using board_test::kDecorationModels;
using board_test::kPropModels;

// Uses the fixture's origin (10, 20) and cell size 2 by 3: column 3 gives x = 10 + 7 = 17 and row
// 4 gives y = 20 + 13.5 = 33.5. The field's z and w are zero.
TEST_F(BoardAssemblyTest, APlacedPieceStandsAtItsCellsCentre) {
  // Saved before placement, to show afterwards that creating a model leaves the head of the
  // definition list alone.
  const u32 list_words[2] = {Load<u32>(definitions_), Load<u32>(definitions_ + 4)};
  const u32 piece = Board::PlacePiece(board_, 2, 3, 4, owner_);
  ASSERT_NE(piece, 0u);
  const BoardPiece& p = BoardPiece::At(piece);
  EXPECT_EQ(p.column, 3);
  EXPECT_EQ(p.row, 4);
  EXPECT_EQ(p.twoCell, 0);
  EXPECT_EQ(p.position.x, 10.0f + 3.5f * 2.0f);
  EXPECT_EQ(p.position.y, 20.0f + 4.5f * 3.0f);
  EXPECT_EQ(p.position.z, 0.0f);
  EXPECT_EQ(p.position.w, 0.0f);
  // Spelled out in bytes, so the grid's layout is checked as well: it starts at 40, each column
  // takes 80 bytes and each row 4. Column 3, row 4 is at 40 + 240 + 16 = 296.
  EXPECT_EQ(Load<u32>(board_ + 40 + 80 * 3 + 4 * 4), piece);
  EXPECT_EQ(Pieces(), std::vector<u32>{piece});
  EXPECT_EQ(Board::At(board_).gameObject, owner_) << "the board keeps the game object";
  EXPECT_EQ(Load<u32>(definitions_), list_words[0]) << "the loaded definition list is not written";
  EXPECT_EQ(Load<u32>(definitions_ + 4), list_words[1]);
}

// Losing a cell to an earlier piece costs a piece only its grid entry: all four placements succeed
// and stay in the array in the order they were made.
TEST_F(BoardAssemblyTest, AnOccupiedCellKeepsItsPieceAndTwoCellPiecesTakeBoth) {
  const u32 first = Board::PlacePiece(board_, 9, 5, 6, owner_);
  const u32 second = Board::PlacePiece(board_, 3, 5, 6, owner_);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(CellAt(5, 6), first);
  const u32 pair = Board::PlaceTwoCellPiece(board_, 7, 1, 1, 1, 2, owner_);
  ASSERT_NE(pair, 0u);
  const BoardPiece& p = BoardPiece::At(pair);
  EXPECT_EQ(p.twoCell, 1);
  EXPECT_EQ(p.secondColumn, 1);
  EXPECT_EQ(p.secondRow, 2);
  EXPECT_EQ(CellAt(1, 1), pair);
  EXPECT_EQ(CellAt(1, 2), pair);
  // The second cell has no part in the position: x is 10 + 3 = 13 and y is 20 + 4.5 = 24.5, both
  // from cell (1, 1).
  EXPECT_EQ(p.position.x, 10.0f + 1.5f * 2.0f) << "the first cell's centre";
  EXPECT_EQ(p.position.y, 20.0f + 1.5f * 3.0f);
  // A two-cell piece whose second cell is taken keeps to its first.
  const u32 over = Board::PlaceTwoCellPiece(board_, 7, 2, 2, 1, 2, owner_);
  EXPECT_EQ(CellAt(2, 2), over);
  EXPECT_EQ(CellAt(1, 2), pair);
  EXPECT_EQ(Pieces(), (std::vector<u32>{first, second, pair, over}));
}

// Covers each ground for refusal: an unknown kind, turned down by CreatePiece, and a missing
// definition list or a cell off the grid, turned down by Place. Column 20 is the first past the
// edge and 255 the largest value of a byte.
TEST_F(BoardAssemblyTest, RefusedPlacementsCreateNothing) {
  struct Row {
    const char* name;
    u32 kind;
    u32 cells[4];
    bool two_cell;
    bool no_definitions;
  };
  const Row rows[] = {
      {"kind 20", 20, {0, 0, 0, 0}, false, false},         {"no definition list", 2, {0, 0, 0, 0}, false, true},
      {"column 20", 2, {20, 0, 0, 0}, false, false},       {"row 255", 2, {0, 255, 0, 0}, false, false},
      {"second column 20", 7, {0, 0, 20, 0}, true, false}, {"second row 255", 7, {0, 0, 0, 255}, true, false},
  };
  for (const Row& row : rows) {
    // Set anew for every row, since the row without definitions would otherwise leave the list
    // cleared for those after it.
    Board::At(board_).definitions = row.no_definitions ? 0 : definitions_;
    const u32 before = UsedBlocks();
    const u32 piece = row.two_cell ? Board::PlaceTwoCellPiece(board_, row.kind, row.cells[0], row.cells[1],
                                                              row.cells[2], row.cells[3], owner_)
                                   : Board::PlacePiece(board_, row.kind, row.cells[0], row.cells[1], owner_);
    EXPECT_EQ(piece, 0u) << row.name;
    // The count of used blocks shows that refusal comes before allocation, not after it with a
    // block left behind.
    EXPECT_EQ(UsedBlocks(), before) << row.name << ": nothing allocated";
    EXPECT_TRUE(Pieces().empty()) << row.name;
    for (u32 c = 0; c < kBoardColumns * kBoardRows; ++c) {
      ASSERT_EQ(Board::At(board_).cells[c], 0u) << row.name;
    }
  }
}

// Runs all 20 factory kinds. Several share a stored kind word: 8 stores 0, 16 and 18 store 2, and
// 17 and 19 store 7, so the factory kind cannot always be read back from the piece.
TEST_F(BoardAssemblyTest, EachKindGetsItsClassAndKindModel) {
  struct Row {
    u32 kind;
    u32 table;
    u32 kind_word;
  };
  const Row rows[] = {
      {0, piece_class::Beam(), 0},          {1, piece_class::Beam(), 1},           {2, piece_class::Turning(), 2},
      {3, piece_class::Prop(), 3},          {4, piece_class::Switch(), 4},         {5, piece_class::Switch(), 5},
      {6, piece_class::Switch(), 6},        {7, piece_class::Controller(), 7},     {8, piece_class::Beam(), 0},
      {9, piece_class::Gate(), 9},          {10, piece_class::TimedTurning(), 10}, {11, piece_class::Decoration(), 11},
      {12, piece_class::Beam(), 12},        {13, piece_class::LatchSwitch(), 13},  {14, piece_class::LatchSwitch(), 14},
      {15, piece_class::LatchSwitch(), 15}, {16, piece_class::Turning(), 2},       {17, piece_class::Controller(), 7},
      {18, piece_class::Turning(), 2},      {19, piece_class::Controller(), 7},
  };
  for (const Row& row : rows) {
    const u32 piece = Board::CreatePiece(board_, row.kind, 1, 2);
    ASSERT_NE(piece, 0u) << row.kind;
    const BoardPiece& p = BoardPiece::At(piece);
    EXPECT_EQ(p.classTable, row.table) << row.kind;
    EXPECT_EQ(p.kind, row.kind_word) << row.kind;
    ASSERT_NE(p.model, 0u) << row.kind;
    // Each new model goes in front of those from earlier rows, so the head is the one just made.
    EXPECT_EQ(Board::At(board_).models.models, p.model) << row.kind << ": at the head of the board's list";
    // Props and decorations pick their model at random, so here it only has to be one of the list;
    // the exact pick is checked in a test of its own.
    if (row.kind == 3) {
      EXPECT_NE(std::find(std::begin(kPropModels), std::end(kPropModels), MadeFrom(p.model)), std::end(kPropModels));
    } else if (row.kind == 11) {
      EXPECT_NE(std::find(std::begin(kDecorationModels), std::end(kDecorationModels), MadeFrom(p.model)),
                std::end(kDecorationModels));
    } else {
      EXPECT_EQ(MadeFrom(p.model), board_constants::PieceDefinitionHashes()[row.kind]) << row.kind;
    }
    if (row.table == piece_class::Beam()) {
      const BeamPiece& b = BeamPiece::At(piece);
      EXPECT_EQ(b.field, field_) << row.kind;
      // Kinds 0 and 8 agree in class, kind word and variant; the segment count, 20 against 80,
      // tells them apart.
      EXPECT_EQ(b.variant, row.kind == 1 ? 1u : row.kind == 12 ? 3u : 0u) << row.kind;
      EXPECT_EQ(b.segmentCount, row.kind == 8 ? 80u : 20u) << row.kind;
    }
  }
  EXPECT_EQ(Board::CreatePiece(board_, 20, 0, 0), 0u);
}

// The column comes before the row, each padded to two digits. Props and decorations carry one
// fixed name whatever their cell.
TEST_F(BoardAssemblyTest, ModelsAreNamedAfterTheirKindAndCell) {
  // The name is checked through the model's nameHash, so the expected text is placed in guest
  // memory and hashed as well.
  const auto hash = [this](const char* text) {
    return HashNameLookup2(image_.Text(text), static_cast<u32>(std::strlen(text)), kNameSeed);
  };
  struct Row {
    u32 kind;
    u32 column;
    u32 row;
    const char* name;
  };
  const Row rows[] = {{9, 7, 12, "gate_07_12"},    {17, 19, 0, "control_19_00"}, {8, 3, 4, "beam_03_04"},
                      {14, 1, 2, "switch_01_02"},  {10, 0, 9, "timed_00_09"},    {3, 5, 5, "board_ornament"},
                      {11, 5, 5, "board_ornament"}};
  for (const Row& row : rows) {
    const u32 piece = Board::CreatePiece(board_, row.kind, row.column, row.row);
    ASSERT_NE(piece, 0u) << row.kind;
    EXPECT_EQ(ModelObject::At(BoardPiece::At(piece).model).nameHash, hash(row.name)) << row.name;
  }
}

// A prop takes two numbers from the generator, the model first and the start value second; a
// decoration takes one.
TEST_F(BoardAssemblyTest, DecorationsDrawTheirModelAndStartFromTheGenerator) {
  // This scale brings a draw into 0 to 1, so the start lies between 0.25 and 2.25. A factor other
  // than 1 and a base other than 0 make a dropped step show up.
  board_constants::PropStartScale() = 1.0f / 4294967296.0f;
  board_constants::PropStartFactor() = 2.0f;
  board_constants::PropStartBase() = 0.25f;
  orv::testing::InstanceGroupDouble player(InstanceGroupClassTable());
  RandomSeed(kRandomDefaultSeed);
  // 5489 is the default seed of std::mt19937; both generators must start level for the predictions
  // to hold.
  std::mt19937 reference(5489);
  const u32 prop = Board::CreatePiece(board_, 3, 0, 0);
  // The two reference draws stand in separate statements because their order must be that of the
  // factory.
  const u32 pick = static_cast<u32>(reference()) & 0xFFFF;
  // Computed with fmaf like the factory's value, as the comparison is on printed text and a
  // last-bit difference could fail it.
  const f32 start = std::fmaf(static_cast<f32>(static_cast<u32>(reference())) * (1.0f / 4294967296.0f), 2.0f, 0.25f);
  EXPECT_EQ(MadeFrom(BoardPiece::At(prop).model), kPropModels[pick % 7]);
  ASSERT_EQ(Plays().size(), 1u);
  EXPECT_EQ(Plays()[0], fmt::format("InstanceGroup::Play F7050A5B {} 0 7FFFFFFF 0", start));
  ClearCalls();
  const u32 decoration = Board::CreatePiece(board_, 11, 0, 0);
  EXPECT_EQ(MadeFrom(BoardPiece::At(decoration).model), kDecorationModels[(reference() & 0xFFFF) % 2]);
  EXPECT_EQ(Plays(), std::vector<std::string>{"InstanceGroup::Play F7050A5B 0 0 7FFFFFFF 0"});
  // One more number from each side must agree; an extra or missing draw would have put the
  // generators out of step.
  EXPECT_EQ(RandomNext(), static_cast<u32>(reference())) << "the decoration draws once";
}

// Only the gate and the latch switches start an animation on creation; for the other kinds the
// expected list stays empty.
TEST_F(BoardAssemblyTest, EachKindStartsItsAnimation) {
  orv::testing::InstanceGroupDouble player(InstanceGroupClassTable());
  for (u32 kind = 0; kind < PieceKind::kFactoryKindCount; ++kind) {
    if (kind == 3 || kind == 11) {
      continue;  // the decorations' plays are checked with their draws
    }
    ClearCalls();
    ASSERT_NE(Board::CreatePiece(board_, kind, 0, 0), 0u) << kind;
    std::vector<std::string> expected;
    // The gate's repeat word is 0 where the looping latch switches have 7FFFFFFF, and they start
    // at 1 instead of 0.
    if (kind == 9) {
      expected = {"InstanceGroup::Play F7050A5B 0 0 00000000 0"};
    } else if (kind >= 13 && kind <= 15) {
      expected = {"InstanceGroup::Play 54840A5A 1 0 7FFFFFFF 0"};
    }
    EXPECT_EQ(Plays(), expected) << kind;
  }
}

// The list has an address but two zero words, so lookups find nothing. Kinds 3 and 11 take the
// random branch of the factory and 2 and 9 the named one; both must answer a piece whose model is
// 0.
TEST_F(BoardAssemblyTest, AFactoryWithoutModelsStillAnswersThePiece) {
  Board::At(board_).definitions = AllocateMemory(8);
  Store<u32>(Board::At(board_).definitions, 0);
  Store<u32>(Board::At(board_).definitions + 4, 0);
  for (u32 kind : {2u, 3u, 9u, 11u}) {
    const u32 piece = Board::CreatePiece(board_, kind, 0, 0);
    ASSERT_NE(piece, 0u) << kind;
    EXPECT_EQ(BoardPiece::At(piece).model, 0u) << kind;
  }
  EXPECT_EQ(Board::At(board_).models.models, 0u);
}

// Pieces with a recording class table are pushed straight into the array, so neither the factory
// nor the grid plays a part.
TEST_F(BoardAssemblyTest, DrawsRunOverThePiecesInOrderThenTheBoardsModels) {
  orv::testing::RecordingClass recording(image_);
  std::vector<u32> pieces;
  for (u32 i = 0; i < 3; ++i) {
    const u32 piece = image_.Object(recording.table(), BoardPiece::kSize);
    PushPiece(piece);
    pieces.push_back(piece);
  }
  struct Row {
    void (*draw)(u32);
    u32 slot;
    const char* lists;
  };
  const Row rows[] = {{&Board::Draw, piece_slot::kDraw, "ObjectLists::DrawAll"},
                      {&Board::DrawSimple, piece_slot::kDrawSimple, "ObjectLists::DrawAllSimple"}};
  for (const Row& row : rows) {
    // Both records are emptied, so the second draw is not judged by the calls of the first.
    recording.Clear();
    ClearCalls();
    row.draw(board_);
    std::vector<u32> drawn;
    for (const orv::testing::RecordedCall& c : recording.calls()) {
      EXPECT_EQ(c.slot, row.slot);
      drawn.push_back(c.object);
    }
    // Compares objects in call order, so a skipped, repeated or reordered piece fails.
    EXPECT_EQ(drawn, pieces) << row.lists;
    EXPECT_EQ(Only({row.lists}), std::vector<std::string>{row.lists});
  }
}

}  // namespace
