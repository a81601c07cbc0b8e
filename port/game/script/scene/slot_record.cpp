#include "port/game/script/scene/slot_record.h"

#include <cmath>
#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"

namespace {

constexpr u32 kEntriesPerCell = kBoardListCount;
// Beyond this count the buffer's size no longer fits a word.
constexpr u32 kLargestCellCount = 0x15555555 / 4;

// The 42 bytes of the record's fields; the two bytes of alignment after
// them are not the record's to write.
void Zero(SlotRecord* record) { std::memset(record, 0, offsetof(SlotRecord, dirty) + 1); }

}  // namespace

// guest 0x824CE330
void SlotRecord::Clear(SlotRecord* record) {
  if (record->buffer != 0u) {
    FreeMemoryArray(record->buffer);
  }
  Zero(record);
}
GUEST_FUNCTION(0x824CE330, SlotRecord::Clear);
GUEST_FUNCTION(0x824CE4C8, SlotRecord::Clear);

// guest 0x824CE398
void SlotRecord::Detach(SlotRecord* record) {
  record->buffer = 0;
  Clear(record);
}
GUEST_FUNCTION(0x824CE398, SlotRecord::Detach);

// guest 0x824CE3D0
void SlotRecord::Build(SlotRecord* record, u32 board) {
  Clear(record);
  if (board == 0) {
    return;
  }
  const u32 n = Load<u32>(board + board_field::kCellCount);
  record->board = board;
  record->capacity = n;
  const u32 size = n > kLargestCellCount ? 0xFFFFFFFFu : n * kEntriesPerCell * sizeof(BoardCellEntry);
  record->buffer = AllocateMemoryAlt(size);
  if (record->buffer == 0u) {
    record->board = 0;
    record->capacity = 0;
    return;
  }
  for (u32 k = 1; k < kBoardListCount; ++k) {
    record->listStarts[k - 1] = record->buffer + k * n * sizeof(BoardCellEntry);
  }
  record->dirty = 1;
  record->boardFlag = Load<u8>(board + board_field::kFlag);
}
GUEST_FUNCTION(0x824CE3D0, SlotRecord::Build);

// guest 0x824CDDC0
void SlotRecord::Rebuild(SlotRecord* record) {
  if (record->dirty == 0 || record->buffer == 0u) {
    return;
  }
  record->dirty = 0;
  const u32 board = record->board;
  const u32 n = record->capacity;
  u32 counts[kBoardListCount] = {};
  u32 write[kBoardListCount] = {record->buffer, record->listStarts[0], record->listStarts[1], record->listStarts[2]};
  const s32 rows = Load<s32>(board + board_field::kRows);
  const u32 cells = Load<u32>(board + board_field::kCellBytes);
  const f64 spacing = Load<f32>(kBoardRowSpacing);
  const f64 origin = Load<f32>(kBoardRowOrigin);
  const bool list_others = Load<u8>(kBoardListUncategorised) != 0;
  u32 index = 0;
  for (s32 r = 0; r < rows; ++r) {
    const f32 y = static_cast<f32>(std::fma(static_cast<f64>(r), spacing, origin));
    const bool even = (r & 1) == 0;
    const f64 offset = Load<f32>(even ? kBoardEvenRowOffset : kBoardOddRowOffset);
    const s32 row_cells = Load<s32>(board + (even ? board_field::kEvenRowCells : board_field::kOddRowCells));
    for (s32 c = 0; c < row_cells; ++c) {
      const u32 cell = index + static_cast<u32>(c);
      // The game trusted the row sizes to add up to the cell count; cells
      // past it are neither read nor listed, and no list takes more than n.
      if (cell >= n) {
        break;
      }
      const u8 b = Load<u8>(cells + cell);
      u32 list;
      if ((b & 0x0C) == 0x04) {
        list = Load<u8>(kBoardCategoryTable + (b & 3)) & 3;
      } else if (list_others) {
        list = 0;
      } else {
        continue;
      }
      if (counts[list] >= n) {
        continue;
      }
      BoardCellEntry& e = *Translate<BoardCellEntry>(write[list]);
      e.cell = cell;
      e.y = y;
      e.x = static_cast<f32>(static_cast<f64>(c) + offset);
      write[list] += sizeof(BoardCellEntry);
      ++counts[list];
    }
    index += static_cast<u32>(row_cells);
  }
  for (u32 k = 0; k < kBoardListCount; ++k) {
    record->counts[k] = counts[k];
  }
}
GUEST_FUNCTION(0x824CDDC0, SlotRecord::Rebuild);
