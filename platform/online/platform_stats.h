#pragma once

// The platform's statistics and friends services as the game's online code
// calls them: asynchronous requests in a guest request record whose first
// word reads 997 while pending. This machine has no online service: a
// request ends within its start, refused (1245), unless a test scripts the
// service: requests then finish at a chosen poll with a chosen status, and
// each user's friends are a list of user ids the test gives.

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
// Starts reading the friends of the pad's user (signed in online); answers
// as a write does.
tol::u32 PlatformStartFriendsQuery(tol::u32 pad, tol::u32 request);
// One poll of a started request: 997 while it runs, then its final status,
// which the record keeps. A record that is not running answers its word.
tol::u32 PlatformPollRequest(tol::u32 request);
// Whether the friends the pad's user's last finished query read include
// the user `xuid`.
bool PlatformIsFriend(tol::u32 pad, tol::u64 xuid);

// For tests: requests started from now finish at their `polls`-th poll
// (0: within the start) with `status` (0 success).
void PlatformScriptOnlineService(tol::u32 polls, tol::u32 status);
// For tests: the friends of the pad's user.
void PlatformSetFriends(tol::u32 pad, std::vector<tol::u64> xuids);
// The statistics writes the service accepted, oldest first.
std::vector<StatisticsWrite> PlatformStatisticsWrites();
