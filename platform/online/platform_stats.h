#pragma once

// The platform's statistics services as the game's online code
// calls them: asynchronous requests in a guest request record whose first
// word reads 997 while pending. This machine has no online service: a
// request ends within its start, refused (1245), unless a test scripts the
// service: requests then finish at a chosen poll with a chosen status.

#include <array>
#include <optional>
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
// Starts writing the rows at the non-zero addresses of `rows` (count
// addresses) to the view; the service holds them once the request
// finishes successfully.
tol::u32 PlatformWriteStatisticsRows(tol::u32 pad, tol::u32 view, const std::vector<tol::u32>& rows,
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
