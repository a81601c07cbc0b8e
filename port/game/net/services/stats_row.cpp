/*
 * Decodes statistics replies into StatsRow values and finds the view spec for a reader, table and
 * spec index. A reply has to pass StatsReply::Check first, because the accessors and
 * CopyFromPlatformRow follow its counts and pointers without testing them against the buffer.
 * Select works on a single array of words in which a reader's tables start at its enum value.
 */
#include "port/game/net/services/stats_row.h"

#include <array>

#include "kit/host/logging.h"

namespace {

// Platform row: u64 user id, u32 rank, 4 padding, i64 rating, char[16]
// name, u32 column count, pointer to the first column.
constexpr u32 kRowRank = 8;
constexpr u32 kRowRating = 16;
constexpr u32 kRowName = 24;
constexpr u32 kRowColumnCount = 40;
constexpr u32 kRowColumns = 44;
constexpr u32 kRowBytes = 48;
// Column: u16 id, 6 padding, u8 type, 7 padding, 8-byte value.
constexpr u32 kColumnType = 8;
constexpr u32 kColumnValue = 16;
constexpr u32 kColumnBytes = 24;
constexpr u8 kNoValue = 0xFF;
constexpr u32 kViewBytes = 16;
constexpr u32 kHeaderBytes = 8;
constexpr u32 kLastCopiedView = 0xFFFF0000;
constexpr u8 kColumn1Absent = 4;

constexpr u32 kTableWords = static_cast<u32>(stats_view_table::Reader::kFriends) + stats_view_table::kFriendsTables;

// The specs' contents are image data this port does not hold:
// every table selects columns 1 and 2 of the view of its spec index.
using SpecArray = std::array<StatsReadSpec, stats_view_table::kSpecsPerTable>;
const SpecArray kPlaceholderSpecs = [] {
  SpecArray specs{};
  for (u32 i = 0; i < specs.size(); ++i) {
    specs[i].viewId = i;
    specs[i].columnCount = 2;
    specs[i].columnIds[0] = 1;
    specs[i].columnIds[1] = 2;
  }
  return specs;
}();
GuestGlobal<SpecArray> g_placeholder_specs("StatsViewTable placeholder specs", kPlaceholderSpecs);

using TableWords = std::array<be<u32>, kTableWords>;
// Globals of one source file are initialised in order of definition, so g_placeholder_specs has to
// stand above this use of its address. Every word points at the same specs.
const TableWords kTableWordsInitial = [] {
  TableWords words{};
  for (be<u32>& w : words) w = g_placeholder_specs.address();
  return words;
}();
GuestGlobal<TableWords> g_table_words("StatsViewTable words", kTableWordsInitial);

}  // namespace

void StatsRow::ApplyColumn(StatsRow& row, u32 column) {
  if (Load<u8>(column + kColumnType) == kNoValue) {
    return;
  }
  const u16 id = Load<u16>(column);
  if (id == 1) {
    // Only the low byte of the 32-bit value is kept: 0x102 becomes 2.
    row.column1 = static_cast<u8>(Load<u32>(column + kColumnValue));
  } else if (id == 2) {
    tol::memory::Read(row.column2, column + kColumnValue, sizeof(row.column2));
  }
}

// Leaves the row's stamp and flags as they were; AssignFromView clears its flag bit itself.
void StatsRow::CopyFromPlatformRow(StatsRow& row, u32 platform_row) {
  row.rank = Load<u32>(platform_row + kRowRank);
  row.rating = Load<s64>(platform_row + kRowRating);
  char name[sizeof(row.name)];
  tol::memory::Read(name, platform_row + kRowName, sizeof(name));
  // A bounded copy: the bytes after the first NUL become NUL.
  bool ended = false;
  for (u32 i = 0; i < sizeof(name); ++i) {
    ended = ended || name[i] == 0;
    row.name[i] = ended ? 0 : name[i];
  }
  row.name[sizeof(row.name) - 1] = 0;
  tol::memory::Read(row.userId, platform_row, sizeof(row.userId));
  // Set before the columns are applied, so it stays when column 1 is missing or carries no value.
  row.column1 = kColumn1Absent;
  const u32 columns = Load<u32>(platform_row + kRowColumnCount);
  const u32 first = Load<u32>(platform_row + kRowColumns);
  for (u32 c = 0; c < columns; ++c) ApplyColumn(row, first + c * kColumnBytes);
}

// Ids above 0xFFFF0000 leave the row untouched. For the others a rank already in the row wins: 7
// against a platform rank of 12 stays 7, while 0 becomes 12.
void StatsRow::AssignFromView(StatsRow& row, u32 view_id, u32 platform_row) {
  if (view_id > kLastCopiedView) {
    return;
  }
  const u32 rank = row.rank;
  CopyFromPlatformRow(row, platform_row);
  row.flags &= static_cast<u8>(~kFlagBit);
  if (rank != 0) {
    row.rank = rank;
  }
}

u32 stats_view_table::Words() { return g_table_words.address(); }

u32 stats_view_table::Select(Reader reader, u32 table, u32 spec) {
  const u32 tables = reader == Reader::kPage      ? kPageTables
                     : reader == Reader::kPlayers ? kPlayersTables
                                                  : kFriendsTables;
  // Without the table limit an index could run on into another reader's words.
  if (table >= tables || spec >= kSpecsPerTable) {
    return 0;
  }
  const u32 specs = Load<u32>(Words() + 4 * (static_cast<u32>(reader) + table));
  return specs != 0 ? specs + spec * sizeof(StatsReadSpec) : 0u;
}

// The sums are 64-bit, so a start of 0xFFFFFFF0 with 0x20 bytes ends at 0x100000010 instead of
// wrapping to 0x10. A range may end exactly at the buffer's end.
bool StatsReply::Inside(u64 at, u64 bytes) const { return at >= buffer_ && at + bytes <= u64{buffer_} + size_; }

u32 StatsReply::View(u32 v) const { return Load<u32>(buffer_ + 4) + v * kViewBytes; }

// Works from the outside in, since a count or pointer may be read only once the block holding it
// is known to lie in the buffer. A count of 0 passes whatever its pointer holds.
bool StatsReply::Check(const char* reader) const {
  const char* fault = nullptr;
  if (!Inside(buffer_, kHeaderBytes)) {
    fault = "no header";
  } else if (const u32 views = ViewCount(); views != 0 && !Inside(Load<u32>(buffer_ + 4), u64{views} * kViewBytes)) {
    fault = "views outside the buffer";
  } else {
    for (u32 v = 0; v < views && fault == nullptr; ++v) {
      const u32 rows = RowsReturned(v);
      const u32 first = Load<u32>(View(v) + 12);
      // In 32 bits, 0x10000000 rows of 48 bytes would multiply to 0; the u64 product keeps
      // 0x300000000.
      if (rows != 0 && !Inside(first, u64{rows} * kRowBytes)) {
        fault = "rows outside the buffer";
        break;
      }
      for (u32 i = 0; i < rows; ++i) {
        const u32 row = first + i * kRowBytes;
        const u32 columns = Load<u32>(row + kRowColumnCount);
        if (columns != 0 && !Inside(Load<u32>(row + kRowColumns), u64{columns} * kColumnBytes)) {
          fault = "columns outside the buffer";
          // Leaves the row loop only; the outer loop then stops on its own test of fault.
          break;
        }
      }
    }
  }
  if (fault != nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "{}: statistics reply refused ({})", reader, fault);
    return false;
  }
  return true;
}

u32 StatsReply::ViewCount() const { return Load<u32>(buffer_); }
u32 StatsReply::ViewId(u32 v) const { return Load<u32>(View(v)); }
u32 StatsReply::ViewTotal(u32 v) const { return Load<u32>(View(v) + 4); }
u32 StatsReply::RowsReturned(u32 v) const { return Load<u32>(View(v) + 8); }
// With two rows returned, i = 1 gives the first row's address plus 48 and i = 2 gives 0, which
// ProcessResults takes as no row.
u32 StatsReply::Row(u32 v, u32 i) const { return i < RowsReturned(v) ? Load<u32>(View(v) + 12) + i * kRowBytes : 0u; }
