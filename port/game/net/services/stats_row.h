#pragma once

// The one leaderboard row layout: the statistics readers fill it, the row
// cache keeps copies of it, the score submission builds it for writing and
// the service set hands its fields to the scripts. 80 bytes wherever rows
// are kept in arrays.
//
// The leaderboard code names the same places differently:
//   its `value` (the number that orders the board) is `rating`,
//   its `rating` (a second number written with the row) is `column2`,
//   its `tag` is `column1`, and its `rowFlags` is `flags`.

#include <cstring>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct StatsRow {
  be<u32> rank;    // +0: 1-based; 0 when the player has no entry, and in rows the game builds
  u8 padding4[4];  // +4
  be<s64> rating;  // +8: orders the leaderboard
  be<u64> stamp;   // +16: time of the last write (100 ns since 1601); 0 in a row the service does not hold
  char name[16];   // +24: NUL-terminated within the 16 bytes
  u8 userId[8];    // +40
  u8 column2[8];   // +48: the column's 8 bytes as the platform gives them
  u8 column1;      // +56
  u8 flags;        // +57: bit 7 read by the scripts
  u8 rest[22];     // +58

  static constexpr u8 kFlagBit = 0x80;

  // column2 read and written as the double the leaderboard code keeps there.
  f64 Column2AsDouble() const {
    be<f64> v;
    std::memcpy(&v, column2, sizeof(column2));
    return v.value();
  }
  void SetColumn2AsDouble(f64 d) {
    const be<f64> v = d;
    std::memcpy(column2, &v, sizeof(column2));
  }

  // Rank, rating, name (at most 15 characters), user id and column 1 (4
  // when the row lacks it) from one platform row of a checked reply, then
  // its columns; stamp, flags and an absent column 2 stay.
  static void CopyFromPlatformRow(StatsRow& row, u32 platform_row);
  // Column 1's low byte or column 2's 8 bytes; a column without a value
  // (type 0xFF) or of another id is ignored.
  static void ApplyColumn(StatsRow& row, u32 column);
  // The readers' guarded copy: nothing for a view id above 0xFFFF0000; a
  // row that holds a rank keeps it; bit 7 of flags cleared.
  static void AssignFromView(StatsRow& row, u32 view_id, u32 platform_row);
};
static_assert(sizeof(StatsRow) == 80);
static_assert(offsetof(StatsRow, rating) == 8 && offsetof(StatsRow, stamp) == 16);
static_assert(offsetof(StatsRow, name) == 24 && offsetof(StatsRow, userId) == 40);
static_assert(offsetof(StatsRow, column2) == 48 && offsetof(StatsRow, column1) == 56);
static_assert(offsetof(StatsRow, flags) == 57);
static_assert(std::is_trivially_copyable_v<StatsRow>);

using LeaderboardRow = StatsRow;

// A read spec, handed unchanged to the platform: the view, then
// the columns it selects.
struct StatsReadSpec {
  static constexpr u32 kMaxColumns = 64;
  be<u32> viewId;                  // +0
  be<u32> columnCount;             // +4
  be<u16> columnIds[kMaxColumns];  // +8
};
static_assert(sizeof(StatsReadSpec) == 136);
static_assert(std::is_trivially_copyable_v<StatsReadSpec>);

// The three readers' tables of specs: each an array of pointers
// by table index, each to an array of specs by spec index. In
// the game data they are consecutive words.
namespace stats_view_table {
enum class Reader : u32 { kPage = 0, kPlayers = 2, kFriends = 5 };
// Table indices each reader's table holds.
inline constexpr u32 kPageTables = 2;
inline constexpr u32 kPlayersTables = 3;
inline constexpr u32 kFriendsTables = 1;
// Specs each table holds (one per view number).
inline constexpr u32 kSpecsPerTable = 52;
// The address of the first word of the three tables.
u32 Words();
// The read record at [table][spec] of the reader's table, or 0 when an
// index lies outside it.
u32 Select(Reader reader, u32 table, u32 spec);
}  // namespace stats_view_table

// A statistics reply laid in a reader's buffer. The platform wrote it, so
// it is checked whole before anything is taken: the header, every view,
// every row and every column must lie inside the buffer.
class StatsReply {
 public:
  StatsReply(u32 buffer, u32 size) : buffer_(buffer), size_(size) {}
  // True when the reply lies inside the buffer; otherwise false and a log
  // line naming the reader.
  bool Check(const char* reader) const;
  u32 ViewCount() const;
  u32 ViewId(u32 v) const;
  u32 ViewTotal(u32 v) const;
  u32 RowsReturned(u32 v) const;
  // The platform row i of view v, or 0 past the rows returned.
  u32 Row(u32 v, u32 i) const;

 private:
  bool Inside(u64 at, u64 bytes) const;
  u32 View(u32 v) const;
  u32 buffer_;
  u32 size_;
};

// The platform row's user id (8 bytes at its start).
inline u32 PlatformRowUserId(u32 platform_row) { return platform_row; }
