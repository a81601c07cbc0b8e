/*
 * Builds slot records from small hand-made boards and checks the four cell lists, their
 * coordinates and the ownership of the buffer. The fixture writes the spacing, offsets, category
 * table and switch that the rebuild reads from fixed addresses, so expected values follow from the
 * constants here. A record goes through Build, which allocates and marks it dirty, then Rebuild,
 * which fills the lists once; Clear frees the buffer, while Detach leaves it to the caller.
 */
#include "port/game/script/scene/slot_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// A row's y is row * 2 + 10, so row 2 lies at 14. The two x offsets differ, so an x value also
// tells whether the row was taken as even or odd.
constexpr f32 kSpacing = 2.0f;
constexpr f32 kOrigin = 10.0f;
constexpr f32 kEvenOffset = 0.5f;
constexpr f32 kOddOffset = 1.0f;

class SlotRecordTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kBoardRowSpacing, kSpacing);
    image_.FloatAt(kBoardRowOrigin, kOrigin);
    image_.FloatAt(kBoardEvenRowOffset, kEvenOffset);
    image_.FloatAt(kBoardOddRowOffset, kOddOffset);
    // Categories of the low two bits: a permutation, so each list is told apart.
    for (u32 i = 0; i < 4; ++i) image_.ByteAt(kBoardCategoryTable + i, static_cast<u8>((i + 1) & 3));
    // Off by default: cells without a category are left out unless a test sets this byte.
    image_.ByteAt(kBoardListUncategorised, 0);
    // Build begins with a Clear, which frees any nonzero buffer word, so that word has to be 0 at
    // the start.
    record_ = image_.Reserve(sizeof(SlotRecord));
  }
  // A board of `rows` rows, `even` cells in even rows and `odd` in odd ones,
  // `n` cells counted, with the given cell bytes (n of them plus slack).
  u32 Board(s32 rows, s32 odd, s32 even, u32 n, const std::vector<u8>& cells, u8 flag = 0) {
    // Just enough for the last field used, the word at offset 300.
    const u32 board = image_.Reserve(304);
    Store<s32>(board + board_field::kRows, rows);
    Store<s32>(board + board_field::kOddRowCells, odd);
    Store<s32>(board + board_field::kEvenRowCells, even);
    // Independent of the row sizes, so that a test can make the two disagree.
    Store<u32>(board + board_field::kCellCount, n);
    Store<u8>(board + board_field::kFlag, flag);
    // Without cells the address is 0, which is fine for a board that is never rebuilt or gets its
    // address stored afterwards.
    Store<u32>(board + board_field::kCellBytes, cells.empty() ? 0u : image_.Bytes(cells.data(), cells.size()));
    return board;
  }
  SlotRecord& R() { return *Translate<SlotRecord>(record_); }
  const BoardCellEntry& Entry(u32 list, u32 i) {
    // List 0 has no stored start, as it begins at the buffer, hence the shift by one for the
    // others. The index isn't checked against the list's count.
    const u32 start = list == 0 ? u32{R().buffer} : u32{R().listStarts[list - 1]};
    return *Translate<BoardCellEntry>(start + i * sizeof(BoardCellEntry));
  }
  static u32 UsedA() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }

  ImageBuilder image_;
  u32 record_ = 0;
};

TEST_F(SlotRecordTest, BuildMakesRoomForFourListsAndMarksTheRecordDirty) {
  const u32 board = Board(3, 4, 5, 14, std::vector<u8>(14, 0), 7);
  SlotRecord::Build(&R(), board);
  EXPECT_EQ(R().board, board);
  ASSERT_NE(R().buffer, 0u);
  // Each list has room for all 14 cells at 12 bytes, 168 bytes a list, as one category may take
  // the whole board.
  EXPECT_EQ(R().listStarts[0], R().buffer + 12 * 14);
  EXPECT_EQ(R().listStarts[1], R().buffer + 24 * 14);
  EXPECT_EQ(R().listStarts[2], R().buffer + 36 * 14);
  EXPECT_EQ(R().capacity, 14u);
  EXPECT_EQ(R().dirty, 1u);
  EXPECT_EQ(R().boardFlag, 7u) << "the board's flag byte is copied";
  // Build only makes room; the counts stay 0 until a rebuild.
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(R().counts[k], 0u);
}

TEST_F(SlotRecordTest, RebuildListsTheThreeRowExample) {
  // Rows of 5, 4 and 5 cells. Categorised: cell 0 (row 0), cell 5 (the first
  // of row 1), cell 13 (the last of row 2).
  std::vector<u8> cells(14, 0x00);
  cells[0] = 0x04;   // category table[0] = 1
  cells[5] = 0x05;   // table[1] = 2
  cells[13] = 0x06;  // table[2] = 3
  cells[7] = 0x07;   // table[3] = 0
  SlotRecord::Build(&R(), Board(3, 4, 5, 14, cells));
  SlotRecord::Rebuild(&R());
  EXPECT_EQ(R().dirty, 0u);
  // The table sends each of the four low-bit values to a different list, so every list gets one
  // entry and the ten zero bytes get none.
  EXPECT_EQ(R().counts[0], 1u);
  EXPECT_EQ(R().counts[1], 1u);
  EXPECT_EQ(R().counts[2], 1u);
  EXPECT_EQ(R().counts[3], 1u);
  struct Expected {
    u32 list, cell;
    f32 y, x;
  };
  for (const Expected& e :
       std::vector<Expected>{{1, 0, kOrigin, 0 + kEvenOffset},                     // row 0, column 0
                             {2, 5, 1 * kSpacing + kOrigin, 0 + kOddOffset},       // row 1 starts at cell 5
                             {0, 7, 1 * kSpacing + kOrigin, 2 + kOddOffset},       // row 1, column 2
                             {3, 13, 2 * kSpacing + kOrigin, 4 + kEvenOffset}}) {  // row 2, column 4
    EXPECT_EQ(Entry(e.list, 0).cell, e.cell) << "list " << e.list;
    // Exact comparison works because these sums have exact float values: cell 13 gives y = 14 and
    // x = 4.5.
    EXPECT_EQ(Entry(e.list, 0).y, e.y) << "cell " << e.cell;
    EXPECT_EQ(Entry(e.list, 0).x, e.x) << "cell " << e.cell;
  }
}

TEST_F(SlotRecordTest, OnlyBitsTwoAndThreeEqualToOneCategoriseACell) {
  const std::vector<u8> bytes = {0x04, 0x05, 0x06, 0x07, 0x00, 0x08, 0x0C, 0x10, 0xF4};
  const u32 n = static_cast<u32>(bytes.size());
  for (u8 uncategorised : {0, 1}) {
    image_.ByteAt(kBoardListUncategorised, uncategorised);
    // One even row holds all nine bytes, so a cell's index is also its position in `bytes`.
    SlotRecord::Build(&R(), Board(1, 0, static_cast<s32>(n), n, bytes));
    SlotRecord::Rebuild(&R());
    // 0x04..0x07 and 0xF4 (bits 2-3 = 01, low bits 0) are categorised.
    EXPECT_EQ(R().counts[1], 2u) << "0x04 and 0xF4 go to table[0]";
    EXPECT_EQ(R().counts[2], 1u);
    EXPECT_EQ(R().counts[3], 1u);
    if (uncategorised == 0) {
      EXPECT_EQ(R().counts[0], 1u) << "only 0x07 (table[3] = 0)";
    } else {
      // Cells 3, 4, 5, 6 and 7 in board order, so entry 0 is the categorised 0x07 and the
      // uncategorised ones start at entry 1.
      EXPECT_EQ(R().counts[0], 5u) << "0x07 and the four uncategorised bytes";
      EXPECT_EQ(Entry(0, 1).cell, 4u);
      EXPECT_EQ(Entry(0, 4).cell, 7u);
    }
    SlotRecord::Clear(&R());
  }
}

TEST_F(SlotRecordTest, CleanOrBufferlessRecordsAreLeftAlone) {
  std::vector<u8> cells(5, 0x04);
  SlotRecord::Build(&R(), Board(1, 0, 5, 5, cells));
  SlotRecord::Rebuild(&R());
  ASSERT_EQ(R().counts[1], 5u);
  // Changes cell 0 behind the record's back: a rebuild would move it from list 1 to list 2, giving
  // counts of 4 and 1.
  Store<u8>(Load<u32>(R().board + board_field::kCellBytes), 0x05);
  SlotRecord::Rebuild(&R());
  EXPECT_EQ(R().counts[1], 5u) << "a clean record is not rebuilt";
  EXPECT_EQ(R().counts[2], 0u);

  SlotRecord::Build(&R(), 0);
  for (u32 offset = 0; offset < 42; ++offset) EXPECT_EQ(Load<u8>(record_ + offset), 0u) << "board 0: byte " << offset;
  // Build left the flag at 0, so it is set by hand to get past the first half of the rebuild's
  // test and reach the buffer half.
  R().dirty = 1;
  SlotRecord::Rebuild(&R());
  // The rebuild returns before it resets the flag.
  EXPECT_EQ(R().dirty, 1u) << "no buffer, no rebuild";
}

TEST_F(SlotRecordTest, RowsBeyondTheCellCountNeitherOverflowNorReadPastIt) {
  // Rows claiming 3 x 8 cells of a board of 6: only the first 6 bytes are
  // there, with no-access memory after them, and every list keeps to 6.
  std::vector<u8> cells(6, 0x04);
  const orv::testing::GuardedInput guarded(cells, 1);
  // The address is stored separately so that the board points at the guarded bytes themselves and
  // not at a copy in the image.
  const u32 board = Board(3, 8, 8, 6, {});
  Store<u32>(board + board_field::kCellBytes, guarded.address());
  SlotRecord::Build(&R(), board);
  SlotRecord::Rebuild(&R());
  // Row 0 stops at cell 6, and rows 1 and 2 start at cells 8 and 16, already past the count.
  EXPECT_EQ(R().counts[1], 6u);
  EXPECT_EQ(R().counts[0] + R().counts[2] + R().counts[3], 0u);
  // Negative row sizes list nothing.
  SlotRecord::Build(&R(), Board(2, -3, -3, 6, cells));
  SlotRecord::Rebuild(&R());
  // The bytes would all go to list 1, so a 0 here shows that the column loop never ran.
  EXPECT_EQ(R().counts[1], 0u);
}

TEST_F(SlotRecordTest, FailedAllocationLeavesAnEmptyRecord) {
  // 0x06000000 is above the largest count, 0x05555555, so Build asks for 0xFFFFFFFF bytes. Cut to
  // a word, the true size would be 0x20000000, far too small for the lists.
  SlotRecord::Build(&R(), Board(1, 0, 1, 0x06000000, {}));
  EXPECT_EQ(R().buffer, 0u);
  EXPECT_EQ(R().board, 0u);
  EXPECT_EQ(R().capacity, 0u);
  // Build returns before marking the record, so a later rebuild does nothing.
  EXPECT_EQ(R().dirty, 0u);
}

TEST_F(SlotRecordTest, ClearFreesAndDetachHandsTheBufferOver) {
  const u32 before = UsedA();
  SlotRecord::Build(&R(), Board(1, 0, 4, 4, std::vector<u8>(4, 0)));
  EXPECT_GT(UsedA(), before);
  SlotRecord::Clear(&R());
  EXPECT_EQ(UsedA(), before);
  for (u32 offset = 0; offset < 42; ++offset) EXPECT_EQ(Load<u8>(record_ + offset), 0u);

  SlotRecord::Build(&R(), Board(1, 0, 4, 4, std::vector<u8>(4, 0)));
  // Read before the detach, which zeroes the only copy of the address in the record.
  const u32 buffer = R().buffer;
  SlotRecord::Detach(&R());
  EXPECT_EQ(R().buffer, 0u);
  EXPECT_EQ(R().board, 0u);
  EXPECT_GT(UsedA(), before) << "the detached buffer is not freed";
  // After a detach the buffer belongs to the caller, who has to free it.
  FreeMemoryArray(buffer);
  EXPECT_EQ(UsedA(), before);
}

}  // namespace
