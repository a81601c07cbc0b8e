/*
 * Runs Board::ActivateCell on a board whose game object has known counters, tuning floats and a
 * camera, all reached by raw offsets. The tests cover both modes: mode 0 with counted pieces and
 * gates, the other mode with gates and with a piece that is not counted. They check the piece list
 * or the cell afterwards, together with the counters and floats written on the way.
 */
#include <gtest/gtest.h>

#include <vector>

#include "port/game/world/board/board_assembly_test_support.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "testing/instance_group_double.h"
#include "testing/recording_class.h"

namespace {

using board_test::BoardAssemblyTest;

// The board's game object with its tallies, tuning floats and camera.
class ActivateCellTest : public BoardAssemblyTest {
 protected:
  void SetUp() override {
    BoardAssemblyTest::SetUp();
    Board::At(board_).gameObject = owner_;
    camera_ = AllocateMemory(368);
    Store<u32>(owner_ + 1004, camera_);
    // Three different values, so that a mix-up between the A, B and C offsets shows.
    board_constants::ActivationTuningA() = 1.25f;
    board_constants::ActivationTuningB() = 2.5f;
    board_constants::ActivationTuningC() = 3.75f;
  }
  // Limit and count of a player's counter for a tallied kind.
  u32 Counter(u32 player, u32 kind) const { return owner_ + (player == 0 ? 2932 : 3028) + (kind == 7 ? 32 : 64); }
  void SetCounter(u32 player, u32 kind, s32 limit, s32 count) {
    Store<s32>(Counter(player, kind) + 16, limit);
    Store<s32>(Counter(player, kind) + 20, count);
  }
  s32 Count(u32 player, u32 kind) const { return Load<s32>(Counter(player, kind) + 20); }

  u32 camera_ = 0;
};

TEST_F(ActivateCellTest, TalliedPiecesAreCountedForTheirPlayerAndTakenOff) {
  struct Row {
    const char* name;
    u32 kind;
    s32 owner;
    s32 limit, count;
    bool game_object;
    s32 expected_count;
  };
  const Row rows[] = {
      {"controller of player 0", 7, 0, 5, 2, true, 3},
      {"controller of player 1", 17, 0x101, 5, 0, true, 1},  // the low byte is the player
      {"turning piece at its limit", 2, 1, 4, 4, true, 4},
      {"turning piece of player 0", 16, 0, 1, 0, true, 1},
      {"no owner", 7, -1, 5, 2, true, 2},
      {"owner byte 2", 18, 2, 5, 2, true, 2},
      {"no game object", 7, 0, 5, 2, false, 2},
  };
  for (const Row& row : rows) {
    // Put back for each row, since the row without a game object clears it.
    Board::At(board_).gameObject = owner_;
    const u32 piece = Board::PlacePiece(board_, row.kind, 4, 5, owner_);
    ASSERT_NE(piece, 0u) << row.name;
    BoardPiece::At(piece).owner = row.owner;
    const u32 player = static_cast<u32>(row.owner) & 0xFF;
    // Read back from the placed piece, because the number used to place it (17 or 16, for
    // instance) need not be the kind word that selects the counter.
    const u32 kind_word = BoardPiece::At(piece).kind;
    if (player < 2) {
      SetCounter(player, kind_word, row.limit, row.count);
    }
    if (!row.game_object) {
      Board::At(board_).gameObject = 0;
    }
    Board::ActivateCell(board_, 4, 5, 0, 1.0f);
    EXPECT_EQ(Board::GetPieceAt(board_, 4, 5), 0u) << row.name << ": taken off";
    EXPECT_TRUE(Pieces().empty()) << row.name;
    // Owners outside 0 and 1 have no counter to compare, so for those rows the test proves only
    // that the piece is still taken off.
    if (player < 2) {
      EXPECT_EQ(Count(player, kind_word), row.expected_count) << row.name;
    }
  }
}

TEST_F(ActivateCellTest, CellsOutsideTheGridOrEmptyAndUntalliedKindsAreLeftAlone) {
  // A piece stands at (0, 0) so that an index of 20 wrongly turned into 0 would take it off and be
  // noticed.
  const u32 corner = Board::PlacePiece(board_, 7, 0, 0, owner_);
  const u32 prop = Board::PlacePiece(board_, 3, 2, 2, owner_);
  struct Row {
    u32 column, row, mode;
  };
  // The first three lie outside the grid, (9, 9) is empty in either mode, and (2, 2) holds the
  // prop, which mode 0 leaves standing.
  const Row rows[] = {{20, 0, 0}, {0, 20, 1}, {255, 0, 1}, {9, 9, 0}, {9, 9, 1}, {2, 2, 0}};
  for (const Row& row : rows) {
    Board::ActivateCell(board_, row.column, row.row, row.mode, 1.0f);
    EXPECT_EQ(Pieces(), (std::vector<u32>{corner, prop})) << row.column << "," << row.row << " mode " << row.mode;
  }
  Board::ActivateCell(board_, 2, 2, 1, 1.0f);
  EXPECT_EQ(Pieces(), std::vector<u32>{corner}) << "the second mode takes any other piece off";
}

TEST_F(ActivateCellTest, AGateOpensByTheAmountAndIsNeverTakenOff) {
  orv::testing::InstanceGroupDouble player(InstanceGroupClassTable());
  const u32 gate = Board::PlacePiece(board_, 9, 3, 3, owner_);
  ASSERT_NE(gate, 0u);
  Board::ActivateCell(board_, 3, 3, 0, 0.5f);
  EXPECT_EQ(GatePiece::At(gate).requested, 1);
  // The gate is still on the board after the request, since mode 0 returns for a gate before it
  // reaches the removal.
  EXPECT_EQ(Pieces(), std::vector<u32>{gate});
}

TEST_F(ActivateCellTest, AGateInTheSecondModeFinishesAndHandsOutTheTuning) {
  orv::testing::RecordingClass recording(image_);
  const u32 gate = image_.Object(recording.table(), GatePiece::kSize);
  // Set by hand because ActivateCell picks its path by the kind word. The recording table only
  // notes which virtual slot is called, so no real gate code runs.
  BoardPiece::At(gate).kind = PieceKind::kGate;
  struct Row {
    const char* name;
    bool game_object;
    bool camera;
  };
  const Row rows[] = {{"owner and camera", true, true}, {"no camera", true, false}, {"no owner", false, false}};
  for (const Row& row : rows) {
    // Filled with -1 before each row, so values left by the row before cannot pass for new ones.
    for (u32 offset : {3156u, 3160u, 3164u}) {
      Store<f32>(owner_ + offset, -1.0f);
    }
    for (u32 offset : {336u, 340u, 344u}) {
      Store<f32>(camera_ + offset, -1.0f);
    }
    Board::At(board_).gameObject = row.game_object ? owner_ : 0;
    Store<u32>(owner_ + 1004, row.camera ? camera_ : 0);
    // Placed straight into the cell, since the recording object is not made by PlacePiece.
    Board::At(board_).cell(6, 7) = gate;
    recording.Clear();
    Board::ActivateCell(board_, 6, 7, 1, 9.0f);
    // The gate is activated exactly once in each row, even when there is no game object to receive
    // the tuning.
    EXPECT_EQ(recording.Slots(), std::vector<u32>{piece_slot::kActivate}) << row.name;
    EXPECT_EQ(Board::At(board_).cell(6, 7), gate) << row.name;
    const f32 owner_c = row.game_object ? 3.75f : -1.0f;
    const f32 owner_a = row.game_object ? 1.25f : -1.0f;
    const f32 owner_b = row.game_object ? 2.5f : -1.0f;
    EXPECT_EQ(Load<f32>(owner_ + 3156), owner_c) << row.name;
    EXPECT_EQ(Load<f32>(owner_ + 3160), owner_a) << row.name;
    EXPECT_EQ(Load<f32>(owner_ + 3164), owner_b) << row.name;
    // The camera is found through the game object, so it gets its values only when both are
    // present.
    const bool camera = row.game_object && row.camera;
    EXPECT_EQ(Load<f32>(camera_ + 336), camera ? 3.75f : -1.0f) << row.name;
    EXPECT_EQ(Load<f32>(camera_ + 340), camera ? 1.25f : -1.0f) << row.name;
    EXPECT_EQ(Load<f32>(camera_ + 344), camera ? 2.5f : -1.0f) << row.name;
  }
}

}  // namespace
