#pragma once

// The platform's statistics services as the game's online code
// calls them: asynchronous requests in a guest request record whose first
// word reads 997 while pending. This machine has no online service: a
// request ends within its start, refused (1245), unless a test scripts the
// service: requests then finish at a chosen poll with a chosen status.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"
#include "platform/online/platform_requests.h"

// One statistics write as the service received it.
struct StatisticsWrite {
  tol::u32 pad;
  // The 24-byte row records as given: {u32, view code, value, u8 tag, f64}.
  std::vector<tol::u8> records;
};

// Starts writing `count` row records of the pad's user (the user must be
// signed in online). Answers 997 while the request runs, or the status it
// ended with at once.
tol::u32 PlatformWriteStatistics(tol::u32 pad, tol::u32 records, tol::u32 count, tol::u32 request);
// One poll of a started request: 997 while it runs, then its final status,
// which the record keeps. A record that is not running answers its word.
tol::u32 PlatformPollRequest(tol::u32 request);

// Leaderboard rows as the service holds them: 80 bytes each, the 8-byte
// user id at +40, kept per view number and user.
inline constexpr tol::u32 kStatsRowBytes = 80;
inline constexpr tol::u32 kStatsRowUserIdOffset = 40;

// Starts reading the rows of `count` users (8-byte ids at `user_ids`) of
// the view for the pad's user; once it finishes successfully, row j at
// `rows` + 80 j is the row the service holds for user j, or zeros with the
// user's id (stamp 0) for a user it does not hold. Answers as a write does.
tol::u32 PlatformReadStatisticsRows(tol::u32 pad, tol::u32 view, tol::u32 count, tol::u32 user_ids, tol::u32 rows,
                                    tol::u32 request);
// For tests: the row the service holds for the user of the 80 bytes.
void PlatformSetStatisticsRow(tol::u32 view, const std::array<tol::u8, kStatsRowBytes>& row);
// The row the service holds for the view and user id, if any.
std::optional<std::array<tol::u8, kStatsRowBytes>> PlatformStatisticsRow(tol::u32 view, tol::u64 user_id);

// Starts a download of data about one user for the pad's user; it writes
// nothing here (the service holds no user data) and finishes as a write
// does. Answers as a write does.
tol::u32 PlatformStartUserDownload(tol::u32 pad, tol::u32 request);

// For tests: requests started from now finish at their `polls`-th poll
// (0: within the start) with `status` (0 success).
void PlatformScriptOnlineService(tol::u32 polls, tol::u32 status);
// The statistics writes the service accepted, oldest first.
std::vector<StatisticsWrite> PlatformStatisticsWrites();

// The statistics service proper: a store of leaderboard entries per view,
// read by user ids and enumerated by rank or around a user. Replies are
// laid in the caller's buffer in the platform's layout, with guest
// pointers into that buffer:
//   header 8:  u32 view count, pointer to the first view
//   view 16:   u32 view id, u32 total rows, u32 rows returned, pointer to the first row
//   row 48:    u64 user id, u32 rank, 4 padding, i64 rating, char[16] name,
//              u32 column count, pointer to the first column
//   column 24: u16 id, 6 padding, u8 type (0xFF none), 7 padding, 8-byte value
// A read spec is 136 bytes: u32 view id, u32 column count, then up
// to 64 u16 column ids. Column 1 is a 32-bit value (type 1), column 2 the
// entry's 8 bytes (type 3); any other id has no value.
namespace stats_reply {
inline constexpr tol::u32 kHeaderBytes = 8;
inline constexpr tol::u32 kViewBytes = 16;
inline constexpr tol::u32 kRowBytes = 48;
inline constexpr tol::u32 kColumnBytes = 24;
inline constexpr tol::u32 kSpecBytes = 136;
inline constexpr tol::u32 kSpecColumns = 64;
inline constexpr tol::u8 kNoValue = 0xFF;
}  // namespace stats_reply

struct PlatformStatsEntry {
  tol::u64 userId = 0;
  tol::u32 rank = 0;  // 1-based
  tol::s64 rating = 0;
  tol::u32 column1 = 0;
  tol::u64 column2 = 0;  // the 8 bytes as a big-endian number
  std::string name;      // at most 15 bytes are given out
  bool operator==(const PlatformStatsEntry&) const = default;
};

// For tests: the service answers reads (offline, the default, every read
// and enumerator creation is refused with 1245).
void PlatformStatsSetOnline(bool online);
// For tests: the entries of one view, in any order.
void PlatformStatsSetView(tol::u32 view, std::vector<PlatformStatsEntry> entries);
// The entries the store holds for a view, by rank.
std::vector<PlatformStatsEntry> PlatformStatsView(tol::u32 view);

// The buffer a reply of `ids` rows per spec needs.
tol::u32 PlatformStatsReplyBytes(tol::u32 ids, tol::u32 spec_count, tol::u32 specs);

// Reads the rows of `id_count` users (8-byte ids at `ids`) in each of the
// `spec_count` specs: every view holds one row per id, in order,
// rank 0 for a user without an entry. A buffer smaller than the reply
// fails the start with 122. 997, or the status the start failed with.
tol::u32 OnlineReadStats(tol::u32 title, tol::u32 id_count, tol::u32 ids, tol::u32 spec_count, tol::u32 specs,
                         tol::u32 buffer_size, tol::u32 buffer, tol::u32 request);
// Enumerators of one view's rows: from a rank, or the page around a user
// (none when the user has no entry). The buffer a batch needs goes to
// `size_cell`, the handle to `handle_cell`; PlatformEnumerate reads one
// batch of the first spec's view with its total, then no more.
tol::u32 OnlineCreateStatsEnumeratorByRank(tol::u32 title, tol::u32 first_rank, tol::u32 rows, tol::u32 spec_count,
                                           tol::u32 specs, tol::u32 size_cell, tol::u32 handle_cell);
tol::u32 OnlineCreateStatsEnumeratorByUser(tol::u32 title, tol::u64 user_id, tol::u32 rows, tol::u32 spec_count,
                                           tol::u32 specs, tol::u32 size_cell, tol::u32 handle_cell);
// A write of one member's views (view records {u32 id, u32 property count,
// pointer}; 24-byte properties {u32 id, 4 padding, u8 type, 7 padding,
// value}) into the store: property 0x20000008 is the rating, 0x1000000A
// column 1, 0x3000000D column 2. A user new to a view is ranked last.
void PlatformStatsApplyWrite(tol::u64 user_id, tol::u32 view_count, tol::u32 views);
