#pragma once

// The board's cell lists: the game mode's board is a staggered grid of
// rows of alternating width; its cell bytes sort the categorised cells into
// four lists of {cell index, y, x} entries, one per category. The game mode
// builds the record when a board is set and clears it on teardown; its
// owner marks it dirty to have the lists rebuilt.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Layout constants of the image: row spacing and origin, the x offsets of
// even and odd rows, the category of each low two bits of a cell byte, and
// the switch that lists uncategorised cells in list 0.
inline constexpr u32 kBoardRowSpacing = 0x820E3A84;
inline constexpr u32 kBoardRowOrigin = 0x820E3AA4;
inline constexpr u32 kBoardEvenRowOffset = 0x8252C92C;
inline constexpr u32 kBoardOddRowOffset = 0x820BF7A4;
inline constexpr u32 kBoardCategoryTable = 0x820BB97C;
inline constexpr u32 kBoardListUncategorised = 0x8252B01E;

inline constexpr u32 kBoardListCount = 4;

// The board fields the lists are built from.
namespace board_field {
inline constexpr u32 kRows = 0;
inline constexpr u32 kOddRowCells = 4;
inline constexpr u32 kEvenRowCells = 8;
inline constexpr u32 kCellCount = 16;
inline constexpr u32 kFlag = 96;
inline constexpr u32 kCellBytes = 300;
}  // namespace board_field

struct BoardCellEntry {
  be<u32> cell;  // +0: counted row after row from 0
  be<f32> y;     // +4
  be<f32> x;     // +8
};
static_assert(sizeof(BoardCellEntry) == 12);

struct SlotRecord {
  be<u32> board;                    // +0: 0 when none
  be<u32> buffer;                   // +4: four lists of n entries; list 0 starts here
  be<u32> listStarts[3];            // +8: lists 1..3
  be<u32> counts[kBoardListCount];  // +20
  be<u32> capacity;                 // +36: n, the room of each list
  u8 boardFlag;                     // +40
  u8 dirty;                         // +41: the lists must be rebuilt
  u8 padding[2];

  // guest 0x824CE330 (a second entry at 0x824CE4C8): frees the buffer and
  // zeroes every field.
  static void Clear(SlotRecord* record);
  // guest 0x824CE398: forgets the buffer without freeing it, then clears.
  static void Detach(SlotRecord* record);
  // guest 0x824CE3D0 (also called Setup): room for the board's cells, marked dirty; empty
  // without a board or memory.
  static void Build(SlotRecord* record, u32 board);
  // guest 0x824CDDC0: the lists from the board's cell bytes, when dirty.
  static void Rebuild(SlotRecord* record);
};
static_assert(sizeof(SlotRecord) == 44);
static_assert(offsetof(SlotRecord, counts) == 20 && offsetof(SlotRecord, capacity) == 36);
static_assert(offsetof(SlotRecord, boardFlag) == 40 && offsetof(SlotRecord, dirty) == 41);
static_assert(std::is_trivially_copyable_v<SlotRecord>);
